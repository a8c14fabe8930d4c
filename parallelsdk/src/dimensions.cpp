// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/dimensions.h"

#include <cstddef>
#include <limits>

namespace VT_PSDK_NS {

std::int64_t common::imageBytes(const Dimensions& d, std::int64_t rows) noexcept {
  if (rows < 0 || d.rowBytes < 0 || d.planes < 0) return -1;
  // rows and rowBytes are below 2^31 each, so their product fits; the planes
  // factor may not.
  const std::int64_t plane = rows * d.rowBytes;
  constexpr std::int64_t limit = std::numeric_limits<std::ptrdiff_t>::max();
  if (d.planes != 0 && plane > limit / d.planes) return -1;
  return plane * d.planes;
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
  const char* size = "32";
  if (pixelBytes == 3 || pixelBytes == 4) size = "8";
  else if (pixelBytes == 6 || pixelBytes == 8) size = "16";
  return std::string(word) + size;
}

}  // namespace VT_PSDK_NS
