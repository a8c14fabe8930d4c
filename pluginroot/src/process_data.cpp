// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/process_data.h"

#include <cstring>
#include <vector>

// Validates frame geometry and copies a frame between host and device memory. copyFrame refuses
// null data and unequal or invalid geometry first, then copies row by row in host memory, as one
// whole device buffer, or through host vectors. The row copy does no size check of its own and
// depends on those earlier checks.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

bool hostMemoryCopy(const filter::ImageDataDesc& frame, const filter::ImageDataDesc& destination) {
  const common::Dimensions& s = frame.dims;
  const common::Dimensions& d = destination.dims;
  // Covers the pixels of a row and not its padding, so the destination's padding stays as it was.
  const std::size_t span = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.pixelBytes);
  const auto* from = static_cast<const std::uint8_t*>(frame.data);
  auto* to = static_cast<std::uint8_t*>(destination.data);
  for (std::int32_t r = 0; r < s.rows; ++r) {
    // Each side computes its own offset, so the two may differ in flip, offsets and row bytes.
    const std::int64_t a = common::rowOffset(s, r, s.pixelBytes);
    const std::int64_t b = common::rowOffset(d, r, d.pixelBytes);
    if (a < 0 || b < 0) return false;
    // memmove, because the two frames may overlap.
    std::memmove(to + b, from + a, span);
  }
  return true;
}

// Host copy of a device buffer of the geometry's bytes; empty on failure.
std::vector<std::uint8_t> toHost(const xDevice& device, void* buffer, std::size_t bytes) {
  std::vector<std::uint8_t> host;
  try {
    host.resize(bytes);
  } catch (...) {
    return {};
  }
  if (!device.copyBufferToHost(buffer, host.data(), bytes)) return {};
  return host;
}

}  // namespace

bool hostGeometryValid(const common::Dimensions& d) noexcept {
  // The host hands rows x rowBytes bytes per plane; every addressed byte must
  // lie inside them.
  if (d.width <= 0 || d.rows <= 0 || d.pixelBytes <= 0) return false;
  // viewFits accepts an empty view, so the test above has to refuse zero sizes first.
  const std::size_t bytes = hostBytes(d);
  return bytes > 0 && filter::viewFits(d, bytes);
}

bool renderGeometryValid(const common::Dimensions& src, const common::Dimensions& dst) noexcept {
  return hostGeometryValid(src) && hostGeometryValid(dst) && src.width == dst.width && src.rows == dst.rows;
}

std::size_t hostBytes(const common::Dimensions& d) noexcept {
  const std::int64_t bytes = common::imageBytes(d, d.rows);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

bool copyFrame(const xDevice& device, const filter::ImageDataDesc& frame, const filter::ImageDataDesc& destination) {
  const common::Dimensions& s = frame.dims;
  const common::Dimensions& d = destination.dims;
  if (!frame.data || !destination.data) return false;
  if (s.pixelType != d.pixelType || s.pixelBytes != d.pixelBytes || s.width != d.width || s.rows != d.rows)
    return false;
  if (!hostGeometryValid(s) || !hostGeometryValid(d) || s.planes != 1 || d.planes != 1) return false;

  // On a CPU device every address is host memory.
  const bool srcDevice = !device.isCPU() && frame.deviceBuffers;
  const bool dstDevice = !device.isCPU() && destination.deviceBuffers;
  if (!srcDevice && !dstDevice) return hostMemoryCopy(frame, destination);

  const std::size_t srcBytes = hostBytes(s);
  const std::size_t dstBytes = hostBytes(d);
  // Equal geometry means equal layout and equal size, so srcBytes holds for both buffers.
  if (srcDevice && dstDevice && s == d) return device.copyBuffer(destination.data, frame.data, srcBytes);

  // The device copies whole buffers only: rows are rearranged in host
  // memory, and the destination's bytes outside its rows are kept.
  filter::ImageDataDesc from = frame;
  std::vector<std::uint8_t> srcHost;
  if (srcDevice) {
    srcHost = toHost(device, frame.data, srcBytes);
    // srcBytes is above 0 once the geometry is valid, so an empty vector can only mean failure.
    if (srcHost.empty()) return false;
    from.data = srcHost.data();
  }
  if (!dstDevice) return hostMemoryCopy(from, destination);
  // Read first because the whole buffer is written back below; otherwise its padding would be
  // overwritten with zeros.
  std::vector<std::uint8_t> dstHost = toHost(device, destination.data, dstBytes);
  if (dstHost.empty()) return false;
  filter::ImageDataDesc to = destination;
  to.data = dstHost.data();
  // A failed host copy stops here, so the device buffer keeps its old content.
  return hostMemoryCopy(from, to) && device.copyBufferToDevice(dstHost.data(), destination.data, dstBytes);
}

VT_PLUGINROOT_NAMESPACE_END
