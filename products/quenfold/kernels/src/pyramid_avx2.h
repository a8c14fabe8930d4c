// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The 256-bit paths of the pyramid kernels (pyramid_avx2.cpp, built for
// AVX2): two pixels per register, each pixel's four lanes in one 128-bit
// half, or eight pixels' channel per register, with the same integer and
// single-precision operations as the 128-bit paths, so the same values. Each runs the columns it can serve
// without clamping and returns the first column it left to its caller.
// Pixels are the working YCC pixels' four 16-bit words, lanes four int32
// per pixel; nothing else of the kernels is included, so that no inline
// function of theirs is built here with AVX2.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::pyramid {

// Centred pyramid step, destination columns x in [first, end) whose
// columns 2x - 1 .. 2x + 2 (an odd width's 2x - 1 .. 2x + 1) need no
// clamping, from three source rows (weights 1, 1, 1; in[3] null) or four
// (1, 3, 3, 1).
std::int32_t stepDownAvx2(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t first,
                          std::int32_t end) noexcept;

// Centred upscale's horizontal pass, source columns j in [first, end) with
// j - 2 >= 0, j + 3 < width and 2j + 3 < destination width: destination
// pixels 2j, 2j + 1 and the intermediate's (either may be null).
std::int32_t stepUpAvx2(const std::uint16_t* in, std::int32_t width, std::int32_t destinationWidth, std::uint16_t* out,
                        std::int32_t* mid, std::int32_t first, std::int32_t end) noexcept;

// Held upscale's vertical pass over columns [first, end) of the four
// intermediate rows.
std::int32_t heldRowAvx2(const std::int32_t* t0, const std::int32_t* t1, const std::int32_t* t2, const std::int32_t* t3,
                         std::uint16_t* out, std::int32_t first, std::int32_t end) noexcept;

// The two destination rows between intermediate rows m[1] and m[2], a
// quarter of a source row from each (m[0] and m[3] the rows past them), over
// columns [first, end); out1 may be null.
std::int32_t quarterRowsAvx2(const std::int32_t* const m[4], std::uint16_t* out0, std::uint16_t* out1,
                             std::int32_t first, std::int32_t end) noexcept;

}  // namespace VT_PSDK_NS::qf::pyramid
