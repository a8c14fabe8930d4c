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

// Source indices and weights of eight destination columns: two (linear) or
// three (area) taps per column, as in the 128-bit path.
struct Taps8 {
  __m256i index[3];
  __m256 weight[3];
};

__m256 columns(std::int32_t j) {
  return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

Taps8 linearTaps(std::int32_t j, float s, std::int32_t n) {
  const __m256 x = _mm256_mul_ps(columns(j), _mm256_set1_ps(s));
  const __m256i last = _mm256_set1_epi32(n - 1);
  const __m256i p = _mm256_min_epi32(_mm256_cvttps_epi32(x), last);
  const __m256i q = _mm256_min_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(1)), last);
  const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(p));
  return {{p, q, q}, {_mm256_sub_ps(_mm256_set1_ps(1.0f), f), f, _mm256_setzero_ps()}};
}

Taps8 areaTaps(std::int32_t j, float s, std::int32_t n) {
  const __m256 sv = _mm256_set1_ps(s);
  const __m256 a = _mm256_mul_ps(columns(j), sv);
  const __m256 b = _mm256_mul_ps(columns(j + 1), sv);
  const __m256i d = _mm256_max_epi32(_mm256_cvttps_epi32(a), _mm256_set1_epi32(1));
  const __m256i last = _mm256_set1_epi32(n - 1);
  Taps8 t;
  for (int i = 0; i < 3; ++i) {
    const __m256i c = _mm256_add_epi32(d, _mm256_set1_epi32(i - 1));
    const __m256 lo = _mm256_max_ps(a, _mm256_cvtepi32_ps(c));
    const __m256 hi = _mm256_min_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(c, _mm256_set1_epi32(1))), b);
    const __m256 w = _mm256_sub_ps(hi, lo);
    const __m256 keep = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(c, last)),
                                         _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ));
    t.weight[i] = _mm256_and_ps(w, keep);
    t.index[i] = _mm256_min_epi32(c, last);
  }
  return t;
}

// The YCC pixels at eight indices as signed luma, Cr, Cb and 16-bit alpha
// (lanes in index order).
struct Ycc8 {
  __m256 c[4];
};
Ycc8 gatherYcc(const long long* src, __m256i index) {
  // Pixels 0, 1, 4, 5 and 2, 3, 6, 7: after the in-lane word shuffles below
  // the low lanes hold pixels 0 to 3 and the high lanes pixels 4 to 7. Loads
  // one at a time: gather instructions are slower on some processors.
  alignas(32) std::int32_t x[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(x), index);
  const auto two = [&](int a, int b) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x[a])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x[b])));
  };
  const __m256i g0 = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0, 1)), two(4, 5), 1);
  const __m256i g1 = _mm256_inserti128_si256(_mm256_castsi128_si256(two(2, 3)), two(6, 7), 1);
  const __m256i t0 = _mm256_unpacklo_epi16(g0, g1), t1 = _mm256_unpackhi_epi16(g0, g1);
  const __m256i u0 = _mm256_unpacklo_epi16(t0, t1);  // per lane: y of 4 pixels, then alpha words
  const __m256i u1 = _mm256_unpackhi_epi16(t0, t1);  // Cr, then Cb
  const __m256i zero = _mm256_setzero_si256();
  const __m256i y = _mm256_unpacklo_epi16(u0, zero), aw = _mm256_unpackhi_epi16(u0, zero);
  const auto sext = [](__m256i v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); };
  const __m256i neg = _mm256_srai_epi32(_mm256_slli_epi32(aw, 16), 31);
  const __m256i a15 = _mm256_and_si256(aw, _mm256_set1_epi32(0x7fff));
  const __m256i a16 = _mm256_add_epi32(_mm256_slli_epi32(a15, 1), _mm256_and_si256(a15, _mm256_set1_epi32(1)));
  const __m256i luma = _mm256_sub_epi32(_mm256_xor_si256(y, neg), neg);
  return {{_mm256_cvtepi32_ps(luma), _mm256_cvtepi32_ps(sext(_mm256_unpacklo_epi16(u1, zero))),
           _mm256_cvtepi32_ps(sext(_mm256_unpackhi_epi16(u1, zero))), _mm256_cvtepi32_ps(a16)}};
}

}  // namespace

std::int32_t yccFirstPassAvx2(const void* src, std::int32_t n, float s, bool area, float* dst, std::int32_t j,
                              std::int32_t end) {
  const auto* base = static_cast<const long long*>(src);
  for (; j + 8 <= end; j += 8) {
    const Taps8 t = area ? areaTaps(j, s, n) : linearTaps(j, s, n);
    const Ycc8 p0 = gatherYcc(base, t.index[0]), p1 = gatherYcc(base, t.index[1]);
    __m256 v[4];
    if (area) {
      const Ycc8 p2 = gatherYcc(base, t.index[2]);
      const __m256 den = _mm256_add_ps(_mm256_add_ps(t.weight[0], t.weight[1]), t.weight[2]);
      for (int k = 0; k < 4; ++k) {
        const __m256 num =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p0.c[k], t.weight[0]), _mm256_mul_ps(p1.c[k], t.weight[1])),
                          _mm256_mul_ps(p2.c[k], t.weight[2]));
        v[k] = _mm256_div_ps(num, den);
      }
    } else {
      for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_add_ps(_mm256_mul_ps(p0.c[k], t.weight[0]), _mm256_mul_ps(p1.c[k], t.weight[1]));
      }
    }
    // Channel vectors to pixels: transposed within each half, the low
    // halves hold pixels 0 to 3 and the high ones 4 to 7.
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 q0 = _mm256_shuffle_ps(t0, t2, 0x44), q1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 q2 = _mm256_shuffle_ps(t1, t3, 0x44), q3 = _mm256_shuffle_ps(t1, t3, 0xee);
    float* o = dst + std::int64_t{j} * 4;
    _mm256_storeu_ps(o, _mm256_permute2f128_ps(q0, q1, 0x20));
    _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(q2, q3, 0x20));
    _mm256_storeu_ps(o + 16, _mm256_permute2f128_ps(q0, q1, 0x31));
    _mm256_storeu_ps(o + 24, _mm256_permute2f128_ps(q2, q3, 0x31));
  }
  return j;
}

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
