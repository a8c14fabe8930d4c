// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/mw_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "platform/folders.h"
#include "pluginroot/context_pool.h"
#include "pluginroot/process_data.h"
#include "starved_device.h"
#include "testsupport/temp_dir.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace psdk = VT_PSDK_NS;
using root::mw::mwBase;

// Runs the effect object end to end on a 16 x 8 frame on the CPU and checks what the host would
// see: return values, destination bytes, messages and control states. The fixture's SetUp starts
// the effect and fills one descriptor and one parameter block. The tests then call process with
// these, or with altered copies of the descriptor, so that a single condition differs from a frame
// that renders. Slot numbers such as 68 or 54 address the same controls in the mapping calls and
// in the expectations.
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
    // 29 and 253 share no factor, so the bytes run through all of 0 to 252 before they repeat; i =
    // 9 gives 261 % 253 = 8.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 29 % 253);
    desc.pool = pool;
    desc.device = device;
    desc.frames = {{0, source.data()}};
    desc.dstData = destination.data();
    // The size has to match the two vectors below: 16 x 8 pixels of 4 bytes are 512 bytes, without
    // row padding.
    desc.src = desc.dst = rgba8(16, 8);
    desc.frameStep = 1;
    params = effect.createParams();
    // Borrowed from params, which has to stay alive while block is in use.
    block = static_cast<root::mw::MWParamBlock*>(params->values);
    root::mw::MapParamValue(*block, 68, 1);  // halation on, so that the blur needs its scratch image
    root::mw::MapParamValue(*block, 76, 100);
  }
  void TearDown() override {
    effect.shutdown({});
    vtplatform::folders::ClearRoot();
  }

  // Members are destroyed in reverse order: params goes before effect, and the temporary directory
  // outlives both.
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
    // Asks with the key, device and dimensions of the frame just rendered, so that the pool hands
    // out that frame's context. The inner scope gives it back before the next process call needs
    // it.
    auto taken = pool->acquire<root::filter::mw::MWContext>(root::kCPUDeviceKey, device, {desc.src}, desc.dst);
    ASSERT_EQ(taken.size(), 1u);
    taken.front()->_images.erase("temp_1");
  }
  // Removes the first rendering, so that the equality below can only come from the copy made by
  // the second call.
  std::fill(destination.begin(), destination.end(), 0);
  EXPECT_FALSE(effect.process(desc, {1, 1}, block));
  EXPECT_EQ(destination, source);
}

TEST_F(RenderRoad, AFrameWhoseWorkingImagesCannotBeHadSaysSoInWords) {
  root::ProcessDataDescriptor starved = desc;
  starved.device = std::make_shared<testsupport::StarvedDevice>(4096);
  // The pool is asked by device key, so a key of its own keeps the contexts of the ordinary device
  // away from this frame.
  starved.deviceKey = 77;
  EXPECT_FALSE(effect.process(starved, {1, 1}, block));
  // A missing message becomes an empty text, which fails both searches below instead of throwing.
  const std::string text = effect.takeHostMessage().value_or("");
  EXPECT_NE(text.find("16 x 8 frame"), std::string::npos) << text;
  EXPECT_NE(text.find("not enough memory"), std::string::npos) << text;
  EXPECT_EQ(effect.takeHostMessage(), std::nullopt) << "taken once";

  // A frame that renders leaves nothing to say, nor does a refused geometry.
  EXPECT_TRUE(effect.process(desc, {1, 1}, block));
  EXPECT_EQ(effect.takeHostMessage(), std::nullopt);
  root::ProcessDataDescriptor odd = desc;
  // The source stays 16 pixels wide, so a destination of 15 is a size mismatch.
  odd.dst = rgba8(15, 8);
  EXPECT_FALSE(effect.process(odd, {1, 1}, block));
  EXPECT_EQ(effect.takeHostMessage(), std::nullopt);
}

TEST_F(RenderRoad, RefusesWithoutParametersSourceOrStore) {
  EXPECT_FALSE(effect.process(desc, {1, 1}, nullptr));
  root::ProcessDataDescriptor empty = desc;
  empty.frames = {{0, nullptr}};
  EXPECT_FALSE(effect.process(empty, {1, 1}, block));
  // The destination starts as zeros, so this shows that neither refused call wrote to it, not even
  // a copy of the source.
  EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](std::uint8_t b) { return b == 0; }));
  effect.shutdown({});
  EXPECT_FALSE(effect.process(desc, {1, 1}, block)) << "after shutdown";
  // TearDown shuts the effect down once more, so it is started again to keep the calls paired.
  effect.startup({});
}

TEST_F(RenderRoad, ParameterBlockHoldsTheInitialRecordAndTheTreeDefaults) {
  // The fixture's own block has halation switched on, so the defaults have to be read from a fresh
  // one.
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

// The effect's slots reach the controls: the buttons, the rules, the raw-value
// rewriting and the mapping with the look's contribution.
TEST_F(RenderRoad, ParameterSlotsAreTheControls) {
  EXPECT_EQ(effect.exportButtonParamID(), 154);
  EXPECT_EQ(effect.importButtonParamID(), 8);
  EXPECT_EQ(effect.actionButtonParamIDs(), std::vector<int>{46});
  EXPECT_FALSE(effect.updateParam(49, block));

  // hidden has three states: true, false, or nullopt where the effect gives no answer on
  // visibility. The optionals are compared whole, so nullopt does not pass for false.
  struct Rule {
    int id;
    bool enabled;
    std::optional<bool> hidden;
  } rules[] = {
      {5, false, std::nullopt},  // "Offset" without a before/after mode
      {49, true, std::nullopt}, {50, true, std::nullopt}, {10, true, true},  {22, true, true},
      {27, true, false},        {26, true, true},         {87, false, true}, {132, false, true},
  };
  for (const auto& r : rules) {
    EXPECT_EQ(effect.enableParam(r.id, block), r.enabled) << r.id;
    EXPECT_EQ(effect.hiddenParam(r.id, block), r.hidden) << r.id;
  }
  EXPECT_FALSE(effect.enableParam(49, nullptr));
  EXPECT_EQ(effect.hiddenParam(10, nullptr), std::nullopt);

  // Toning off folds the colours to 0 and the strengths to 50; a stored look
  // code resolves to its index ('mono', the second look).
  const auto adjusted = effect._adjustRawValues(
      {{88, 0}, {90, 30}, {92, 80}, {22, 'o'}, {23, 'n'}, {24, 'o'}, {25, 'm'}}, effect.allParams());
  EXPECT_EQ(adjusted.at(90), 0);
  EXPECT_EQ(adjusted.at(92), 50);
  // The code is stored last character first: slots 25 down to 22 read 'm', 'o', 'n', 'o'. Indices
  // count from 0, so the second look is 1.
  EXPECT_EQ(adjusted.at(22), 1);

  // "Color"'s Grain slider at 25 drives "Intensity" at 50 %: the user's 40
  // maps as 20.
  effect._mapParam(39, block, 25);
  effect._mapParam(54, block, 40);
  auto plain = effect.createParams();
  auto* other = static_cast<root::mw::MWParamBlock*>(plain->values);
  // The plain mapping, without the look's contribution, gives the value to compare with.
  root::mw::MapParamValue(*other, 54, 20);
  EXPECT_NE(block->params.grainIntensity, 0);
  EXPECT_EQ(block->params.grainIntensity, other->params.grainIntensity);
  int driven = 0;
  effect.adjustPresetUnderlyings(block, [&](const std::map<int, int>&, int id, root::ParamValueVariant) {
    EXPECT_TRUE(id == 54 || id == 87 || (id >= 100 && id <= 105)) << id;
    ++driven;
  });
  // Slots 54, 87 and 100 to 105 make 1 + 1 + 6 = 8 calls.
  EXPECT_EQ(driven, 8);

  // Without a block the buttons do nothing.
  EXPECT_FALSE(effect.handleParam(9, nullptr, [](const root::ParamValueMap&) {}));
  EXPECT_EQ(effect.handleExport(154, nullptr), std::nullopt);
  EXPECT_FALSE(effect.reloadExternals(nullptr, {}));
}

}  // namespace
