// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 step of the edge detectors' ring difference: eight pixels at a time.
// Uses no inline code shared with the baseline sources.
#include <immintrin.h>

#include "edge_window.h"

namespace VT_PSDK_NS::qf::edge {

std::int32_t ringMax8Avx2(const EdgeWindow& w, std::int32_t j, std::int32_t count, std::int32_t* out) noexcept {
  for (; j + 8 <= count; j += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2][j + 2]));
    __m256i m = _mm256_setzero_si256();
    for (const auto& o : kRing) {
      const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2 + o[1]][j + 2 + o[0]]));
      m = _mm256_max_epi32(m, _mm256_abs_epi32(_mm256_sub_epi32(n, c)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), m);
  }
  return j;
}

__m128i strengths4Avx2(__m128i m, __m128i t, bool fine) noexcept {
  const __m256d num = _mm256_cvtepi32_pd(_mm_mullo_epi32(m, _mm_set1_epi32(255)));
  const __m256d td = _mm256_cvtepi32_pd(t);
  __m256d den;
  if (fine) {
    den = _mm256_mul_pd(td, _mm256_set1_pd(8.0));
  } else {
    const __m128i big = _mm_cmpgt_epi32(t, _mm_set1_epi32((1 << 30) - 1));
    den = _mm256_blendv_pd(_mm256_mul_pd(td, _mm256_set1_pd(2.0)), _mm256_set1_pd(2147483648.0),
                           _mm256_castsi256_pd(_mm256_cvtepi32_epi64(big)));
  }
  return _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_div_pd(num, den)), _mm_set1_epi32(255));
}

}  // namespace VT_PSDK_NS::qf::edge
