// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The lattice mapping of the input conversion eight pixels at a time (AVX2,
// taken only when the processor has it): the float operations of
// calcRGBLUT3DTetrahedral (scale 1, offset 0) lane by lane, two pixels per
// register in the interpolation.
#include <immintrin.h>

#include <type_traits>

#include "lut_input_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

inline __m256 pick(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
inline __m256i pick(__m256 mask, __m256i yes, __m256i no) {
  return _mm256_blendv_epi8(no, yes, _mm256_castps_si256(mask));
}

// Two lattice entries (float offsets a and b) as [r g b x | r g b x]. The
// wide load reads one float past the entry, so it is used only where that
// float is inside the lattice.
template <bool Wide>
inline __m256 entries2(const float* f, std::uint32_t a, std::uint32_t b) {
  if constexpr (Wide) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + a)), _mm_loadu_ps(f + b), 1);
  } else {
    auto one = [&](std::uint32_t o) {
      return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f + o))),
                           _mm_load_ss(f + o + 2));
    };
    return _mm256_insertf128_ps(_mm256_castps128_ps256(one(a)), one(b), 1);
  }
}

struct Block {
  alignas(32) std::uint32_t at[4][8];  // float offsets of the path corners
  __m256 w[3];                         // path weights
};

// Interpolates the eight pixels of a block, pixels p and p + 4 in one
// register, and stores them with the alphas of plain.
template <bool Wide>
inline void interpolate8(const float* f, const Block& k, const Px16* plain, Px16* mapped) {
  const __m256 full = _mm256_set1_ps(65535.0f), zero = _mm256_setzero_ps();
  __m256i v[4];
  auto pair = [&](auto p) {
    constexpr int a = decltype(p)::value, b = a + 4, lane = a * 0x55;
    const __m256 q0 = entries2<Wide>(f, k.at[0][a], k.at[0][b]), q1 = entries2<Wide>(f, k.at[1][a], k.at[1][b]),
                 q2 = entries2<Wide>(f, k.at[2][a], k.at[2][b]), q3 = entries2<Wide>(f, k.at[3][a], k.at[3][b]);
    const __m256 w1 = _mm256_shuffle_ps(k.w[0], k.w[0], lane), w2 = _mm256_shuffle_ps(k.w[1], k.w[1], lane),
                 w3 = _mm256_shuffle_ps(k.w[2], k.w[2], lane);
    __m256 r = _mm256_add_ps(q0, _mm256_mul_ps(w1, _mm256_sub_ps(q1, q0)));
    r = _mm256_add_ps(r, _mm256_mul_ps(w2, _mm256_sub_ps(q2, q1)));
    r = _mm256_add_ps(r, _mm256_mul_ps(w3, _mm256_sub_ps(q3, q2)));
    // trunc(r x 65535) limited to 0..65535 (not-a-number gives 0).
    v[a] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(r, full), zero), full));
  };
  pair(std::integral_constant<int, 0>{});
  pair(std::integral_constant<int, 1>{});
  pair(std::integral_constant<int, 2>{});
  pair(std::integral_constant<int, 3>{});
  // [p0 p1 | p4 p5] and [p2 p3 | p6 p7] as words, then in pixel order.
  const __m256i lo = _mm256_packus_epi32(v[0], v[1]), hi = _mm256_packus_epi32(v[2], v[3]);
  const __m256i px[2] = {_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31)};
  for (int h = 0; h < 2; ++h) {
    const __m256i alpha = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain + 4 * h));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mapped + 4 * h), _mm256_blend_epi16(px[h], alpha, 0x88));
  }
}

}  // namespace

std::int32_t latticeRun8(const Px16* plain, Px16* mapped, std::int32_t count, std::int32_t n, float toUnit,
                         const num::numeric3<float>* lattice, std::uint64_t entries) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  const __m256 k = _mm256_set1_ps(toUnit), one = _mm256_set1_ps(1.0f);
  const __m256 top = _mm256_set1_ps(static_cast<float>(n - 1));
  const __m256i last = _mm256_set1_epi32(n - 1);
  // Float offsets: 3 per entry (n^3 x 3 fits 32 unsigned bits for n <= 1290).
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  const __m256i stride[3] = {_mm256_set1_epi32(3), _mm256_set1_epi32(static_cast<int>(3 * un)),
                             _mm256_set1_epi32(static_cast<int>(3 * un * un))};
  // The last float offset a wide load may start at (none in a lattice of
  // one entry).
  const bool anyWide = entries >= 2;
  const std::uint64_t wideEnd = anyWide ? entries * 3 - 4 : 0;
  const __m256i wideLast =
      _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(wideEnd < 0xffffffffu ? wideEnd : 0xffffffffu)));
  const float* f = &lattice->x;
  Block blk;
  std::int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const Px16* p = plain + j;
    // [p0 p1 | p4 p5] and [p2 p3 | p6 p7], then R0..7 | G0..7 and B0..7 | A0..7
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 4), reinterpret_cast<const __m128i*>(p)), order);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 6), reinterpret_cast<const __m128i*>(p + 2)), order);
    const __m256i rg = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a, b), 0xd8);
    const __m256i ba = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a, b), 0xd8);
    const __m256i v[3] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(rg)),
                          _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rg, 1)),
                          _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ba))};
    __m256 d[3];
    __m256i base = _mm256_setzero_si256(), step[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(v[c]), k);
      // x >= 0: only the upper limit can act.
      const __m256 t = _mm256_mul_ps(_mm256_min_ps(x, one), top);
      const __m256i i = _mm256_cvttps_epi32(t);
      d[c] = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
      base = _mm256_add_epi32(base, _mm256_mullo_epi32(i, stride[c]));
      // The next point is a stride on, except at the last point.
      step[c] = _mm256_andnot_si256(_mm256_cmpeq_epi32(i, last), stride[c]);
    }
    const __m256 dr = d[0], dg = d[1], db = d[2];
    const __m256 rgMask = _mm256_cmp_ps(dr, dg, _CMP_GE_OQ), gbMask = _mm256_cmp_ps(dg, db, _CMP_GE_OQ),
                 rbMask = _mm256_cmp_ps(dr, db, _CMP_GE_OQ);
    const __m256 either = _mm256_or_ps(gbMask, rbMask);
    const __m256i sR = step[0], sG = step[1], sB = step[2];
    const __m256i sRG = _mm256_add_epi32(sR, sG), sRB = _mm256_add_epi32(sR, sB), sGB = _mm256_add_epi32(sG, sB);
    // dR >= dG: paths R,G,B / R,B,G / B,R,G; else G,R,B / G,B,R / B,G,R.
    const __m256i c1 = pick(rgMask, pick(either, sR, sB), pick(either, sG, sB));
    const __m256i c2 = pick(rgMask, pick(gbMask, sRG, sRB), pick(rbMask, sRG, sGB));
    blk.w[0] = pick(rgMask, pick(either, dr, db), pick(either, dg, db));
    blk.w[1] = pick(rgMask, pick(gbMask, dg, pick(rbMask, db, dr)), pick(rbMask, dr, pick(gbMask, db, dg)));
    blk.w[2] = pick(rgMask, pick(gbMask, db, dg), pick(rbMask, db, dr));
    const __m256i far = _mm256_add_epi32(base, _mm256_add_epi32(sRG, sB));
    _mm256_store_si256(reinterpret_cast<__m256i*>(blk.at[0]), base);
    _mm256_store_si256(reinterpret_cast<__m256i*>(blk.at[1]), _mm256_add_epi32(base, c1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(blk.at[2]), _mm256_add_epi32(base, c2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(blk.at[3]), far);
    // The far corner is the largest offset of each pixel.
    const __m256i beyond = _mm256_cmpgt_epi32(_mm256_xor_si256(far, _mm256_set1_epi32(INT32_MIN)),
                                              _mm256_xor_si256(wideLast, _mm256_set1_epi32(INT32_MIN)));
    if (anyWide && _mm256_testz_si256(beyond, beyond)) {
      interpolate8<true>(f, blk, p, mapped + j);
    } else {
      interpolate8<false>(f, blk, p, mapped + j);
    }
  }
  return j;
}

// Luma and colour differences (8 lanes each) into internal pixels: the
// descale of each channel sum, the VUYA alpha (bit 0 replaced by bit 1).
inline void vuyaStore8(__m256i y, __m256i cr, __m256i cb, __m256i a, Px16* plain) {
  auto descale8 = [](__m256i v) {
    const __m256i k = _mm256_srai_epi32(v, 10);
    const __m256i r = _mm256_add_epi32(k, _mm256_slli_epi32(_mm256_and_si256(k, _mm256_set1_epi32(1)), 1));
    return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
  };
  const __m256i l = _mm256_mullo_epi32(y, _mm256_set1_epi32(1526));
  const __m256i R = descale8(_mm256_add_epi32(l, _mm256_mullo_epi32(cr, _mm256_set1_epi32(2092))));
  const __m256i G = descale8(_mm256_sub_epi32(_mm256_sub_epi32(l, _mm256_mullo_epi32(cb, _mm256_set1_epi32(516))),
                                              _mm256_mullo_epi32(cr, _mm256_set1_epi32(1066))));
  const __m256i B = descale8(_mm256_add_epi32(l, _mm256_mullo_epi32(cb, _mm256_set1_epi32(2644))));
  const __m256i A = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xfffe)),
                                    _mm256_and_si256(_mm256_srli_epi32(a, 1), _mm256_set1_epi32(1)));
  const __m256i RG = _mm256_packus_epi32(R, G), BA = _mm256_packus_epi32(B, A);
  const __m256i t1 = _mm256_unpacklo_epi16(RG, BA), t2 = _mm256_unpackhi_epi16(RG, BA);
  const __m256i lo = _mm256_unpacklo_epi16(t1, t2), hi = _mm256_unpackhi_epi16(t1, t2);  // [0 1 | 4 5], [2 3 | 6 7]
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain + 4), _mm256_permute2x128_si256(lo, hi, 0x31));
}

template <Host L>
std::int32_t decodeRun8(const HostType<L>* src, Px16* plain, std::int32_t count) {
  using P = HostPixel<L>;
  constexpr int kOrder = P::r | (P::g << 2) | (P::b << 4) | (P::a << 6);
  std::int32_t j = 0;
  if constexpr (L == Host::VUYA8) {
    for (; j + 8 <= count; j += 8) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
      auto lane = [&](int k) {
        return _mm256_shuffle_epi8(
            px, _mm256_setr_epi8(k, -1, -1, -1, 4 + k, -1, -1, -1, 8 + k, -1, -1, -1, 12 + k, -1, -1, -1, k, -1, -1, -1,
                                 4 + k, -1, -1, -1, 8 + k, -1, -1, -1, 12 + k, -1, -1, -1));
      };
      // x div 255 as the truncated float quotient (exact below 2^24, as in
      // the SSE decode).
      auto div255 = [](__m256i x) {
        return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), _mm256_set1_ps(255.0f)));
      };
      auto chroma = [&](__m256i c) {  // divRound((c - 128) 44951, 255)
        const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(c, _mm256_set1_epi32(128)), _mm256_set1_epi32(44951));
        return _mm256_sign_epi32(div255(_mm256_add_epi32(_mm256_abs_epi32(n), _mm256_set1_epi32(127))), n);
      };
      const __m256i y =
          div255(_mm256_add_epi32(_mm256_mullo_epi32(lane(2), _mm256_set1_epi32(kLumaMax)), _mm256_set1_epi32(127)));
      vuyaStore8(y, chroma(lane(0)), chroma(lane(1)), _mm256_mullo_epi32(lane(3), _mm256_set1_epi32(257)), plain + j);
    }
  } else if constexpr (L == Host::VUYA32) {
    for (; j + 8 <= count; j += 8) {
      const HostType<L>* q = src + j;
      auto two = [&](int k) { return _mm256_loadu2_m128(q[k + 4].s, q[k].s); };  // pixels k | k + 4
      const __m256 p0 = two(0), p1 = two(1), p2 = two(2), p3 = two(3);
      const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpacklo_ps(p2, p3);
      const __m256 t2 = _mm256_unpackhi_ps(p0, p1), t3 = _mm256_unpackhi_ps(p2, p3);
      const __m256 v = _mm256_shuffle_ps(t0, t1, 0x44), u = _mm256_shuffle_ps(t0, t1, 0xee);
      const __m256 yf = _mm256_shuffle_ps(t2, t3, 0x44), af = _mm256_shuffle_ps(t2, t3, 0xee);
      // trunc(f), f limited to [lo, hi]; not-a-number gives 0.
      auto sat = [](__m256 f, float lo, float hi) {
        f = _mm256_and_ps(f, _mm256_cmp_ps(f, f, _CMP_ORD_Q));
        return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(f, _mm256_set1_ps(lo)), _mm256_set1_ps(hi)));
      };
      auto chroma = [&](__m256 c) {
        const __m256i pos = sat(_mm256_mul_ps(c, _mm256_set1_ps(22479.0f)), 0.0f, 32767.0f);
        const __m256i neg = _mm256_sub_epi32(
            _mm256_setzero_si256(),
            sat(_mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), c), _mm256_set1_ps(22472.0f)), 0.0f, 32768.0f));
        return _mm256_blendv_epi8(neg, pos, _mm256_castps_si256(_mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_GE_OQ)));
      };
      vuyaStore8(sat(_mm256_mul_ps(yf, _mm256_set1_ps(static_cast<float>(kLumaMax))), -65535.0f, 65535.0f), chroma(v),
                 chroma(u), sat(_mm256_mul_ps(af, _mm256_set1_ps(65535.0f)), 0.0f, 65535.0f), plain + j);
    }
  } else {
    static_assert(isFloat<L> || isHalf<L> || L == Host::ARGB15);
    const __m256 full = _mm256_set1_ps(65535.0f), zero = _mm256_setzero_ps();
    // Two pixels' samples in stored order as 16-bit values in R, G, B, A order.
    auto two = [&](const HostType<L>* q) {
      __m256 f;
      __m256i negative = _mm256_setzero_si256();
      if constexpr (isFloat<L>) {
        f = _mm256_loadu_ps(q->s);
      } else if constexpr (L == Host::ARGB15) {
        // (s 2^-15) 65535, saturated above 32768 below.
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q->s)));
        f = _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(3.0517578125e-5f));
      } else {
        const __m256i h = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q->s)));
        const __m256i mag = _mm256_and_si256(h, _mm256_set1_epi32(0x7fff));
        // Exponent 31 is a number like any other: no special case.
        const __m256 normal =
            _mm256_castsi256_ps(_mm256_add_epi32(_mm256_slli_epi32(mag, 13), _mm256_set1_epi32(112 << 23)));
        const __m256 subnormal = _mm256_mul_ps(_mm256_cvtepi32_ps(mag), _mm256_set1_ps(5.9604644775390625e-8f));
        const __m256i isSub = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x400), mag);
        f = _mm256_blendv_ps(normal, subnormal, _mm256_castsi256_ps(isSub));
        negative = _mm256_cmpgt_epi32(h, _mm256_set1_epi32(0x7fff));
      }
      // trunc(f x 65535) limited to 0..65535; not-a-number gives 0.
      const __m256 p = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(f, full), zero), full);
      return _mm256_shuffle_epi32(_mm256_andnot_si256(negative, _mm256_cvttps_epi32(p)), kOrder);
    };
    for (; j + 8 <= count; j += 8) {
      for (int h = 0; h < 2; ++h) {
        const HostType<L>* q = src + j + 4 * h;
        // [p0 p2 | p1 p3], then in pixel order.
        const __m256i px = _mm256_permute4x64_epi64(_mm256_packus_epi32(two(q), two(q + 2)), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain + j + 4 * h), px);
      }
    }
  }
  return j;
}

template std::int32_t decodeRun8<Host::VUYA8>(const HostType<Host::VUYA8>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::VUYA32>(const HostType<Host::VUYA32>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::BGRAHalf>(const HostType<Host::BGRAHalf>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::BGRA32>(const HostType<Host::BGRA32>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::RGBA16>(const HostType<Host::RGBA16>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::RGBA32>(const HostType<Host::RGBA32>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::ARGB15>(const HostType<Host::ARGB15>*, Px16*, std::int32_t);
template std::int32_t decodeRun8<Host::ARGB32>(const HostType<Host::ARGB32>*, Px16*, std::int32_t);

}  // namespace VT_PSDK_NS::mw
