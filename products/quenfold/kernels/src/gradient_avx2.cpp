// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 step of the direction estimate: eight pixels at a time, their 64-bit
// costs in two registers of four (even and odd pixels); and the AVX2
// direction correction. Uses no inline code shared with the baseline
// sources.
#include <immintrin.h>

#include "gradient_window.h"

namespace VT_PSDK_NS::qf::grad {

void directions8Avx2(const DirectionWindow& w, std::int32_t i, std::uint8_t out[8]) noexcept {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2][i]));
  const __m256i outside = _mm256_set1_epi64x(kOutsideTerm);
  auto squares = [&](int k, int dx, __m256i& even, __m256i& odd) {
    if (!w.rowInside[k]) {
      even = odd = outside;
      return;
    }
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[k][i + dx]));
    const __m256i h = _mm256_srai_epi32(_mm256_sub_epi32(c, v), 1);
    even = _mm256_mul_epi32(h, h);
    const __m256i hOdd = _mm256_srli_epi64(h, 32);
    odd = _mm256_mul_epi32(hOdd, hOdd);
  };
  const __m256i cap = _mm256_set1_epi64x(kCostCap);
  __m256i costEven[9], costOdd[9];
  for (int d = 1; d <= 8; ++d) {
    __m256i ae, ao, be, bo;
    squares(2 + kDirectionPairs[d][0][1], kDirectionPairs[d][0][0], ae, ao);
    squares(2 + kDirectionPairs[d][1][1], kDirectionPairs[d][1][0], be, bo);
    costEven[d] = _mm256_add_epi64(ae, be);
    costOdd[d] = _mm256_add_epi64(ao, bo);
  }
  // The tie-break entry of each pixel: the candidates of the lowest cost,
  // direction 1 against 5, direction 1 at the cap.
  const auto entries = [&](__m256i* cost) {
    cost[1] = _mm256_blendv_epi8(cost[1], cap, _mm256_cmpgt_epi64(cost[1], cap));
    __m256i best = cost[1];
    for (int d = 2; d <= 8; ++d) best = _mm256_blendv_epi8(best, cost[d], _mm256_cmpgt_epi64(best, cost[d]));
    __m256i e = _mm256_andnot_si256(_mm256_cmpgt_epi64(cost[1], cost[5]), _mm256_set1_epi64x(256));
    e = _mm256_or_si256(e, _mm256_and_si256(_mm256_cmpeq_epi64(cost[1], cap), _mm256_set1_epi64x(512)));
    for (int d = 1; d <= 8; ++d)
      e = _mm256_or_si256(e, _mm256_and_si256(_mm256_cmpeq_epi64(cost[d], best), _mm256_set1_epi64x(1 << (d - 1))));
    return e;
  };
  alignas(32) std::int64_t e[4], o[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), entries(costEven));
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), entries(costOdd));
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = kTieBreak[static_cast<std::size_t>(e[k])];
    out[2 * k + 1] = kTieBreak[static_cast<std::size_t>(o[k])];
  }
}

void correctRowAvx2(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below, int channel,
                    std::int32_t last, const std::int32_t* scores, std::uint8_t* out) noexcept {
  if (last < 2) return;
  const auto score = [&](std::uint8_t n) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scores + 8 * std::size_t{n}));
  };
  // The scores of one column of the neighbourhood.
  const auto column = [&](std::int32_t x) {
    const std::size_t at = static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(channel);
    return _mm256_add_epi32(_mm256_add_epi32(score(above[at]), score(centre[at])), score(below[at]));
  };
  __m256i prev = column(0), cur = column(1);
  for (std::int32_t x = 1; x < last; ++x) {
    const __m256i next = column(x + 1);
    const std::size_t at = static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(channel);
    const std::int32_t a = centre[at];
    std::int32_t d = 0;
    if (a != 0) {
      const __m256i v = _mm256_add_epi32(_mm256_add_epi32(prev, cur), next);
      __m256i m = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 0x01));
      m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
      m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
      const int top = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, m)));
      const bool horizontal = _mm256_cvtsi256_si32(v) >= _mm256_extract_epi32(v, 4);
      const std::int32_t tie = kTieBreak[static_cast<unsigned>(top) | (horizontal ? 256u : 0u)];
      if (a <= 8) {
        d = (top >> (a - 1)) & 1 ? a : tie;
      } else {
        d = _mm256_cvtsi256_si32(m) > 0 ? tie : 0;
      }
    }
    out[at] = static_cast<std::uint8_t>(d);
    prev = cur;
    cur = next;
  }
}

}  // namespace VT_PSDK_NS::qf::grad
