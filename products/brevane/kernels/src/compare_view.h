// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The before/after view of the level-0 kernels, per destination row: where
// the split line lies and which source columns the side-by-side window shows.

#include <algorithm>
#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::bv::combine {

enum CompareMode : std::int32_t { kCompareNone = 0, kCompareSplit = 1, kCompareSideBySide = 2 };

struct CompareView {
  std::int32_t half;   // B: first column of the right half
  std::int32_t split;  // split line column
  std::int32_t band;   // half-width of the split line (white at +-band, black inside)
  std::int32_t shift;  // side-by-side: source column = column - shift

  // For a destination of width x rows and an offset (-128..128, clamped).
  CompareView(std::int32_t width, std::int32_t rows, std::int32_t offset) noexcept {
    const std::int32_t off = std::clamp(offset, -128, 128);
    half = width / 2;
    const std::int32_t eighth = half >> 2, quarter = half >> 1;
    split = std::clamp(half + (half - eighth) * off / 128, eighth, std::max(eighth, width - eighth));
    band = std::max(2, rows / 540);
    shift = quarter + off * quarter / 128;
  }

  // Split view: 1 white line, 2 black line, 0 before side, 3 processed side.
  int splitZone(std::int32_t x) const noexcept {
    const std::int32_t d = x < split ? split - x : x - split;
    if (d == band) return 1;
    if (d < band) return 2;
    return x < split ? 0 : 3;
  }
};

}  // namespace VT_PSDK_NS::bv::combine
