// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 runs of the banded box blur (box_bands_avx2.cpp, two pixels per
// vector) and its AVX-512 runs (box_bands_avx512.cpp, four pixels per
// vector): the same float operations per channel as the SSE runs.

#include <cstdint>

#include "look_pixels.h"

namespace VT_PSDK_NS::mw {

// out[i] = mean(plus[i] - minus[i], ahead[i], behind[i]) for i < count, the
// sums four uint32 channels per pixel.
void bandMeanRunAvx2(look::Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const look::Px16* ahead,
                     const look::Px16* behind, std::int64_t count, float f, float w);
// out[i] = mean(sums[i], ahead[i], behind[i]), then sums[i] += ahead[i] -
// gone[i], for i < count.
void bandColumnRunAvx2(look::Px16* out, std::uint32_t* sums, const look::Px16* ahead, const look::Px16* behind,
                       const look::Px16* gone, std::int64_t count, float f, float w);
// out[i] = mean(mid[i], ahead[i], behind[i]) for i < count: the windows of
// one whole tap, whose sums are the pixels themselves.
void bandTapRunAvx2(look::Px16* out, const look::Px16* mid, const look::Px16* ahead, const look::Px16* behind,
                    std::int64_t count, float f, float w);
void bandMeanRunAvx512(look::Px16* out, const std::uint32_t* plus, const std::uint32_t* minus,
                       const look::Px16* ahead, const look::Px16* behind, std::int64_t count, float f, float w);
void bandColumnRunAvx512(look::Px16* out, std::uint32_t* sums, const look::Px16* ahead, const look::Px16* behind,
                         const look::Px16* gone, std::int64_t count, float f, float w);
void bandTapRunAvx512(look::Px16* out, const look::Px16* mid, const look::Px16* ahead, const look::Px16* behind,
                      std::int64_t count, float f, float w);

}  // namespace VT_PSDK_NS::mw
