// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The decode of the float layouts four pixels per vector and the lattice
// mapping sixteen pixels at a time (AVX-512, taken only when the processor
// has it): the float steps of the AVX2 paths lane by lane.
#include <immintrin.h>

#include <type_traits>

#include "lut_input_wide.h"
#include "px16_lanes512.h"

namespace VT_PSDK_NS::mw {

template <Host L>
std::int32_t decodeFloat16(const HostType<L>* src, Px16* plain, std::int32_t count) {
  static_assert(isFloat<L>);
  using P = HostPixel<L>;
  constexpr int kOrder = P::r | (P::g << 2) | (P::b << 4) | (P::a << 6);
  const __m512 full = _mm512_set1_ps(65535.0f), zero = _mm512_setzero_ps();
  std::int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    // trunc(f x 65535) limited to 0..65535 (not-a-number gives 0), then the
    // channels in R, G, B, A order.
    const __m512 p = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_loadu_ps(src[j].s), full), zero), full);
    const __m512i q = _mm512_shuffle_epi32(_mm512_cvttps_epi32(p), static_cast<_MM_PERM_ENUM>(kOrder));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain + j), _mm512_cvtepi32_epi16(q));
  }
  return j;
}

namespace {

// Pixels in order from the four vectors of pixels a, a + 4, a + 8, a + 12
// (a = 0..3), as quadwords of [a = 0 | a = 1] and [a = 2 | a = 3].
alignas(64) constexpr std::int64_t kFirstEight[8] = {0, 4, 8, 12, 1, 5, 9, 13};
alignas(64) constexpr std::int64_t kLastEight[8] = {2, 6, 10, 14, 3, 7, 11, 15};

inline __m512 pick(__mmask16 m, __m512 yes, __m512 no) { return _mm512_mask_blend_ps(m, no, yes); }
inline __m512i pick(__mmask16 m, __m512i yes, __m512i no) { return _mm512_mask_blend_epi32(m, no, yes); }

struct Block16 {
  alignas(64) std::uint32_t at[4][16];  // float offsets of the path corners
  __m512 w[3];                          // path weights
};

// Four lattice entries (float offsets a..d) as [r g b x] per 128-bit lane.
// The wide load reads one float past the entry, so it is used only where
// that float is inside the lattice.
template <bool Wide>
inline __m512 entries4(const float* f, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  auto one = [&](std::uint32_t o) {
    if constexpr (Wide) {
      return _mm_loadu_ps(f + o);
    } else {
      return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + o))),
                           _mm_load_ss(f + o + 2));
    }
  };
  __m512 v = _mm512_castps128_ps512(one(a));
  v = _mm512_insertf32x4(v, one(b), 1);
  v = _mm512_insertf32x4(v, one(c), 2);
  return _mm512_insertf32x4(v, one(d), 3);
}

// Interpolates the sixteen pixels of a block, pixels a, a + 4, a + 8 and
// a + 12 in one vector, and stores them with the alphas of plain.
template <bool Wide>
inline void interpolate16(const float* f, const Block16& k, const Px16* plain, Px16* mapped) {
  const __m512 full = _mm512_set1_ps(65535.0f), zero = _mm512_setzero_ps();
  __m256i v[4];
  auto group = [&](auto p) {
    constexpr int a = decltype(p)::value, lane = a * 0x55;
    auto corner = [&](int c) { return entries4<Wide>(f, k.at[c][a], k.at[c][a + 4], k.at[c][a + 8], k.at[c][a + 12]); };
    const __m512 q0 = corner(0), q1 = corner(1), q2 = corner(2), q3 = corner(3);
    const __m512 w1 = _mm512_shuffle_ps(k.w[0], k.w[0], lane), w2 = _mm512_shuffle_ps(k.w[1], k.w[1], lane),
                 w3 = _mm512_shuffle_ps(k.w[2], k.w[2], lane);
    __m512 r = _mm512_add_ps(q0, _mm512_mul_ps(w1, _mm512_sub_ps(q1, q0)));
    r = _mm512_add_ps(r, _mm512_mul_ps(w2, _mm512_sub_ps(q2, q1)));
    r = _mm512_add_ps(r, _mm512_mul_ps(w3, _mm512_sub_ps(q3, q2)));
    // trunc(r x 65535) limited to 0..65535 (not-a-number gives 0).
    v[a] = _mm512_cvtepi32_epi16(_mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(r, full), zero), full)));
  };
  group(std::integral_constant<int, 0>{});
  group(std::integral_constant<int, 1>{});
  group(std::integral_constant<int, 2>{});
  group(std::integral_constant<int, 3>{});
  const __m512i lo = _mm512_inserti64x4(_mm512_castsi256_si512(v[0]), v[1], 1);
  const __m512i hi = _mm512_inserti64x4(_mm512_castsi256_si512(v[2]), v[3], 1);
  const __m512i px[2] = {_mm512_permutex2var_epi64(lo, _mm512_load_si512(kFirstEight), hi),
                         _mm512_permutex2var_epi64(lo, _mm512_load_si512(kLastEight), hi)};
  for (int h = 0; h < 2; ++h) {
    const __m512i alpha = _mm512_loadu_si512(plain + 8 * h);
    _mm512_storeu_si512(mapped + 8 * h, _mm512_mask_blend_epi16(0x88888888u, px[h], alpha));
  }
}

}  // namespace

std::int32_t latticeRun16(const Px16* plain, Px16* mapped, std::int32_t count, std::int32_t n, float toUnit,
                          const num::numeric3<float>* lattice, std::uint64_t entries) {
  const __m512 k = _mm512_set1_ps(toUnit), one = _mm512_set1_ps(1.0f);
  const __m512 top = _mm512_set1_ps(static_cast<float>(n - 1));
  const __m512i last = _mm512_set1_epi32(n - 1);
  // Float offsets: 3 per entry (n^3 x 3 fits 32 unsigned bits for n <= 1290).
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  const __m512i stride[3] = {_mm512_set1_epi32(3), _mm512_set1_epi32(static_cast<int>(3 * un)),
                             _mm512_set1_epi32(static_cast<int>(3 * un * un))};
  // The last float offset a wide load may start at (none in a lattice of
  // one entry).
  const bool anyWide = entries >= 2;
  const std::uint64_t wideEnd = anyWide ? entries * 3 - 4 : 0;
  const __m512i wideLast =
      _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(wideEnd < 0xffffffffu ? wideEnd : 0xffffffffu)));
  const float* f = &lattice->x;
  Block16 blk;
  std::int32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const Px16* p = plain + j;
    const Lanes16 px = loadLanes16(p);
    const __m512i v[3] = {px.r, px.g, px.b};
    __m512 d[3];
    __m512i base = _mm512_setzero_si512(), step[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m512 x = _mm512_mul_ps(_mm512_cvtepi32_ps(v[c]), k);
      // x >= 0: only the upper limit can act.
      const __m512 t = _mm512_mul_ps(_mm512_min_ps(x, one), top);
      const __m512i i = _mm512_cvttps_epi32(t);
      d[c] = _mm512_sub_ps(t, _mm512_cvtepi32_ps(i));
      base = _mm512_add_epi32(base, _mm512_mullo_epi32(i, stride[c]));
      // The next point is a stride on, except at the last point.
      step[c] = _mm512_maskz_mov_epi32(static_cast<__mmask16>(~_mm512_cmpeq_epi32_mask(i, last)), stride[c]);
    }
    const __m512 dr = d[0], dg = d[1], db = d[2];
    const __mmask16 rgMask = _mm512_cmp_ps_mask(dr, dg, _CMP_GE_OQ), gbMask = _mm512_cmp_ps_mask(dg, db, _CMP_GE_OQ),
                    rbMask = _mm512_cmp_ps_mask(dr, db, _CMP_GE_OQ);
    const __mmask16 either = gbMask | rbMask;
    const __m512i sR = step[0], sG = step[1], sB = step[2];
    const __m512i sRG = _mm512_add_epi32(sR, sG), sRB = _mm512_add_epi32(sR, sB), sGB = _mm512_add_epi32(sG, sB);
    // dR >= dG: paths R,G,B / R,B,G / B,R,G; else G,R,B / G,B,R / B,G,R.
    const __m512i c1 = pick(rgMask, pick(either, sR, sB), pick(either, sG, sB));
    const __m512i c2 = pick(rgMask, pick(gbMask, sRG, sRB), pick(rbMask, sRG, sGB));
    blk.w[0] = pick(rgMask, pick(either, dr, db), pick(either, dg, db));
    blk.w[1] = pick(rgMask, pick(gbMask, dg, pick(rbMask, db, dr)), pick(rbMask, dr, pick(gbMask, db, dg)));
    blk.w[2] = pick(rgMask, pick(gbMask, db, dg), pick(rbMask, db, dr));
    const __m512i far = _mm512_add_epi32(base, _mm512_add_epi32(sRG, sB));
    _mm512_store_si512(blk.at[0], base);
    _mm512_store_si512(blk.at[1], _mm512_add_epi32(base, c1));
    _mm512_store_si512(blk.at[2], _mm512_add_epi32(base, c2));
    _mm512_store_si512(blk.at[3], far);
    // The far corner is the largest offset of each pixel.
    if (anyWide && _mm512_cmpgt_epu32_mask(far, wideLast) == 0) {
      interpolate16<true>(f, blk, p, mapped + j);
    } else {
      interpolate16<false>(f, blk, p, mapped + j);
    }
  }
  return j;
}

template std::int32_t decodeFloat16<Host::BGRA32>(const HostType<Host::BGRA32>*, Px16*, std::int32_t);
template std::int32_t decodeFloat16<Host::RGBA32>(const HostType<Host::RGBA32>*, Px16*, std::int32_t);
template std::int32_t decodeFloat16<Host::ARGB32>(const HostType<Host::ARGB32>*, Px16*, std::int32_t);

}  // namespace VT_PSDK_NS::mw
