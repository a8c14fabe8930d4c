// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// A snapshot compared with a golden picture kept beside the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/graphics.h"

namespace gfxtest {

// Differences a renderer may make at anti-aliased edges are allowed: at
// most 0.5 % of the pixels may differ by more than 24 in a channel, and the
// mean difference must stay below 1.
inline ::testing::AssertionResult looksLike(vtplatform::graphics::Image const& actual,
                                            std::filesystem::path const& golden) {
  auto expected = vtplatform::graphics::Image::FromPngFile(golden);
  if (!expected) return ::testing::AssertionFailure() << "no golden picture " << golden;
  if (expected->width() != actual.width() || expected->height() != actual.height())
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", golden "
                                         << expected->width() << "x" << expected->height();
  long far = 0;
  double sum = 0;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) {
      const auto a = actual.pixel(x, y), e = expected->pixel(x, y);
      int worst = 0;
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF));
        worst = std::max(worst, d);
        sum += d;
      }
      if (worst > 24) ++far;
    }
  const double pixels = double(actual.width()) * actual.height();
  if (far > pixels * 0.005 || sum / (pixels * 3) >= 1.0)
    return ::testing::AssertionFailure() << far << " pixels differ, mean difference " << sum / (pixels * 3);
  return ::testing::AssertionSuccess();
}

}  // namespace gfxtest
