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

}  // namespace VT_PSDK_NS::qf::edge
