// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the colour-look, glow, blur and host-output kernel tests:
// images and views, a one-kernel runner, and a loop over every vector path
// and worker count.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace lt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

// Geometry of a packed image (padBytes extra bytes per row).
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0);
// A view of d shifted by (dx, dy), optionally flipped; the rows and width
// of the view are the given ones.
Dimensions view(const Dimensions& d, std::int32_t dx, std::int32_t dy, bool flip, std::int32_t width,
                std::int32_t rows);

// A host image of d on the device, filled with bytes (or zero).
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes = {});
std::vector<std::uint8_t> bytesOf(const psdk::xImage& image);
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

// One queued argument.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<Dimensions> view;
  std::shared_ptr<psdk::xBuffer> buffer;
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), true, v, {}, {}};
  }
  static Arg out(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), false, v, {}, {}};
  }
  static Arg bufferIn(std::shared_ptr<psdk::xBuffer> b) { return {nullptr, true, {}, std::move(b), {}}; }
  static Arg bufferOut(std::shared_ptr<psdk::xBuffer> b) { return {nullptr, false, {}, std::move(b), {}}; }
  static Arg bytes(std::vector<std::uint8_t> r) { return {nullptr, false, {}, {}, std::move(r)}; }
};

// Queues one kernel on the queue with its arguments and work size.
void add(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work);
// Queues one kernel alone and runs it.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work);

// A device buffer holding bytes.
std::shared_ptr<psdk::xBuffer> buffer(const psdk::xDevice& device, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytesOf(const psdk::xBuffer& buffer);

// The inline CPU device first, then a parallel CPU device and Metal devices
// under both memory sources.
std::vector<std::shared_ptr<psdk::xDevice>> everyDevice();

// Calls body for every vector path the processor has, with one and with
// several workers; the label names the combination.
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

// The internal 16-bit RGBA pixel.
struct Px16 {
  std::uint16_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Px16&, const Px16&) = default;
};
static_assert(sizeof(Px16) == 8);
inline std::ostream& operator<<(std::ostream& os, const Px16& p) {
  return os << "{" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << "}";
}

}  // namespace lt
