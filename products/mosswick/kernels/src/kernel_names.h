// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The kernel names of the film-look build's own kernels, in registration
// order: name k is registered as "func_<k>". The runner builds the names of
// the queued kernels itself (base name plus func::imagePixelName suffix); the
// names of kernels no caller queues, and the second 8-byte RGBA member of
// each host-layout family ("_alt"), are ours. The order is a contract with
// the GPU library.

#include <array>
#include <cstddef>
#include <string_view>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

inline constexpr std::size_t kOwnKernelCount = 84;

inline constexpr std::array<std::string_view, kOwnKernelCount> kKernelNames = {
    // 0..11: host frame to the plain and the lattice-mapped internal picture.
    "process_apply3DLUT_VUYA8",
    "process_apply3DLUT_VUYA32",
    "process_apply3DLUT_BGRA8",
    "process_apply3DLUT_BGRAHalf",
    "process_apply3DLUT_BGRA32",
    "process_apply3DLUT_RGBA8",
    "process_apply3DLUT_RGBA16",
    "process_apply3DLUT_RGBA16_alt",
    "process_apply3DLUT_RGBA32",
    "process_apply3DLUT_ARGB8",
    "process_apply3DLUT_ARGB15",
    "process_apply3DLUT_ARGB32",
    // 12..17: grain field.
    "process_addFineGrain",
    "process_scaleGrain",
    "process_blendGrainSeamRows",
    "process_blendGrainSeamColumns",
    "process_copyGrainPlane",
    "process_mwSmoothGrain",
    // 18..29: grain application and output, host-format order.
    "process_applyMWGrain_VUYA8",
    "process_applyMWGrain_VUYA32",
    "process_applyMWGrain_BGRA8",
    "process_applyMWGrain_BGRAHalf",
    "process_applyMWGrain_BGRA32",
    "process_applyMWGrain_RGBA8",
    "process_applyMWGrain_RGBA16",
    "process_applyMWGrain_RGBA16_alt",
    "process_applyMWGrain_RGBA32",
    "process_applyMWGrain_ARGB8",
    "process_applyMWGrain_ARGB15",
    "process_applyMWGrain_ARGB32",
    // 30..42: highlight masks (the float comparison first; the second 8-byte
    // RGBA member follows RGBA32).
    "process_highlightMaskFloat",
    "process_highlightMask_VUYA8",
    "process_highlightMask_VUYA32",
    "process_highlightMask_BGRA8",
    "process_highlightMask_BGRAHalf",
    "process_highlightMask_BGRA32",
    "process_highlightMask_RGBA8",
    "process_highlightMask_RGBA16",
    "process_highlightMask_RGBA32",
    "process_highlightMask_RGBA16_alt",
    "process_highlightMask_ARGB8",
    "process_highlightMask_ARGB15",
    "process_highlightMask_ARGB32",
    // 43..54: internal picture to a host layout, host-format order.
    "process_writeHost_VUYA8",
    "process_writeHost_VUYA32",
    "process_writeHost_BGRA8",
    "process_writeHost_BGRAHalf",
    "process_writeHost_BGRA32",
    "process_writeHost_RGBA8",
    "process_writeHost_RGBA16",
    "process_writeHost_RGBA16_alt",
    "process_writeHost_RGBA32",
    "process_writeHost_ARGB8",
    "process_writeHost_ARGB15",
    "process_writeHost_ARGB32",
    // 55..58: halation and bloom.
    "process_createHalationInputImage",
    "process_calcHalationColor",
    "process_calcBloomColor",
    "process_applyHalationBloomMax",
    // 59..70: halation and bloom mask display, host-format order.
    "process_showMaskHalationBloom_VUYA8",
    "process_showMaskHalationBloom_VUYA32",
    "process_showMaskHalationBloom_BGRA8",
    "process_showMaskHalationBloom_BGRAHalf",
    "process_showMaskHalationBloom_BGRA32",
    "process_showMaskHalationBloom_RGBA8",
    "process_showMaskHalationBloom_RGBA16",
    "process_showMaskHalationBloom_RGBA16_alt",
    "process_showMaskHalationBloom_RGBA32",
    "process_showMaskHalationBloom_ARGB8",
    "process_showMaskHalationBloom_ARGB15",
    "process_showMaskHalationBloom_ARGB32",
    // 71
    "process_scaleRGB",
    // 72..76: recursive blur passes (downward; from 16-bit: horizontal,
    // upward; from float: horizontal, upward).
    "process_mwRecursiveBlur_V_down",
    "process_mwRecursiveBlurRGB16_H",
    "process_mwRecursiveBlurRGB16_V_up",
    "process_mwRecursiveBlurFloat_H",
    "process_mwRecursiveBlurFloat_V_up",
    // 77..82: box blur with transpose (one radius: 16-bit, float, YCC; one
    // radius per channel: 16-bit, YCC, float).
    "process_boxBlurHorTranspose_RGB16",
    "process_boxBlurHorTranspose_RGBA32",
    "process_boxBlurHorTranspose_YCC",
    "process_boxBlurChannelsHorTranspose_RGB16",
    "process_boxBlurChannelsHorTranspose_YCC",
    "process_boxBlurChannelsHorTranspose_RGBA32",
    // 83: the colour lattice bake.
    "process_calcMWColorLUT",
};

// First registration index of each family, and its size.
struct FamilyRange {
  std::size_t first;
  std::size_t count;
};
inline constexpr FamilyRange kLutInputRange{0, 12};
inline constexpr FamilyRange kGrainFieldRange{12, 6};
inline constexpr FamilyRange kGrainOutputRange{18, 9};
inline constexpr FamilyRange kArgbGrainRange{27, 3};
inline constexpr FamilyRange kHighlightWriterRange{30, 25};
inline constexpr FamilyRange kHalationBloomRange{55, 17};
inline constexpr FamilyRange kBlurRange{72, 11};
inline constexpr FamilyRange kColorLutRange{83, 1};

// The film-look build keeps 13 positions free in the common block, right
// after its 12 Gaussian passes (registered names func_96 .. func_108): they
// are registered under these names and hold no kernel.
inline constexpr std::size_t kCommonGapFirst = kOwnKernelCount + 12;
inline constexpr std::array<std::string_view, 13> kCommonGapNames = {
    "process_mwUnused_96",  "process_mwUnused_97",  "process_mwUnused_98",  "process_mwUnused_99",
    "process_mwUnused_100", "process_mwUnused_101", "process_mwUnused_102", "process_mwUnused_103",
    "process_mwUnused_104", "process_mwUnused_105", "process_mwUnused_106", "process_mwUnused_107",
    "process_mwUnused_108",
};

// Registered after the common block (func_164 onwards): the banded box
// blurs, the banded grain smoothing.
inline constexpr std::array<std::string_view, 3> kTailKernelNames = {
    "process_boxBlurBands_RGB16",
    "process_boxBlurBandEdges_RGB16",
    "process_mwSmoothGrainBands",
};

}  // namespace VT_PSDK_NS::mw
