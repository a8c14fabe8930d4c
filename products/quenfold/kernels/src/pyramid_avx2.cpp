// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The 256-bit paths of the centred pyramid step and upscale and of the held
// upscale's vertical pass: the lane operations of centred.cpp and
// upscale.cpp on two pixels at once.
#include "pyramid_avx2.h"

#include <immintrin.h>

namespace VT_PSDK_NS::qf::pyramid {
namespace {

// Lanes of the two pixels at p (signed luma, Cr, Cb, 16-bit alpha), one per
// 128-bit half.
[[gnu::always_inline]] inline __m256i lanes2(const std::uint16_t* p) noexcept {
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m256i z = _mm256_shuffle_epi32(_mm256_cvtepu16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  const __m256i s = _mm256_shuffle_epi32(_mm256_cvtepi16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  __m256i v = _mm256_blend_epi16(z, s, 0x3c);
  const __m256i negative = _mm256_and_si256(_mm256_shuffle_epi32(_mm256_srai_epi32(s, 31), _MM_SHUFFLE(3, 3, 3, 3)),
                                            _mm256_setr_epi32(-1, 0, 0, 0, -1, 0, 0, 0));
  v = _mm256_sub_epi32(_mm256_xor_si256(v, negative), negative);
  const __m256i a15 = _mm256_and_si256(v, _mm256_set1_epi32(0x7fff));
  return _mm256_blend_epi16(v, _mm256_add_epi32(_mm256_slli_epi32(a15, 1), _mm256_and_si256(a15, _mm256_set1_epi32(1))),
                            0xc0);
}

// The words of the two pixels of v's halves, in the low 8 bytes of each
// half: the luma's magnitude, its sign over the 15 bits of the clamped
// alpha, the low 16 bits of the chroma.
inline __m256i packed2(__m256i v) noexcept {
  const __m256i sign = _mm256_slli_epi32(_mm256_srli_epi32(v, 31), 15);
  const __m256i alpha =
      _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535)), 1);
  const __m256i word1 =
      _mm256_or_si256(_mm256_shuffle_epi32(alpha, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_shuffle_epi32(sign, 0));
  __m256i w = _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 0, 0));
  w = _mm256_blend_epi16(w, _mm256_abs_epi32(v), 0x03);
  w = _mm256_blend_epi16(w, word1, 0x0c);
  return _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5,
                                                 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
}

// The two pixels of v's halves stored at p.
inline void store2(std::uint16_t* p, __m256i v) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed2(v), _MM_SHUFFLE(3, 1, 2, 0))));
}

// Four pixels from two packed pairs, stored at p.
inline void store4x(std::uint16_t* p, __m256i a, __m256i b) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                      _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
}

inline __m256i low2(__m256i a, __m256i b) noexcept { return _mm256_permute2x128_si256(a, b, 0x20); }
inline __m256i high2(__m256i a, __m256i b) noexcept { return _mm256_permute2x128_si256(a, b, 0x31); }

// v held between (a, b) << shift; v / 2^shift toward zero.
inline __m256i between8(__m256i v, __m256i a, __m256i b, int shift) noexcept {
  const __m256i lo = _mm256_slli_epi32(_mm256_min_epi32(a, b), shift);
  const __m256i hi = _mm256_slli_epi32(_mm256_max_epi32(a, b), shift);
  return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi);
}
inline __m256i divide8(__m256i v, int shift) noexcept {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(_mm256_srai_epi32(v, 31), 32 - shift)), shift);
}

// Weighted column sums of the rows for columns c and c + 1.
[[gnu::always_inline]] inline __m256i columnSums2(const std::uint16_t* const in[4], std::int32_t c) noexcept {
  const __m256i outer = _mm256_add_epi32(lanes2(in[0] + 4 * c), lanes2(in[2] + 4 * c));
  if (in[3] == nullptr) return _mm256_add_epi32(outer, lanes2(in[1] + 4 * c));
  const __m256i inner = _mm256_add_epi32(lanes2(in[1] + 4 * c), lanes2(in[2] + 4 * c));
  return _mm256_add_epi32(_mm256_add_epi32(lanes2(in[0] + 4 * c), lanes2(in[3] + 4 * c)),
                          _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
}

// One side of an upscaled pixel (centred.cpp's quarter()).
inline __m256i quarter2(__m256i p0, __m256i toward, __m256i away, __m256i beyond) noexcept {
  const auto sl = [](__m256i v, int n) { return _mm256_slli_epi32(v, n); };
  const __m256i p111 = _mm256_sub_epi32(_mm256_sub_epi32(sl(p0, 7), sl(p0, 4)), p0);
  const __m256i t29 = _mm256_sub_epi32(_mm256_sub_epi32(sl(toward, 5), sl(toward, 1)), toward);
  const __m256i a9 = _mm256_add_epi32(sl(away, 3), away), b3 = _mm256_add_epi32(sl(beyond, 1), beyond);
  const __m256i t = _mm256_sub_epi32(_mm256_add_epi32(p111, t29), _mm256_add_epi32(a9, b3));
  return between8(t, p0, toward, 7);
}

inline __m256i times8(__m256i v, std::int32_t k) noexcept { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); }

}  // namespace

namespace {

// The nearest integer to s / D, halves up, as floor((2s + D) / 2D): exact
// through single precision (every sum below 2^22 in magnitude), and for
// D = 64 the same value as (s + 32) >> 6.
template <std::int32_t D>
inline __m256i nearest8(__m256i s) noexcept {
  if constexpr (D == 64) {
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(32)), 6);
  } else {
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_add_epi32(s, s), _mm256_set1_epi32(D))),
                                   _mm256_set1_ps(static_cast<float>(2 * D)));
    return _mm256_cvttps_epi32(_mm256_floor_ps(q));
  }
}

template <std::int32_t D>
std::int32_t stepDownPairs(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t x,
                           std::int32_t end) noexcept {
  // Column sums (2x - 1, 2x); the pair's later ones carry over.
  __m256i a = columnSums2(in, 2 * x - 1);
  for (; x + 1 < end && 2 * x + 4 < width; x += 2) {
    const __m256i b = columnSums2(in, 2 * x + 1), c = columnSums2(in, 2 * x + 3);
    const __m256i inner = _mm256_add_epi32(high2(a, b), low2(b, c));
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(low2(a, b), high2(b, c)),
                                       _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
    store2(out + 4 * x, nearest8<D>(s));
    a = c;
  }
  return x;
}

}  // namespace

namespace {

// Eight pixels' channels, each in the pixels' order 0, 1, 4, 5 | 2, 3, 6, 7
// (the order of a two-source shuffle; sums keep it, evenOf() undoes it).
struct Block {
  __m256i c[4];  // signed luma, Cr, Cb, 16-bit alpha
};
[[gnu::always_inline]] inline Block block(const std::uint16_t* p) noexcept {
  const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
  // Per pixel the words luma | alpha word and Cr | Cb.
  const __m256i ya = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  const __m256i cc = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xdd));
  // The alpha word's bit 15 (bit 31 here) is the luma sign.
  const __m256i neg = _mm256_srai_epi32(ya, 31);
  const __m256i luma = _mm256_sub_epi32(_mm256_xor_si256(_mm256_and_si256(ya, _mm256_set1_epi32(0xffff)), neg), neg);
  const __m256i a15 = _mm256_and_si256(_mm256_srli_epi32(ya, 16), _mm256_set1_epi32(0x7fff));
  const __m256i alpha = _mm256_add_epi32(_mm256_slli_epi32(a15, 1), _mm256_and_si256(a15, _mm256_set1_epi32(1)));
  return {{luma, _mm256_srai_epi32(_mm256_slli_epi32(cc, 16), 16), _mm256_srai_epi32(cc, 16), alpha}};
}

// Weighted sums of the rows (1, 1, 1 or 1, 3, 3, 1) for the eight columns
// from c.
template <bool Four>
[[gnu::always_inline]] inline Block columnSums8(const std::uint16_t* const in[4], std::int32_t c) noexcept {
  const std::int64_t at = 4 * std::int64_t{c};
  const Block r0 = block(in[0] + at), r1 = block(in[1] + at), r2 = block(in[2] + at);
  Block s;
  if constexpr (Four) {
    const Block r3 = block(in[3] + at);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256i inner = _mm256_add_epi32(r1.c[k], r2.c[k]);
      s.c[k] = _mm256_add_epi32(_mm256_add_epi32(r0.c[k], r3.c[k]), _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
    }
  } else {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) s.c[k] = _mm256_add_epi32(_mm256_add_epi32(r0.c[k], r1.c[k]), r2.c[k]);
  }
  return s;
}

// Lanes of the even (odd) columns of the sixteen from a, b, in column order.
inline __m256i evenOf(__m256i a, __m256i b) noexcept {
  const __m256i v = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
inline __m256i oddOf(__m256i a, __m256i b) noexcept {
  const __m256i v = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xdd));
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
// Lanes 7 of `before`, 0 .. 6 of v; and 1 .. 7 of v, lane 0 of `after`.
inline __m256i shiftedIn(__m256i v, __m256i before) noexcept {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 12);
}
inline __m256i shiftedOut(__m256i v, __m256i after) noexcept {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, after, 0x21), v, 4);
}

// The eight pixels of lanes in column order stored at p (packed2()'s rule).
inline void store8(std::uint16_t* p, const __m256i v[4]) noexcept {
  const __m256i m = _mm256_set1_epi32(0xffff);
  const __m256i luma = v[0];
  const __m256i a16 = _mm256_min_epi32(_mm256_max_epi32(v[3], _mm256_setzero_si256()), m);
  const __m256i sign = _mm256_slli_epi32(_mm256_srli_epi32(luma, 31), 15);
  const __m256i word1 = _mm256_or_si256(_mm256_srli_epi32(a16, 1), sign);
  const __m256i ya = _mm256_or_si256(_mm256_and_si256(_mm256_abs_epi32(luma), m), _mm256_slli_epi32(word1, 16));
  const __m256i cc = _mm256_or_si256(_mm256_and_si256(v[1], m), _mm256_slli_epi32(v[2], 16));
  const __m256i lo = _mm256_unpacklo_epi32(ya, cc);  // pixels 0, 1 | 4, 5
  const __m256i hi = _mm256_unpackhi_epi32(ya, cc);  // pixels 2, 3 | 6, 7
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// Eight destination pixels x .. x + 7 at a time, each source column summed
// over the rows once: the odd column 2x - 1 carried from the group before,
// the column 2x + 16 (an even width's fourth) from the next group's first
// block.
template <bool Four, bool EvenWidth, std::int32_t D>
std::int32_t stepDownGroups(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t x,
                            std::int32_t end) noexcept {
  // Columns 2x - 8 .. 2x + 23.
  if (x < 4 || x + 8 > end || 2 * x + 23 >= width) return x;
  Block before = columnSums8<Four>(in, 2 * x - 8), a = columnSums8<Four>(in, 2 * x);
  __m256i odd[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) odd[k] = oddOf(before.c[k], before.c[k]);
  for (; x + 8 <= end && 2 * x + 23 < width; x += 8) {
    const Block b = columnSums8<Four>(in, 2 * x + 8), next = columnSums8<Four>(in, 2 * x + 16);
    __m256i v[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256i e = evenOf(a.c[k], b.c[k]), o = oddOf(a.c[k], b.c[k]);
      const __m256i prior = shiftedIn(o, odd[k]);
      __m256i s;
      if constexpr (EvenWidth) {
        // Columns 2x - 1 .. 2x + 2: 1, 3, 3, 1.
        const __m256i inner = _mm256_add_epi32(e, o);
        s = _mm256_add_epi32(_mm256_add_epi32(prior, shiftedOut(e, next.c[k])),
                             _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
      } else {
        s = _mm256_add_epi32(_mm256_add_epi32(prior, e), o);
      }
      v[k] = nearest8<D>(s);
      odd[k] = o;
    }
    store8(out + 4 * x, v);
    a = next;
  }
  return x;
}

}  // namespace

std::int32_t stepDownAvx2(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t first,
                          std::int32_t end) noexcept {
  std::int32_t x = first < 1 ? 1 : first;
  if (width % 2 != 0) {
    return in[3] == nullptr ? stepDownGroups<false, false, 9>(in, width, out, x, end)
                            : stepDownGroups<true, false, 24>(in, width, out, x, end);
  }
  x = in[3] == nullptr ? stepDownGroups<false, true, 24>(in, width, out, x, end)
                       : stepDownGroups<true, true, 64>(in, width, out, x, end);
  // Pairs x, x + 1 read columns 2x - 1 .. 2x + 4.
  if (x + 1 >= end || 2 * x + 4 >= width) return x;
  return in[3] == nullptr ? stepDownPairs<24>(in, width, out, x, end) : stepDownPairs<64>(in, width, out, x, end);
}

std::int32_t stepUpAvx2(const std::uint16_t* in, std::int32_t width, std::int32_t destinationWidth, std::uint16_t* out,
                        std::int32_t* mid, std::int32_t first, std::int32_t end) noexcept {
  std::int32_t j = first < 2 ? 2 : first;
  // Pairs j, j + 1 read source pixels j - 2 .. j + 3.
  const auto fits = [&](std::int32_t k) { return k + 1 < end && k + 3 < width && 2 * k + 3 < destinationWidth; };
  if (!fits(j)) return first;
  __m256i e0 = lanes2(in + 4 * (j - 2)), e1 = lanes2(in + 4 * j);
  const __m256i one = _mm256_set1_epi32(1);
  for (; fits(j); j += 2) {
    const __m256i e2 = lanes2(in + 4 * (j + 2));
    // Pixels j - 1, j and j + 1, j + 2.
    const __m256i before = _mm256_permute2x128_si256(e0, e1, 0x21), after = _mm256_permute2x128_si256(e1, e2, 0x21);
    const __m256i sides[2] = {quarter2(e1, before, after, e0), quarter2(e1, after, before, e2)};
    // Destination pixels 2j, 2j + 1 and 2j + 2, 2j + 3.
    const __m256i lo = low2(sides[0], sides[1]), hi = high2(sides[0], sides[1]);
    if (mid != nullptr) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 8 * j), _mm256_srai_epi32(_mm256_add_epi32(lo, one), 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 8 * (j + 1)),
                          _mm256_srai_epi32(_mm256_add_epi32(hi, one), 1));
    }
    if (out != nullptr) store4x(out + 8 * j, packed2(divide8(lo, 7)), packed2(divide8(hi, 7)));
    e0 = e1;
    e1 = e2;
  }
  return j;
}

std::int32_t quarterRowsAvx2(const std::int32_t* const m[4], std::uint16_t* out0, std::uint16_t* out1,
                             std::int32_t first, std::int32_t end) noexcept {
  const auto load = [](const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  std::int32_t j = first;
  for (; j + 3 < end; j += 4) {
    __m256i rows[2][2];
#pragma GCC unroll 2
    for (int pair = 0; pair < 2; ++pair) {
      const std::int64_t at = 4 * (std::int64_t{j} + 2 * pair);
      const __m256i a = load(m[1] + at), b = load(m[2] + at), before = load(m[0] + at), after = load(m[3] + at);
      rows[0][pair] = packed2(divide8(quarter2(a, b, before, after), 13));
      rows[1][pair] = packed2(divide8(quarter2(b, a, after, before), 13));
    }
    store4x(out0 + 4 * std::int64_t{j}, rows[0][0], rows[0][1]);
    if (out1 != nullptr) store4x(out1 + 4 * std::int64_t{j}, rows[1][0], rows[1][1]);
  }
  return j;
}

std::int32_t heldRowAvx2(const std::int32_t* t0, const std::int32_t* t1, const std::int32_t* t2, const std::int32_t* t3,
                         std::uint16_t* out, std::int32_t first, std::int32_t end) noexcept {
  const auto load = [](const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  const auto pair = [&](std::int64_t at) {
    const __m256i a = load(t1 + at), b = load(t2 + at), outer = _mm256_add_epi32(load(t0 + at), load(t3 + at));
    const __m256i v = _mm256_sub_epi32(times8(_mm256_add_epi32(a, b), 72), times8(outer, 8));
    return packed2(divide8(between8(v, a, b, 7), 13));
  };
  std::int32_t j = first;
  for (; j + 3 < end; j += 4) {
    const std::int64_t at = 4 * std::int64_t{j};
    store4x(out + at, pair(at), pair(at + 8));
  }
  return j;
}

}  // namespace VT_PSDK_NS::qf::pyramid
