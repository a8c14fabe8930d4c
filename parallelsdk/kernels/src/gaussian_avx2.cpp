// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 row steps of the recursive Gaussian: eight single-float columns or two
// four-float pixels per step, then the baseline groups for the tail. Uses no
// inline code shared with the baseline sources.
#include <immintrin.h>

#include "gaussian_types.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

// Advances the recursion by one row, combining three earlier rows with the current contents of out
// and overwriting out. Both functions load all inputs of a group before storing it, which matters
// because the history rows may be the same row as out. The leftover columns use the same order of
// multiplications and additions as the wide groups.
void rowStep1Avx2(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs1& k) {
  const __m256 b1 = _mm256_set1_ps(k.b1), b2 = _mm256_set1_ps(k.b2), b3 = _mm256_set1_ps(k.b3),
               B = _mm256_set1_ps(k.B);
  std::int32_t c = 0;
  for (; c + 8 <= n; c += 8) {
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(b3, _mm256_loadu_ps(p3 + c)), _mm256_mul_ps(b2, _mm256_loadu_ps(p2 + c)));
    const __m256 t = _mm256_add_ps(s, _mm256_mul_ps(b1, _mm256_loadu_ps(p1 + c)));
    _mm256_storeu_ps(out + c, _mm256_add_ps(t, _mm256_mul_ps(B, _mm256_loadu_ps(out + c))));
  }
  for (; c < n; ++c) out[c] = ((k.b3 * p3[c] + k.b2 * p2[c]) + k.b1 * p1[c]) + k.B * out[c];
}

void rowStep4Avx2(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs4& k) {
  const __m128 l1 = _mm_loadu_ps(k.b1), l2 = _mm_loadu_ps(k.b2), l3 = _mm_loadu_ps(k.b3), lB = _mm_loadu_ps(k.B);
  // Each half of the wide register gets the same four lane coefficients, so two neighbouring
  // pixels are stepped alike.
  const __m256 b1 = _mm256_set_m128(l1, l1), b2 = _mm256_set_m128(l2, l2), b3 = _mm256_set_m128(l3, l3),
               B = _mm256_set_m128(lB, lB);
  std::int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    // Pixel index to float index, in 64 bits because i * 4 may not fit in 32.
    const std::int64_t c = std::int64_t{i} * 4;
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(b3, _mm256_loadu_ps(p3 + c)), _mm256_mul_ps(b2, _mm256_loadu_ps(p2 + c)));
    const __m256 t = _mm256_add_ps(s, _mm256_mul_ps(b1, _mm256_loadu_ps(p1 + c)));
    _mm256_storeu_ps(out + c, _mm256_add_ps(t, _mm256_mul_ps(B, _mm256_loadu_ps(out + c))));
  }
  // Pairs leave at most one pixel, so a single 128-bit step finishes an odd n; with n = 5 it
  // handles pixel 4, floats 16 to 19.
  if (i < n) {
    const std::int64_t c = std::int64_t{i} * 4;
    const __m128 s = _mm_add_ps(_mm_mul_ps(l3, _mm_loadu_ps(p3 + c)), _mm_mul_ps(l2, _mm_loadu_ps(p2 + c)));
    const __m128 t = _mm_add_ps(s, _mm_mul_ps(l1, _mm_loadu_ps(p1 + c)));
    _mm_storeu_ps(out + c, _mm_add_ps(t, _mm_mul_ps(lB, _mm_loadu_ps(out + c))));
  }
}

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
