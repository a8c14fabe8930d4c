// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// A snapshot compared with a golden picture kept beside the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/graphics.h"

namespace gfxtest {

// How far two pictures of one size differ: pixels off by more than
// `tolerance` in a channel, and the mean difference per channel.
struct Difference {
  long far = 0;
  double mean = 0;
};

inline Difference difference(vtplatform::graphics::Image const& a, vtplatform::graphics::Image const& b,
                             int tolerance) {
  Difference d;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const auto p = a.pixel(x, y), q = b.pixel(x, y);
      int worst = 0;
      for (int shift : {0, 8, 16}) {
        const int c = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
        worst = std::max(worst, c);
        sum += c;
      }
      if (worst > tolerance) ++d.far;
    }
  d.mean = sum / (3.0 * a.width() * a.height());
  return d;
}

// Differences a renderer may make at anti-aliased edges are allowed: at
// most 0.5 % of the pixels may differ by more than 24 in a channel, and the
// mean difference must stay below 1. VT_UPDATE_GOLDEN=1 writes the golden
// instead.
inline ::testing::AssertionResult looksLike(vtplatform::graphics::Image const& actual,
                                            std::filesystem::path const& golden) {
  if (const char* update = std::getenv("VT_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::error_code ignored;
    std::filesystem::create_directories(golden.parent_path(), ignored);
    return actual.writePng(golden) ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "cannot write " << golden;
  }
  auto expected = vtplatform::graphics::Image::FromPngFile(golden);
  if (!expected) return ::testing::AssertionFailure() << "no golden picture " << golden;
  if (expected->width() != actual.width() || expected->height() != actual.height())
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", golden "
                                         << expected->width() << "x" << expected->height();
  const Difference d = difference(actual, *expected, 24);
  const double pixels = double(actual.width()) * actual.height();
  if (d.far > pixels * 0.005 || d.mean >= 1.0)
    return ::testing::AssertionFailure() << d.far << " pixels differ, mean difference " << d.mean;
  return ::testing::AssertionSuccess();
}

}  // namespace gfxtest
