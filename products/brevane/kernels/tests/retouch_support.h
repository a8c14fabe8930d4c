// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the level-0, preview and mask-doubling tests share: images from
// pixel vectors, queued calls with images, table buffers and records, and a
// loop over every vector path with one and with several workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kernel_support.h"
#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"

namespace rt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;
using Image = std::shared_ptr<psdk::xImage>;
using Bytes = std::vector<std::uint8_t>;

using namespace kt;

// Test pixels, laid out as the kernels read them.
using Ycc = kt::Ycc;
struct Mask4 {
  std::uint16_t w[4] = {0, 0, 0, 0};
};
static_assert(sizeof(Ycc) == 8 && sizeof(Mask4) == 8);

// A working pixel of signed luma, 15-bit alpha and chroma.
inline Ycc ycc(std::int32_t luma, std::int32_t a15, std::int32_t cr, std::int32_t cb) {
  return kt::ycc(luma, cr, cb, a15);
}

template <typename T>
Bytes bytesOf(const std::vector<T>& v) {
  Bytes b(v.size() * sizeof(T));
  if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}
// A packed image of width x rows holding the pixels row by row.
template <typename T>
Image imageOf(const psdk::xDevice& device, std::int32_t width, std::int32_t rows, const std::vector<T>& pixels) {
  return image(device, dims(width, rows, sizeof(T)), bytesOf(pixels));
}
// The image's bytes on the host.
inline Bytes hostBytes(const psdk::xImage& img) {
  const auto host = img.toHost();
  if (!host || !host->buffer()) return {};
  const std::uint8_t* p = host->buffer()->data();
  return Bytes(p, p + host->buffer()->size());
}
template <typename T>
std::vector<T> pixelsOf(const psdk::xImage& img) {
  const Bytes b = hostBytes(img);
  std::vector<T> v(b.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

// One argument of a call.
struct Arg {
  enum Kind { kImage, kPlaceholder, kBuffer, kRecord } kind = kImage;
  Image img;
  bool readOnly = true;
  Bytes bytes;
  static Arg in(Image i) { return {kImage, std::move(i), true, {}}; }
  static Arg out(Image i) { return {kImage, std::move(i), false, {}}; }
  static Arg buffer(Bytes b) { return {kBuffer, nullptr, true, std::move(b)}; }
  // The queue's placeholder for an absent image (no rows).
  static Arg none() { return {kPlaceholder, nullptr, true, {}}; }
  static Arg record(Bytes b) { return {kRecord, nullptr, true, std::move(b)}; }
  template <typename T>
  static Arg table(const std::vector<T>& v) {
    return buffer(bytesOf(v));
  }
};

inline void queue(psdk::xKernel& k, const std::string& name, const std::vector<Arg>& args, std::uint32_t rows,
                  std::uint32_t width) {
  auto& entry = k.add(name);
  for (const Arg& a : args) {
    if (a.kind == Arg::kImage) {
      k.keep(a.img);
      entry.param(a.img, a.readOnly);
    } else if (a.kind == Arg::kPlaceholder) {
      entry.param(k.makeImage(), true);
    } else if (a.kind == Arg::kBuffer) {
      entry.param(k.buffer(a.bytes.data(), a.bytes.size()), true);
    } else {
      entry.param(a.bytes);
    }
  }
  entry.workSize = {rows, width};
}

inline bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args, std::uint32_t rows,
                std::uint32_t width) {
  auto k = device.createKernel();
  queue(*k, name, args, rows, width);
  return k->run();
}

// The twelve host layouts of the level-0 families, in registration order.
struct Layout {
  const char* suffix;
  std::int32_t pixelBytes;
};
inline const Layout kLayouts[12] = {
    {"VUYA8", 4},  {"VUYA32", 16},    {"BGRA8", 4},   {"BGRAHalf", 8}, {"BGRA32", 16}, {"RGBA8", 4},
    {"RGBA16", 8}, {"RGBA16_alt", 8}, {"RGBA32", 16}, {"ARGB8", 4},    {"ARGB15", 8},  {"ARGB32", 16},
};

// The half nearest to x (0 <= x <= 1), ties to the larger magnitude, by
// search over the half values themselves.
inline std::uint16_t nearestHalf(float x) {
  auto value = [](std::uint16_t h) {
    const int e = h >> 10, m = h & 1023;
    return e == 0 ? std::ldexp(double(m), -24) : std::ldexp(1.0 + m / 1024.0, e - 15);
  };
  std::uint16_t lo = 0;
  while (lo < 0x3c00 && value(static_cast<std::uint16_t>(lo + 1)) <= x) ++lo;
  if (lo == 0x3c00) return lo;
  const double below = x - value(lo), above = value(static_cast<std::uint16_t>(lo + 1)) - x;
  return above <= below ? static_cast<std::uint16_t>(lo + 1) : lo;
}

// 16-bit RGB of a working pixel by the conversion rule: t = 1526 Y, shift by
// 10 with 2 added when bit 10 is set, clamped.
struct Rgb16 {
  std::int32_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb16&, const Rgb16&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb16& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline Rgb16 rgbOf(std::int64_t y, std::int64_t cr, std::int64_t cb) {
  const std::int64_t mag = (y < 0 ? -y : y) & 0xffff;
  const std::int64_t yy = y < 0 ? -mag : mag;
  const std::int64_t r16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  const std::int64_t b16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  auto rnd = [](std::int64_t v) {
    const std::int64_t q = (v >> 10) + (((v >> 10) & 1) ? 2 : 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(q, 0, 65535));
  };
  return {rnd(1526 * yy + 2092 * r16), rnd(1526 * yy - 1066 * r16 - 516 * b16), rnd(1526 * yy + 2644 * b16)};
}
inline Rgb16 rgbOf(const Ycc& p) { return rgbOf((p.a & 0x8000) ? -std::int32_t{p.y} : p.y, p.cr, p.cb); }

// RGB and 16-bit alpha back from an RGBA float pixel.
struct Rgba16 {
  Rgb16 c;
  std::int32_t a;
};
inline Rgba16 fromFloat(const float* s) {
  auto v = [](float f) { return static_cast<std::int32_t>(std::lround(double(f) * 65535.0)); };
  return {{v(s[0]), v(s[1]), v(s[2])}, v(s[3])};
}

}  // namespace rt
