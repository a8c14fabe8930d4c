// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/process_data.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

bool hostGeometryValid(const common::Dimensions& d) noexcept {
  // The host hands rows x rowBytes bytes per plane; every addressed byte must
  // lie inside them.
  if (d.width <= 0 || d.rows <= 0 || d.pixelBytes <= 0) return false;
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

VT_PLUGINROOT_NAMESPACE_END
