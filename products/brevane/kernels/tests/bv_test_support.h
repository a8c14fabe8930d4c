// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the skin-retouch kernel tests share: working pixels, packed
// images, threshold tables, a one-kernel runner and a loop over every vector
// path and worker count.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"

namespace bt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

// The working pixel as the tests build and read it.
struct Ycc {
  std::uint16_t y = 0, a = 0;
  std::int16_t cr = 0, cb = 0;
  friend bool operator==(const Ycc&, const Ycc&) = default;
};
static_assert(sizeof(Ycc) == 8);
inline std::ostream& operator<<(std::ostream& os, const Ycc& p) {
  return os << "{" << p.y << ", " << p.a << ", " << p.cr << ", " << p.cb << "}";
}
inline std::int32_t lumaOf(const Ycc& p) { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }
inline std::int32_t alphaOf(const Ycc& p) { return 2 * (p.a & 0x7fff) + (p.a & 1); }
// A pixel from signed luma, 15-bit alpha and chroma.
inline Ycc ycc(std::int32_t luma, std::int32_t cr = 0, std::int32_t cb = 0, std::uint16_t alpha15 = 0x7fff) {
  Ycc p;
  p.y = static_cast<std::uint16_t>(luma < 0 ? -luma : luma);
  p.a = static_cast<std::uint16_t>((alpha15 & 0x7fff) | (luma < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(cr);
  p.cb = static_cast<std::int16_t>(cb);
  return p;
}

struct Px4 {
  std::uint8_t s[4] = {0, 0, 0, 0};
  friend bool operator==(const Px4&, const Px4&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Px4& p) {
  return os << "{" << int(p.s[0]) << ", " << int(p.s[1]) << ", " << int(p.s[2]) << ", " << int(p.s[3]) << "}";
}

// Geometry of a packed image.
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes);

// A cleared host image of dims on the device, filled with the bytes of values.
template <typename T>
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, std::int32_t width, std::int32_t rows,
                                    const std::vector<T>& values = {}) {
  std::shared_ptr<psdk::xImage> img(device.createImage<true>(dims(width, rows, sizeof(T))));
  if (img && !values.empty()) img->fillFrom(values.data(), values.size() * sizeof(T));
  return img;
}
template <typename T>
std::vector<T> valuesOf(const psdk::xImage& image) {
  const auto& b = image.buffer();
  std::vector<T> v(b ? b->size() / sizeof(T) : 0);
  if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * sizeof(T));
  return v;
}

// Pseudo-random working pixels: luma within [lumaLo, lumaHi], chroma within
// +-chroma, any alpha and luma sign as drawn.
std::vector<Ycc> randomPixels(std::size_t n, std::uint32_t seed, std::int32_t lumaLo = 0, std::int32_t lumaHi = 43983,
                              std::int32_t chroma = 22000);

// A threshold table of `levels` levels whose entry (level, band) is f(level, band).
struct Entry {
  std::int32_t y = 0, cr = 0, cb = 0, a = 0;
};
std::vector<Entry> table(int levels, const std::function<Entry(int level, int band)>& f);

// One queued argument: an image, a read-only buffer of bytes or a record.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<std::vector<std::uint8_t>> buffer;
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i) { return {std::move(i), true, {}, {}}; }
  static Arg out(std::shared_ptr<psdk::xImage> i) { return {std::move(i), false, {}, {}}; }
  template <typename T>
  static Arg table(const std::vector<T>& v) {
    std::vector<std::uint8_t> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return {nullptr, true, std::move(b), {}};
  }
  template <typename T>
  static Arg bytes(const T& value) {
    std::vector<std::uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return {nullptr, false, {}, std::move(b)};
  }
  static Arg raw(std::vector<std::uint8_t> b) { return {nullptr, false, {}, std::move(b)}; }
};

// Queues the kernel with its arguments.
void queue(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
           std::pair<std::uint32_t, std::uint32_t> work);
// Queues one kernel and runs it.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work);

// Calls body for every vector path the processor has, on one and on seven
// workers; the label names the combination for SCOPED_TRACE.
using PathBody = std::function<void(const std::string& label, const psdk::xCPUDevice& device)>;
void forEachPath(const PathBody& body);

}  // namespace bt
