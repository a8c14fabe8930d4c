// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the film-look kernel tests: images, one-kernel runs, and a loop
// over every vector path and worker count.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace mwt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

// Geometry of a packed image (padBytes extra bytes per row).
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0);
// A host image of d on the device, filled with bytes (or zero).
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes = {});
std::vector<std::uint8_t> bytesOf(const psdk::xImage& image);
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

// One queued argument: an image (optionally through a view of other
// geometry), a read-only buffer of bytes, or a byte record.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<Dimensions> view;
  std::optional<std::vector<std::uint8_t>> buffer;
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), true, v, {}, {}};
  }
  static Arg out(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), false, v, {}, {}};
  }
  static Arg bufferIn(std::vector<std::uint8_t> b) { return {nullptr, true, {}, std::move(b), {}}; }
  static Arg bytes(std::vector<std::uint8_t> r) { return {nullptr, false, {}, {}, std::move(r)}; }
};

// Queues one kernel with its arguments and work size (rows, width) on the
// queue.
void add(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work);
// Queues it on a new queue of the device and runs it.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work);

// Calls body for every vector path the processor has, each on one and on
// seven workers; the label names the combination.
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
inline std::vector<std::uint8_t> int32Record(std::initializer_list<std::int32_t> values) {
  return asBytes(std::vector<std::int32_t>(values));
}

// Binary16 value of a half by its definition (exponent 31 as a number).
float halfNumber(std::uint16_t h);

}  // namespace mwt
