// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The records the grain stage queues, read back from the frame's queue and
// checked against the stage's worked examples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/mw_filter.h"
#include "parallelsdk/cpu_device.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = VT_PLUGINROOT_NS::filter::mw;

// Queues grain kernels without running them and checks the integers packed into their records. A
// Queued owns an inline CPU device, a context and a kernel; settings() prepares grain settings
// from a few controls, and Queued::grain() queues the sequence and hands back copies of its
// entries. This helper then unpacks the byte argument that comes last in an entry as 32-bit
// integers, so a test can index a record by field. The tests take a new Queued for each sequence,
// so its entries count from that sequence's first kernel.
std::vector<std::int32_t> ints(const psdk::xKernel::Entry& e) {
  const auto& bytes = std::get<std::vector<std::uint8_t>>(e.arguments.back().second);
  std::vector<std::int32_t> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

struct Queued {
  // One geometry serves as source and destination. The outcome of init lands in ok, because
  // ASSERT_TRUE cannot be used in a constructor.
  Queued(int w, int h) {
    psdk::xCPUDevice::buildKernelMap();
    psdk::common::Dimensions d;
    d.width = w;
    d.rows = h;
    d.pixelBytes = 16;
    d.rowBytes = w * 16;
    d.pixelType = psdk::common::kPixelRGBA;
    ok = context.init(device, d, d);
    kernel = device->createKernel();
  }
  // The grain sequence for these settings at `time`; the six entries.
  std::vector<psdk::xKernel::Entry> grain(const mw::GrainSettings& g, long long time, int& seed) {
    EXPECT_TRUE(runner.doGenerateGrain(context, kernel.get(), g, time, 1, seed));
    std::vector<psdk::xKernel::Entry> entries;
    for (const auto& [index, e] : kernel->entries()) entries.push_back(e);
    return entries;
  }
  std::shared_ptr<psdk::xCPUDevice> device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  mw::MWContext context;
  std::unique_ptr<psdk::xKernel> kernel;
  mw::MWFilterRunner runner;
  bool ok = false;
};

mw::GrainSettings settings(std::int32_t scale, std::int32_t luma, std::int32_t velocity, std::int32_t flicker,
                           std::int32_t density) {
  mw::FilterParams p = mw::InitialFilterParams();
  p.grainScale = scale;
  p.grainVelocity = velocity;
  p.grainFlicker = flicker;
  p.grainDensity = density;
  mw::MWFilterRunner runner;
  runner._prepareFilterParams(p);  // weights 128, 32, 8 and the colour balance
  // Set after the preparation, which derives luminance and chroma itself and would change values
  // set before it.
  p.grainLuminance = luma;
  p.grainChroma = luma / 2;
  return runner._prepareGrainParams(p);
}

TEST(GrainRecords, SeedsSequenceAndSmoothingFollowTheWorkedExamples) {
  Queued q(1920, 1080);
  ASSERT_TRUE(q.ok);
  int seed = -1;
  const auto e = q.grain(settings(2460, 128, 100, 0, 2), 0, seed);
  const char* names[] = {"process_addFineGrain", "process_mwSmoothGrain", "process_scaleGrain",
                         "process_mwSmoothGrainBands"};
  ASSERT_EQ(e.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e[k].kernelName, names[k]);
  const auto fine = ints(e[0]);
  ASSERT_EQ(fine.size(), 40u);
  // The sixteen seeds start at frame index * 1000 + scale and rise by one: frame 0 at scale 2460
  // gives 2460 to 2475. The seed handed back is 3 past the last of them.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(fine[24 + k], 2460 + k);
  EXPECT_EQ(seed, 2478);
  EXPECT_EQ(fine[0], 256) << "octave 0 luma doubled";
  EXPECT_EQ(fine[4], 64) << "octave 1: a quarter";
  EXPECT_EQ(fine[8], 16) << "octave 2: a sixteenth";
  EXPECT_EQ(fine[21], 960) << "grain plane width";
  EXPECT_EQ(fine[23], 3) << "density 2 is level 3";
  // 1920 x 1080 at scale 2460: R = 1800, no smoothing.
  EXPECT_EQ(ints(e[1]), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(ints(e[2]), (std::vector<std::int32_t>{1800, 1800, 0, 0}));
  // The last three smoothings in bands of 17 of the 540 plane rows, one work
  // row per plane row.
  EXPECT_EQ(ints(e[3]), (std::vector<std::int32_t>{0, 17}));
  EXPECT_EQ(e[3].workSize, (std::pair<std::uint32_t, std::uint32_t>{540, 1}));

  // A larger scale brings smoothing in: 8408 gives strength 208 where 2460 gave 0, and the band
  // entry has to repeat it.
  Queued fine8408(1920, 1080);
  const auto f = fine8408.grain(settings(8408, 128, 100, 0, 2), 0, seed);
  EXPECT_EQ(ints(f[1])[0], 208);
  EXPECT_EQ(ints(f[3])[0], 208) << "every smoothing of one strength";
  EXPECT_EQ(ints(f[2])[1], 3264);
  // Strength follows the frame size too: the same scale gives 208 at 1920 columns and 256 at 3840.
  Queued uhd(3840, 2160);
  EXPECT_EQ(ints(uhd.grain(settings(8408, 128, 100, 0, 2), 0, seed)[1])[0], 256);
}

// The full amplitude is twice the luma of 128, so 256 is unhalved and 128 halved. Level is the
// density plus one, taken after the halving.
TEST(GrainRecords, FlickerHalvesOddFramesOnlyWhileTheGrainMoves) {
  struct Case {
    std::int32_t velocity, flicker, density;
    long long time;
    std::int32_t luma, level, frameIndex;
  } cases[] = {
      {100, 100, 2, 3, 128, 2, 3},  // odd frame: amplitudes and density halved
      {100, 100, 2, 4, 256, 3, 4},  // even frame
      {0, 100, 2, 3, 256, 3, 0},    // still grain: frame 0, no flicker
      {100, 100, 1, 5, 128, 1, 5},  // density 1 halves to 0: level 1
      {50, 0, 10, 7, 256, 11, 3},   // half velocity: every second frame
  };
  for (const auto& c : cases) {
    Queued q(64, 32);
    int seed = 0;
    const auto e = q.grain(settings(2460, 128, c.velocity, c.flicker, c.density), c.time, seed);
    const auto fine = ints(e[0]);
    SCOPED_TRACE(std::to_string(c.velocity) + " " + std::to_string(c.flicker) + " " + std::to_string(c.time));
    EXPECT_EQ(fine[0], c.luma);
    EXPECT_EQ(fine[23], c.level);
    // The seed base moves by 1000 a frame, so index 3 gives 5460. The last case reaches index 3
    // from time 7 at velocity 50, and keeps its full amplitude on that odd index because its
    // flicker is 0.
    EXPECT_EQ(fine[24], c.frameIndex * 1000 + 2460);
    EXPECT_EQ(ints(e[2])[3], c.frameIndex);
  }
}

TEST(GrainRecords, OutputRecordCarriesTheCurveBlendAndView) {
  Queued q(32, 16);
  ASSERT_TRUE(q.ok);
  mw::FilterParams p = mw::InitialFilterParams();
  p.grainTone[0] = 40;  // custom type: (40 + 128) / 2 = 84
  p.grainTone[1] = 0;   // 64, also the second midtone
  p.grainTone[3] = 128;
  p.grainLuminance = 100;
  p.blendAmount = 96;
  p.beforeAfterMode = 1;
  p.beforeAfterOffset = -20;
  // Rewrites p in place; the grain settings and the record are both taken from the result, so this
  // comes first.
  q.runner._prepareFilterParams(p);
  const auto g = q.runner._prepareGrainParams(p);
  ASSERT_TRUE(q.runner._process_applyGrain(q.context, q.kernel.get(), g, p, 77));
  const auto& e = q.kernel->entries().begin()->second;
  EXPECT_EQ(e.kernelName, "process_applyMWGrain_RGBA32");
  const auto r = ints(e);
  ASSERT_EQ(r.size(), 19u);
  EXPECT_EQ(r[0], 77);
  EXPECT_EQ(r[1], 100);
  // The curve falls from 84 to 64 in four steps of 5, holds between the midtones, then climbs to
  // 128 in three steps of 21.33 cut to whole numbers: 85, 106, 128.
  const std::vector<std::int32_t> curve(r.begin() + 5, r.begin() + 16);
  EXPECT_EQ(curve, (std::vector<std::int32_t>{84, 79, 74, 69, 64, 64, 64, 85, 106, 128, 128}));
  EXPECT_EQ(r[16], 96);
  EXPECT_EQ(r[17], 1);
  EXPECT_EQ(r[18], -20);
  // Rows come first in a work size.
  EXPECT_EQ(e.workSize, (std::pair<std::uint32_t, std::uint32_t>{16, 32}));
}

}  // namespace
