// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the colour-look, glow, blur and host-output kernel tests: the
// shared kernel-test support, views, device buffers and the 16-bit pixel.

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "kernel_support.h"

namespace lt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

using namespace kt;
// The image overload beside the buffer one below.
using kt::bytesOf;

// A view of d shifted by (dx, dy), optionally flipped; the rows and width
// of the view are the given ones.
Dimensions view(const Dimensions& d, std::int32_t dx, std::int32_t dy, bool flip, std::int32_t width,
                std::int32_t rows);

// A device buffer holding bytes.
std::shared_ptr<psdk::xBuffer> buffer(const psdk::xDevice& device, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytesOf(const psdk::xBuffer& buffer);

// The inline CPU device first, then a parallel CPU device and Metal devices
// under both memory sources.
std::vector<std::shared_ptr<psdk::xDevice>> everyDevice();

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
