// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Grading of the grain output eight columns at a time (AVX2, taken only when
// the processor has it): the integer steps of the per-pixel rule, lane by
// lane.
#include <immintrin.h>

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
  __m256i r, g, b;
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
          _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ba))};
}

}  // namespace

std::int32_t gradeColumns8(const GradeRow& m, const Px16* p, const Px16* s, const std::int32_t* g0,
                           const std::int32_t* g1, const std::int32_t* g2, std::uint16_t* out, std::int32_t n) {
  alignas(16) std::uint8_t curve[16] = {};
  for (int k = 0; k < 11; ++k) curve[k] = static_cast<std::uint8_t>(m.curve[k]);
  const __m256i curveBytes = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(curve)));
  const __m256i zero = _mm256_setzero_si256();
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const Lanes8 w8 = loadLanes8(p + j), s8 = loadLanes8(s + j);
    const __m256i Y = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, 1645, 3226, 627), 13);
    const __m256i cb = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, -947, -1862, 2810), 13);
    const __m256i cr = _mm256_srai_epi32(dot8(w8.r, w8.g, w8.b, 2810, -2355, -454), 13);
    __m256i gY = zero, gCr = zero, gCb = zero;
    if (m.grain) {
      const __m256i k = _mm256_srli_epi32(Y, 12);
      const __m256i high = _mm256_set1_epi32(static_cast<int>(0x80808000u));
      const __m256i ck = _mm256_shuffle_epi8(curveBytes, _mm256_or_si256(k, high));
      const __m256i ck1 =
          _mm256_shuffle_epi8(curveBytes, _mm256_or_si256(_mm256_add_epi32(k, _mm256_set1_epi32(1)), high));
      const __m256i f = _mm256_and_si256(Y, _mm256_set1_epi32(4095));
      const __m256i lerp =
          _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(f, ck1),
                                             _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4096), f), ck)),
                            12);
      const __m256i w =
          _mm256_blendv_epi8(_mm256_set1_epi32(m.curve[10]), lerp, _mm256_cmpgt_epi32(_mm256_set1_epi32(40960), Y));
      auto load = [](const std::int32_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
      gY = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g0 + j)), 7);
      gCr = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g1 + j)), 7);
      gCb = _mm256_srai_epi32(_mm256_mullo_epi32(w, load(g2 + j)), 7);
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
    const __m256i blend = _mm256_set1_epi32(m.blend), keep = _mm256_set1_epi32(128 - m.blend);
    auto mix = [&](__m256i graded, __m256i plain) {
      return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(blend, graded), _mm256_mullo_epi32(keep, plain)), 7);
    };
    // Per lane (pixels 0..3 | 4..7): R and G words, B words.
    const __m256i rg = _mm256_packus_epi32(mix(R, s8.r), mix(G, s8.g));
    const __m256i bx = _mm256_packus_epi32(mix(B, s8.b), zero);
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

}  // namespace VT_PSDK_NS::mw
