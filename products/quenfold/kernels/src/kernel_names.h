// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The names of the noise build's own kernels, in registration order: name k
// is registered as "func_<k>" (the common block follows from 54 on, then
// kTailKernelNames).

#include <array>
#include <cstddef>
#include <string_view>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf {

inline constexpr std::array<std::string_view, 54> kKernelNames = {
    // 0..2: edge detection (the weak-edge suppression has no caller).
    "process_qf_edgeDetector",
    "process_qf_edgeDetectorFast",
    "process_qf_suppressWeakEdges",
    // 3..4: direction estimate and correction.
    "process_qf_gradientTempBuffer",
    "process_qf_gradientCorrection",
    // 5: edge-directed smoothing.
    "process_qf_smoothEdges",
    // 6..19: level combination, one per output writer; the second half-float
    // RGBA name and the RGB-to-YCC writer are never formed by the pipeline.
    "process_qf_combineLevels_YCC",
    "process_qf_combineLevels_VUYA8",
    "process_qf_combineLevels_VUYA32",
    "process_qf_combineLevels_BGRA8",
    "process_qf_combineLevels_BGRAHalf",
    "process_qf_combineLevels_BGRA32",
    "process_qf_combineLevels_RGBA8",
    "process_qf_combineLevels_RGBA16",
    "process_qf_combineLevels_RGBA16_alt",
    "process_qf_combineLevels_RGBA32",
    "process_qf_combineLevels_ARGB8",
    "process_qf_combineLevels_ARGB15",
    "process_qf_combineLevels_ARGB32",
    "process_qf_combineLevels_RGB2YCC",
    // 20..32: light-only output, the half-float RGBA writer twice.
    "process_qf_applyLightOnly_VUYA8",
    "process_qf_applyLightOnly_VUYA32",
    "process_qf_applyLightOnly_BGRA8",
    "process_qf_applyLightOnly_BGRAHalf",
    "process_qf_applyLightOnly_BGRA32",
    "process_qf_applyLightOnly_RGBA8",
    "process_qf_applyLightOnly_RGBA16",
    "process_qf_applyLightOnly_RGBA16_alt",
    "process_qf_applyLightOnly_RGBA32",
    "process_qf_applyLightOnly_ARGB8",
    "process_qf_applyLightOnly_ARGB15",
    "process_qf_applyLightOnly_ARGB32",
    "process_qf_applyLightOnly_YCC",
    // 33..44: temporal map combination; the colour direction votes (40, 42,
    // 44) are never queued.
    "process_combineEdgesMean3",
    "process_combineEdgesMedian3",
    "process_combineEdgesMean5",
    "process_combineEdgesMedian5",
    "process_combineEdgesMean7",
    "process_combineEdgesMedian7",
    "process_combineEdgesMean3Color",
    "process_combineEdgesMedian3Color",
    "process_combineEdgesMean5Color",
    "process_combineEdgesMedian5Color",
    "process_combineEdgesMean7Color",
    "process_combineEdgesMedian7Color",
    // 45: seven-source averaging.
    "process_combineSources7",
    // 46: 3 x 3 blur of the luma edge strength.
    "process_blurEdges",
    // 47..48: the reconstruction's 2x upscale, held between neighbours.
    "process_qf_scaleUp2Held_stage1",
    "process_qf_scaleUp2Held_stage2",
    // 49: the finest level's colour-edge strengths from the coarser map.
    "process_qf_coarserChromaEdges",
    // 50: overshoot control of the sharpened level.
    "process_qf_limitSharpening",
    // 51..52: the pyramid step of a level of even width or height, whose
    // coarser pixels sit between two of its columns or rows, and the
    // upscale's horizontal pass into a level of even width.
    "process_qf_scaleDown2Centred",
    "process_qf_scaleUp2Centred_stage1",
    // 53: the luma blur's horizontal pass, the same both ways along a row.
    "process_qf_gaussianPixelYccY_HSymmetric",
};

// Positions of one family in kKernelNames.
struct NameRange {
  std::size_t first;
  std::size_t count;
};
inline constexpr NameRange kEdgeRange{0, 3};
inline constexpr NameRange kGradientRange{3, 2};
inline constexpr NameRange kSmoothRange{5, 1};
inline constexpr NameRange kCombineLevelRange{6, 14};
inline constexpr NameRange kLightOnlyRange{20, 13};
inline constexpr NameRange kTemporalRange{33, 12};
inline constexpr NameRange kSevenSourceRange{45, 1};
inline constexpr NameRange kBlurEdgeRange{46, 1};
inline constexpr NameRange kUpscaleRange{47, 2};
inline constexpr NameRange kCoarserChromaRange{49, 1};
inline constexpr NameRange kLimitSharpeningRange{50, 1};
inline constexpr NameRange kCentredRange{51, 2};
inline constexpr NameRange kSymmetricBlurRange{53, 1};

static_assert(kSymmetricBlurRange.first + kSymmetricBlurRange.count == kKernelNames.size());

// Registered after the common block (func_121 onwards), so that the earlier
// registered names keep their positions.
inline constexpr std::array<std::string_view, 2> kTailKernelNames = {
    // 0: the luma blur's vertical pass, the same both ways along a column.
    "process_qf_gaussianPixelYccY_VSymmetric",
    // 1: the upscale's vertical pass into a level of even height, whose
    // coarser rows sit between two of its rows.
    "process_qf_scaleUp2CentredRows_stage2",
};
inline constexpr std::size_t kSymmetricBlurVerticalTail = 0;
inline constexpr std::size_t kCentredRowTail = 1;

}  // namespace VT_PSDK_NS::qf
