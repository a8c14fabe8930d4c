// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/dimensions.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace VT_PSDK_NS {

// Works out how many bytes an image needs and how far a view reaches into memory, and names pixel
// formats. imageBytes serves to size and check allocations, while viewExtent gives the offset just
// past the last byte a view touches. Both answer -1 for a geometry they cannot place, so a caller
// must test the sign before converting the result to an unsigned size.
std::int64_t common::imageBytes(const Dimensions& d, std::int64_t rows) noexcept {
  if (rows < 0 || d.rowBytes < 0 || d.planes < 0) return -1;
  // rows and rowBytes are below 2^31 each, so their product fits; the planes
  // factor may not.
  const std::int64_t plane = rows * d.rowBytes;
  constexpr std::int64_t limit = std::numeric_limits<std::ptrdiff_t>::max();
  if (d.planes != 0 && plane > limit / d.planes) return -1;
  return plane * d.planes;
}

std::int64_t common::viewExtent(const Dimensions& d) noexcept {
  if (d.rows <= 0 || d.width <= 0) return 0;
  if (d.pixelBytes < 0 || d.planes < 0) return -1;
  // The stored rows of the first and the last view row (the row rule).
  const std::int64_t qFirst = std::max<std::int64_t>(0, d.yOffset);
  const std::int64_t qLast = std::max<std::int64_t>(0, std::int64_t{d.rows} - 1 + d.yOffset);
  // A flip counts stored rows from the bottom: with totalRows 10, rows 4 and yOffset 1, the view
  // runs from stored row 8 up to 5, so the first row is the higher one and min and max must sort
  // them.
  const std::int64_t sFirst = d.flip == 1 ? std::int64_t{d.totalRows} - 1 - qFirst : qFirst;
  const std::int64_t sLast = d.flip == 1 ? std::int64_t{d.totalRows} - 1 - qLast : qLast;
  const std::int64_t low = std::min(sFirst, sLast);
  const std::int64_t high = std::max(sFirst, sLast);
  if (low < 0) return -1;

  // Row offsets, the pixel span and the plane spacing; any overflow refuses.
  std::int64_t lowRow = 0, highRow = 0, lead = 0, span = 0, first = 0, end = 0;
  // With rowBytes 64, pixelBytes 4, xOffset 2, width 10 and stored rows 1 to 4, first is 64 + 8 =
  // 72 and end is 256 + 8 + 40 = 304.
  if (__builtin_mul_overflow(low, std::int64_t{d.rowBytes}, &lowRow) ||
      __builtin_mul_overflow(high, std::int64_t{d.rowBytes}, &highRow) ||
      __builtin_mul_overflow(std::int64_t{d.xOffset}, std::int64_t{d.pixelBytes}, &lead) ||
      __builtin_mul_overflow(std::int64_t{d.width}, std::int64_t{d.pixelBytes}, &span) ||
      __builtin_add_overflow(std::min(lowRow, highRow), lead, &first) ||
      __builtin_add_overflow(std::max(lowRow, highRow), lead, &end) || __builtin_add_overflow(end, span, &end)) {
    return -1;
  }
  if (first < 0) return -1;
  if (d.planes <= 1) return end;
  if (d.rowBytes < 0) return -1;
  std::int64_t plane = 0, planes = 0;
  // The last plane begins planes - 1 whole planes in: 3 planes of 10 rows at 64 bytes add 1280 to
  // an end of 304, giving 1584.
  if (__builtin_mul_overflow(std::max<std::int64_t>(d.totalRows, high + 1), std::int64_t{d.rowBytes}, &plane) ||
      __builtin_mul_overflow(plane, std::int64_t{d.planes} - 1, &planes) || __builtin_add_overflow(planes, end, &end)) {
    return -1;
  }
  return end;
}

std::string func::imagePixelName(common::ImagePixelType pixelType, int pixelBytes) {
  using namespace common;
  switch (pixelType) {
    case kPixelBGRAHalf: return "BGRAHalf";
    case kPixelARGB15: return "ARGB15";
    case kPixelYCC: return "YCC";
    default: break;
  }
  const char* word = "RGB";
  switch (pixelType) {
    case kPixelBGR: word = "BGR"; break;
    case kPixelARGB: word = "ARGB"; break;
    case kPixelRGBA: word = "RGBA"; break;
    case kPixelBGRA: word = "BGRA"; break;
    case kPixelVUYA: word = "VUYA"; break;
    default: break;
  }
  // Sizes other than 3, 4, 6 and 8 bytes keep the suffix 32, so BGRA at 16 bytes is BGRA32 and at
  // 8 bytes BGRA16.
  const char* size = "32";
  if (pixelBytes == 3 || pixelBytes == 4) size = "8";
  else if (pixelBytes == 6 || pixelBytes == 8) size = "16";
  return std::string(word) + size;
}

}  // namespace VT_PSDK_NS
