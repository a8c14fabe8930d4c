// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Coefficient sets of the recursive Gaussian and the entry points of its
// AVX2 row steps. Kept free of inline code: the AVX2 source includes it, and
// no inline function may be compiled there for the baseline ones to share.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

struct Coeffs1 {
  float b1, b2, b3, B;
};
struct Coeffs4 {
  float b1[4], b2[4], b3[4], B[4];
};

// AVX2 row steps (gaussian_avx2.cpp), called only when the machine has AVX2:
// out[c] = ((b3 p3[c] + b2 p2[c]) + b1 p1[c]) + B out[c] over n columns of one
// float, or n pixels of four floats.
void rowStep1Avx2(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs1& k);
void rowStep4Avx2(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs4& k);

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
