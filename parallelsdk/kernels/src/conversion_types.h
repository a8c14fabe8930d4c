// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Entry points of the AVX2 host-to-YCC row loops. Kept free of inline code:
// the AVX2 source includes it, and no inline function may be compiled there
// for the baseline sources to share.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

// A half-float host layout: the sample positions of R, G, B and A within a
// pixel, and whether samples are clamped to 0..1 (else converted as they are).
struct HalfLayout {
  int r, g, b, a;
  bool clamped;
};

// Pixels j .. end - 1 of a row of four-half pixels into YCC, eight per step
// (conversions_avx2.cpp, called only when the machine has AVX2 and F16C);
// returns the first pixel it left for the narrower paths.
std::int32_t halfRowToYccAvx2(const void* src, void* dst, std::int32_t j, std::int32_t end, const HalfLayout& layout);

// An 8-bit host layout: the byte positions of R, G, B and A within a pixel.
struct ByteLayout {
  int r, g, b, a;
};

// Pixels j .. end - 1 of a row of four-byte pixels into YCC, eight per step
// (conversions_avx2.cpp, called only when the machine has AVX2); returns the
// first pixel it left for the narrower paths.
std::int32_t byteRowToYccAvx2(const void* src, void* dst, std::int32_t j, std::int32_t end, const ByteLayout& layout);

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
