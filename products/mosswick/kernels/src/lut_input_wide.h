// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 step of the input conversion's lattice lookup
// (lut_input_avx2.cpp).

#include <cstdint>

#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {

// Per pixel of eight: the entry indices of the four path corners and the
// three path weights.
struct LatticeCorners {
  std::int32_t at[4][8];
  float w[3][8];
};

// The corners and weights of the R, G, B of eight internal pixels (times
// toUnit, the factor to 0..1) in a lattice of n >= 1 points, n^3 within int32.
void latticeCorners8(const Px16* plain, std::int32_t n, float toUnit, LatticeCorners& out);

}  // namespace VT_PSDK_NS::mw
