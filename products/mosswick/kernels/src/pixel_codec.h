// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Pixel rules shared by the film-look kernels: the internal 16-bit RGBA
// pixel, the fixed-point YCbCr and its descale, binary16 coding, and reading
// and writing a pixel in each host layout.
//
// Internal picture: R, G, B, A unsigned 16-bit, full scale 65535. YCbCr:
// luma 0..43983, colour differences -22472..22479, 32-bit integer arithmetic.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallelsdk/kernel_views.h"

namespace VT_PSDK_NS::mw {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferIn = common::TBufferInfo<const unsigned char*>;

struct Px16 {
  std::uint16_t c[4];  // R, G, B, A
};
static_assert(sizeof(Px16) == 8);

inline constexpr std::int32_t kLumaMax = 43983;
inline constexpr std::int32_t kChromaMin = -22472;
inline constexpr std::int32_t kChromaMax = 22479;

constexpr std::int32_t clampTo(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The descale of a 16-bit channel from a fixed-point sum: floor(v / 1024),
// plus 2 when that is odd, limited to 0..65535.
constexpr std::int32_t descale(std::int32_t v) noexcept {
  const std::int32_t k = v >> 10;
  return clampTo(k + ((k & 1) << 1), 0, 65535);
}

constexpr std::int32_t lumaOf(std::int32_t r, std::int32_t g, std::int32_t b) noexcept {
  return (1645 * r + 3226 * g + 627 * b) >> 13;
}
constexpr std::int32_t cbOf(std::int32_t r, std::int32_t g, std::int32_t b) noexcept {
  return (-947 * r - 1862 * g + 2810 * b) >> 13;
}
constexpr std::int32_t crOf(std::int32_t r, std::int32_t g, std::int32_t b) noexcept {
  return (2810 * r - 2355 * g - 454 * b) >> 13;
}

struct Rgb {
  std::int32_t r, g, b;
};
// 16-bit RGB of a luma and two colour differences (within the ranges above,
// or the 16-bit intermediates of a decode).
constexpr Rgb rgbOf(std::int32_t y, std::int32_t cb, std::int32_t cr) noexcept {
  const std::int32_t l = 1526 * y;
  return {descale(l + 2092 * cr), descale(l - 516 * cb - 1066 * cr), descale(l + 2644 * cb)};
}

// Whether two byte ranges share memory.
inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

// ---- binary16 ----

// The binary16 value nearest to x, ties away from zero (half a unit of the
// last place added to the magnitude, the extra bits cut), subnormals
// included; overflow gives infinity, not-a-number a quiet NaN.
constexpr std::uint16_t halfFromFloat(float x) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t mag = bits & 0x7fffffffu;
  if (mag >= 0x7f800000u) return sign | (mag > 0x7f800000u ? 0x7e00u : 0x7c00u);
  const std::uint32_t e = mag >> 23;
  if (e >= 113) {  // normal half range or above
    const std::uint32_t h = (mag - (112u << 23) + 0x1000u) >> 13;
    return sign | static_cast<std::uint16_t>(h >= 0x7c00u ? 0x7c00u : h);
  }
  // Subnormal half (or zero): the value in units of 2^-24.
  const std::uint32_t shift = 126 - e;
  if (shift > 24) return sign;
  const std::uint32_t m = (mag & 0x7fffffu) | 0x800000u;
  return sign | static_cast<std::uint16_t>((m + (1u << (shift - 1))) >> shift);
}

// The value of a binary16 sample. Exponent 31 has no special meaning: such
// samples are 2^16 and above (so the float rule makes them 65535).
constexpr float halfToFloat(std::uint16_t h) noexcept {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t e = (h >> 10) & 31u;
  const std::uint32_t m = h & 1023u;
  if (e == 0) {
    const float v = static_cast<float>(m) * 5.9604644775390625e-8f;  // 2^-24
    return sign ? -v : v;
  }
  return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
}

// ---- sample rules ----

// Float sample to 16 bits: trunc(f * 65535) limited to 0..65535; products
// beyond the int32 range count as out of range, not-a-number gives 0.
constexpr std::uint16_t fromUnit(float f) noexcept {
  const float p = f * 65535.0f;
  if (!(p > 0.0f)) return 0;  // also NaN
  if (p >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(p));
}
// 16-bit value to a float sample: the single-precision v / 65535.
constexpr float toUnit(std::int32_t v) noexcept { return static_cast<float>(v) / 65535.0f; }
// ARGB15 sample to 16 bits, saturated above 32768.
constexpr std::uint16_t from15(std::uint16_t s) noexcept {
  const float p = (static_cast<float>(s) * 3.0517578125e-5f) * 65535.0f;  // 2^-15
  return p >= 65535.0f ? 65535 : static_cast<std::uint16_t>(static_cast<std::int32_t>(p));
}
// 16-bit value to an ARGB15 sample: trunc(v / 65535 * 32768).
constexpr std::uint16_t to15(std::int32_t v) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(toUnit(v) * 32768.0f));
}
// VUYA alpha: bit 0 replaced by a copy of bit 1.
constexpr std::uint16_t vuyaAlpha(std::uint32_t a) noexcept {
  return static_cast<std::uint16_t>((a & 0xfffeu) | ((a >> 1) & 1u));
}

// Float to int32 toward zero, saturated to [lo, hi]; not-a-number gives 0.
constexpr std::int32_t truncSat(float f, std::int32_t lo, std::int32_t hi) noexcept {
  if (!(f == f)) return 0;
  if (f <= static_cast<float>(lo)) return lo;
  if (f >= static_cast<float>(hi)) return hi;
  return static_cast<std::int32_t>(f);
}

// ---- 8-bit VUYA ----
//
// Decode and encode are each other's inverse on the neutral axis: the byte
// 128 is zero colour difference, every byte decodes to the middle of the
// range of values that encode back to it (rounding to nearest both ways), so
// a frame passed through unchanged keeps its bytes.

// x / d rounded to nearest, halves away from zero (d > 0).
constexpr std::int32_t divRound(std::int32_t x, std::int32_t d) noexcept {
  return x >= 0 ? (x + d / 2) / d : -((-x + d / 2) / d);
}
constexpr std::int32_t vuya8Luma(std::uint8_t y) noexcept { return (kLumaMax * y + 127) / 255; }
constexpr std::int32_t vuya8Chroma(std::uint8_t c) noexcept { return divRound((c - 128) * 44951, 255); }
constexpr std::uint8_t vuya8LumaByte(std::int32_t yl) noexcept {
  return static_cast<std::uint8_t>(clampTo((255 * yl + kLumaMax / 2) / kLumaMax, 0, 255));
}
constexpr std::uint8_t vuya8ChromaByte(std::int32_t c) noexcept {
  return static_cast<std::uint8_t>(clampTo(128 + divRound(255 * c, 44951), 0, 255));
}

// ---- float VUYA ----
// Luma and colour differences of float samples, saturated to the 16-bit
// intermediates (magnitude of Y' up to 65535, Cr and Cb -32768..32767).
inline std::int32_t vuyaFloatLuma(float y) noexcept {
  const float p = y * static_cast<float>(kLumaMax);
  return truncSat(p, -65535, 65535);
}
inline std::int32_t vuyaFloatChroma(float c) noexcept {
  if (c >= 0.0f) return truncSat(c * 22479.0f, 0, 32767);
  const float p = -c * 22472.0f;
  return -truncSat(p, 0, 32768);
}
inline float vuyaFloatLumaSample(std::int32_t yl) noexcept {
  const float y = static_cast<float>(yl) / static_cast<float>(kLumaMax);
  return y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
}
inline float vuyaFloatChromaSample(std::int32_t c) noexcept {
  if (c < 0) {
    const float v = static_cast<float>(c) / 22472.0f;
    return v < -1.0f ? -1.0f : v;
  }
  const float v = static_cast<float>(c) / 22479.0f;
  return v > 1.0f ? 1.0f : v;
}

// ---- host layouts ----

enum class Host { VUYA8, VUYA32, BGRA8, BGRAHalf, BGRA32, RGBA8, RGBA16, RGBA32, ARGB8, ARGB15, ARGB32 };

template <typename S>
struct Px4 {
  S s[4];
};

// Sample type, and the positions of R, G, B and A in the stored pixel (VUYA:
// V, U, Y, A at 0..3).
template <Host L>
struct HostPixel;
template <int R, int G, int B, int A>
struct Order {
  static constexpr int r = R, g = G, b = B, a = A;
};
template <>
struct HostPixel<Host::VUYA8> : Order<0, 1, 2, 3> {
  using Type = Px4<std::uint8_t>;
};
template <>
struct HostPixel<Host::VUYA32> : Order<0, 1, 2, 3> {
  using Type = Px4<float>;
};
template <>
struct HostPixel<Host::BGRA8> : Order<2, 1, 0, 3> {
  using Type = Px4<std::uint8_t>;
};
template <>
struct HostPixel<Host::BGRAHalf> : Order<2, 1, 0, 3> {
  using Type = Px4<std::uint16_t>;
};
template <>
struct HostPixel<Host::BGRA32> : Order<2, 1, 0, 3> {
  using Type = Px4<float>;
};
template <>
struct HostPixel<Host::RGBA8> : Order<0, 1, 2, 3> {
  using Type = Px4<std::uint8_t>;
};
template <>
struct HostPixel<Host::RGBA16> : Order<0, 1, 2, 3> {
  using Type = Px4<std::uint16_t>;
};
template <>
struct HostPixel<Host::RGBA32> : Order<0, 1, 2, 3> {
  using Type = Px4<float>;
};
template <>
struct HostPixel<Host::ARGB8> : Order<1, 2, 3, 0> {
  using Type = Px4<std::uint8_t>;
};
template <>
struct HostPixel<Host::ARGB15> : Order<1, 2, 3, 0> {
  using Type = Px4<std::uint16_t>;
};
template <>
struct HostPixel<Host::ARGB32> : Order<1, 2, 3, 0> {
  using Type = Px4<float>;
};

template <Host L>
using HostType = typename HostPixel<L>::Type;

template <Host L>
constexpr bool isHalf = L == Host::BGRAHalf || L == Host::RGBA16;
template <Host L>
constexpr bool isFloat = L == Host::BGRA32 || L == Host::RGBA32 || L == Host::ARGB32;
template <Host L>
constexpr bool isByte = L == Host::BGRA8 || L == Host::RGBA8 || L == Host::ARGB8;

// One host sample of an RGB(A) layout to 16 bits.
template <Host L, typename S>
constexpr std::uint16_t sampleTo16(S s) noexcept {
  if constexpr (isByte<L>)
    return static_cast<std::uint16_t>(s << 8);
  else if constexpr (isHalf<L>)
    return fromUnit(halfToFloat(s));
  else if constexpr (isFloat<L>)
    return fromUnit(s);
  else
    return from15(s);  // ARGB15
}

// A host pixel as internal R, G, B, A.
template <Host L>
constexpr Px16 decodePixel(const HostType<L>& p) noexcept {
  using P = HostPixel<L>;
  if constexpr (L == Host::VUYA8) {
    const Rgb c = rgbOf(vuya8Luma(p.s[2]), vuya8Chroma(p.s[1]), vuya8Chroma(p.s[0]));
    return {{static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g), static_cast<std::uint16_t>(c.b),
             vuyaAlpha(257u * p.s[3])}};
  } else if constexpr (L == Host::VUYA32) {
    const Rgb c = rgbOf(vuyaFloatLuma(p.s[2]), vuyaFloatChroma(p.s[1]), vuyaFloatChroma(p.s[0]));
    const std::int32_t a = truncSat(p.s[3] * 65535.0f, 0, 65535);
    return {{static_cast<std::uint16_t>(c.r), static_cast<std::uint16_t>(c.g), static_cast<std::uint16_t>(c.b),
             vuyaAlpha(static_cast<std::uint32_t>(a))}};
  } else {
    return {{sampleTo16<L>(p.s[P::r]), sampleTo16<L>(p.s[P::g]), sampleTo16<L>(p.s[P::b]), sampleTo16<L>(p.s[P::a])}};
  }
}

// One 16-bit value (0..65535) as a host sample of an RGB(A) layout.
template <Host L>
constexpr auto sampleFrom16(std::int32_t v) noexcept {
  if constexpr (isByte<L>)
    return static_cast<std::uint8_t>(v >> 8);
  else if constexpr (isHalf<L>)
    return halfFromFloat(toUnit(v));
  else if constexpr (isFloat<L>)
    return toUnit(v);
  else
    return to15(v);  // ARGB15
}

// Internal R, G, B (each 0..65535) and alpha as a host pixel.
template <Host L>
constexpr HostType<L> encodePixel(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) noexcept {
  using P = HostPixel<L>;
  HostType<L> out{};
  if constexpr (L == Host::VUYA8) {
    out.s[0] = vuya8ChromaByte(crOf(r, g, b));
    out.s[1] = vuya8ChromaByte(cbOf(r, g, b));
    out.s[2] = vuya8LumaByte(lumaOf(r, g, b));
    out.s[3] = static_cast<std::uint8_t>(a >> 8);
  } else if constexpr (L == Host::VUYA32) {
    out.s[0] = vuyaFloatChromaSample(crOf(r, g, b));
    out.s[1] = vuyaFloatChromaSample(cbOf(r, g, b));
    out.s[2] = vuyaFloatLumaSample(lumaOf(r, g, b));
    const float av = toUnit(a);
    out.s[3] = av > 1.0f ? 1.0f : av;
  } else {
    out.s[P::r] = sampleFrom16<L>(r);
    out.s[P::g] = sampleFrom16<L>(g);
    out.s[P::b] = sampleFrom16<L>(b);
    out.s[P::a] = sampleFrom16<L>(a);
  }
  return out;
}

}  // namespace VT_PSDK_NS::mw
