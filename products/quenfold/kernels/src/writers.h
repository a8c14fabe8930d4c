// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The host pixel writers of the noise output kernels and the two fixed-point
// colour conversions they share.
//
// A writer stores one pixel: store(address, R, G, B, a) writes every byte of
// the output pixel at the address from R, G, B (16-bit RGB, 0..65535) and the
// 15-bit alpha a. setterYCC stores its inputs as a working YCC pixel (R the
// luma magnitude, G and B the chroma) and setterRGB2YCC converts any input
// (a negative luma sum sets the sign bit); the other writers take inputs
// outside 0..65535 as the nearest end of that range. storeVector gives the
// same bytes through 4-lane SSE arithmetic where a writer has such a form
// (the float, half-float and 16-bit ARGB writers); kernels take it when the
// vector paths are on.

#include <smmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::pixel {

// 32-bit products and sums that wrap, so that values out of range never make
// undefined behaviour.
inline std::int32_t mulw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t subw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

inline std::int32_t clamp16(std::int32_t v) noexcept { return v <= 0 ? 0 : (v >= 65535 ? 65535 : v); }

// YCC-to-RGB: scale 1024; the quotient gets 2 added when it is odd (the
// rounding the common conversions use too), then 0..65535.
inline std::int32_t q10(std::int32_t s) noexcept {
  return (s >> 10) + static_cast<std::int32_t>((static_cast<std::uint32_t>(s) >> 9) & 2u);
}
struct Rgb {
  std::int32_t r, g, b;
};
inline Rgb yccToRgb(std::int32_t y, std::int32_t cr, std::int32_t cb) noexcept {
  const std::int32_t l = mulw(1526, y);
  return {clamp16(q10(addw(l, mulw(2092, cr)))), clamp16(q10(addw(addw(l, mulw(-1066, cr)), mulw(-516, cb)))),
          clamp16(q10(addw(l, mulw(2644, cb))))};
}

// RGB-to-YCC: the sums before the shift by 13 (toward minus infinity).
struct YccSums {
  std::int32_t y, cr, cb;
};
inline YccSums rgbToYccSums(std::int32_t r, std::int32_t g, std::int32_t b) noexcept {
  return {addw(addw(mulw(1645, r), mulw(3226, g)), mulw(627, b)),
          addw(addw(mulw(2810, r), mulw(-2355, g)), mulw(-454, b)),
          addw(addw(mulw(2810, b), mulw(-947, r)), mulw(-1862, g))};
}

// The 15-bit alpha widened to 16 bits (32767 gives 65535).
inline std::int32_t alpha16(std::int32_t a) noexcept {
  a &= 0x7fff;
  return 2 * a + (a & 1);
}

// Float to IEEE half on the bit pattern: nearest, halfway away from zero,
// subnormals kept, 0x7fff (with the sign) beyond the half range.
inline std::uint16_t floatToHalf(float f) noexcept {
  const std::uint32_t s = std::bit_cast<std::uint32_t>(f) + 4096u;
  const std::uint32_t e = (s >> 23) & 0xffu;
  const std::uint32_t m = s & 0x7fffffu;
  std::uint32_t h;
  if (e > 143)
    h = 0x7fffu;
  else if (e > 112)
    h = (((s >> 13) & 0x7c00u) | (m >> 13)) ^ 0x4000u;
  else if (e >= 102)
    h = (((m + 8384512u) >> (125 - e)) + 1) >> 1;
  else
    h = 0;
  return static_cast<std::uint16_t>(h | ((s >> 16) & 0x8000u));
}

namespace detail {

// The four samples of a pixel as float lanes v / 65535 (true division), in
// memory order.
inline __m128 unitLanes(std::int32_t s0, std::int32_t s1, std::int32_t s2, std::int32_t s3) noexcept {
  return _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(s0, s1, s2, s3)), _mm_set1_ps(65535.0f));
}

// floatToHalf on four lanes, without branches. The subnormal results (values
// below 2^-14) come from the exact product f x 2^24 rounded half up, which is
// what the shift form gives for them.
inline __m128i halfLanes(__m128 f) noexcept {
  const __m128i s = _mm_add_epi32(_mm_castps_si128(f), _mm_set1_epi32(4096));
  const __m128i e = _mm_and_si128(_mm_srli_epi32(s, 23), _mm_set1_epi32(0xff));
  const __m128i m = _mm_and_si128(s, _mm_set1_epi32(0x7fffff));
  const __m128i normal =
      _mm_xor_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(s, 13), _mm_set1_epi32(0x7c00)), _mm_srli_epi32(m, 13)),
                    _mm_set1_epi32(0x4000));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), f);
  const __m128i sub = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(magnitude, _mm_set1_ps(16777216.0f)), _mm_set1_ps(0.5f)));
  __m128i h = _mm_and_si128(sub, _mm_cmpgt_epi32(e, _mm_set1_epi32(101)));
  h = _mm_blendv_epi8(h, normal, _mm_cmpgt_epi32(e, _mm_set1_epi32(112)));
  h = _mm_blendv_epi8(h, _mm_set1_epi32(0x7fff), _mm_cmpgt_epi32(e, _mm_set1_epi32(143)));
  return _mm_or_si128(h, _mm_and_si128(_mm_srli_epi32(s, 16), _mm_set1_epi32(0x8000)));
}

inline void store16x4(unsigned char* p, __m128i lanes) noexcept {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(lanes, lanes));
}

}  // namespace detail

// One output pixel of N bytes (rows of an output view are addressed in these).
template <int N>
struct Bytes {
  unsigned char b[N];
};

// Sample positions in memory of R, G, B and A.
template <int R, int G, int B, int A>
struct Order {
  // The four values (r, g, b, a) in memory order.
  static void place(std::int32_t (&out)[4], std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    out[R] = r;
    out[G] = g;
    out[B] = b;
    out[A] = a;
  }
  // Four byte values (0..255) as the little-endian word of their bytes.
  static std::uint32_t packBytes(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    return (static_cast<std::uint32_t>(r) << (8 * R)) | (static_cast<std::uint32_t>(g) << (8 * G)) |
           (static_cast<std::uint32_t>(b) << (8 * B)) | (static_cast<std::uint32_t>(a) << (8 * A));
  }
};

// Working YCC: luma magnitude, alpha (bit 15 clear), Cr, Cb; low 16 bits of
// each value.
struct setterYCC {
  static constexpr int kBytes = 8;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const std::uint16_t w[4] = {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(a & 0x7fff),
                                static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)};
    std::memcpy(p, w, sizeof w);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    store(p, r, g, b, a);
  }
};

// RGB converted back to a working YCC pixel.
struct setterRGB2YCC {
  static constexpr int kBytes = 8;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const YccSums s = rgbToYccSums(r, g, b);
    const std::int32_t y = s.y >> 13;
    const std::uint32_t mag = y < 0 ? 0u - static_cast<std::uint32_t>(y) : static_cast<std::uint32_t>(y);
    const std::uint16_t w[4] = {static_cast<std::uint16_t>(mag),
                                static_cast<std::uint16_t>((a & 0x7fff) | (s.y < 0 ? 0x8000 : 0)),
                                static_cast<std::uint16_t>(s.cr >> 13), static_cast<std::uint16_t>(s.cb >> 13)};
    std::memcpy(p, w, sizeof w);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    store(p, r, g, b, a);
  }
};

// 8-bit RGB: the 16-bit value shifted right by 8, alpha a >> 7.
template <class O>
struct Rgb8Writer {
  static constexpr int kBytes = 4;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    std::int32_t v[4];
    O::place(v, clamp16(r) >> 8, clamp16(g) >> 8, clamp16(b) >> 8, (a & 0x7fff) >> 7);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v[k]);
  }
  // The same bytes as one word, without the byte-wise stores.
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const std::uint32_t word = O::packBytes(clamp16(r) >> 8, clamp16(g) >> 8, clamp16(b) >> 8, (a & 0x7fff) >> 7);
    const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    std::memcpy(p, bytes, 4);
  }
};

// 32-bit float: value / 65535, alpha A16 / 65535.
template <class O>
struct FloatWriter {
  static constexpr int kBytes = 16;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    std::int32_t v[4];
    O::place(v, clamp16(r), clamp16(g), clamp16(b), alpha16(a));
    float f[4];
    for (int k = 0; k < 4; ++k) f[k] = static_cast<float>(v[k]) / 65535.0f;
    std::memcpy(p, f, sizeof f);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    std::int32_t v[4];
    O::place(v, clamp16(r), clamp16(g), clamp16(b), alpha16(a));
    _mm_storeu_ps(reinterpret_cast<float*>(p), detail::unitLanes(v[0], v[1], v[2], v[3]));
  }
};

// Half float: the float sample rounded to the nearest half.
template <class O>
struct HalfWriter {
  static constexpr int kBytes = 8;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    std::int32_t v[4];
    O::place(v, clamp16(r), clamp16(g), clamp16(b), alpha16(a));
    std::uint16_t h[4];
    for (int k = 0; k < 4; ++k) h[k] = floatToHalf(static_cast<float>(v[k]) / 65535.0f);
    std::memcpy(p, h, sizeof h);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    std::int32_t v[4];
    O::place(v, clamp16(r), clamp16(g), clamp16(b), alpha16(a));
    detail::store16x4(p, detail::halfLanes(detail::unitLanes(v[0], v[1], v[2], v[3])));
  }
};

// 16-bit ARGB with 32768 as full scale: trunc((v / 65535) x 32768).
struct setterARGB15 {
  static constexpr int kBytes = 8;
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const std::int32_t v[4] = {alpha16(a), clamp16(r), clamp16(g), clamp16(b)};
    std::uint16_t s[4];
    for (int k = 0; k < 4; ++k) s[k] = static_cast<std::uint16_t>((static_cast<float>(v[k]) / 65535.0f) * 32768.0f);
    std::memcpy(p, s, sizeof s);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const __m128 unit = detail::unitLanes(alpha16(a), clamp16(r), clamp16(g), clamp16(b));
    detail::store16x4(p, _mm_cvttps_epi32(_mm_mul_ps(unit, _mm_set1_ps(32768.0f))));
  }
};

// 8-bit VUYA: Y on 0..43983 and the chroma on -22472..22479 mapped onto
// 0..255, alpha a >> 7.
struct setterVUYA {
  static constexpr int kBytes = 4;
  static std::int32_t byte(std::int32_t v) noexcept { return std::clamp(v, 0, 255); }
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const YccSums s = rgbToYccSums(clamp16(r), clamp16(g), clamp16(b));
    p[0] = static_cast<unsigned char>(byte(((s.cr >> 13) * 255 + 5730360) / 44951));
    p[1] = static_cast<unsigned char>(byte(((s.cb >> 13) * 255 + 5730360) / 44951));
    p[2] = static_cast<unsigned char>(byte(((s.y >> 13) * 255) / 43983));
    p[3] = static_cast<unsigned char>((a & 0x7fff) >> 7);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    store(p, r, g, b, a);
  }
};

// Float VUYA: Y / 43983 on 0..1; chroma over 22472 below zero, 22479 above,
// on -1..1.
struct setterVUYA128 {
  static constexpr int kBytes = 16;
  static float chroma(std::int32_t sum) noexcept {
    const float c = static_cast<float>(sum >> 13);
    return sum < 0 ? std::clamp(c / 22472.0f, -1.0f, 0.0f) : std::clamp(c / 22479.0f, 0.0f, 1.0f);
  }
  static void store(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    const YccSums s = rgbToYccSums(clamp16(r), clamp16(g), clamp16(b));
    const float f[4] = {chroma(s.cr), chroma(s.cb), std::clamp(static_cast<float>(s.y >> 13) / 43983.0f, 0.0f, 1.0f),
                        std::clamp(static_cast<float>(alpha16(a)) / 65535.0f, 0.0f, 1.0f)};
    std::memcpy(p, f, sizeof f);
  }
  static void storeVector(unsigned char* p, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
    store(p, r, g, b, a);
  }
};

using RGBA8 = Order<0, 1, 2, 3>;
using BGRA8 = Order<2, 1, 0, 3>;
using ARGB8 = Order<1, 2, 3, 0>;

using setterRGBA = Rgb8Writer<RGBA8>;
using setterBGRA = Rgb8Writer<BGRA8>;
using setterARGB = Rgb8Writer<ARGB8>;
using setterRGBA128 = FloatWriter<RGBA8>;
using setterBGRA128 = FloatWriter<BGRA8>;
using setterARGB128 = FloatWriter<ARGB8>;
using setterRGBAHalf = HalfWriter<RGBA8>;
using setterBGRAHalf = HalfWriter<BGRA8>;

}  // namespace VT_PSDK_NS::pixel
