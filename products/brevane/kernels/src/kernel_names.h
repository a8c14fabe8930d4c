// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The kernel names of the skin-retouch build's own kernels, in registration
// order: name k is registered as "func_<k>". The pipeline builds the names of
// the layout families itself (family prefix plus func::imagePixelName
// suffix); the names of kernels no stage queues (the gradient correction, the
// second 8-byte RGBA member of each layout family, "_alt") are ours. The
// order is a contract with the GPU library.

#include <array>
#include <cstddef>
#include <string_view>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::bv {

inline constexpr std::size_t kOwnKernelCount = 42;

inline constexpr std::array<std::string_view, kOwnKernelCount> kKernelNames = {
    // 0..2: edge strength, direction map, direction majority correction.
    "process_bv_edgeDetector",
    "process_bv_gradientTempBuffer",
    "process_bv_gradientCorrection",
    // 3: edge-aware level smoothing.
    "process_bv_smoothEdges",
    // 4..5: level combination.
    "process_bv_combineLevels",
    "process_bv_combineLevel1",
    // 6..17: level-0 combination into each host layout.
    "process_bv_combineLevel0_VUYA8",
    "process_bv_combineLevel0_VUYA32",
    "process_bv_combineLevel0_BGRA8",
    "process_bv_combineLevel0_BGRAHalf",
    "process_bv_combineLevel0_BGRA32",
    "process_bv_combineLevel0_RGBA8",
    "process_bv_combineLevel0_RGBA16",
    "process_bv_combineLevel0_RGBA16_alt",
    "process_bv_combineLevel0_RGBA32",
    "process_bv_combineLevel0_ARGB8",
    "process_bv_combineLevel0_ARGB15",
    "process_bv_combineLevel0_ARGB32",
    // 18: the mask preview at half resolution.
    "process_bv_createPreviewMask",
    // 19..22: mask doubling, one-byte and four-channel.
    "process_scaleUp2BilinearMonoMask_stage1",
    "process_scaleUp2BilinearMonoMask_stage2",
    "process_scaleUp2BilinearMultiMask_stage1",
    "process_scaleUp2BilinearMultiMask_stage2",
    // 23..34: the mask preview into each host layout.
    "process_bv_combineLevel0Mask_VUYA8",
    "process_bv_combineLevel0Mask_VUYA32",
    "process_bv_combineLevel0Mask_BGRA8",
    "process_bv_combineLevel0Mask_BGRAHalf",
    "process_bv_combineLevel0Mask_BGRA32",
    "process_bv_combineLevel0Mask_RGBA8",
    "process_bv_combineLevel0Mask_RGBA16",
    "process_bv_combineLevel0Mask_RGBA16_alt",
    "process_bv_combineLevel0Mask_RGBA32",
    "process_bv_combineLevel0Mask_ARGB8",
    "process_bv_combineLevel0Mask_ARGB15",
    "process_bv_combineLevel0Mask_ARGB32",
    // 35..41: bilateral grid.
    "process_bv_bilateralStep0_bufferZero",
    "process_bv_bilateralStep1_Downsample",
    "process_bv_bilateralStep2_ConvolutionIter0",
    "process_bv_bilateralStep2_ConvolutionIter1",
    "process_bv_bilateralStep2_ConvolutionIter2",
    "process_bv_bilateralStep3_Upsample",
    "process_bv_bilateralStep4_Interpolate",
};

// First registration index of each family, and its size.
struct FamilyRange {
  std::size_t first;
  std::size_t count;
};
inline constexpr FamilyRange kEdgeGradientRange{0, 3};
inline constexpr FamilyRange kSmoothRange{3, 1};
inline constexpr FamilyRange kCombineLevelRange{4, 2};
inline constexpr FamilyRange kLevel0Range{6, 12};
inline constexpr FamilyRange kPreviewMaskRange{18, 1};
inline constexpr FamilyRange kMaskUpscaleRange{19, 4};
inline constexpr FamilyRange kLevel0MaskRange{23, 12};
inline constexpr FamilyRange kBilateralRange{35, 7};

// The skin-retouch build keeps 13 positions free in the common block, right
// after its 12 Gaussian passes (registered names func_54 .. func_66): they
// are registered under these names and hold no kernel.
inline constexpr std::size_t kCommonGapFirst = kOwnKernelCount + 12;
inline constexpr std::array<std::string_view, 13> kCommonGapNames = {
    "process_bvUnused_54", "process_bvUnused_55", "process_bvUnused_56", "process_bvUnused_57", "process_bvUnused_58",
    "process_bvUnused_59", "process_bvUnused_60", "process_bvUnused_61", "process_bvUnused_62", "process_bvUnused_63",
    "process_bvUnused_64", "process_bvUnused_65", "process_bvUnused_66",
};

}  // namespace VT_PSDK_NS::bv
