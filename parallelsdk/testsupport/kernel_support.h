// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers every kernel test shares (the SDK's common block and each
// product's kernels): packed images and their bytes, random bytes, the YCC
// working pixel, one-kernel calls described as arguments, and a loop over
// every vector path and worker count. Built once per product prefix.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace kt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

// Geometry of a packed image (padBytes extra bytes per row).
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0,
                psdk::common::ImagePixelType type = psdk::common::kPixelUnknown);

// A cleared host image of d on the device, its first bytes taken from bytes.
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes = {});
// The image's bytes on the host; empty when it has no host view.
std::vector<std::uint8_t> bytesOf(const psdk::xImage& image);

// n pseudo-random bytes.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);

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
// A YCC pixel from signed luma, chroma and 15-bit alpha.
inline Ycc ycc(std::int32_t luma, std::int32_t cr = 0, std::int32_t cb = 0, std::int32_t a15 = 0x7fff) {
  Ycc p;
  p.y = static_cast<std::uint16_t>(luma < 0 ? -luma : luma);
  p.a = static_cast<std::uint16_t>((a15 & 0x7fff) | (luma < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(cr);
  p.cb = static_cast<std::int16_t>(cb);
  return p;
}

// One queued argument: an image (optionally through a view of other
// geometry), a buffer the queue makes from bytes, a buffer of the caller's,
// a writable buffer of a size that the queue makes, or a byte record.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<Dimensions> view;
  std::optional<std::vector<std::uint8_t>> bufferBytes;
  std::shared_ptr<psdk::xBuffer> deviceBuffer;
  std::optional<std::size_t> writableSize;
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    Arg a;
    a.image = std::move(i);
    a.readOnly = true;
    a.view = v;
    return a;
  }
  static Arg out(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    Arg a;
    a.image = std::move(i);
    a.view = v;
    return a;
  }
  // A read-only buffer holding the bytes.
  static Arg bufferIn(std::vector<std::uint8_t> b) {
    Arg a;
    a.readOnly = true;
    a.bufferBytes = std::move(b);
    return a;
  }
  // A read-only buffer holding the values' bytes.
  template <typename T>
  static Arg table(const std::vector<T>& v) {
    return bufferIn(asBytes(v));
  }
  static Arg bufferIn(std::shared_ptr<psdk::xBuffer> b) {
    Arg a;
    a.readOnly = true;
    a.deviceBuffer = std::move(b);
    return a;
  }
  static Arg bufferOut(std::shared_ptr<psdk::xBuffer> b) {
    Arg a;
    a.deviceBuffer = std::move(b);
    return a;
  }
  // A writable buffer of size bytes, made by the queue; run hands back its
  // contents.
  static Arg buffer(std::size_t size) {
    Arg a;
    a.writableSize = size;
    return a;
  }
  // A byte record: the bytes as given, or the bytes of a value.
  static Arg bytes(std::vector<std::uint8_t> r) { return raw(std::move(r)); }
  template <typename T>
  static Arg bytes(const T& value) {
    return raw(recordOf(value));
  }
  static Arg raw(std::vector<std::uint8_t> r) {
    Arg a;
    a.record = std::move(r);
    return a;
  }
};

// Queues one kernel with its arguments and work size (rows, width); the
// writable buffers made for Arg::buffer arguments, in order.
std::vector<std::weak_ptr<psdk::xBuffer>> queue(psdk::xKernel& kernel, const std::string& name,
                                                const std::vector<Arg>& args,
                                                std::pair<std::uint32_t, std::uint32_t> work);
// Queues it on a new queue of the device and runs it; the contents of the
// Arg::buffer arguments come back in buffers.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, std::vector<std::vector<std::uint8_t>>* buffers = nullptr);

// Calls body for every vector path the processor has, each on one and on
// seven workers; the label names the combination for SCOPED_TRACE.
using PathBody = std::function<void(const std::string& label, const psdk::xCPUDevice& device)>;
void forEachPath(const PathBody& body);

}  // namespace kt

// A failed SDK argument check: recorded in release builds (nothing printed,
// the operation fails), fatal in debug builds.
#ifdef NDEBUG
#define EXPECT_SDK_ASSERTION(statement, text)                     \
  do {                                                            \
    VT_PSDK_NS::diag::clearReportedFailures();                    \
    statement;                                                    \
    const auto reported = VT_PSDK_NS::diag::reportedFailures();   \
    ASSERT_FALSE(reported.empty());                               \
    EXPECT_THAT(reported.back(), ::testing::ContainsRegex(text)); \
  } while (0)
#else
#define EXPECT_SDK_ASSERTION(statement, text) EXPECT_DEATH(statement, text)
#endif
