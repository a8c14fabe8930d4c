// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/mw_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "platform/folders.h"
#include "pluginroot/context_pool.h"
#include "pluginroot/process_data.h"
#include "testsupport/temp_dir.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace psdk = VT_PSDK_NS;
using root::mw::mwBase;

psdk::common::Dimensions rgba8(int w, int h) {
  psdk::common::Dimensions d;
  d.width = w;
  d.rows = h;
  d.pixelBytes = 4;
  d.rowBytes = w * 4;
  d.pixelType = psdk::common::kPixelRGBA;
  return d;
}

// A started effect, a context pool and one RGBA 8-bit frame on the CPU.
class RenderRoad : public testing::Test {
 protected:
  void SetUp() override {
    vtplatform::folders::SetRoot(home.path());
    effect.startup({});
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 29 % 253);
    desc.pool = pool;
    desc.device = device;
    desc.frames = {{0, source.data()}};
    desc.dstData = destination.data();
    desc.src = desc.dst = rgba8(16, 8);
    desc.frameStep = 1;
    params = effect.createParams();
    block = static_cast<root::mw::MWParamBlock*>(params->values);
    root::mw::MapParamValue(*block, 68, 1);  // halation on, so that the blur needs its scratch image
    root::mw::MapParamValue(*block, 76, 100);
  }
  void TearDown() override {
    effect.shutdown({});
    vtplatform::folders::ClearRoot();
  }

  testsupport::TempDir home;
  mwBase effect;
  std::shared_ptr<root::ContextPool> pool = std::make_shared<root::ContextPool>(root::kPoolCapacity);
  std::shared_ptr<psdk::xCPUDevice> device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  std::vector<std::uint8_t> source = std::vector<std::uint8_t>(16 * 8 * 4);
  std::vector<std::uint8_t> destination = std::vector<std::uint8_t>(16 * 8 * 4);
  root::ProcessDataDescriptor desc;
  std::unique_ptr<root::InternalData> params;
  root::mw::MWParamBlock* block = nullptr;
};

TEST_F(RenderRoad, RendersAndReportsAFrameThatCouldNotBeRenderedAsFailed) {
  ASSERT_TRUE(effect.process(desc, {1, 1}, block));
  EXPECT_NE(destination, source) << "grain and halation";

  // The pooled context loses its scratch image: the frame is copied through
  // and reported failed.
  {
    auto taken = pool->acquire<root::filter::mw::MWContext>(root::kCPUDeviceKey, device, {desc.src}, desc.dst);
    ASSERT_EQ(taken.size(), 1u);
    taken.front()->_images.erase("temp_1");
  }
  std::fill(destination.begin(), destination.end(), 0);
  EXPECT_FALSE(effect.process(desc, {1, 1}, block));
  EXPECT_EQ(destination, source);
}

TEST_F(RenderRoad, RefusesWithoutParametersSourceOrStore) {
  EXPECT_FALSE(effect.process(desc, {1, 1}, nullptr));
  root::ProcessDataDescriptor empty = desc;
  empty.frames = {{0, nullptr}};
  EXPECT_FALSE(effect.process(empty, {1, 1}, block));
  EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](std::uint8_t b) { return b == 0; }));
  effect.shutdown({});
  EXPECT_FALSE(effect.process(desc, {1, 1}, block)) << "after shutdown";
  effect.startup({});
}

TEST_F(RenderRoad, ParameterBlockHoldsTheInitialRecordAndTheTreeDefaults) {
  auto fresh = effect.createParams();
  const auto& p = static_cast<root::mw::MWParamBlock*>(fresh->values)->params;
  EXPECT_EQ(p.addGrain, 1);
  EXPECT_EQ(p.autoFormat, 1);
  EXPECT_EQ(p.filmFormat, 1);  // 16mm
  EXPECT_EQ(p.addHalation, 0);
  EXPECT_EQ(p.addBloom, 0);
  EXPECT_EQ(p.inputLutIndex, 0);
  EXPECT_EQ(p.blendAmount, 128);
  EXPECT_EQ(p.contrast[1], 0);
  EXPECT_TRUE(effect.destroyParams(std::malloc(8)));
  EXPECT_FALSE(effect.destroyParams(nullptr));
  EXPECT_EQ(effect.appCode(), "VMW");
  EXPECT_EQ(effect.temporalSize(fresh->values), 0);
}

}  // namespace
