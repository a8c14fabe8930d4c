// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the noise-kernel tests share: pixels and tables as the tests build
// them, images and views, a one-call queue runner (optionally cancelled), and
// a loop over every vector path and worker count.

#include <gtest/gtest.h>

#include <array>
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

namespace qt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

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
// A YCC pixel from a signed luma, a 15-bit alpha and chroma.
inline Ycc ycc(std::int32_t luma, std::int32_t cr = 0, std::int32_t cb = 0, std::int32_t a15 = 0x7fff) {
  Ycc p;
  p.y = static_cast<std::uint16_t>(luma < 0 ? -luma : luma);
  p.a = static_cast<std::uint16_t>((a15 & 0x7fff) | (luma < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(cr);
  p.cb = static_cast<std::int16_t>(cb);
  return p;
}

struct Map {
  std::uint8_t b[4] = {0, 0, 0, 0};
  friend bool operator==(const Map&, const Map&) = default;
};
static_assert(sizeof(Map) == 4);
inline std::ostream& operator<<(std::ostream& os, const Map& m) {
  return os << "{" << int(m.b[0]) << ", " << int(m.b[1]) << ", " << int(m.b[2]) << ", " << int(m.b[3]) << "}";
}
inline Map map(int a, int b = 0, int c = 0, int d = 0) {
  return Map{{std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)}};
}

// Threshold table: 10 levels x 23 bands of four int32.
using Entry = std::array<std::int32_t, 4>;
using Table = std::vector<Entry>;
inline Table flatTable(std::int32_t tY, std::int32_t tCr, std::int32_t tCb) {
  return Table(230, Entry{tY, tCr, tCb, 0});
}

Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0);
std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes = {});
std::vector<std::uint8_t> bytesOf(const psdk::xImage& image);

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);
// Pixels over the whole YCC range (either luma sign, any chroma), or, with
// near set, values close to one another (so that limits and thresholds bite).
std::vector<Ycc> randomYcc(std::size_t n, std::uint32_t seed, bool near);
// Maps whose bytes are each 0..limit.
std::vector<Map> randomMaps(std::size_t n, std::uint32_t seed, int limit);
// A table with values 0 .. maxValue, a few zero and negative entries.
Table randomTable(std::uint32_t seed, std::int32_t maxValue);

// One queued argument.
struct Arg {
  std::shared_ptr<psdk::xImage> image;
  bool readOnly = false;
  std::optional<Dimensions> view;
  std::optional<std::vector<std::uint8_t>> buffer;  // a read-only buffer with these bytes
  std::optional<std::vector<std::uint8_t>> record;

  static Arg in(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), true, v, {}, {}};
  }
  static Arg out(std::shared_ptr<psdk::xImage> i, std::optional<Dimensions> v = {}) {
    return {std::move(i), false, v, {}, {}};
  }
  static Arg table(const Table& t);
  static Arg bytes(std::vector<std::uint8_t> r) { return {nullptr, false, {}, {}, std::move(r)}; }
};

// Queues the arguments of one call on a queue.
void queue(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
           std::pair<std::uint32_t, std::uint32_t> work);
// Queues one call and runs it; with cancelled set the run's cancel flag is
// set before it starts.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, bool cancelled = false);

// Calls body for every vector path the processor has, on one and on seven
// workers; the label names the combination.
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
inline std::vector<std::uint8_t> ints(std::initializer_list<std::int32_t> v) {
  return asBytes(std::vector<std::int32_t>(v));
}

}  // namespace qt

// A failed SDK argument check: recorded in release builds, fatal in debug
// builds.
#ifdef NDEBUG
#define EXPECT_SDK_ASSERTION(statement, text)                     \
  do {                                                            \
    qt::psdk::diag::clearReportedFailures();                      \
    statement;                                                    \
    const auto reported = qt::psdk::diag::reportedFailures();     \
    ASSERT_FALSE(reported.empty());                               \
    EXPECT_THAT(reported.back(), ::testing::ContainsRegex(text)); \
  } while (0)
#else
#define EXPECT_SDK_ASSERTION(statement, text) EXPECT_DEATH(statement, text)
#endif

namespace qt {

// Kernel-side views of an image, as the CPU scheduler hands them over.
inline psdk::CPUArgument inView(const psdk::xImage& i) {
  return psdk::common::TImageInfo<1, const unsigned char*>{i.buffer()->data(), i.dims().totalRows, i.dims()};
}
inline psdk::CPUArgument outView(const psdk::xImage& i) {
  return psdk::common::TImageInfo<1, unsigned char*>{i.buffer()->data(), i.dims().totalRows, i.dims()};
}
inline psdk::CPUArgument tableView(const std::vector<std::uint8_t>& bytes) {
  return psdk::common::TBufferInfo<const unsigned char*>{bytes.data(), bytes.size()};
}

// Calls the registered CPU kernel of a name directly over rows [0, rows)
// with the run's cancel flag set from the start.
void callCancelled(const std::string& name, const std::vector<psdk::CPUArgument>& args,
                   std::pair<std::uint32_t, std::uint32_t> work);

}  // namespace qt
