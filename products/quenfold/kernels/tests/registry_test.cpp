// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise build's registry: every kernel name, typed out here, reaches the
// registered name of its row, filled once whoever asks first.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "parallelsdk/parallelsdk.h"
#include "registry_support.h"

namespace {

namespace psdk = VT_PSDK_NS;

// Row k of the noise registry is registered as "func_<k>".
const char* const kGolden[] = {
    // 0..5
    "process_qf_edgeDetector",
    "process_qf_edgeDetectorFast",
    "process_qf_suppressWeakEdges",
    "process_qf_gradientTempBuffer",
    "process_qf_gradientCorrection",
    "process_qf_smoothEdges",
    // 6..19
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
    // 20..32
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
    // 33..44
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
    // 45..46
    "process_combineSources7",
    "process_blurEdges",
    // 47..48
    "process_qf_scaleUp2Held_stage1",
    "process_qf_scaleUp2Held_stage2",
    // 49
    "process_qf_coarserChromaEdges",
    // 50
    "process_qf_limitSharpening",
    // 51..52
    "process_qf_scaleDown2Centred",
    "process_qf_scaleUp2Centred_stage1",
    // 53
    "process_qf_gaussianPixelYccY_HSymmetric",
    // 54..65: the common block's Gaussian passes.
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
    // 66..85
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
    "process_scaleUp2Bicubic_stage2",
    "process_fillHashBuffer",
    // 86..97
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
    // 98..107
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
    // 108..120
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
    // 121, 122: after the common block, the symmetric vertical luma blur and
    // the upscale's vertical pass into an even height.
    "process_qf_gaussianPixelYccY_VSymmetric",
    "process_qf_scaleUp2CentredRows_stage2",
};
// The row of a name is its index here, and three blocks follow one another: 0..53 from the product
// list, 54..120 from the common block, 121 and 122 from the tail. A name put in anywhere but at
// the end moves every later name to another row.
constexpr std::size_t kRows = std::size(kGolden);
// The blocks of 54, 67 and 2 rows add up to 123, the sizes the first test checks at run time. A
// name added or dropped above stops the build until this count changes with it.
static_assert(kRows == 123);

// Each test runs in a process of its own, so this is the first fill.
TEST(NoiseRegistry, FillsOnceUnderConcurrentCallers) {
  // Eight threads ask for the kernel map together, and once all have finished the block sizes, the
  // names and a second fill are checked. The race needs a process in which nothing has filled the
  // map yet; otherwise the threads would find it ready.
  constexpr int kThreads = 8;
  // The barrier opens when kThreads threads have arrived, so the loop below must start exactly
  // that many; with fewer, they would wait for ever.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs. The barrier can be captured
    // by reference, since the threads are joined before it goes out of scope.
    threads.emplace_back([&, t] {
      // Without this wait the first thread could finish the fill before the last one has even
      // started.
      start.arrive_and_wait();
      // Threads 0, 2, 4 and 6 ask for the map directly and the other four construct a CPU device,
      // so the two ways in compete.
      if (t % 2 == 0)
        psdk::xCPUDevice::buildKernelMap();
      else
        (void)psdk::xCPUDevice(psdk::kExecutionInline);
    });
  }
  // Joining makes what the threads wrote visible to the checks below, and destroying a std::thread
  // that is still joinable would end the process.
  for (auto& t : threads) t.join();
  // The sizes fix where the blocks start: 54 product rows put the common block at row 54, and its
  // 67 rows put the tail at 54 + 67 = 121. A wrong size here explains the shifted rows that the
  // name check would then report.
  EXPECT_EQ(psdk::productKernelList().size(), 54u);
  EXPECT_EQ(psdk::productKernelTail().size(), 2u);
  EXPECT_EQ(psdk::commonKernelBlock().size(), 67u);
  kt::expectEveryNameAtItsRow(kGolden);
  // The second fill comes last, after the names have been compared with the rows of the first.
  kt::expectRefillChangesNothing();
}

// 54 is the index of process_gaussianPixelYccY_H, the first name of the common block, and has to
// move with the length of the product list. As each test has its own process, this one cannot
// build on the fill made by the test above.
TEST(NoiseRegistry, CommonKernelsHoldTheirBodies) { kt::expectBodiesFrom(kGolden, 54); }

}  // namespace
