// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Grading of the grain output into float pixels sixteen columns at a time
// (AVX-512, taken only when the processor has it): the integer steps of the
// per-pixel rule and the float encoding lane by lane, as the AVX2 path
// takes them eight at a time.
#include <immintrin.h>

#include "grain_columns_wide.h"
#include "grain_output_wide.h"
#include "px16_lanes512.h"

namespace VT_PSDK_NS::mw {
namespace {

// The upper bound is applied last, so hi would win if lo were ever above it. Signed comparison
// matters because luma plus grain and the raw colour sums can be negative here.
inline __m512i clamp16(__m512i v, __m512i lo, __m512i hi) { return _mm512_min_epi32(_mm512_max_epi32(v, lo), hi); }
// The low 32 bits of each product are enough. With channels up to 65535 the largest luma sum is
// 65535 x (1645 + 3226 + 627) = 360311430, well inside int32. Larger coefficients would have to be
// checked against that limit.
inline __m512i dot16(__m512i r, __m512i g, __m512i b, int cr, int cg, int cb) {
  return _mm512_add_epi32(
      _mm512_add_epi32(_mm512_mullo_epi32(r, _mm512_set1_epi32(cr)), _mm512_mullo_epi32(g, _mm512_set1_epi32(cg))),
      _mm512_mullo_epi32(b, _mm512_set1_epi32(cb)));
}
// The arithmetic shift keeps negative sums negative, so the clamp takes them to 0 instead of
// letting them wrap to a large value. An odd quotient goes up by 2 before the clamp: v = 3072
// gives k = 3 and then 5, while v = 4096 stays at 4. The clamp is also needed at the top: luma
// 43983 without chroma gives 43983 x 1526 >> 10 = 65544, which is cut to 65535.
inline __m512i descale16(__m512i v) {
  const __m512i k = _mm512_srai_epi32(v, 10);
  const __m512i odd = _mm512_slli_epi32(_mm512_and_si512(k, _mm512_set1_epi32(1)), 1);
  return clamp16(_mm512_add_epi32(k, odd), _mm512_setzero_si512(), _mm512_set1_epi32(65535));
}

struct Graded16 {
  __m512i r, g, b;
};
// The gains c[k] and c[min(k + 1, 10)] at byte k of every 128-bit lane.
struct CurveTables {
  __m512i at, next;
};

// The byte shuffle in grade16 looks up within each 128-bit lane separately, so the same 16 bytes
// are repeated four times. Gains must be in 0..255 to survive the cast to a byte. The arrays need
// their 64-byte alignment for the aligned loads at the end.
inline CurveTables curveTables(const GradeRow& m) {
  alignas(64) std::uint8_t at[64] = {}, next[64] = {};
  for (int lane = 0; lane < 64; lane += 16) {
    for (int k = 0; k < 11; ++k) {
      at[lane + k] = static_cast<std::uint8_t>(m.curve[k]);
      next[lane + k] = static_cast<std::uint8_t>(m.curve[k < 10 ? k + 1 : 10]);
    }
  }
  return {_mm512_load_si512(at), _mm512_load_si512(next)};
}

__attribute__((always_inline)) inline Graded16 grade16(const GradeRow& m, const CurveTables& curve, const Px16* p,
                                                       const Lanes16& s16, const std::int32_t* g0,
                                                       const std::int32_t* g1, const std::int32_t* g2) {
  const __m512i zero = _mm512_setzero_si512();
  const Lanes16 w = loadLanes16(p);
  // The weights of each chroma sum add up to 1, not 0, so a grey pixel comes out very slightly
  // positive: 65535 in all three channels gives 65535 >> 13 = 7 for both cb and cr.
  const __m512i Y = _mm512_srai_epi32(dot16(w.r, w.g, w.b, 1645, 3226, 627), 13);
  const __m512i cb = _mm512_srai_epi32(dot16(w.r, w.g, w.b, -947, -1862, 2810), 13);
  const __m512i cr = _mm512_srai_epi32(dot16(w.r, w.g, w.b, 2810, -2355, -454), 13);
  __m512i gY = zero, gCr = zero, gCb = zero;
  if (m.grain) {
    // Y <= 43983, so k <= 10; the second table repeats c[10] at 10.
    const __m512i k = _mm512_or_si512(_mm512_srli_epi32(Y, 12), _mm512_set1_epi32(static_cast<int>(0x80808000u)));
    const __m512i ck = _mm512_shuffle_epi8(curve.at, k), ck1 = _mm512_shuffle_epi8(curve.next, k);
    const __m512i f = _mm512_and_si512(Y, _mm512_set1_epi32(4095));
    // Linear interpolation between two gains. For Y = 20000, k is 4 and f is 3616; with gains 100
    // and 120 the result is (409600 + 3616 x 20) >> 12 = 117.
    const __m512i gain = _mm512_srai_epi32(
        _mm512_add_epi32(_mm512_slli_epi32(ck, 12), _mm512_mullo_epi32(f, _mm512_sub_epi32(ck1, ck))), 12);
    gY = _mm512_srai_epi32(_mm512_mullo_epi32(gain, _mm512_loadu_si512(g0)), 7);
    gCr = _mm512_srai_epi32(_mm512_mullo_epi32(gain, _mm512_loadu_si512(g1)), 7);
    gCb = _mm512_srai_epi32(_mm512_mullo_epi32(gain, _mm512_loadu_si512(g2)), 7);
  }
  const __m512i magnitude = _mm512_abs_epi32(gY);
  const __m512i headroom = _mm512_sub_epi32(_mm512_set1_epi32(kLumaMax), Y);
  // Only lanes whose grain magnitude exceeds the room left above Y get a guard; the mask zeroes
  // the others. With headroom 1000, gY = 3000 and guardShift 2, the guard is 750 and the luma
  // rises by 2250 before the clamp. The test uses the magnitude, so strong negative grain near
  // white is pulled down further too.
  const __m512i guard = _mm512_maskz_srl_epi32(_mm512_cmpgt_epi32_mask(magnitude, headroom), magnitude,
                                               _mm_cvtsi32_si128(static_cast<int>(m.guardShift)));
  const __m512i y2 = clamp16(_mm512_sub_epi32(_mm512_add_epi32(Y, gY), guard), zero, _mm512_set1_epi32(kLumaMax));
  const __m512i cmin = _mm512_set1_epi32(kChromaMin), cmax = _mm512_set1_epi32(kChromaMax);
  const __m512i cb2 = clamp16(_mm512_add_epi32(gCb, cb), cmin, cmax);
  const __m512i cr2 = clamp16(_mm512_add_epi32(gCr, cr), cmin, cmax);
  const __m512i l = _mm512_mullo_epi32(y2, _mm512_set1_epi32(1526));
  const __m512i R = descale16(_mm512_add_epi32(l, _mm512_mullo_epi32(cr2, _mm512_set1_epi32(2092))));
  const __m512i G = descale16(_mm512_sub_epi32(_mm512_sub_epi32(l, _mm512_mullo_epi32(cb2, _mm512_set1_epi32(516))),
                                               _mm512_mullo_epi32(cr2, _mm512_set1_epi32(1066))));
  const __m512i B = descale16(_mm512_add_epi32(l, _mm512_mullo_epi32(cb2, _mm512_set1_epi32(2644))));
  // blend graded + (128 - blend) plain, as 128 plain + blend (graded - plain).
  const __m512i blend = _mm512_set1_epi32(m.blend);
  // A blend of 128 returns the graded value exactly and 0 the plain one. With blend 32, plain 1000
  // and graded 2000 it gives (128000 + 32000) >> 7 = 1250.
  auto mix = [&](__m512i graded, __m512i plain) {
    return _mm512_srai_epi32(
        _mm512_add_epi32(_mm512_slli_epi32(plain, 7), _mm512_mullo_epi32(blend, _mm512_sub_epi32(graded, plain))), 7);
  };
  return {mix(R, s16.r), mix(G, s16.g), mix(B, s16.b)};
}

// v / 65535 in single precision.
inline __m512 unit16(__m512i v) { return _mm512_div_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(65535.0f)); }

// Four channel lanes of floats (c[k] stored at position k) as sixteen
// 16-byte pixels.
inline void storeFloats16(const __m512 (&c)[4], float* out) {
  // This is a 4 x 4 transpose inside each 128-bit lane, followed by a reordering of whole lanes,
  // since the unpack and shuffle steps cannot move data across lanes.
  const __m512 t0 = _mm512_unpacklo_ps(c[0], c[1]), t1 = _mm512_unpacklo_ps(c[2], c[3]);
  const __m512 t2 = _mm512_unpackhi_ps(c[0], c[1]), t3 = _mm512_unpackhi_ps(c[2], c[3]);
  // Per 128-bit lane l: pixels 4 l, 4 l + 1, 4 l + 2, 4 l + 3.
  const __m512 p0 = _mm512_shuffle_ps(t0, t1, 0x44), p1 = _mm512_shuffle_ps(t0, t1, 0xee);
  const __m512 p2 = _mm512_shuffle_ps(t2, t3, 0x44), p3 = _mm512_shuffle_ps(t2, t3, 0xee);
  // In lane order, a holds pixels 0, 4, 1, 5 and b holds 2, 6, 3, 7; c2 and d hold the same
  // pattern plus 8. Selector 0x88 then takes lanes 0 and 2 of each operand, giving 0, 1, 2, 3, and
  // 0xdd takes lanes 1 and 3, giving 4, 5, 6, 7.
  const __m512 a = _mm512_shuffle_f32x4(p0, p1, 0x44), b = _mm512_shuffle_f32x4(p2, p3, 0x44);
  const __m512 c2 = _mm512_shuffle_f32x4(p0, p1, 0xee), d = _mm512_shuffle_f32x4(p2, p3, 0xee);
  _mm512_storeu_ps(out, _mm512_shuffle_f32x4(a, b, 0x88));
  _mm512_storeu_ps(out + 16, _mm512_shuffle_f32x4(a, b, 0xdd));
  _mm512_storeu_ps(out + 32, _mm512_shuffle_f32x4(c2, d, 0x88));
  _mm512_storeu_ps(out + 48, _mm512_shuffle_f32x4(c2, d, 0xdd));
}


}  // namespace

template <Host L>
std::int32_t gradeEncode16(const GradeRow& m, const GrainRows& g, const Px16* p, const Px16* s, HostType<L>* out,
                           std::int32_t n) {
  static_assert(isFloat<L>);
  using P = HostPixel<L>;
  const CurveTables curve = curveTables(m);
  alignas(64) std::int32_t grain[3][16] = {};
  std::int32_t phase = g.phase;
  std::int32_t j = 0;
  // Only full blocks of sixteen are handled: n = 50 writes 48 pixels and returns 48, and n below
  // 16 writes nothing and returns 0. The caller has to finish the columns from the returned index
  // on.
  for (; j + 16 <= n; j += 16) {
    if (m.grain) grainColumns16(g, phase, grain);
    const Lanes16 s16 = loadLanes16(s + j);
    const Graded16 v = grade16(m, curve, p + j, s16, grain[0], grain[1], grain[2]);
    __m512i ch[4];
    // P maps each channel to its storage position, so one store routine serves all three layouts.
    // Alpha comes from the source pixel and bypasses the blend; the alpha of the processed pixel
    // is not used.
    ch[P::r] = v.r, ch[P::g] = v.g, ch[P::b] = v.b, ch[P::a] = s16.a;
    const __m512 c[4] = {unit16(ch[0]), unit16(ch[1]), unit16(ch[2]), unit16(ch[3])};
    storeFloats16(c, out[j].s);
  }
  return j;
}

// The template body lives in this source file, so a further float layout needs its own
// instantiation here before callers elsewhere can link to it.
template std::int32_t gradeEncode16<Host::BGRA32>(const GradeRow&, const GrainRows&, const Px16*, const Px16*,
                                                  HostType<Host::BGRA32>*, std::int32_t);
template std::int32_t gradeEncode16<Host::RGBA32>(const GradeRow&, const GrainRows&, const Px16*, const Px16*,
                                                  HostType<Host::RGBA32>*, std::int32_t);
template std::int32_t gradeEncode16<Host::ARGB32>(const GradeRow&, const GrainRows&, const Px16*, const Px16*,
                                                  HostType<Host::ARGB32>*, std::int32_t);

}  // namespace VT_PSDK_NS::mw
