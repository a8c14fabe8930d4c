// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 steps of the direction estimate, eight pixels at a time: a narrow
// window's costs as 32-bit lanes (the two halved differences of a direction
// side by side as 16-bit words, squared and summed by one multiply-add), the
// tie-break in registers; any other window's 64-bit costs in two registers
// of four (even and odd pixels). And the AVX2 direction correction: 32
// pixels at a time from planes of the channel's bytes where they are all
// directions (0..8), else one pixel at a time. Uses no inline code shared
// with the baseline sources.
#include <immintrin.h>

#include <algorithm>

#include "gradient_window.h"

namespace VT_PSDK_NS::qf::grad {
namespace {

// kTieBreak without the cap from the masks of the candidates of the best
// cost or score (eq[d] all ones in a lane where candidate d has it) and
// `horizontal` (candidate 1 at least as good as 5), in lanes of 32 or 16 bits
// (k gives a constant in every lane): the later a group comes in the
// candidates' order, the earlier it is blended in.
template <typename Constant>
inline __m256i tieBreak(const __m256i eq[9], __m256i horizontal, Constant k) noexcept {
  // A pair: the one present, `between` for both.
  const auto pair = [&](__m256i r, int a, int b, __m256i between) {
    __m256i v = _mm256_blendv_epi8(k(b), k(a), eq[a]);
    v = _mm256_blendv_epi8(v, between, _mm256_and_si256(eq[a], eq[b]));
    return _mm256_blendv_epi8(r, v, _mm256_or_si256(eq[a], eq[b]));
  };
  __m256i r = k(5);
  r = pair(r, 4, 6, k(5));
  r = pair(r, 3, 7, _mm256_blendv_epi8(k(5), k(1), horizontal));
  r = pair(r, 2, 8, k(1));
  return _mm256_blendv_epi8(r, k(1), eq[1]);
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
  const __m256i one = _mm256_set1_epi32(1);
  __m256i r = tieBreak(eq, horizontal, [](int v) { return _mm256_set1_epi32(v); });
  // Any 1 chosen with cost 1 at the cap gives 0.
  r = _mm256_andnot_si256(_mm256_and_si256(_mm256_cmpeq_epi32(cost[1], cap), _mm256_cmpeq_epi32(r, one)), r);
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

namespace {

// The smallest (Min) or largest 32-bit lane.
template <bool Min>
inline std::int32_t extreme(__m256i v) noexcept {
  const auto pick = [](__m128i x, __m128i y) { return Min ? _mm_min_epi32(x, y) : _mm_max_epi32(x, y); };
  __m128i m = pick(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtsi128_si32(pick(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1))));
}

template <int Channel>
std::int32_t channelValues(const std::uint8_t* p, std::int32_t count, std::int32_t* v, std::int32_t& lo,
                           std::int32_t& hi) noexcept {
  __m256i mn = _mm256_set1_epi32(lo), mx = _mm256_set1_epi32(hi);
  std::int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    // Pixels 0..3 and 4..7: luma and alpha words, then Cr and Cb words.
    const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * std::size_t(k))));
    const __m256 b =
        _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * std::size_t(k) + 32)));
    __m256i c;
    if constexpr (Channel == 0) {
      // Luma word low, alpha word (sign in bit 15) high: negate where bit 31 is set.
      const __m256i ya = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                                  _MM_SHUFFLE(3, 1, 2, 0));
      const __m256i neg = _mm256_srai_epi32(ya, 31);
      c = _mm256_sub_epi32(_mm256_xor_si256(_mm256_and_si256(ya, _mm256_set1_epi32(0xffff)), neg), neg);
    } else {
      const __m256i cc = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                                  _MM_SHUFFLE(3, 1, 2, 0));
      c = Channel == 1 ? _mm256_srai_epi32(_mm256_slli_epi32(cc, 16), 16) : _mm256_srai_epi32(cc, 16);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + k), c);
    mn = _mm256_min_epi32(mn, c);
    mx = _mm256_max_epi32(mx, c);
  }
  lo = extreme<true>(mn);
  hi = extreme<false>(mx);
  return k;
}

}  // namespace

std::int32_t channelValuesAvx2(const void* pixels, int channel, std::int32_t count, std::int32_t* v, std::int32_t& lo,
                               std::int32_t& hi) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(pixels);
  return channel == 0   ? channelValues<0>(p, count, v, lo, hi)
         : channel == 1 ? channelValues<1>(p, count, v, lo, hi)
                        : channelValues<2>(p, count, v, lo, hi);
}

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

namespace {

// Byte `channel` of `count` four-byte pixels from `row` into plane.
void planeOf(const std::uint8_t* row, int channel, std::int32_t count, std::uint8_t* plane) noexcept {
  const __m128i shift = _mm_cvtsi32_si128(8 * channel);
  const __m256i low = _mm256_set1_epi32(0xff), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::int32_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const auto take = [&](int q) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * std::size_t(k + 8 * q)));
      return _mm256_and_si256(_mm256_srl_epi32(v, shift), low);
    };
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(take(0), take(1)), _mm256_packus_epi32(take(2), take(3)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + k), _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; k < count; ++k) plane[k] = row[4 * std::size_t(k) + static_cast<std::size_t>(channel)];
}

// The candidates' scores of direction bytes 0..8 as bytes, entry n of table
// i - 1 in both 128-bit halves for candidate i; and bit n - 1 of direction n.
struct VoteTables {
  alignas(32) std::uint8_t score[8][32];
  __m256i bit;
};

// Corrects the 32 pixels whose plane index is p .. p + 31 (above, centre,
// below: planes of the three rows) when every byte of their neighbourhoods
// is at most 8, into res; false, and res untouched, otherwise.
[[gnu::always_inline]] inline bool vote32(const std::uint8_t* const plane[3], std::int32_t p, const VoteTables& t,
                                          __m256i& res) noexcept {
  __m256i v[3][3];
  __m256i largest = _mm256_setzero_si256();
  for (int r = 0; r < 3; ++r) {
    for (int dx = 0; dx < 3; ++dx) {
      v[r][dx] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane[r] + p - 1 + dx));
      largest = _mm256_max_epu8(largest, v[r][dx]);
    }
  }
  const __m256i over = _mm256_subs_epu8(largest, _mm256_set1_epi8(8));
  if (!_mm256_testz_si256(over, over)) return false;
  // Scores in 16-bit lanes: lo the bytes 0..7 of each half, hi 8..15.
  __m256i lo[9], hi[9];
  const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (int i = 1; i <= 8; ++i) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.score[i - 1]));
    __m256i l = zero, h = zero;
    for (int dx = 0; dx < 3; ++dx) {
      // One column: at most 3 x 64.
      const __m256i col = _mm256_add_epi8(
          _mm256_add_epi8(_mm256_shuffle_epi8(table, v[0][dx]), _mm256_shuffle_epi8(table, v[1][dx])),
          _mm256_shuffle_epi8(table, v[2][dx]));
      l = _mm256_add_epi16(l, _mm256_unpacklo_epi8(col, zero));
      h = _mm256_add_epi16(h, _mm256_unpackhi_epi8(col, zero));
    }
    lo[i] = l;
    hi[i] = h;
  }
  const __m256i centre = v[1][1], bit = _mm256_shuffle_epi8(t.bit, centre);
  // The centre keeps its direction where it holds the top score, else the
  // tie-break among the candidates holding it; 0 stays 0.
  const auto half = [&](__m256i* score, __m256i a, __m256i aBit) {
    __m256i top = score[1];
#pragma GCC unroll 8
    for (int i = 2; i <= 8; ++i) top = _mm256_max_epi16(top, score[i]);
    __m256i eq[9], mask = zero;
#pragma GCC unroll 8
    for (int i = 1; i <= 8; ++i) {
      eq[i] = _mm256_cmpeq_epi16(score[i], top);
      mask = _mm256_or_si256(mask, _mm256_and_si256(eq[i], _mm256_set1_epi16(static_cast<short>(1 << (i - 1)))));
    }
    const __m256i horizontal = _mm256_cmpeq_epi16(_mm256_max_epi16(score[1], score[5]), score[1]);
    const __m256i tie = tieBreak(eq, horizontal, [](int c) { return _mm256_set1_epi16(static_cast<short>(c)); });
    const __m256i moved = _mm256_cmpeq_epi16(_mm256_and_si256(mask, aBit), zero);
    return _mm256_andnot_si256(_mm256_cmpeq_epi16(a, zero), _mm256_blendv_epi8(a, tie, moved));
  };
  res = _mm256_packus_epi16(half(lo, _mm256_unpacklo_epi8(centre, zero), _mm256_unpacklo_epi8(bit, zero)),
                            half(hi, _mm256_unpackhi_epi8(centre, zero), _mm256_unpackhi_epi8(bit, zero)));
  return true;
}

// Writes 32 direction bytes into byte `channel` of 32 four-byte pixels.
inline void storeBytes(__m256i bytes, int channel, std::uint8_t* out) noexcept {
  const __m128i shift = _mm_cvtsi32_si128(8 * channel);
  const __m256i keep = _mm256_sll_epi32(_mm256_set1_epi32(0xff), shift);
  alignas(32) std::uint8_t b[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), bytes);
  for (int q = 0; q < 4; ++q) {
    auto* at = reinterpret_cast<__m256i*>(out + 32 * q);
    const __m256i d = _mm256_sll_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * q))), shift);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), d, keep));
  }
}

}  // namespace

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
  // One pixel at a time, columns from .. end - 1.
  const auto span = [&](std::int32_t from, std::int32_t end) {
    if (from >= end) return;
    __m256i prev = column(from - 1), cur = column(from);
    for (std::int32_t x = from; x < end; ++x) {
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
  };
  VoteTables t{};
  for (int i = 1; i <= 8; ++i) {
    for (int n = 0; n <= 8; ++n)
      t.score[i - 1][n] = t.score[i - 1][n + 16] = static_cast<std::uint8_t>(scores[8 * n + i - 1]);
  }
  t.bit = _mm256_setr_epi8(0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0,
                           0, 0, 0, 0, 0);
  // Planes of columns x0 - 1 .. end of the three rows, 32 pixels at a time
  // where the bytes allow.
  alignas(32) std::uint8_t planes[3][kDirectionChunk + 2];
  const std::uint8_t* const plane[3] = {planes[0], planes[1], planes[2]};
  const std::uint8_t* const rows[3] = {above, centre, below};
  for (std::int32_t x0 = 1; x0 < last; x0 += kDirectionChunk) {
    const std::int32_t end = std::min(last, x0 + kDirectionChunk);
    std::int32_t x = x0;
    if (end - x0 >= 32) {
      for (int r = 0; r < 3; ++r) planeOf(rows[r] + 4 * std::size_t(x0 - 1), channel, end - x0 + 2, planes[r]);
      for (; x + 32 <= end; x += 32) {
        __m256i res;
        if (vote32(plane, x - x0 + 1, t, res)) {
          storeBytes(res, channel, out + 4 * std::size_t(x));
        } else {
          span(x, x + 32);
        }
      }
    }
    span(x, end);
  }
}

}  // namespace VT_PSDK_NS::qf::grad
