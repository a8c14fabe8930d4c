// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 rows of the 16-bit box blur with transpose (box_transpose_avx2.cpp).

#include <cstdint>

#include "look_pixels.h"

namespace VT_PSDK_NS::mw {

// Eight source rows in[0..7] of length L (at least 1) with n whole taps and
// the fraction f, blurred into destination columns first .. first + 7: two
// rows per vector, the same float operations per lane as the SSE rows.
void boxRows8Avx2(const look::Px16* const* in, std::int32_t first, std::int64_t L, std::int64_t n, float f,
                  const ImageOut& dst);

}  // namespace VT_PSDK_NS::mw
