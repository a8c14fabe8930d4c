// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the noise-kernel tests share: the shared kernel-test support,
// pixels and tables as the tests build them, a one-call runner that can be
// cancelled, and direct calls of the CPU kernels.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "kernel_support.h"
#include "kernels/simd.h"

namespace qt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

using namespace kt;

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

// Pixels over the whole YCC range (either luma sign, any chroma), or, with
// near set, values close to one another (so that limits and thresholds bite).
std::vector<Ycc> randomYcc(std::size_t n, std::uint32_t seed, bool near);
// Maps whose bytes are each 0..limit.
std::vector<Map> randomMaps(std::size_t n, std::uint32_t seed, int limit);
// A table with values 0 .. maxValue, a few zero and negative entries.
Table randomTable(std::uint32_t seed, std::int32_t maxValue);

// Queues one call and runs it; with cancelled set the run's cancel flag is
// set before it starts.
bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, bool cancelled = false);

inline std::vector<std::uint8_t> ints(std::initializer_list<std::int32_t> v) {
  return asBytes(std::vector<std::int32_t>(v));
}

}  // namespace qt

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
