// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 steps of the direction estimate, eight pixels at a time: a narrow
// window's costs as 32-bit lanes (the two halved differences of a direction
// side by side as 16-bit words, squared and summed by one multiply-add), the
// tie-break in registers; any other window's 64-bit costs in two registers
// of four (even and odd pixels). And the AVX2 direction correction. Uses no
// inline code shared with the baseline sources.
#include <immintrin.h>

#include "gradient_window.h"

namespace VT_PSDK_NS::qf::grad {
namespace {

// kTieBreak of eight pixels from the masks of their lowest-cost candidates
// (eq[d] all ones where direction d costs the least), `horizontal` (cost 1 at
// most cost 5) and `capped` (cost 1 at the cap): the later a group comes in
// the candidates' order, the earlier it is blended in.
inline __m256i tieBreak8(const __m256i eq[9], __m256i horizontal, __m256i capped) noexcept {
  const auto k = [](int v) { return _mm256_set1_epi32(v); };
  // A pair: the lower of the two when only it is present, `between` for both.
  const auto pair = [&](__m256i r, int a, int b, __m256i between) {
    __m256i v = _mm256_blendv_epi8(k(b), k(a), eq[a]);
    v = _mm256_blendv_epi8(v, between, _mm256_and_si256(eq[a], eq[b]));
    return _mm256_blendv_epi8(r, v, _mm256_or_si256(eq[a], eq[b]));
  };
  __m256i r = k(5);
  r = pair(r, 4, 6, k(5));
  r = pair(r, 3, 7, _mm256_blendv_epi8(k(5), k(1), horizontal));
  r = pair(r, 2, 8, k(1));
  r = _mm256_blendv_epi8(r, k(1), eq[1]);
  // Any 1 chosen with cost 1 at the cap gives 0.
  return _mm256_andnot_si256(_mm256_and_si256(capped, _mm256_cmpeq_epi32(r, k(1))), r);
}

// Directions of the eight pixels at window indexes i .. i + 7 of a narrow
// window.
[[gnu::always_inline]] inline void directions8NarrowAvx2(const DirectionWindow& w, std::int32_t i, std::uint8_t out[8]) noexcept {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2][i]));
  const auto half = [&](const std::int32_t (&s)[2]) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2 + s[1]][i + s[0]]));
    return _mm256_srai_epi32(_mm256_sub_epi32(c, v), 1);
  };
  const __m256i cap = _mm256_set1_epi32(static_cast<std::int32_t>(kCostCap));
  __m256i cost[9];
#pragma GCC unroll 8
  for (int d = 1; d <= 8; ++d) {
    const __m256i h = _mm256_blend_epi16(half(kDirectionPairs[d][0]), _mm256_slli_epi32(half(kDirectionPairs[d][1]), 16),
                                         0xaa);
    // At most 2^31: exact as unsigned.
    cost[d] = _mm256_madd_epi16(h, h);
  }
  cost[1] = _mm256_min_epu32(cost[1], cap);
  __m256i best = cost[1];
#pragma GCC unroll 8
  for (int d = 2; d <= 8; ++d) best = _mm256_min_epu32(best, cost[d]);
  __m256i eq[9];
#pragma GCC unroll 8
  for (int d = 1; d <= 8; ++d) eq[d] = _mm256_cmpeq_epi32(cost[d], best);
  const __m256i horizontal = _mm256_cmpeq_epi32(_mm256_min_epu32(cost[1], cost[5]), cost[1]);
  const __m256i r = tieBreak8(eq, horizontal, _mm256_cmpeq_epi32(cost[1], cap));
  // Lanes to bytes: both 128-bit halves' four values into their low bytes.
  const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(r, r), _mm256_setzero_si256());
  const __m128i bytes = _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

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

}  // namespace

std::int32_t directionsAvx2(const DirectionWindow& w, std::int32_t first, std::int32_t end,
                            std::uint8_t* out) noexcept {
  std::int32_t j = first;
  if (w.narrow) {
    for (; j + 8 <= end; j += 8) directions8NarrowAvx2(w, j + 2, out + j);
  } else {
    for (; j + 8 <= end; j += 8) directions8Avx2(w, j + 2, out + j);
  }
  return j;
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
