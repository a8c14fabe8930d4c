// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Entry points of the AVX2 row loops of the pyramid step and of the bicubic
// upscale's two passes. Kept free of inline code: the AVX2 source
// includes it.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::kernels::detail {

// Destination pixels x .. of one pyramid row, eight per step, from the three
// source rows of YCC pixels (pyramid_avx2.cpp, called only when the machine
// has AVX2). Requires x >= 4 and source columns up to 2 inner - 1; returns
// the first pixel it left for the narrower paths.
std::int32_t pyramidRowAvx2(const void* const rows[3], void* out, std::int32_t x, std::int32_t inner);

// Source columns j .. of the bicubic upscale's horizontal pass, eight per
// step while j + 8 <= inner: destination pixels 2j .. of the even row and
// of the 4 x 32-bit intermediate row (pyramid_avx2.cpp, called only when the
// machine has AVX2). Requires j >= 1, source columns up to inner + 1 and
// destination columns up to 2 inner - 1; returns the first column it left.
std::int32_t bicubicEvenRowAvx2(const void* src, void* out, void* mid, std::int32_t j, std::int32_t inner);

// Destination pixels j .. end - 1 of an odd upscaled row, four per step,
// from the four intermediate tap rows of 4 x 32-bit pixels (pyramid_avx2.cpp,
// called only when the machine has AVX2); returns the first pixel it left.
std::int32_t bicubicOddRowAvx2(const void* const taps[4], void* out, std::int32_t j, std::int32_t end);

}  // namespace VT_PSDK_NS::kernels::detail
