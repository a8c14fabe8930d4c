// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Grading of the grain output eight columns at a time (AVX2, taken only when
// the processor has it): the integer steps of the per-pixel rule, lane by
// lane.
#include <immintrin.h>

#include "grain_columns_wide.h"
#include "grain_output_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

inline __m256i clamp8(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi); }
inline __m256i dot8(__m256i r, __m256i g, __m256i b, int cr, int cg, int cb) {
  return _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(cr)), _mm256_mullo_epi32(g, _mm256_set1_epi32(cg))),
      _mm256_mullo_epi32(b, _mm256_set1_epi32(cb)));
}
inline __m256i descale8(__m256i v) {
  const __m256i k = _mm256_srai_epi32(v, 10);
  const __m256i odd = _mm256_slli_epi32(_mm256_and_si256(k, _mm256_set1_epi32(1)), 1);
  return clamp8(_mm256_add_epi32(k, odd), _mm256_setzero_si256(), _mm256_set1_epi32(65535));
}

struct Lanes8 {
  __m256i r, g, b, a;
};
// R, G, B of eight 8-byte pixels as int32 lanes, in pixel order.
inline Lanes8 loadLanes8(const Px16* p) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  // [p0 p1 | p4 p5] and [p2 p3 | p6 p7]
  const __m256i a = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 4), reinterpret_cast<const __m128i*>(p)), order);
  const __m256i b = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 6), reinterpret_cast<const __m128i*>(p + 2)), order);
  // per lane: R of 4 pixels, G of 4 pixels (words), then B, A
  const __m256i rg = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a, b), 0xd8);  // R0..7 | G0..7
  const __m256i ba = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a, b), 0xd8);  // B0..7 | A0..7
  return {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(rg)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rg, 1)),
          _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ba)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(ba, 1))};
}

// The blended colours of eight columns (R, G, B in 0..65535 per lane) from
// the processed pixels p, the source lanes s8 and the columns' grain.
struct Graded8 {
  __m256i r, g, b;
};
// The gains c[k] and c[min(k + 1, 10)] at byte k.
struct CurveTables {
  __m256i at, next;
};

__attribute__((always_inline)) inline Graded8 grade8(const GradeRow& m, const CurveTables& curve, const Px16* p,
                                                     const Lanes8& s8, const std::int32_t* g0, const std::int32_t* g1,
                                                     const std::int32_t* g2) {
  const __m256i zero = _mm256_setzero_si256();
  const Lanes8 w8 = loadLanes8(p);
  const __m256i Y = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, 1645, 3226, 627), 13);
  const __m256i cb = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, -947, -1862, 2810), 13);
  const __m256i cr = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, 2810, -2355, -454), 13);
  __m256i gY = zero, gCr = zero, gCb = zero;
  if (m.grain) {
    // Y <= 43983, so k <= 10; the second table repeats c[10] at 10, which
    // makes the interpolation give c[10] from 40960 on.
    const __m256i k = _mm256_or_si256(_mm256_srli_epi32(Y, 12), _mm256_set1_epi32(static_cast<int>(0x80808000u)));
    const __m256i ck = _mm256_shuffle_epi8(curve.at, k), ck1 = _mm256_shuffle_epi8(curve.next, k);
    const __m256i f = _mm256_and_si256(Y, _mm256_set1_epi32(4095));
    // (f c[k + 1] + (4096 - f) c[k]) >> 12 as (4096 c[k] + f (c[k + 1] - c[k])) >> 12.
    const __m256i w = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(ck, 12), _mm256_mullo_epi32(f, _mm256_sub_epi32(ck1, ck))), 12);
    auto load = [](const std::int32_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
    gY = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g0)), 7);
    gCr = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g1)), 7);
    gCb = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g2)), 7);
  }
  const __m256i magnitude = _mm256_abs_epi32(gY);
  const __m256i headroom = _mm256_sub_epi32(_mm256_set1_epi32(kLumaMax), Y);
  const __m256i guard =
      _mm256_and_si256(_mm256_cmpgt_epi32(magnitude, headroom),
                       _mm256_srl_epi32(magnitude, _mm_cvtsi32_si128(static_cast<int>(m.guardShift))));
  const __m256i y2 = clamp8(_mm256_sub_epi32(_mm256_add_epi32(Y, gY), guard), zero, _mm256_set1_epi32(kLumaMax));
  const __m256i cmin = _mm256_set1_epi32(kChromaMin), cmax = _mm256_set1_epi32(kChromaMax);
  const __m256i cb2 = clamp8(_mm256_add_epi32(gCb, cb), cmin, cmax);
  const __m256i cr2 = clamp8(_mm256_add_epi32(gCr, cr), cmin, cmax);
  const __m256i l = _mm256_mullo_epi32(y2, _mm256_set1_epi32(1526));
  const __m256i R = descale8(_mm256_add_epi32(l, _mm256_mullo_epi32(cr2, _mm256_set1_epi32(2092))));
  const __m256i G = descale8(_mm256_sub_epi32(_mm256_sub_epi32(l, _mm256_mullo_epi32(cb2, _mm256_set1_epi32(516))),
                                              _mm256_mullo_epi32(cr2, _mm256_set1_epi32(1066))));
  const __m256i B = descale8(_mm256_add_epi32(l, _mm256_mullo_epi32(cb2, _mm256_set1_epi32(2644))));
  // blend in 0..128 and both colours in 0..65535 keep the mix in 0..65535.
  // blend graded + (128 - blend) plain, as 128 plain + blend (graded - plain).
  const __m256i blend = _mm256_set1_epi32(m.blend);
  auto mix = [&](__m256i graded, __m256i plain) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(plain, 7), _mm256_mullo_epi32(blend, _mm256_sub_epi32(graded, plain))), 7);
  };
  return {mix(R, s8.r), mix(G, s8.g), mix(B, s8.b)};
}

inline CurveTables curveTables(const GradeRow& m) {
  alignas(16) std::uint8_t at[16] = {}, next[16] = {};
  for (int k = 0; k < 11; ++k) {
    at[k] = static_cast<std::uint8_t>(m.curve[k]);
    next[k] = static_cast<std::uint8_t>(m.curve[k < 10 ? k + 1 : 10]);
  }
  return {_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(at))),
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(next)))};
}

// Four channel lanes of 16-bit words (c[k] the channel stored at position k)
// as eight 8-byte pixels.
inline void storeWords(const __m256i (&c)[4], void* out) {
  const __m256i c01 = _mm256_packus_epi32(c[0], c[1]), c23 = _mm256_packus_epi32(c[2], c[3]);
  const __m256i t1 = _mm256_unpacklo_epi16(c01, c23), t2 = _mm256_unpackhi_epi16(c01, c23);
  const __m256i lo = _mm256_unpacklo_epi16(t1, t2), hi = _mm256_unpackhi_epi16(t1, t2);  // [0 1 | 4 5], [2 3 | 6 7]
  auto* o = static_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
}
// Four channel lanes of floats (c[k] stored at position k) as eight 16-byte
// pixels.
inline void storeFloats(const __m256 (&c)[4], void* out) {
  const __m256 t0 = _mm256_unpacklo_ps(c[0], c[1]), t1 = _mm256_unpacklo_ps(c[2], c[3]);
  const __m256 t2 = _mm256_unpackhi_ps(c[0], c[1]), t3 = _mm256_unpackhi_ps(c[2], c[3]);
  const __m256 p0 = _mm256_shuffle_ps(t0, t1, 0x44), p1 = _mm256_shuffle_ps(t0, t1, 0xee);  // pixels 0 | 4, 1 | 5
  const __m256 p2 = _mm256_shuffle_ps(t2, t3, 0x44), p3 = _mm256_shuffle_ps(t2, t3, 0xee);  // pixels 2 | 6, 3 | 7
  auto* o = static_cast<float*>(out);
  _mm256_storeu_ps(o, _mm256_permute2f128_ps(p0, p1, 0x20));
  _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
  _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
  _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
}

// v / 65535 in single precision.
inline __m256 unit8(__m256i v) { return _mm256_div_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(65535.0f)); }

// Eight pixels R, G, B, A (0..65535 per lane) in the layout L.
template <Host L>
inline void encode8(__m256i r, __m256i g, __m256i b, __m256i a, HostType<L>* out) {
  using P = HostPixel<L>;
  if constexpr (L == Host::VUYA8 || L == Host::VUYA32) {
    const __m256i yl = _mm256_srai_epi32(dot8(r, g, b, 1645, 3226, 627), 13);
    const __m256i cb = _mm256_srai_epi32(dot8(r, g, b, -947, -1862, 2810), 13);
    const __m256i cr = _mm256_srai_epi32(dot8(r, g, b, 2810, -2355, -454), 13);
    if constexpr (L == Host::VUYA8) {
      // The quotients are below 2^24 and never within half a unit of the
      // last place of an integer, so the float quotient truncates to the
      // integer one.
      const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
      auto chroma = [&](__m256i c) {  // 128 + divRound(255 c, 44951), limited to 0..255
        const __m256i x = _mm256_mullo_epi32(c, top);
        const __m256 q =
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_abs_epi32(x), _mm256_set1_epi32(22475))),
                          _mm256_set1_ps(44951.0f));
        const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(128), _mm256_sign_epi32(_mm256_cvttps_epi32(q), x));
        return clamp8(v, zero, top);
      };
      const __m256 qy = _mm256_div_ps(
          _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_mullo_epi32(yl, top), _mm256_set1_epi32(kLumaMax / 2))),
          _mm256_set1_ps(static_cast<float>(kLumaMax)));
      const __m256i y = clamp8(_mm256_cvttps_epi32(qy), zero, top);
      const __m256i px =
          _mm256_or_si256(_mm256_or_si256(chroma(cr), _mm256_slli_epi32(chroma(cb), 8)),
                          _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_slli_epi32(_mm256_srli_epi32(a, 8), 24)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
    } else {
      const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
      const __m256 y = _mm256_min_ps(
          _mm256_max_ps(_mm256_div_ps(_mm256_cvtepi32_ps(yl), _mm256_set1_ps(static_cast<float>(kLumaMax))), zero),
          one);
      auto chroma = [&](__m256i c) {
        const __m256 f = _mm256_cvtepi32_ps(c);
        const __m256 neg = _mm256_max_ps(_mm256_div_ps(f, _mm256_set1_ps(22472.0f)), _mm256_set1_ps(-1.0f));
        const __m256 pos = _mm256_min_ps(_mm256_div_ps(f, _mm256_set1_ps(22479.0f)), one);
        return _mm256_blendv_ps(pos, neg, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), c)));
      };
      const __m256 c[4] = {chroma(cr), chroma(cb), y, _mm256_min_ps(unit8(a), one)};
      storeFloats(c, out);
    }
  } else {
    __m256i ch[4];
    ch[P::r] = r, ch[P::g] = g, ch[P::b] = b, ch[P::a] = a;
    if constexpr (isByte<L>) {
      const __m256i high = _mm256_set1_epi32(0xff00);
      const __m256i px = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(ch[0], 8), _mm256_and_si256(ch[1], high)),
                                         _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(ch[2], high), 8),
                                                         _mm256_slli_epi32(_mm256_srli_epi32(ch[3], 8), 24)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
    } else if constexpr (isFloat<L>) {
      const __m256 c[4] = {unit8(ch[0]), unit8(ch[1]), unit8(ch[2]), unit8(ch[3])};
      storeFloats(c, out);
    } else if constexpr (isHalf<L>) {
      // Halves of v / 65535: v >= 4 gives a normal half (half a unit added to
      // the magnitude, the extra bits cut), v = 0..3 a subnormal from the table.
      const __m256i small = _mm256_setr_epi32(0, halfFromFloat(toUnit(1)), halfFromFloat(toUnit(2)),
                                              halfFromFloat(toUnit(3)), 0, 0, 0, 0);
      __m256i h[4];
      for (int k = 0; k < 4; ++k) {
        const __m256i bits = _mm256_castps_si256(unit8(ch[k]));
        const __m256i normal = _mm256_srli_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32(0x1000 - (112 << 23))), 13);
        h[k] = _mm256_blendv_epi8(normal, _mm256_permutevar8x32_epi32(small, ch[k]),
                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(4), ch[k]));
      }
      storeWords(h, out);
    } else {  // ARGB15: trunc(v / 65535 x 32768)
      __m256i q[4];
      for (int k = 0; k < 4; ++k) q[k] = _mm256_cvttps_epi32(_mm256_mul_ps(unit8(ch[k]), _mm256_set1_ps(32768.0f)));
      storeWords(q, out);
    }
  }
}

}  // namespace

std::int32_t gradeColumns8(const GradeRow& m, const Px16* p, const Px16* s, const std::int32_t* g0,
                           const std::int32_t* g1, const std::int32_t* g2, std::uint16_t* out, std::int32_t n) {
  const CurveTables curve = curveTables(m);
  const __m256i zero = _mm256_setzero_si256();
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const Graded8 v = grade8(m, curve, p + j, loadLanes8(s + j), g0 + j, g1 + j, g2 + j);
    // Per lane (pixels 0..3 | 4..7): R and G words, B words.
    const __m256i rg = _mm256_packus_epi32(v.r, v.g);
    const __m256i bx = _mm256_packus_epi32(v.b, zero);
    const __m256i rgLo = _mm256_unpacklo_epi16(rg, _mm256_srli_si256(rg, 8));  // r0 g0 r1 g1 r2 g2 r3 g3
    const __m256i bxLo = _mm256_unpacklo_epi16(bx, zero);                      // b0 0 b1 0 b2 0 b3 0
    const __m256i p01 = _mm256_unpacklo_epi32(rgLo, bxLo);                     // pixels 0, 1 | 4, 5
    const __m256i p23 = _mm256_unpackhi_epi32(rgLo, bxLo);                     // pixels 2, 3 | 6, 7
    std::uint16_t* o = out + 4 * j;
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(o + 16), reinterpret_cast<__m128i*>(o), p01);
    _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(o + 24), reinterpret_cast<__m128i*>(o + 8), p23);
  }
  return j;
}


template <Host L>
std::int32_t gradeEncode8(const GradeRow& m, const GrainRows& g, const Px16* p, const Px16* s, HostType<L>* out,
                          std::int32_t n) {
  const CurveTables curve = curveTables(m);
  alignas(32) std::int32_t grain[3][16] = {};
  std::int32_t phase = g.phase;
  std::int32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    if (m.grain) grainColumns16(g, phase, grain);
    for (int h = 0; h < 2; ++h) {
      const Lanes8 s8 = loadLanes8(s + j + 8 * h);
      const Graded8 v = grade8(m, curve, p + j + 8 * h, s8, grain[0] + 8 * h, grain[1] + 8 * h, grain[2] + 8 * h);
      encode8<L>(v.r, v.g, v.b, s8.a, out + j + 8 * h);
    }
  }
  return j;
}

#define VT_GRADE_ENCODE(L)                                                                                         \
  template std::int32_t gradeEncode8<L>(const GradeRow&, const GrainRows&, const Px16*, const Px16*, HostType<L>*, \
                                        std::int32_t);
VT_GRADE_ENCODE(Host::VUYA8)
VT_GRADE_ENCODE(Host::VUYA32)
VT_GRADE_ENCODE(Host::BGRA8)
VT_GRADE_ENCODE(Host::BGRAHalf)
VT_GRADE_ENCODE(Host::BGRA32)
VT_GRADE_ENCODE(Host::RGBA8)
VT_GRADE_ENCODE(Host::RGBA16)
VT_GRADE_ENCODE(Host::RGBA32)
VT_GRADE_ENCODE(Host::ARGB8)
VT_GRADE_ENCODE(Host::ARGB15)
VT_GRADE_ENCODE(Host::ARGB32)
#undef VT_GRADE_ENCODE

}  // namespace VT_PSDK_NS::mw
