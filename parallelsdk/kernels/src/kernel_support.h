// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Pixel types, the YCC working pixel and the integer rules shared by the
// common kernels.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/kernel_call.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS::kernels {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferOut = common::TBufferInfo<unsigned char*>;

// Pixel sizes a kernel addresses its rows by (the view's xOffset counts these).
struct Px4x8 {
  std::uint8_t s[4];
};
struct Px4x16 {
  std::uint16_t s[4];
};
struct Px4xF {
  float s[4];
};
struct Px4xI {
  std::int32_t s[4];
};
struct PxRGB8 {
  std::uint8_t s[3];
};
// The YCC working pixel: luma magnitude, alpha word (15-bit alpha, luma sign
// in bit 15), Cr, Cb.
struct YCC {
  std::uint16_t y;
  std::uint16_t a;
  std::int16_t cr;
  std::int16_t cb;
};
static_assert(sizeof(Px4x16) == 8 && sizeof(Px4xF) == 16 && sizeof(PxRGB8) == 3 && sizeof(YCC) == 8);

// Float to 32-bit integer, toward zero; NaN and values outside the int32
// range give INT32_MIN, as the processor's truncating conversion does (the
// vector paths use the same instruction).
inline std::int32_t trunc32(float f) noexcept {
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(f);
}

// 32-bit sums and products that wrap, as the vector lanes do.
inline std::int32_t wrap(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v); }
inline std::int32_t mulw(std::int32_t a, std::int32_t b) noexcept {
  return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Reading a YCC pixel.
inline std::int32_t signedLuma(const YCC& p) noexcept { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }
inline std::int32_t alpha16(const YCC& p) noexcept {
  const std::int32_t a15 = p.a & 0x7fff;
  return 2 * a15 + (a15 & 1);
}

// Writing a YCC pixel from a signed luma v, a 16-bit alpha value and chroma:
// magnitude and sign, 15 alpha bits, low 16 bits of the chroma.
inline YCC makeYCC(std::int32_t v, std::int32_t a16, std::int32_t cr, std::int32_t cb) noexcept {
  const std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  YCC p;
  p.y = static_cast<std::uint16_t>(mag);
  p.a = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(a16) >> 1) & 0x7fff) | (v < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  p.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  return p;
}

// Working-to-RGB: one 16-bit channel from a 32-bit value (shift by 10, 2
// added when bit 10 is set, clamped).
inline std::int32_t rgb16(std::int32_t v) noexcept {
  const std::int32_t s = v >> 10;
  const std::int32_t r = s + ((s & 1) << 1);
  return r < 0 ? 0 : (r > 65535 ? 65535 : r);
}
struct RGB16 {
  std::int32_t r, g, b;
};
inline RGB16 workingToRGB(std::int32_t y, std::int32_t cr, std::int32_t cb) noexcept {
  const std::uint32_t mag = (y < 0 ? 0u - static_cast<std::uint32_t>(y) : static_cast<std::uint32_t>(y)) & 0xffffu;
  const std::int32_t p = (y < 0 ? -1 : 1) * static_cast<std::int32_t>(mag) * 1526;
  return {rgb16(p + 2092 * cr), rgb16(p - 1066 * cr - 516 * cb), rgb16(p + 2644 * cb)};
}

// Whether two byte ranges share memory.
inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

// A record read only when it has exactly its size (else all zero).
template <typename T>
T readRecord(const std::vector<std::uint8_t>& bytes) noexcept {
  T value{};
  if (bytes.size() == sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// One registration.
template <auto Body>
constexpr KernelRegistration reg(std::string_view name) {
  return {func::fnv1a64(name), &installKernel<Body>};
}

}  // namespace VT_PSDK_NS::kernels
