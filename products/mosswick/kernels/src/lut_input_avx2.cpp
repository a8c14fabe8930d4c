// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Lattice cells and tetrahedron weights of eight pixels at once (AVX2, taken
// only when the processor has it): the float operations of
// calcRGBLUT3DTetrahedral (scale 1, offset 0) lane by lane.
#include <immintrin.h>

#include "lut_input_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

inline __m256 pick(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }
inline __m256i pick(__m256 mask, __m256i yes, __m256i no) {
  return _mm256_blendv_epi8(no, yes, _mm256_castps_si256(mask));
}

}  // namespace

void latticeCorners8(const Px16* plain, std::int32_t n, float toUnit, LatticeCorners& out) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                         4, 5, 12, 13, 6, 7, 14, 15);
  // [p0 p1 | p4 p5] and [p2 p3 | p6 p7], then R0..7 | G0..7 and B0..7 | A0..7
  const __m256i a = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(plain + 4), reinterpret_cast<const __m128i*>(plain)), order);
  const __m256i b = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(plain + 6), reinterpret_cast<const __m128i*>(plain + 2)),
      order);
  const __m256i rg = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a, b), 0xd8);
  const __m256i ba = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a, b), 0xd8);
  const __m256i v[3] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(rg)),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rg, 1)),
                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ba))};
  const __m256 k = _mm256_set1_ps(toUnit), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(static_cast<float>(n - 1));
  const __m256i last = _mm256_set1_epi32(n - 1);
  const std::int32_t stride[3] = {1, n, n * n};
  __m256 d[3];
  __m256i base = _mm256_setzero_si256(), step[3];
  for (int c = 0; c < 3; ++c) {
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(v[c]), k);
    const __m256 t = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(x, zero), one), top);
    const __m256i i = _mm256_cvttps_epi32(t);
    d[c] = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
    const __m256i i1 = _mm256_min_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), last);
    const __m256i s = _mm256_set1_epi32(stride[c]);
    base = _mm256_add_epi32(base, _mm256_mullo_epi32(i, s));
    step[c] = _mm256_mullo_epi32(_mm256_sub_epi32(i1, i), s);
  }
  const __m256 dr = d[0], dg = d[1], db = d[2];
  const __m256 rgMask = _mm256_cmp_ps(dr, dg, _CMP_GE_OQ), gbMask = _mm256_cmp_ps(dg, db, _CMP_GE_OQ),
               rbMask = _mm256_cmp_ps(dr, db, _CMP_GE_OQ);
  const __m256 either = _mm256_or_ps(gbMask, rbMask);
  const __m256i sR = step[0], sG = step[1], sB = step[2];
  const __m256i sRG = _mm256_add_epi32(sR, sG), sRB = _mm256_add_epi32(sR, sB), sGB = _mm256_add_epi32(sG, sB);
  const __m256i c1 = pick(rgMask, pick(either, sR, sB), pick(either, sG, sB));
  const __m256i c2 = pick(rgMask, pick(gbMask, sRG, sRB), pick(rbMask, sRG, sGB));
  const __m256 w1 = pick(rgMask, pick(either, dr, db), pick(either, dg, db));
  const __m256 w2 = pick(rgMask, pick(gbMask, dg, pick(rbMask, db, dr)), pick(rbMask, dr, pick(gbMask, db, dg)));
  const __m256 w3 = pick(rgMask, pick(gbMask, db, dg), pick(rbMask, db, dr));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.at[0]), base);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.at[1]), _mm256_add_epi32(base, c1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.at[2]), _mm256_add_epi32(base, c2));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.at[3]), _mm256_add_epi32(base, _mm256_add_epi32(sRG, sB)));
  _mm256_storeu_ps(out.w[0], w1);
  _mm256_storeu_ps(out.w[1], w2);
  _mm256_storeu_ps(out.w[2], w3);
}

}  // namespace VT_PSDK_NS::mw
