// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/filter.h"

#include <cassert>
#include <string>

// Keeps numbered temporary images for a filter and decides whether a view fits into a given number
// of bytes. makeTempImage creates or reuses the image under a number, and getTempImage later
// describes a view on it. Both ask viewFits.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter {

namespace {

std::string tempName(int n) { return "temp_" + std::to_string(n); }

std::size_t imageSize(const std::shared_ptr<xImage>& image) {
  if (!image || !image->buffer()) return 0;
  return image->buffer()->size();
}

}  // namespace

bool viewFits(const common::Dimensions& v, std::size_t size) noexcept {
  if (v.width < 0 || v.rows < 0 || v.rowBytes < 0 || v.pixelBytes < 0 || v.planes < 1 || v.xOffset < 0 ||
      v.yOffset < 0 || v.totalRows < 0)
    return false;
  if (v.width == 0 || v.rows == 0) return true;
  // Summed in 64 bits so that a large offset cannot overflow. With xOffset 5, width 4 and 4-byte
  // pixels, 36 bytes exceed a 32-byte row.
  if ((std::int64_t{v.xOffset} + v.width) * v.pixelBytes > v.rowBytes) return false;
  if (v.flip == 1 && !common::flippedViewFits(v)) return false;
  const std::int64_t stored = v.flip == 1 ? std::int64_t{v.totalRows} : std::int64_t{v.rows} + v.yOffset;
  const std::int64_t need = common::imageBytes(v, stored);
  return need >= 0 && static_cast<std::uint64_t>(need) <= size;
}

std::shared_ptr<xImage> vContext::makeTempImage(std::shared_ptr<const xDevice> device, int n,
                                                common::Dimensions dims) {
  try {
    const std::string name = tempName(n);
    const auto found = _images.find(name);
    // A null entry also counts as found, so a failed creation is not tried again for that number.
    if (found != _images.end() && (!found->second || viewFits(dims, imageSize(found->second)))) {
      return found->second;
    }
    // A kept image too small for dims is replaced: no caller may address
    // bytes beyond the image it was handed.
    std::shared_ptr<xImage> made;
    if (device) made = device->createImage(dims);
    _images[name] = made;
    return made;
  } catch (...) {
    return nullptr;
  }
}

xImage::Descr vContext::getTempImage(int n, const common::Dimensions& dims) const {
  const auto found = _images.find(tempName(n));
  assert(found != _images.end() && "_images.count(key)");
  // With NDEBUG the assert is gone, so a missing entry must end here as an empty image too.
  if (found == _images.end() || !viewFits(dims, imageSize(found->second))) return {{}, dims};
  return {found->second, dims};
}

}  // namespace filter
VT_PLUGINROOT_NAMESPACE_END
