// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Edge strength and direction of the working image, and the majority
// correction of a direction map.
//
// Direction codes: 0 none; k = 1..8 the line through (x, y) and
// (x +- dx, y +- dy) with (dx, dy) = (2,0) (2,1) (2,2) (1,2) (0,2) (-1,2)
// (-2,2) (-2,1), y growing downwards.

#include <cstdint>

#include "bv_pixel.h"

namespace VT_PSDK_NS::bv::grad {

inline constexpr std::int32_t kDirectionDx[9] = {0, 2, 2, 2, 1, 0, -1, -2, -2};
inline constexpr std::int32_t kDirectionDy[9] = {0, 0, 1, 2, 2, 2, 2, 2, 1};

// The direction code of the pixel at (x, y) for one channel (0 luma, 1 Cr,
// 2 Cb, any other the 16-bit alpha): rows holds the rows y - 2 .. y + 2
// (null where a row does not exist), edge the pixel's edge strength, centre
// its channel value, width and height those of the edge map. Unchecked
// (true) serves 2 <= x < width - 2 without column checks; both give the same
// code.
template <bool Unchecked>
int _gradientCalculator(int channel, const pixelYCC* (*rows)[5], int edge, int x, int y, int centre, int width,
                        int height);

// The majority code of the 5 x 5 neighbourhood of column x of a direction
// map, for byte `channel` of each pixel; rows holds the rows y - 2 .. y + 2.
int _gradientCorrector(int channel, const Px4x8* (*rows)[5], int x, int level);

// The channel value of a working pixel the direction search compares.
inline int channelValue(const pixelYCC& p, int channel) noexcept {
  switch (channel) {
    case 0:
      return signedLuma(p);
    case 1:
      return p.cr;
    case 2:
      return p.cb;
    default:
      return alpha16(p);
  }
}

}  // namespace VT_PSDK_NS::bv::grad
