// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// 128-bit lanes of four pixels for the level-0 combination: the working and
// mask pixels as one 32-bit lane per pixel and channel, integer division
// toward zero, and YCC to 16-bit RGB. Every helper performs, lane by lane,
// the integer and single-precision operations of the per-pixel rules.

#include <smmintrin.h>

#include <cstdint>

#include "writers.h"

namespace VT_PSDK_NS::pixel::lanes {

inline __m128i mul(__m128i a, std::int32_t k) noexcept { return _mm_mullo_epi32(a, _mm_set1_epi32(k)); }
inline __m128i add(__m128i a, __m128i b) noexcept { return _mm_add_epi32(a, b); }
inline __m128i sub(__m128i a, __m128i b) noexcept { return _mm_sub_epi32(a, b); }
inline __m128i set(std::int32_t v) noexcept { return _mm_set1_epi32(v); }
inline __m128i clamp(__m128i v, std::int32_t lo, std::int32_t hi) noexcept {
  return _mm_min_epi32(_mm_max_epi32(v, set(lo)), set(hi));
}
inline __m128i sext16(__m128i v) noexcept { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// The four 16-bit words of four 8-byte pixels (a: pixels 0 and 1, b: 2 and
// 3), one word per lane, zero-extended.
struct Words {
  __m128i w[4];
};
inline Words words(__m128i a, __m128i b) noexcept {
  const __m128i t0 = _mm_unpacklo_epi16(a, b);
  const __m128i t1 = _mm_unpackhi_epi16(a, b);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
  return {{_mm_cvtepu16_epi32(u0), _mm_cvtepu16_epi32(_mm_srli_si128(u0, 8)), _mm_cvtepu16_epi32(u1),
           _mm_cvtepu16_epi32(_mm_srli_si128(u1, 8))}};
}

// Four adjacent working pixels as getterYCC reads them.
struct Ycc4 {
  __m128i y, alpha, cr, cb;  // signed luma, 15-bit alpha, chroma
};
inline Ycc4 ycc4(const YCCPixel* p) noexcept {
  const auto* v = reinterpret_cast<const __m128i*>(p);
  const Words w = words(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
  const __m128i neg = _mm_srai_epi32(_mm_slli_epi32(w.w[1], 16), 31);
  return {sub(_mm_xor_si128(w.w[0], neg), neg), _mm_and_si128(w.w[1], set(0x7fff)), sext16(w.w[2]), sext16(w.w[3])};
}

// Mask pixels c, c, c + 1, c + 1 of a row (the two columns of four source
// columns from an even one).
inline Words maskPairs(const MaskPixel* m) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  return words(_mm_unpacklo_epi64(v, v), _mm_unpackhi_epi64(v, v));
}
inline Words noMask() noexcept {
  return {{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}};
}

// Division by 2^n toward zero.
template <int n>
inline __m128i divPow2(__m128i v) noexcept {
  return _mm_srai_epi32(add(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 32 - n)), n);
}

// x / d toward zero for any int32 x and 1 < d < 65536.
inline __m128i divTrunc(__m128i x, std::int32_t d) noexcept { return detail::divTrunc4(x, d); }

// rnd16 and yccToRGB of four pixels.
inline __m128i rnd16(__m128i v) noexcept {
  const __m128i q = add(_mm_srai_epi32(v, 10), _mm_and_si128(_mm_srli_epi32(v, 9), set(2)));
  return clamp(q, 0, 65535);
}
struct Rgb4 {
  __m128i r, g, b;
};
inline Rgb4 yccToRGB(__m128i y, __m128i cr, __m128i cb) noexcept {
  const __m128i neg = _mm_srai_epi32(y, 31);
  const __m128i mag = _mm_and_si128(_mm_abs_epi32(y), set(0xffff));
  const __m128i yy = sub(_mm_xor_si128(mag, neg), neg);
  const __m128i r16 = sext16(cr), b16 = sext16(cb);
  const __m128i t = mul(yy, 1526);
  return {rnd16(add(t, mul(r16, 2092))), rnd16(sub(sub(t, mul(r16, 1066)), mul(b16, 516))),
          rnd16(add(t, mul(b16, 2644)))};
}

// Lane k of v (k a run-time index).
inline std::int32_t lane(__m128i v, int k) noexcept {
  alignas(16) std::int32_t a[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(a), v);
  return a[k];
}

// Four pixels from lanes of channel vectors c[0..3] (pixel p takes lane p of
// each), and four floats the same way.
inline void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) noexcept {
  __m128 w = _mm_castsi128_ps(a), x = _mm_castsi128_ps(b), y = _mm_castsi128_ps(c), z = _mm_castsi128_ps(d);
  _MM_TRANSPOSE4_PS(w, x, y, z);
  a = _mm_castps_si128(w), b = _mm_castps_si128(x), c = _mm_castps_si128(y), d = _mm_castps_si128(z);
}

}  // namespace VT_PSDK_NS::pixel::lanes
