// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The 256-bit path of the edge-directed smoothing (smooth_avx2.cpp, built
// for AVX2): four pixels at a time, their samples gathered, in double lanes
// (every product and sum of the walk is an integer below 2^53, so exact,
// and the double quotient truncates to the integer one). Nothing else of
// the kernels is included, so that no inline function of theirs is built
// here with AVX2.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::smooth {

// The limits of a luma band for one channel: the walk's limit, two thirds
// of it and half of it (as the integer walk forms them).
struct BandLimits {
  double whole, twoThirds, half;
};

// One inner row: the pixels x in [first, end), each of whose samples lies
// inside the level. `centre` holds the row's pixels (four 16-bit words
// each), `rowWords` the words from one row to the next, `directions` the
// direction map's row (four bytes per pixel), `limits` a band's limits for
// luma, Cr and Cb (bands of 2048 luma values, the last taking the rest).
// Returns the first pixel it left to its caller.
std::int32_t smoothRowAvx2(const std::uint16_t* centre, std::int64_t rowWords, const std::uint8_t* directions,
                           const BandLimits (*limits)[3], std::int32_t bands, bool chroma, std::uint16_t* out,
                           std::int32_t first, std::int32_t end) noexcept;

}  // namespace VT_PSDK_NS::qf::smooth
