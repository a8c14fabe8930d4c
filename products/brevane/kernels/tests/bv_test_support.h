// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers the skin-retouch kernel tests share: the shared kernel-test
// support, working pixels, packed images and threshold tables.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "kernel_support.h"
#include "kernels/simd.h"

namespace bt {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

using namespace kt;

struct Px4 {
  std::uint8_t s[4] = {0, 0, 0, 0};
  friend bool operator==(const Px4&, const Px4&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Px4& p) {
  return os << "{" << int(p.s[0]) << ", " << int(p.s[1]) << ", " << int(p.s[2]) << ", " << int(p.s[3]) << "}";
}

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

}  // namespace bt

// A programming error: stops the process in debug builds; in release builds
// it is recorded, nothing is printed and the operation fails.
#define BV_EXPECT_SDK_ASSERTION(statement, text) EXPECT_SDK_ASSERTION(statement, text)
