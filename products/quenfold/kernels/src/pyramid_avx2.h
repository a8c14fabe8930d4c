// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The 256-bit paths of the pyramid kernels (pyramid_avx2.cpp, built for
// AVX2): two pixels per register, each pixel's four lanes in one 128-bit
// half, with the same integer and single-precision operations as the
// 128-bit paths, so the same values. Each runs the columns it can serve
// without clamping and returns the first column it left to its caller.

#include <cstdint>

#include "records.h"
#include "upscale_lanes.h"

namespace VT_PSDK_NS::qf::pyramid {

// Centred pyramid step, destination columns x in [first, end) with
// 2x - 1 >= 0 and 2x + 2 < width, from the three source rows.
std::int32_t stepDownAvx2(const YccPixel* const in[3], std::int32_t width, YccPixel* out, std::int32_t first,
                          std::int32_t end) noexcept;

// Centred upscale's horizontal pass, source columns j in [first, end) with
// j - 2 >= 0, j + 3 < width and 2j + 3 < destination width: destination
// pixels 2j, 2j + 1 and the intermediate's (either may be null).
std::int32_t stepUpAvx2(const YccPixel* in, std::int32_t width, std::int32_t destinationWidth, YccPixel* out,
                        upscale::Lanes* mid, std::int32_t first, std::int32_t end) noexcept;

// Held upscale's vertical pass over columns [first, end) of the four
// intermediate rows.
std::int32_t heldRowAvx2(const upscale::Lanes* t0, const upscale::Lanes* t1, const upscale::Lanes* t2,
                         const upscale::Lanes* t3, YccPixel* out, std::int32_t first, std::int32_t end) noexcept;

}  // namespace VT_PSDK_NS::qf::pyramid
