// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Pixel types and integer rules of the colour-look, glow, blur and host-writer
// kernels.

#include <cstdint>

#include "foundation/namespace.h"
#include "parallelsdk/kernel_views.h"

namespace VT_PSDK_NS::mw {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;

namespace look {

// The internal picture: R, G, B, A, unsigned 16-bit.
struct Px16 {
  std::uint16_t s[4];
};
struct PxF {
  float s[4];
};
struct Px8 {
  std::uint8_t s[4];
};
static_assert(sizeof(Px16) == 8 && sizeof(PxF) == 16 && sizeof(Px8) == 4);

// Float to int32 toward zero; NaN gives 0 and values beyond int32 saturate.
inline std::int32_t truncSat(float v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

inline std::int32_t clamp16(std::int64_t v) noexcept {
  return v < 0 ? 0 : (v > 65535 ? 65535 : static_cast<std::int32_t>(v));
}

// A float sample on the 16-bit scale: trunc(f x 65535) limited to 0..65535
// (NaN gives 0).
inline std::int32_t sample16(float f) noexcept { return clamp16(truncSat(f * 65535.0f)); }

}  // namespace look
}  // namespace VT_PSDK_NS::mw
