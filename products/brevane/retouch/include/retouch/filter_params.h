// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The skin retouch's value record: every control the pipeline reads, in the
// units the kernels and tables use (most amounts on a 0..128 scale).

#include <cstdint>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

struct FilterParams {
  std::int32_t fineDetails;    // 0..50
  std::int32_t detailBase;     // set per frame by the portrait scaling
  std::int32_t autoSize;       // 0..1
  std::int32_t specifiedSize;  // 16..192
  std::int32_t portraitSize;   // 16..192, set per frame by the portrait scaling
  std::int32_t strength;       // 0..100
  std::int32_t smoothing;      // 0..128
  std::int32_t faceMask;       // 0..128
  std::int32_t faceFeatures;   // 0..128
  std::int32_t skinMask;       // 0..128
  std::int32_t hairMask;       // 0..128
  std::int32_t peopleMask;     // 0..128
  std::int32_t uniformity;     // 0..4095
  std::int32_t reduceShine;    // 0..128
  std::int32_t sharpness;      // 0..255
  std::int32_t stability;      // 0 Fast, 1 Normal, 2 Enhanced
  std::int32_t feathering;     // 0..100
  std::int32_t sensitivity;    // 0..100
  std::int32_t faceSize;       // 0..100
  std::int32_t preview;        // 0 None, 1 White, 2 Black
  std::int32_t fillIntensity;  // 0..128
  std::int32_t fillHarshness;  // 0..128
  std::int32_t fillSpread;     // 0..128
  std::int32_t fillLight;      // 0..1
  std::int32_t toneUseMask;    // 0..128
  std::int32_t warmth;         // -100..100
  std::int32_t tint;           // -100..100
  std::int32_t brightness;     // -100..100
  std::int32_t contrast;       // -100..100
  std::int32_t toneEnable;     // 0..1
  std::int32_t viewMode;       // 0 None, 1 Split View, 2 Side-by-Side
  std::int32_t viewOffset;     // -128..128

  friend bool operator==(const FilterParams&, const FilterParams&) = default;
};

static_assert(sizeof(FilterParams) == 32 * 4, "32 signed 32-bit fields");

// The record as createParams writes it before any default is mapped.
inline FilterParams creationParams() {
  FilterParams p{};
  p.fineDetails = 20;
  p.detailBase = 20;
  p.autoSize = 1;
  p.specifiedSize = 192;
  p.portraitSize = 192;
  return p;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
