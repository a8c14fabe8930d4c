// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The working-pixel reader, the YCC-to-RGB rule and the host-layout writers
// the level-0 kernels finish with.
//
// Colours between reader and writer are 16-bit RGB (0..65535 per channel)
// plus the working pixel's 15-bit alpha. A writer stores one such colour into
// one destination pixel of its layout; put<true> takes the 128-bit vector
// path where the writer has one (float, half and 0..32768 samples), with
// results identical to put<false>.

#include <smmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "parallelsdk/numeric.h"

namespace VT_PSDK_NS::pixel {

// The working pixel: luma magnitude, alpha word (15-bit alpha, luma sign in
// bit 15), Cr, Cb.
struct YCCPixel {
  std::uint16_t y;
  std::uint16_t a;
  std::int16_t cr;
  std::int16_t cb;
};
// A mask pixel: four 16-bit weights, 32768 = full.
struct MaskPixel {
  std::uint16_t w[4];
};
static_assert(sizeof(YCCPixel) == 8 && sizeof(MaskPixel) == 8);

struct RGB {
  std::int32_t r, g, b;
};

struct getterYCC {
  std::int32_t y, alpha, cr, cb;
  explicit getterYCC(const YCCPixel& p) noexcept
      : y((p.a & 0x8000) ? -std::int32_t{p.y} : std::int32_t{p.y}), alpha(p.a & 0x7fff), cr(p.cr), cb(p.cb) {}
};

// Shift by 10, plus 2 when bit 10 is set, clamped to 16 bits.
[[gnu::always_inline]] inline std::int32_t rnd16(std::int32_t v) noexcept {
  const std::int32_t q = (v >> 10) + static_cast<std::int32_t>((static_cast<std::uint32_t>(v) >> 9) & 2u);
  return std::clamp(q, 0, 65535);
}

// YCC to 16-bit RGB. Wider values are first reduced to the working pixel's
// range: luma to its sign and low 16 magnitude bits, chroma to signed 16 bits.
[[gnu::always_inline]] inline RGB yccToRGB(std::int32_t y, std::int32_t cr, std::int32_t cb) noexcept {
  const std::uint32_t mag = (y < 0 ? 0u - static_cast<std::uint32_t>(y) : static_cast<std::uint32_t>(y)) & 0xffffu;
  const std::int32_t yy = y < 0 ? -static_cast<std::int32_t>(mag) : static_cast<std::int32_t>(mag);
  const std::int32_t r16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  const std::int32_t b16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  const std::int32_t t = 1526 * yy;
  return {rnd16(t + 2092 * r16), rnd16(t - 1066 * r16 - 516 * b16), rnd16(t + 2644 * b16)};
}

inline std::int32_t alpha16(std::int32_t a15) noexcept { return (a15 << 1) | (a15 & 1); }

// Half of 0 <= x <= 1: half a unit of the dropped mantissa bits added, then
// truncated (ties away from zero).
inline std::uint16_t toHalf(float x) noexcept {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(x) + 0x1000u;
  const std::uint32_t e = (b >> 23) & 0xffu, m = b & 0x7fffffu;
  std::uint32_t h = (b >> 16) & 0x8000u;
  if (e > 143)
    h |= 0x7fffu;
  else if (e > 112)
    h |= ((e - 112) << 10) | (m >> 13);
  else if (e >= 102)
    h |= (((m + 0x7ff000u) >> (125 - e)) + 1) >> 1;
  return static_cast<std::uint16_t>(h);
}

namespace detail {

// (r, g, b, A16) as four float lanes, each divided by 65535.
inline __m128 unitLanes(const RGB& c, std::int32_t a15) noexcept {
  return _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(c.r, c.g, c.b, alpha16(a15))), _mm_set1_ps(65535.0f));
}

// Lane k of v moved to memory position P[k].
template <int R, int G, int B, int A>
inline __m128 ordered(__m128 v) noexcept {
  // Position p takes the lane whose target is p.
  constexpr auto src = [](int p) {
    const int at[4] = {R, G, B, A};
    for (int k = 0; k < 4; ++k)
      if (at[k] == p) return k;
    return 0;
  };
  constexpr int order = _MM_SHUFFLE(src(3), src(2), src(1), src(0));
  return _mm_shuffle_ps(v, v, order);
}

// Pixel p of the four written from lane p of the channels at positions
// 0..3 of each pixel.
inline void transposed(__m128& c0, __m128& c1, __m128& c2, __m128& c3) noexcept { _MM_TRANSPOSE4_PS(c0, c1, c2, c3); }
template <int R, int G, int B, int A>
inline void storeFloats(float* p, __m128 r, __m128 g, __m128 b, __m128 a) noexcept {
  __m128 c[4];
  c[R] = r, c[G] = g, c[B] = b, c[A] = a;
  transposed(c[0], c[1], c[2], c[3]);
  for (int k = 0; k < 4; ++k) _mm_storeu_ps(p + 4 * k, c[k]);
}
// Four pixels of four 16-bit samples from 32-bit lanes (low 16 bits kept).
template <int R, int G, int B, int A>
inline void storeWords(std::uint16_t* p, __m128i r, __m128i g, __m128i b, __m128i a) noexcept {
  __m128i c[4];
  c[R] = r, c[G] = g, c[B] = b, c[A] = a;
  const __m128i m = _mm_set1_epi32(0xffff);
  for (auto& v : c) v = _mm_and_si128(v, m);
  // c0 c1 | c2 c3 as 16-bit lanes, then interleaved per pixel.
  const __m128i c01 = _mm_packus_epi32(c[0], c[1]), c23 = _mm_packus_epi32(c[2], c[3]);
  const __m128i t0 = _mm_unpacklo_epi16(c01, _mm_srli_si128(c01, 8));  // c0 c1 of pixels 0..3
  const __m128i t1 = _mm_unpacklo_epi16(c23, _mm_srli_si128(c23, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm_unpackhi_epi32(t0, t1));
}
// x / d toward zero for any int32 x and 1 < d < 65536, through the double
// reciprocal: x / d lies at least 1/d from the next integer away from zero
// unless it is one, and the product's error stays below 2^-21; 2^-20 added
// away from zero lifts exact multiples that fall just short, and no other
// quotient crosses an integer.
inline __m128i divTrunc4(__m128i x, std::int32_t d) noexcept {
  const __m128d r = _mm_set1_pd(1.0 / static_cast<double>(d)), lift = _mm_set1_pd(0x1p-20), sign = _mm_set1_pd(-0.0);
  const auto half = [&](__m128i v) {
    const __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(v), r);
    return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_or_pd(lift, _mm_and_pd(t, sign))));
  };
  return _mm_unpacklo_epi64(half(x), half(_mm_unpackhi_epi64(x, x)));
}
inline __m128 unit(__m128i v) noexcept { return _mm_div_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(65535.0f)); }
inline __m128i alpha16x4(__m128i a15) noexcept {
  return _mm_or_si128(_mm_slli_epi32(a15, 1), _mm_and_si128(a15, _mm_set1_epi32(1)));
}

// 8-bit samples at positions R, G, B, A.
template <int R, int G, int B, int A>
struct Store8 {
  using Pixel = num::numeric4<unsigned char>;
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    unsigned char s[4];
    s[R] = static_cast<unsigned char>(c.r >> 8);
    s[G] = static_cast<unsigned char>(c.g >> 8);
    s[B] = static_cast<unsigned char>(c.b >> 8);
    s[A] = static_cast<unsigned char>(a15 >> 7);
    *p = {s[0], s[1], s[2], s[3]};
  }
  // Four pixels of 16-bit channels 0..65535 and 15-bit alpha.
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    const __m128i px = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(r, 8), 8 * R), _mm_slli_epi32(_mm_srli_epi32(g, 8), 8 * G)),
        _mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(b, 8), 8 * B), _mm_slli_epi32(_mm_srli_epi32(a15, 7), 8 * A)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), px);
  }
};

// Float samples v / 65535.
template <int R, int G, int B, int A>
struct StoreFloat {
  struct Pixel {
    float s[4];
  };
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    if constexpr (Vec) {
      _mm_storeu_ps(p->s, ordered<R, G, B, A>(unitLanes(c, a15)));
    } else {
      p->s[R] = static_cast<float>(c.r) / 65535.0f;
      p->s[G] = static_cast<float>(c.g) / 65535.0f;
      p->s[B] = static_cast<float>(c.b) / 65535.0f;
      p->s[A] = static_cast<float>(alpha16(a15)) / 65535.0f;
    }
  }
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    storeFloats<R, G, B, A>(p->s, unit(r), unit(g), unit(b), unit(detail::alpha16x4(a15)));
  }
};

// Half samples of v / 65535.
template <int R, int G, int B, int A>
struct StoreHalf {
  struct Pixel {
    std::uint16_t s[4];
  };
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    if constexpr (Vec) {
      const __m128i b = _mm_add_epi32(_mm_castps_si128(unitLanes(c, a15)), _mm_set1_epi32(0x1000));
      const __m128i e = _mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xff));
      // Lanes of 0 <= x <= 1: normal halves above exponent 112, zero below 102.
      const __m128i sub =
          _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(101)), _mm_cmplt_epi32(e, _mm_set1_epi32(113)));
      if (_mm_movemask_epi8(sub) == 0) {
        const __m128i normal = _mm_or_si128(_mm_slli_epi32(_mm_sub_epi32(e, _mm_set1_epi32(112)), 10),
                                            _mm_srli_epi32(_mm_and_si128(b, _mm_set1_epi32(0x7fffff)), 13));
        const __m128i h = _mm_and_si128(normal, _mm_cmpgt_epi32(e, _mm_set1_epi32(112)));
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), h);
        p->s[R] = static_cast<std::uint16_t>(lanes[0]);
        p->s[G] = static_cast<std::uint16_t>(lanes[1]);
        p->s[B] = static_cast<std::uint16_t>(lanes[2]);
        p->s[A] = static_cast<std::uint16_t>(lanes[3]);
        return;
      }
    }
    p->s[R] = toHalf(static_cast<float>(c.r) / 65535.0f);
    p->s[G] = toHalf(static_cast<float>(c.g) / 65535.0f);
    p->s[B] = toHalf(static_cast<float>(c.b) / 65535.0f);
    p->s[A] = toHalf(static_cast<float>(alpha16(a15)) / 65535.0f);
  }
  // Halves of lanes 0 <= x <= 1 without the subnormal range; false (nothing
  // written) when some lane needs it.
  static bool normalHalves(__m128i bits, __m128i& h) noexcept {
    const __m128i b = _mm_add_epi32(bits, _mm_set1_epi32(0x1000));
    const __m128i e = _mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xff));
    const __m128i sub = _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(101)), _mm_cmplt_epi32(e, _mm_set1_epi32(113)));
    if (_mm_movemask_epi8(sub) != 0) return false;
    const __m128i normal = _mm_or_si128(_mm_slli_epi32(_mm_sub_epi32(e, _mm_set1_epi32(112)), 10),
                                        _mm_srli_epi32(_mm_and_si128(b, _mm_set1_epi32(0x7fffff)), 13));
    h = _mm_and_si128(normal, _mm_cmpgt_epi32(e, _mm_set1_epi32(112)));
    return true;
  }
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    __m128i h[4];
    const __m128i c[4] = {r, g, b, detail::alpha16x4(a15)};
    bool normal = true;
    for (int k = 0; k < 4; ++k) normal = normal && normalHalves(_mm_castps_si128(unit(c[k])), h[k]);
    if (normal) {
      storeWords<R, G, B, A>(p->s, h[0], h[1], h[2], h[3]);
      return;
    }
    alignas(16) std::int32_t v[4][4];
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(v[k]), c[k]);
    for (int i = 0; i < 4; ++i) {
      p[i].s[R] = toHalf(static_cast<float>(v[0][i]) / 65535.0f);
      p[i].s[G] = toHalf(static_cast<float>(v[1][i]) / 65535.0f);
      p[i].s[B] = toHalf(static_cast<float>(v[2][i]) / 65535.0f);
      p[i].s[A] = toHalf(static_cast<float>(v[3][i]) / 65535.0f);
    }
  }
};

// 16-bit samples on 0..32768: trunc(v / 65535 x 32768).
template <int R, int G, int B, int A>
struct Store15 {
  struct Pixel {
    std::uint16_t s[4];
  };
  static std::uint16_t one(std::int32_t v) noexcept {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(static_cast<float>(v) / 65535.0f * 32768.0f));
  }
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    if constexpr (Vec) {
      const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(unitLanes(c, a15), _mm_set1_ps(32768.0f)));
      const __m128i packed = _mm_packus_epi32(v, v);
      alignas(16) std::uint16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), packed);
      p->s[R] = lanes[0];
      p->s[G] = lanes[1];
      p->s[B] = lanes[2];
      p->s[A] = lanes[3];
    } else {
      p->s[R] = one(c.r);
      p->s[G] = one(c.g);
      p->s[B] = one(c.b);
      p->s[A] = one(alpha16(a15));
    }
  }
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    const auto s15 = [](__m128i v) { return _mm_cvttps_epi32(_mm_mul_ps(unit(v), _mm_set1_ps(32768.0f))); };
    storeWords<R, G, B, A>(p->s, s15(r), s15(g), s15(b), s15(detail::alpha16x4(a15)));
  }
};

// Luma and chroma sums of 16-bit RGB on the working scale (shifted by 13).
struct VuyaSums {
  std::int32_t y, v, u;
  explicit VuyaSums(const RGB& c) noexcept
      : y((1645 * c.r + 3226 * c.g + 627 * c.b) >> 13),
        v((2810 * c.r - 2355 * c.g - 454 * c.b) >> 13),
        u((2810 * c.b - 947 * c.r - 1862 * c.g) >> 13) {}
};

// VuyaSums of four pixels.
struct VuyaSums4 {
  __m128i y, v, u;
  VuyaSums4(__m128i r, __m128i g, __m128i b) noexcept {
    const auto m = [](__m128i x, std::int32_t k) { return _mm_mullo_epi32(x, _mm_set1_epi32(k)); };
    y = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(m(r, 1645), m(g, 3226)), m(b, 627)), 13);
    v = _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(m(r, 2810), m(g, 2355)), m(b, 454)), 13);
    u = _mm_srai_epi32(_mm_sub_epi32(_mm_sub_epi32(m(b, 2810), m(r, 947)), m(g, 1862)), 13);
  }
};

}  // namespace detail

template <typename Sample>
struct setterBGRA : detail::Store8<2, 1, 0, 3> {};
template <typename Sample>
struct setterRGBA : detail::Store8<0, 1, 2, 3> {};
template <typename Sample>
struct setterARGB : detail::Store8<1, 2, 3, 0> {};
struct setterBGRA128 : detail::StoreFloat<2, 1, 0, 3> {};
struct setterRGBA128 : detail::StoreFloat<0, 1, 2, 3> {};
struct setterARGB128 : detail::StoreFloat<1, 2, 3, 0> {};
struct setterBGRAHalf : detail::StoreHalf<2, 1, 0, 3> {};
struct setterRGBAHalf : detail::StoreHalf<0, 1, 2, 3> {};
struct setterARGB15 : detail::Store15<1, 2, 3, 0> {};

// VUYA, 8-bit: chroma offset by 22472 over a span of 44951.
template <typename Sample>
struct setterVUYA {
  using Pixel = num::numeric4<unsigned char>;
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    const detail::VuyaSums s(c);
    const auto y8 = std::clamp(s.y * 255 / 43983, 0, 255);
    const auto v8 = std::clamp((s.v + 22472) * 255 / 44951, 0, 255);
    const auto u8 = std::clamp((s.u + 22472) * 255 / 44951, 0, 255);
    *p = {static_cast<unsigned char>(v8), static_cast<unsigned char>(u8), static_cast<unsigned char>(y8),
          static_cast<unsigned char>(a15 >> 7)};
  }
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    const auto divide = detail::divTrunc4;
    const detail::VuyaSums4 s(r, g, b);
    const auto byte = [](__m128i v) {
      return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(255));
    };
    const __m128i k = _mm_set1_epi32(255), offset = _mm_set1_epi32(22472);
    const __m128i y8 = byte(divide(_mm_mullo_epi32(s.y, k), 43983));
    const __m128i v8 = byte(divide(_mm_mullo_epi32(_mm_add_epi32(s.v, offset), k), 44951));
    const __m128i u8 = byte(divide(_mm_mullo_epi32(_mm_add_epi32(s.u, offset), k), 44951));
    const __m128i px = _mm_or_si128(_mm_or_si128(v8, _mm_slli_epi32(u8, 8)),
                                    _mm_or_si128(_mm_slli_epi32(y8, 16), _mm_slli_epi32(_mm_srli_epi32(a15, 7), 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), px);
  }
};

// VUYA, float: luma on 0..1, chroma on -1..1.
struct setterVUYA128 {
  struct Pixel {
    float s[4];
  };
  static float chroma(std::int32_t s) noexcept {
    const float c = static_cast<float>(s);
    return s < 0 ? std::max(c / 22472.0f, -1.0f) : std::min(c / 22479.0f, 1.0f);
  }
  template <bool Vec>
  [[gnu::always_inline]] static void put(Pixel* p, const RGB& c, std::int32_t a15) noexcept {
    const detail::VuyaSums s(c);
    p->s[0] = chroma(s.v);
    p->s[1] = chroma(s.u);
    p->s[2] = std::clamp(static_cast<float>(s.y) / 43983.0f, 0.0f, 1.0f);
    p->s[3] = static_cast<float>(alpha16(a15)) / 65535.0f;
  }
  static __m128 chroma4(__m128i s) noexcept {
    const __m128 c = _mm_cvtepi32_ps(s);
    const __m128 below = _mm_max_ps(_mm_div_ps(c, _mm_set1_ps(22472.0f)), _mm_set1_ps(-1.0f));
    const __m128 above = _mm_min_ps(_mm_div_ps(c, _mm_set1_ps(22479.0f)), _mm_set1_ps(1.0f));
    return _mm_blendv_ps(above, below, _mm_castsi128_ps(_mm_cmplt_epi32(s, _mm_setzero_si128())));
  }
  static void put4(Pixel* p, __m128i r, __m128i g, __m128i b, __m128i a15) noexcept {
    const detail::VuyaSums4 s(r, g, b);
    const __m128 y = _mm_min_ps(_mm_max_ps(_mm_div_ps(_mm_cvtepi32_ps(s.y), _mm_set1_ps(43983.0f)), _mm_setzero_ps()),
                                _mm_set1_ps(1.0f));
    detail::storeFloats<0, 1, 2, 3>(p->s, chroma4(s.v), chroma4(s.u), y, detail::unit(detail::alpha16x4(a15)));
  }
};

}  // namespace VT_PSDK_NS::pixel
