// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 row loop of the float YCC second passes: eight pixels per step, each
// lane doing the single-precision and integer operations of the per-pixel
// rule. Uses no inline code shared with the baseline sources.
#include <immintrin.h>

#include <cstring>

#include "resample_types.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {
namespace {

// The intermediate values of pixels j + k (low half) and j + k + 4 (high
// half) of one tap row.
__m256 pair(const float* row, std::int32_t j, int k) {
  const float* p = row + std::int64_t{j + k} * 4;
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 16), 1);
}

__m256 combine(const ColumnRows& t, std::int32_t j, int k) {
  if (t.linear) {
    return _mm256_add_ps(_mm256_mul_ps(pair(t.rows[0], j, k), _mm256_set1_ps(t.weight[0])),
                         _mm256_mul_ps(pair(t.rows[1], j, k), _mm256_set1_ps(t.weight[1])));
  }
  __m256 num = _mm256_mul_ps(pair(t.rows[0], j, k), _mm256_set1_ps(t.weight[0]));
  for (int i = 1; i < t.count; ++i) {
    num = _mm256_add_ps(num, _mm256_mul_ps(pair(t.rows[i], j, k), _mm256_set1_ps(t.weight[i])));
  }
  return _mm256_div_ps(num, _mm256_set1_ps(t.den));
}

__m256i mul(__m256i a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }

__m256i rgb16(__m256i v) {
  const __m256i s = _mm256_srai_epi32(v, 10);
  const __m256i r = _mm256_add_epi32(s, _mm256_slli_epi32(_mm256_and_si256(s, _mm256_set1_epi32(1)), 1));
  return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}

__m256 symmetric(__m256i c16) {
  const __m256 t =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(c16), _mm256_set1_ps(0x1p-16f)), _mm256_set1_ps(kSymmetricOffset));
  const __m256 v = _mm256_mul_ps(_mm256_set1_ps(2.0f), t);
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
}

__m256 meanDeviation(__m256i c16, int k) {
  const __m256 unit = _mm256_div_ps(_mm256_cvtepi32_ps(c16), _mm256_set1_ps(65535.0f));
  return _mm256_div_ps(_mm256_sub_ps(unit, _mm256_set1_ps(kMean[k])), _mm256_set1_ps(kDeviation[k]));
}

// Eight 3-byte pixels R, G, B from 32-bit lanes of 16-bit values.
void storeRGB8(std::uint8_t* dst, __m256i r, __m256i g, __m256i b) {
  const __m256i px = _mm256_or_si256(
      _mm256_srli_epi32(r, 8),
      _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(g, 8), 8), _mm256_slli_epi32(_mm256_srli_epi32(b, 8), 16)));
  const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                           9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i packed = _mm256_shuffle_epi8(px, shuffle);
  alignas(32) std::uint8_t bytes[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
  std::memcpy(dst, bytes, 12);
  std::memcpy(dst + 12, bytes + 16, 12);
}

}  // namespace

std::int32_t floatSecondPassAvx2(const ColumnRows& t, float bias, SecondOut out, void* dst, std::int64_t plane,
                                 std::int32_t j, std::int32_t end) {
  const __m256 b = _mm256_set1_ps(bias);
  for (; j + 8 <= end; j += 8) {
    // Pixels j .. j + 3 in the low halves, j + 4 .. j + 7 in the high ones;
    // transposed within each half, channel vectors of pixels j .. j + 7.
    __m256 v0 = combine(t, j, 0), v1 = combine(t, j, 1), v2 = combine(t, j, 2), v3 = combine(t, j, 3);
    const __m256 t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
    const __m256 luma = _mm256_shuffle_ps(t0, t2, 0x44), crf = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 cbf = _mm256_shuffle_ps(t1, t3, 0x44);
    const auto low16 = [](__m256i x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16); };
    const __m256i y = _mm256_cvttps_epi32(_mm256_add_ps(luma, b));
    const __m256i cr = low16(_mm256_cvttps_epi32(_mm256_add_ps(crf, b)));
    const __m256i cb = low16(_mm256_cvttps_epi32(_mm256_add_ps(cbf, b)));
    // Working-to-RGB.
    const __m256i neg = _mm256_srai_epi32(y, 31);
    const __m256i mag = _mm256_and_si256(_mm256_abs_epi32(y), _mm256_set1_epi32(0xffff));
    const __m256i p = _mm256_sub_epi32(_mm256_xor_si256(mul(mag, 1526), neg), neg);
    const __m256i r = rgb16(_mm256_add_epi32(p, mul(cr, 2092)));
    const __m256i g = rgb16(_mm256_sub_epi32(_mm256_sub_epi32(p, mul(cr, 1066)), mul(cb, 516)));
    const __m256i bl = rgb16(_mm256_add_epi32(p, mul(cb, 2644)));
    if (out == SecondOut::rgb8) {
      storeRGB8(static_cast<std::uint8_t*>(dst) + std::int64_t{j} * 3, r, g, bl);
    } else {
      float* row = static_cast<float*>(dst) + j;
      const bool sym = out == SecondOut::symmetric;
      _mm256_storeu_ps(row, sym ? symmetric(r) : meanDeviation(r, 0));
      _mm256_storeu_ps(row + plane, sym ? symmetric(g) : meanDeviation(g, 1));
      _mm256_storeu_ps(row + 2 * plane, sym ? symmetric(bl) : meanDeviation(bl, 2));
    }
  }
  return j;
}

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
