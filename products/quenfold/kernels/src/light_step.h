// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The Light and White Balance step of the output kernels: red and blue
// scaled by their factors, then all three channels through the exposure
// curve (65536 int32 entries, each result limited to 0..65535).

#include <cstdint>
#include <cstring>

#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::qf {

// Entry i (0..65535) of the curve, limited to 0..65535; 0 for an entry the
// buffer does not hold.
inline std::int32_t curveAt(const BufferIn& curve, std::int32_t i) noexcept {
  std::int32_t v = 0;
  if (curve.data != nullptr && (static_cast<std::size_t>(i) + 1) * 4 <= curve.size) {
    std::memcpy(&v, curve.data + static_cast<std::size_t>(i) * 4, 4);
  }
  return pixel::clamp16(v);
}

// trunc(v x factor) limited to 0..65535 (NaN gives 0).
inline std::int32_t factorIndex(std::int32_t v, float factor) noexcept {
  const float f = static_cast<float>(v) * factor;
  if (!(f > 0.0f)) return 0;
  if (f >= 65535.0f) return 65535;
  return static_cast<std::int32_t>(f);
}

inline pixel::Rgb lightStep(const pixel::Rgb& c, const BufferIn& curve, float red, float blue) noexcept {
  return {curveAt(curve, factorIndex(c.r, red)), curveAt(curve, c.g), curveAt(curve, factorIndex(c.b, blue))};
}

}  // namespace VT_PSDK_NS::qf
