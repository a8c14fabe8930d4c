// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The skin-retouch build's registry: every kernel name, typed out here,
// reaches the registered name of its row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bv_test_support.h"
#include "parallelsdk/parallelsdk.h"
#include "registry_support.h"

namespace {

namespace psdk = VT_PSDK_NS;

// Row k of the skin-retouch registry is registered as "func_<k>".
const char* const kGolden[] = {
    // 0..2
    "process_bv_edgeDetector",
    "process_bv_gradientTempBuffer",
    "process_bv_gradientCorrection",
    // 3..5
    "process_bv_smoothEdges",
    "process_bv_combineLevels",
    "process_bv_combineLevel1",
    // 6..17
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
    // 18..22
    "process_bv_createPreviewMask",
    "process_scaleUp2BilinearMonoMask_stage1",
    "process_scaleUp2BilinearMonoMask_stage2",
    "process_scaleUp2BilinearMultiMask_stage1",
    "process_scaleUp2BilinearMultiMask_stage2",
    // 23..34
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
    // 35..41
    "process_bv_bilateralStep0_bufferZero",
    "process_bv_bilateralStep1_Downsample",
    "process_bv_bilateralStep2_ConvolutionIter0",
    "process_bv_bilateralStep2_ConvolutionIter1",
    "process_bv_bilateralStep2_ConvolutionIter2",
    "process_bv_bilateralStep3_Upsample",
    "process_bv_bilateralStep4_Interpolate",
    // 42..53: the common block's Gaussian passes.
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
    // 54..66: kept free.
    "process_bvUnused_54",
    "process_bvUnused_55",
    "process_bvUnused_56",
    "process_bvUnused_57",
    "process_bvUnused_58",
    "process_bvUnused_59",
    "process_bvUnused_60",
    "process_bvUnused_61",
    "process_bvUnused_62",
    "process_bvUnused_63",
    "process_bvUnused_64",
    "process_bvUnused_65",
    "process_bvUnused_66",
    // 67..84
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
    // 85..98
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
    // 99..108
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
    // 109..121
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
};
// An entry's position in kGolden is its row number, so inserting or removing a name in the middle
// shifts every name after it. process_bv_smoothEdges, the fourth entry, stands for func_3.
constexpr std::size_t kRows = std::size(kGolden);
// Stops the build when the table gains or loses an entry. The count can't notice two names that
// were swapped; that is left to the tests that compare the rows.
static_assert(kRows == 122);

// Builds the map before the names are looked up. The two sizes pin the split of the table: 42
// product rows fill positions 0 to 41, the 80 common ones follow at 42 to 121, and together they
// give the 122 of kRows. Moving a kernel from one list to the other fails here even though the
// total stays the same.
TEST(SkinRetouchRegistry, EveryKernelNameReachesItsRow) {
  psdk::xCPUDevice::buildKernelMap();
  EXPECT_EQ(psdk::productKernelList().size(), 42u);
  EXPECT_EQ(psdk::commonKernelBlock().size(), 80u);
  kt::expectEveryNameAtItsRow(kGolden);
}

// 42 is the first row of the common block, right after the product's own 42 kernels. The pair 54,
// 66 names the first and last process_bvUnused_ rows, both inclusive: 66 - 54 + 1 = 13 entries. If
// the free positions move in kGolden, this pair has to move with them.
TEST(SkinRetouchRegistry, CommonKernelsKeepTheirBodiesAroundTheFreePositions) {
  kt::expectBodiesFrom(kGolden, 42, {{54, 66}});
}

// Four threads may enter buildKernelMap at the same time, and the outcome must be that of a single
// fill.
TEST(SkinRetouchRegistry, FillsOnceFromAnyNumberOfThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { psdk::xCPUDevice::buildKernelMap(); });
  // Joining comes before the checks so that no thread is still filling the map while it is read.
  // It is also required by std::thread, whose destructor ends the program if the thread is still
  // joinable.
  for (auto& t : threads) t.join();
  kt::expectRefillChangesNothing();
  // One complete fill leaves exactly one name per table entry, 122 in all.
  EXPECT_EQ(psdk::xKernel::_names.size(), kRows);
}

// Each own kernel checks its argument list: one argument fewer, one of
// another kind, or one more stops at the call interface's assertion.
TEST(SkinRetouchRegistry, OwnKernelsCheckTheirArguments) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // One 4 x 4 image of 8-byte pixels serves every image argument, input and output alike, because
  // the cases below vary only the number and kind of arguments, not the pixels.
  const auto image = bt::image<std::uint64_t>(*dev, 4, 4);
  // i image in, o image out, b buffer in, r record.
  const struct {
    const char* name;
    // One letter per parameter, in the order the kernel takes them. The cases below need at least
    // one letter, and the first must be i or o.
    const char* kinds;
  } kernels[] = {
      {"process_bv_edgeDetector", "iobr"},
      {"process_bv_gradientTempBuffer", "iior"},
      {"process_bv_gradientCorrection", "ior"},
      {"process_bv_smoothEdges", "ioiibr"},
      {"process_bv_combineLevels", "iiiioibr"},
      {"process_bv_combineLevel1", "iiiioibr"},
      {"process_bv_bilateralStep0_bufferZero", "oo"},
      {"process_bv_bilateralStep1_Downsample", "ior"},
      {"process_bv_bilateralStep2_ConvolutionIter0", "ior"},
      {"process_bv_bilateralStep2_ConvolutionIter1", "ior"},
      {"process_bv_bilateralStep2_ConvolutionIter2", "ior"},
      {"process_bv_bilateralStep3_Upsample", "o"},
      {"process_bv_bilateralStep4_Interpolate", "ioir"},
  };
  // Turns a string of kind letters into an argument list, one argument per letter. Any letter
  // other than i, o or b becomes an empty raw record, so a mistyped letter is not reported here.
  // Buffers are 16 zero bytes.
  auto args = [&](const std::string& kinds) {
    std::vector<bt::Arg> out;
    for (const char k : kinds) {
      if (k == 'i')
        out.push_back(bt::Arg::in(image));
      else if (k == 'o')
        out.push_back(bt::Arg::out(image));
      else if (k == 'b')
        out.push_back(bt::Arg::table(std::vector<std::uint8_t>(16)));
      else
        out.push_back(bt::Arg::raw({}));
    }
    return out;
  };
  // Thirteen kernels, rows 0 to 5 and 35 to 41 of kGolden, with three faulty lists each make 39
  // calls.
  for (const auto& k : kernels) {
    SCOPED_TRACE(k.name);
    const std::string kinds = k.kinds;
    std::string flipped = kinds;
    // Swaps the direction of the first image and keeps the length, so the count still fits and
    // only the kind is wrong: "iobr" becomes "oobr", and "oo" becomes "io".
    flipped[0] = flipped[0] == 'i' ? 'o' : 'i';
    // For "iobr" the three lists are "iob", "oobr" and "iobrr". For the single-parameter "o" they
    // are the empty list, "i" and "or". The last case keeps the full valid list in front, so the
    // surplus record is the only thing wrong.
    const struct {
      // Owns its text, since the shortened and lengthened strings are temporaries that a plain
      // pointer would outlive.
      std::string kinds;
      const char* text;
    } cases[] = {
        {kinds.substr(0, kinds.size() - 1), "Invalid Parameter Count"},
        {flipped, "Invalid Parameter Type"},
        {kinds + "r", "Ignored Parameters"},
    };
    for (const auto& c : cases) {
      // Nested in the trace of the kernel name, so a failure tells which of the calls sharing the
      // line below it came from.
      SCOPED_TRACE(c.kinds);
      // Two things must hold for each call: the assertion with the expected text is raised, and
      // run reports failure. The work size 4, 4 matches the image, which leaves the argument list
      // as the only mismatch.
      BV_EXPECT_SDK_ASSERTION(EXPECT_FALSE(bt::run(*dev, k.name, args(c.kinds), {4, 4})), c.text);
    }
  }
}

}  // namespace
