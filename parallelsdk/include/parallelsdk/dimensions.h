// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Image geometry and pixel layouts.
//
// Dimensions is the geometry of an image and of every image argument of a
// kernel; it is also the 40-byte record bound next to an image's buffer on
// the GPU, so its layout (ten little-endian int32, in this order) is fixed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {
namespace common {

// Pixel layout code. Values other than the named ones are legal (a product's
// private working layouts); they only matter for kernel naming.
enum ImagePixelType : std::int32_t {
  kPixelUnknown = 0,
  kPixelRGB = 1,
  kPixelBGR = 2,
  kPixelYCC = 4,
  kPixelARGB = 0x1001,
  kPixelRGBA = 0x3001,
  kPixelBGRA = 0x3002,
  kPixelVUYA = 0x3200,
  kPixelARGB15 = 0x10000,
  kPixelBGRAHalf = 0x20000,
};

struct Dimensions {
  std::int32_t xOffset = 0;     // columns added to every addressed column
  std::int32_t yOffset = 0;     // rows added to the row index before flipping
  std::int32_t flip = 0;        // 1: rows addressed bottom-up from totalRows
  std::int32_t width = 0;       // pixels per row
  std::int32_t rows = 0;        // number of rows
  std::int32_t rowBytes = 0;    // distance between two rows in bytes
  std::int32_t pixelBytes = 0;  // bytes per pixel
  std::int32_t planes = 1;      // planes of rows x rowBytes bytes each
  std::int32_t totalRows = 0;   // physical row count flipped addressing counts from
  ImagePixelType pixelType = kPixelUnknown;

  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

static_assert(sizeof(Dimensions) == 40 && std::is_standard_layout_v<Dimensions>);

// Byte offset of logical row r from the start of the image's memory, for a
// pixel size of pixelSize bytes, or -1 when the view has no such row. The
// arithmetic is 64-bit: no geometry of int32 fields wraps.
inline std::int64_t rowOffset(const Dimensions& d, std::int64_t r, std::int64_t pixelSize) noexcept {
  if (r < 0 || r >= d.rows) return -1;
  if (d.xOffset == 0 && d.yOffset == 0 && d.flip == 0) return r * d.rowBytes;
  std::int64_t q = r + d.yOffset;
  if (q < 0) q = 0;
  const std::int64_t stored = d.flip == 1 ? std::int64_t{d.totalRows} - 1 - q : q;
  return stored * d.rowBytes + std::int64_t{d.xOffset} * pixelSize;
}

// Whether every row of a flipped view maps to a stored row inside
// [0, totalRows). Views that do not flip always pass.
inline bool flippedViewFits(const Dimensions& d) noexcept {
  if (d.flip != 1 || d.rows <= 0) return true;
  std::int64_t lastQ = std::int64_t{d.rows} - 1 + d.yOffset;
  if (lastQ < 0) lastQ = 0;
  return lastQ < d.totalRows;
}

// Bytes of `rows` rows of `rowBytes` over all planes, or -1 when a field is
// negative or the size cannot be addressed.
std::int64_t imageBytes(const Dimensions& d, std::int64_t rows) noexcept;

// One past the last byte a view addresses, counted from the start of the
// image's memory: rows by the row rule, pixelBytes bytes per pixel from
// xOffset over width, and planes spaced by the rows the view spans (at least
// totalRows). 0 for a view without rows or width; -1 when the view addresses
// a byte in front of the memory or its extent cannot be formed.
std::int64_t viewExtent(const Dimensions& d) noexcept;

// Whether every byte the view addresses lies inside `bytes` bytes.
inline bool viewInside(const Dimensions& d, std::size_t bytes) noexcept {
  const std::int64_t extent = viewExtent(d);
  return extent >= 0 && static_cast<std::uint64_t>(extent) <= bytes;
}

}  // namespace common

namespace func {

// Kernel-name suffix of a layout: "BGRAHalf", "ARGB15", "YCC", or the layout
// word ("RGB" for unknown codes) followed by "8" (3 or 4 bytes per pixel),
// "16" (6 or 8) or "32" (any other size).
std::string imagePixelName(common::ImagePixelType pixelType, int pixelBytes);

}  // namespace func
}  // namespace VT_PSDK_NS
