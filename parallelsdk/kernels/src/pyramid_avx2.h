// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Entry point of the pyramid step's AVX2 row loop. Kept free of inline
// code: the AVX2 source includes it.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::kernels::detail {

// Destination pixels x .. of one pyramid row, eight per step, from the three
// source rows of YCC pixels (pyramid_avx2.cpp, called only when the machine
// has AVX2). Requires x >= 4 and source columns up to 2 inner - 1; returns
// the first pixel it left for the narrower paths.
std::int32_t pyramidRowAvx2(const void* const rows[3], void* out, std::int32_t x, std::int32_t inner);

}  // namespace VT_PSDK_NS::kernels::detail
