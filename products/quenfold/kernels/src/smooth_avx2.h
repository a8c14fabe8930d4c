// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The 256-bit path of the edge-directed smoothing (smooth_avx2.cpp, built
// for AVX2): eight pixels at a time, their samples gathered, in 32-bit
// integer lanes. A side's weighted differences from the centre stay below
// 5 x limit^2 / 4, so they are exact in 32 bits up to kExactLimit; the
// final quotient is taken in double lanes, where the integer sum is exact
// and the quotient truncates to the integer one. Nothing else of the
// kernels is included, so that no inline function of theirs is built here
// with AVX2.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::smooth {

// The largest limit (in magnitude) the 32-bit lanes take exactly.
inline constexpr std::int64_t kExactLimit = 41448;

// Per channel (luma, Cr, Cb) and luma band (bands of 2048 luma values, the
// last of the 23 taking the rest; one entry of padding): the walk's limit,
// two thirds of it and half of it, as the integer walk forms them.
struct BandLimits {
  std::int32_t whole[3][24];
  std::int32_t twoThirds[3][24];
  std::int32_t half[3][24];
};

// Where the samples of a row's pixels may lie: columns [0, width), up to
// `above` rows above and `below` rows below.
struct RowBounds {
  std::int32_t width, above, below;
};

// One row: the pixels x in [0, end), eight at a time. `centre` holds the
// row's pixels (four 16-bit words each), `rowWords` the words from one row
// to the next, `directions` the direction map's row (four bytes per
// pixel). A side ends at its first sample outside `bounds`; pixels whose
// samples all lie inside skip the test. Every limit lies within
// kExactLimit. Returns the first pixel it left to its caller.
std::int32_t smoothRowAvx2(const std::uint16_t* centre, std::int64_t rowWords, const std::uint8_t* directions,
                           const BandLimits& limits, bool chroma, std::uint16_t* out, std::int32_t end,
                           const RowBounds& bounds) noexcept;

}  // namespace VT_PSDK_NS::qf::smooth
