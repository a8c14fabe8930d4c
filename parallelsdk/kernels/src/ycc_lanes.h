// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// 128-bit helpers for the conversion and resampling kernels: YCC pixels and
// four-float pixels as channel lanes of four pixels, the YCC writing rule and
// working-to-RGB on four pixels at once. Every helper performs, lane by lane,
// the same integer and single-precision operations as the per-pixel rules of
// kernel_support.h. For the baseline sources only: an *_avx2.cpp file must
// not include it (its inline functions would be compiled for AVX2 there).

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernel_support.h"

namespace VT_PSDK_NS::kernels::lanes {

inline __m128i mul(__m128i a, int k) { return _mm_mullo_epi32(a, _mm_set1_epi32(k)); }

// The four 16-bit words of four 8-byte pixels (a: pixels 0 and 1, b: pixels
// 2 and 3), one word per 32-bit lane, zero-extended.
struct Words {
  __m128i w[4];
};
inline Words words(__m128i a, __m128i b) {
  const __m128i t0 = _mm_unpacklo_epi16(a, b);  // w0 p0 p2, w1 p0 p2, w2 p0 p2, w3 p0 p2
  const __m128i t1 = _mm_unpackhi_epi16(a, b);  // the same of p1 and p3
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
  return {{_mm_cvtepu16_epi32(u0), _mm_cvtepu16_epi32(_mm_srli_si128(u0, 8)), _mm_cvtepu16_epi32(u1),
           _mm_cvtepu16_epi32(_mm_srli_si128(u1, 8))}};
}
inline Words words(const void* p) {
  return words(_mm_loadu_si128(static_cast<const __m128i*>(p)), _mm_loadu_si128(static_cast<const __m128i*>(p) + 1));
}

// Four YCC pixels as signed luma, Cr, Cb and 16-bit alpha.
struct Ycc4 {
  __m128i luma, cr, cb, alpha;
};
inline Ycc4 yccOf(const Words& w) {
  const __m128i neg = _mm_srai_epi32(_mm_slli_epi32(w.w[1], 16), 31);  // bit 15 of the alpha word
  const __m128i a15 = _mm_and_si128(w.w[1], _mm_set1_epi32(0x7fff));
  const auto sext = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
  return {_mm_sub_epi32(_mm_xor_si128(w.w[0], neg), neg), sext(w.w[2]), sext(w.w[3]),
          _mm_add_epi32(_mm_slli_epi32(a15, 1), _mm_and_si128(a15, _mm_set1_epi32(1)))};
}
// Four adjacent pixels.
inline Ycc4 ycc4(const YCC* p) { return yccOf(words(p)); }
// Four pixels anywhere.
inline Ycc4 ycc4(const YCC* p0, const YCC* p1, const YCC* p2, const YCC* p3) {
  const auto ld = [](const YCC* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  return yccOf(words(_mm_unpacklo_epi64(ld(p0), ld(p1)), _mm_unpacklo_epi64(ld(p2), ld(p3))));
}

// Stores four YCC pixels from 32-bit lanes of their four words (low 16 bits
// of each kept).
inline void storeWords(YCC* dst, __m128i y, __m128i a, __m128i cr, __m128i cb) {
  const __m128i m = _mm_set1_epi32(0xffff);
  const __m128i ya = _mm_packus_epi32(_mm_and_si128(y, m), _mm_and_si128(a, m));
  const __m128i cc = _mm_packus_epi32(_mm_and_si128(cr, m), _mm_and_si128(cb, m));
  const __m128i t0 = _mm_unpacklo_epi16(ya, _mm_srli_si128(ya, 8));
  const __m128i t1 = _mm_unpacklo_epi16(cc, _mm_srli_si128(cc, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi32(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2), _mm_unpackhi_epi32(t0, t1));
}

// makeYCC of four pixels: luma magnitude and sign, 15 alpha bits, low 16
// bits of the chroma.
inline void storeYcc(YCC* dst, __m128i v, __m128i a16, __m128i cr, __m128i cb) {
  const __m128i sign = _mm_and_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(0x8000));
  const __m128i alpha = _mm_and_si128(_mm_srli_epi32(a16, 1), _mm_set1_epi32(0x7fff));
  storeWords(dst, _mm_abs_epi32(v), _mm_or_si128(alpha, sign), cr, cb);
}

// Four 16-byte pixels (four floats or four 32-bit integers each) as four
// channel vectors, and back.
inline void transpose(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }
inline void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  __m128 w = _mm_castsi128_ps(a), x = _mm_castsi128_ps(b), y = _mm_castsi128_ps(c), z = _mm_castsi128_ps(d);
  _MM_TRANSPOSE4_PS(w, x, y, z);
  a = _mm_castps_si128(w), b = _mm_castps_si128(x), c = _mm_castps_si128(y), d = _mm_castps_si128(z);
}
struct F4 {
  __m128 c[4];
};
inline F4 floatLanes(const float* p) {
  F4 l{{_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)}};
  transpose(l.c[0], l.c[1], l.c[2], l.c[3]);
  return l;
}
inline void storePixels(float* p, __m128 c0, __m128 c1, __m128 c2, __m128 c3) {
  transpose(c0, c1, c2, c3);
  _mm_storeu_ps(p, c0), _mm_storeu_ps(p + 4, c1), _mm_storeu_ps(p + 8, c2), _mm_storeu_ps(p + 12, c3);
}
inline void storePixels(std::int32_t* p, __m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  transpose(c0, c1, c2, c3);
  auto* q = reinterpret_cast<__m128i*>(p);
  _mm_storeu_si128(q, c0), _mm_storeu_si128(q + 1, c1), _mm_storeu_si128(q + 2, c2), _mm_storeu_si128(q + 3, c3);
}

// s x 65535 clamped to 0..65535 (NaN gives 0), truncated.
inline __m128i clampedSample(__m128 s) {
  __m128 f = _mm_mul_ps(s, _mm_set1_ps(65535.0f));
  f = _mm_max_ps(f, _mm_setzero_ps());  // NaN gives 0
  f = _mm_min_ps(f, _mm_set1_ps(65535.0f));
  return _mm_cvttps_epi32(f);
}

// workingToRGB of four pixels: 16-bit red, green and blue.
struct Rgb4 {
  __m128i r, g, b;
};
inline __m128i rgb16(__m128i v) {
  const __m128i s = _mm_srai_epi32(v, 10);
  const __m128i r = _mm_add_epi32(s, _mm_slli_epi32(_mm_and_si128(s, _mm_set1_epi32(1)), 1));
  return _mm_min_epi32(_mm_max_epi32(r, _mm_setzero_si128()), _mm_set1_epi32(65535));
}
inline Rgb4 workingToRGB(__m128i y, __m128i cr, __m128i cb) {
  const __m128i neg = _mm_srai_epi32(y, 31);
  const __m128i mag = _mm_and_si128(_mm_abs_epi32(y), _mm_set1_epi32(0xffff));
  const __m128i p = _mm_sub_epi32(_mm_xor_si128(mul(mag, 1526), neg), neg);
  return {rgb16(_mm_add_epi32(p, mul(cr, 2092))), rgb16(_mm_sub_epi32(_mm_sub_epi32(p, mul(cr, 1066)), mul(cb, 516))),
          rgb16(_mm_add_epi32(p, mul(cb, 2644)))};
}

// Four 3-byte pixels from 32-bit lanes of bytes 0 to 255, in that order.
inline void store3x4(std::uint8_t* dst, __m128i b0, __m128i b1, __m128i b2) {
  const __m128i px = _mm_or_si128(b0, _mm_or_si128(_mm_slli_epi32(b1, 8), _mm_slli_epi32(b2, 16)));
  const __m128i packed = _mm_shuffle_epi8(px, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
  const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
  std::memcpy(dst + 8, &tail, 4);
}

// The low byte of each 32-bit lane, four bytes stored.
inline void storeLowBytes(std::uint8_t* dst, __m128i v) {
  const __m128i packed =
      _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const std::int32_t bits = _mm_cvtsi128_si32(packed);
  std::memcpy(dst, &bits, 4);
}

// Column indices j .. j + 3 as floats.
inline __m128 columns(std::int32_t j) {
  return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3)));
}

}  // namespace VT_PSDK_NS::kernels::lanes
