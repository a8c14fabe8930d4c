// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film-look build's registry: every kernel name, typed out here, reaches
// the registered name of its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"
#include "registry_support.h"

namespace {

namespace psdk = VT_PSDK_NS;

// Row k of the film-look registry is registered as "func_<k>".
const char* const kGolden[] = {
    // 0..11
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
    // 12..17
    "process_addFineGrain",
    "process_scaleGrain",
    "process_blendGrainSeamRows",
    "process_blendGrainSeamColumns",
    "process_copyGrainPlane",
    "process_mwSmoothGrain",
    // 18..29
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
    // 30..42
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
    // 43..54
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
    // 55..58
    "process_createHalationInputImage",
    "process_calcHalationColor",
    "process_calcBloomColor",
    "process_applyHalationBloomMax",
    // 59..70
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
    // 71..83
    "process_scaleRGB",
    "process_mwRecursiveBlur_V_down",
    "process_mwRecursiveBlurRGB16_H",
    "process_mwRecursiveBlurRGB16_V_up",
    "process_mwRecursiveBlurFloat_H",
    "process_mwRecursiveBlurFloat_V_up",
    "process_boxBlurHorTranspose_RGB16",
    "process_boxBlurHorTranspose_RGBA32",
    "process_boxBlurHorTranspose_YCC",
    "process_boxBlurChannelsHorTranspose_RGB16",
    "process_boxBlurChannelsHorTranspose_YCC",
    "process_boxBlurChannelsHorTranspose_RGBA32",
    "process_calcMWColorLUT",
    // 84..95: the common block's Gaussian passes.
    "process_gaussianPixelYccY_H",
    "process_gaussianPixelYccY_V_down",
    "process_gaussianPixelYccY_V_up",
    "process_gaussianPixelYcc_H",
    "process_gaussianPixelYcc_V_down",
    "process_gaussianPixelYcc_V_up",
    "process_gaussianPixelRgba8_H",
    "process_gaussianPixelRgba8_V_down",
    "process_gaussianPixelRgba8_V_up",
    "process_gaussianPixelRgba8R_H",
    "process_gaussianPixelRgba8R_V_down",
    "process_gaussianPixelRgba8R_V_up",
    // 96..108: kept free.
    "process_mwUnused_96",
    "process_mwUnused_97",
    "process_mwUnused_98",
    "process_mwUnused_99",
    "process_mwUnused_100",
    "process_mwUnused_101",
    "process_mwUnused_102",
    "process_mwUnused_103",
    "process_mwUnused_104",
    "process_mwUnused_105",
    "process_mwUnused_106",
    "process_mwUnused_107",
    "process_mwUnused_108",
    // 109..126
    "process_BGR8_from_RGBA32",
    "process_RGB8_from_YCC",
    "process_YCC_from_VUYA8",
    "process_YCC_from_VUYA32",
    "process_YCC_from_BGRA8",
    "process_YCC_from_BGRAHalf",
    "process_YCC_from_BGRA32",
    "process_YCC_from_RGBA8",
    "process_YCC_from_RGBA16",
    "process_YCC_from_RGBA16_alt",
    "process_YCC_from_RGBA32",
    "process_YCC_from_ARGB8",
    "process_YCC_from_ARGB15",
    "process_YCC_from_ARGB32",
    "process_scaleDown2AverageYCC_stage1",
    "process_scaleDown2AverageYCC_stage2",
    "process_scaleDown2Average2x_2YCC",
    "process_scaleUp2Bicubic_stage1",
    // 127..140
    "process_scaleUp2Bicubic_stage2",
    "process_fillHashBuffer",
    "process_scaleBicubicMono_stage1",
    "process_scaleBicubicMono_stage2",
    "process_scaleDownMono_stage1",
    "process_scaleDownMono_stage2",
    "process_scaleBilinearYCC_stage1",
    "process_scaleBilinearFloatRGB8_stage2",
    "process_scaleDownYCC_stage1",
    "process_scaleDownFloatRGB8_stage2",
    "process_scaleBilinearFloatFace3_stage2",
    "process_scaleDownFloatFace3_stage2",
    "process_scaleBilinearFloatHuman_stage2",
    "process_scaleBilinearFloatFeat_stage2",
    // 141..150
    "process_scaleBilinearModelMaskBasic_stage1",
    "process_scaleDownModelMaskBasic_stage1",
    "process_scaleBilinearModelMaskFull_stage1",
    "process_scaleDownModelMaskFull_stage1",
    "process_scaleBilinearModelMaskHuman_stage1",
    "process_scaleDownModelMaskHuman_stage1",
    "process_scaleDownModelMask_stage2",
    "process_scaleBilinearModelMask_stage2",
    "process_scaleDownFloatHuman_stage2",
    "process_scaleDownFloatFeat_stage2",
    // 151..163
    "process_guassianBlurMask8_stage1",
    "process_guassianBlurMaskMask_stage1",
    "process_guassianBlurMask_stage2",
    "process_guassianBlurMask_stage3",
    "process_faceMasksCombine",
    "process_meanOfThreeFloat",
    "process_combineMasks3",
    "process_combineMasks5",
    "process_boxBlurHorTransposeMask16",
    "process_boxBlurHorTransposeMask8",
    "process_boxBlurChannelsHorTransposeMask16",
    "process_boxBlurChannelsHorTransposeMask8to16",
    "process_boxBlurChannelsHorTransposeMask16to8",
    // 164, 165: after the common block, the banded box blurs.
    "process_boxBlurBands_RGB16",
    "process_boxBlurBandEdges_RGB16",
    // 166: the banded grain smoothing.
    "process_mwSmoothGrainBands",
};
// Taken from the array, so it follows the list when names are added or removed.
constexpr std::size_t kRows = std::size(kGolden);
// An entry's position is its row number, so one name added or dropped in the middle would shift
// every later row. This stops the build when the count changes; two names swapped leave the count
// alone and are left to the tests. The last row is 166.
static_assert(kRows == 167);

// The map is built first, then the sizes of the two lists are checked before the names. A name is
// tied to its row by position alone: process_addFineGrain is entry 12, so it has to reach func_12.
TEST(FilmLookRegistry, EveryKernelNameReachesItsRow) {
  psdk::xCPUDevice::buildKernelMap();
  // 84 matches rows 0 ... 83, the names ahead of the common block. A kernel added to that list
  // moves the start of the common block, so this count, the golden names and the 84 in the next
  // test have to change together.
  EXPECT_EQ(psdk::productKernelList().size(), 84u);
  // 80 rows from 84 on end at row 163, free positions included. Rows 164 ... 166 come after both
  // counts and are covered by the name check below.
  EXPECT_EQ(psdk::commonKernelBlock().size(), 80u);
  kt::expectEveryNameAtItsRow(kGolden);
}

TEST(FilmLookRegistry, CommonKernelsKeepTheirBodiesAroundTheFreePositions) {
  // 84 is the first row of the common block. The pair 96, 108 spans the 13 process_mwUnused names,
  // both ends included, and must be kept in step with them in kGolden.
  kt::expectBodiesFrom(kGolden, 84, {{96, 108}});
  kt::expectRefillChangesNothing();
}

// Builds the expected argument kinds for rows 0 ... 26 and compares them with the signature
// registered for each row. Count and order both matter, because whole vectors are compared.
TEST(FilmLookRegistry, InputAndGrainKernelsTakeTheArgumentsOfTheirRows) {
  psdk::xCPUDevice::buildKernelMap();
  using K = std::vector<std::uint8_t>;
  // The codes have to match those in _kernelSignatures. Each is a one-element vector so that
  // kinds() can join them like longer lists.
  const K in = {0}, out = {1}, bufin = {2}, vec = {4};
  // Joins the parts in the order given, so kinds({in, out}) is {0, 1}.
  auto kinds = [](std::initializer_list<K> parts) {
    K all;
    for (const K& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Gives {0, 1, 1, 4, 2}: the two outputs follow the input image, and the input buffer comes
  // last, after the record.
  const K lut = kinds({in, out, out, vec, bufin});
  // No input at all: three outputs and a record.
  const K fine = kinds({out, out, out, vec});
  // Three inputs, then three outputs, then the record. Rows 13 and 17 share this list although
  // they are not neighbours.
  const K planes = kinds({in, in, in, out, out, out, vec});
  // The output sits third, between two inputs before it and three after it, so the inputs are not
  // one unbroken run.
  const K grain = kinds({in, in, out, in, in, in, vec});
  // Row 26 is process_applyMWGrain_RGBA32. The last case of the selection below takes every row
  // from 18 up as a grain row, so running the loop past row 29 would need a case of its own for
  // the highlight masks.
  for (std::size_t k = 0; k <= 26; ++k) {
    SCOPED_TRACE(kGolden[k]);
    // Rows 14 and 15, the two seam blends, take a single output and nothing else. Row 16 copies
    // one input to one output. Row 17 must be matched before the final case, or it would be
    // expected to have the grain list.
    const K want = k < 12                 ? lut
                   : k == 12              ? fine
                   : (k == 13 || k == 17) ? planes
                   : k == 14 || k == 15   ? out
                   : k == 16              ? kinds({in, out})
                                          : grain;
    // Has to come before the lookup: at() throws for a missing key, while this ends the test with
    // a failure that carries the kernel name from the trace.
    ASSERT_TRUE(psdk::xCPUDevice::containsFunction(kt::registeredName(k)));
    EXPECT_EQ(psdk::xCPUDevice::_kernelSignatures.at(kt::registeredName(k)), want);
  }
}

}  // namespace
