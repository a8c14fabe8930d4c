// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The parameter records of the skin-retouch kernels: fixed little-endian
// layouts of int32 and float fields, passed as a kernel's byte argument. A
// record of any other length than its struct reads as all zero. The GPU
// functions of the same kernels read the same bytes.

#include <cstdint>
#include <type_traits>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::bv {

// Threshold table entry (luma, Cr, Cb, fourth value), 23 per pyramid level.
struct ThresholdEntry {
  std::int32_t y;
  std::int32_t cr;
  std::int32_t cb;
  std::int32_t a;
};
inline constexpr std::int32_t kThresholdBands = 23;

namespace grad {

// "process_bv_edgeDetector": only the level is read.
struct EdgeDetectorParams {
  std::int32_t level;
  std::int32_t one;              // 1
  std::int32_t belowLevelCount;  // level below the pipeline's level count
  std::int32_t levelAboveZero;   // level > 0
};

// "process_bv_gradientTempBuffer": accepted, not read.
struct GradientParams {
  std::int32_t level;
  std::int32_t levelAboveZero;
};

// The gradient correction kernel.
struct GradientCorrectionParams {
  std::int32_t level;
  std::int32_t allChannels;  // non-zero: correct bytes 0, 1 and 2
};

}  // namespace grad

namespace smooth {

// "process_bv_smoothEdges".
struct SmoothEdgesParams {
  std::int32_t level;
};

}  // namespace smooth

namespace combine {

// "process_bv_combineLevels", "process_bv_combineLevel1" (fields 0..2) and
// "process_bv_createPreviewMask" (fields 4..9).
struct CombineLevelsParams {
  std::int32_t level;       // level number: pyramid index plus baseLevel
  std::int32_t baseLevel;   // level number of pyramid index 0
  std::int32_t blendAbove;  // the smoothed level blends in when level > blendAbove
  std::int32_t spare;       // not read (the preview passes the smoothing value)
  std::int32_t faceCount;   // preview: the face mask counts when positive
  std::int32_t faceMask;    // preview weights, 0..128
  std::int32_t faceFeatures;
  std::int32_t skinMask;
  std::int32_t hairMask;
  std::int32_t peopleMask;
};

// The level-0 combinations ("process_bv_combineLevel0_*") and the masked
// level-0 preview ("process_bv_combineLevel0Mask_*").
struct CombineLevel0Params {
  std::int32_t smoothing;
  std::int32_t faceCount;
  std::int32_t fillLightOn;
  std::int32_t fillSpread;
  std::int32_t fillIntensity;
  std::int32_t fillHarshness;
  std::int32_t faceMask;
  std::int32_t faceFeatures;
  std::int32_t skinMask;
  std::int32_t hairMask;
  std::int32_t peopleMask;
  std::int32_t shineLevel;
  std::int32_t reduceShine;
  std::int32_t previewKind;  // 1 White, 2 Black (masked family only)
  std::int32_t toneEnable;
  std::int32_t toneUseMask;
  std::int32_t compareMode;    // 0 None, 1 Split View, 2 Side-by-Side
  std::int32_t compareOffset;  // -128..128
};

}  // namespace combine

namespace bilateral {

// The grid record of the splat, the three blurs and the slice.
struct GridParams {
  std::int32_t width;     // cells across, W
  std::int32_t height;    // cells down, H
  std::int32_t slots;     // range slots per cell (22)
  std::int32_t strength;  // e
  float cellSize;         // pixels per cell (3.0)
  float slotSize;         // intensity units per slot (240.0)
};

// One grid element: the sums (after the splat) or means (after Step 3) of
// Y/16, Cr/16 and Cb/16, and the weight.
struct GridElement {
  float y;
  float cr;
  float cb;
  float w;
};

}  // namespace bilateral

static_assert(sizeof(ThresholdEntry) == 16);
static_assert(sizeof(grad::EdgeDetectorParams) == 16);
static_assert(sizeof(grad::GradientParams) == 8);
static_assert(sizeof(grad::GradientCorrectionParams) == 8);
static_assert(sizeof(smooth::SmoothEdgesParams) == 4);
static_assert(sizeof(combine::CombineLevelsParams) == 40);
static_assert(sizeof(combine::CombineLevel0Params) == 72);
static_assert(sizeof(bilateral::GridParams) == 24);
static_assert(sizeof(bilateral::GridElement) == 16);
static_assert(std::is_trivially_copyable_v<combine::CombineLevel0Params> &&
              std::is_trivially_copyable_v<bilateral::GridParams>);

}  // namespace VT_PSDK_NS::bv
