// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the common-kernel tests share: images and views, random and edge
// samples, a queue runner, and a loop over every vector path and worker count
// so that each kernel is checked against its reference on all of them.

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

namespace kt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

// Geometry of a packed image (padBytes extra bytes per row).
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0,
                psdk::common::ImagePixelType type = psdk::common::kPixelUnknown);

// A host image of dims on the device, filled with bytes (or zero).
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes = {});
std::vector<std::uint8_t> bytesOf(const psdk::xImage& image);

// n pseudo-random bytes.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

// Sample values worth covering: 0, 1.0, just above 1.0, large, negative,
// NaN, both infinities and (for halves) denormals, plus random in-range ones.
std::vector<float> edgeFloats(std::size_t n, std::uint32_t seed);
std::vector<std::uint16_t> edgeHalves(std::size_t n, std::uint32_t seed);

// IEEE binary16 value of a half, denormals included.
float halfValue(std::uint16_t h);
// Float to int32 toward zero; NaN and out-of-range values give INT32_MIN.
std::int32_t truncRef(float f);

// One queued argument: an image (optionally through a view of other
// geometry), a buffer of a size, or a byte record.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<Dimensions> view;
  std::size_t bufferSize = 0;   // a writable buffer of this size when image is null and no record
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) { return {std::move(i), true, v, 0, {}}; }
  static Arg out(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) { return {std::move(i), false, v, 0, {}}; }
  static Arg buffer(std::size_t size) { return {nullptr, false, {}, size, {}}; }
  static Arg bytes(std::vector<std::uint8_t> r) { return {nullptr, false, {}, 0, std::move(r)}; }
};

// Queues one kernel with its arguments and work size (rows, width) and runs
// it; the contents of any buffer argument come back in buffers.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, std::vector<std::vector<std::uint8_t>>* buffers = nullptr);

// Calls body for every vector path the processor has and for one and for
// several workers; the label names the combination for SCOPED_TRACE.
using PathBody = std::function<void(const std::string& label, const psdk::xCPUDevice& device)>;
void forEachPath(const PathBody& body);

template <typename T>
std::vector<std::uint8_t> asBytes(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}
template <typename T>
std::vector<T> asValues(const std::vector<std::uint8_t>& b) {
  std::vector<T> v(b.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}
template <typename T>
std::vector<std::uint8_t> recordOf(const T& value) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

}  // namespace kt

namespace kt {

// The YCC working pixel as the tests build and read it.
struct Ycc {
  std::uint16_t y = 0, a = 0;
  std::int16_t cr = 0, cb = 0;
  friend bool operator==(const Ycc&, const Ycc&) = default;
};
static_assert(sizeof(Ycc) == 8);
inline std::ostream& operator<<(std::ostream& os, const Ycc& p) {
  return os << "{" << p.y << ", " << p.a << ", " << p.cr << ", " << p.cb << "}";
}
// Signed luma and 16-bit alpha of a YCC pixel.
inline std::int32_t lumaOf(const Ycc& p) { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }
inline std::int32_t alphaOf(const Ycc& p) { return 2 * (p.a & 0x7fff) + (p.a & 1); }
// A YCC pixel from signed luma, 16-bit alpha and chroma (15 alpha bits kept).
inline Ycc yccOf(std::int64_t luma, std::int64_t a16, std::int64_t cr, std::int64_t cb) {
  Ycc p;
  p.y = static_cast<std::uint16_t>(static_cast<std::uint64_t>(luma < 0 ? -luma : luma));
  p.a = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(a16) >> 1) & 0x7fff) | (luma < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  p.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  return p;
}

}  // namespace kt
