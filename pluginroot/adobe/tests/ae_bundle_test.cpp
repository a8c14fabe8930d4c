// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product's Adobe bundle driven through our Adobe host, as After
// Effects, Premiere Pro and Media Encoder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "ae_probe.h"
#include "aehost/host.h"
#include "aehost/pictures.h"
#include "aehost/render_tool.h"
#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using aehost::App;
using aehost::Frame;
using aehost::Host;

const fs::path kBundle = VT_ROOT_AE_BUNDLE;

// Host parameter indices of the test product (after the input layer and
// the "Settings" button).
enum Index : int {
  // The enumerators must follow the order of the product's tree, with a group's end counted as a
  // parameter. kCount comes to 14: thirteen parameters and the input layer at 0, which is the
  // num_params the host is told.
  kSettings = 1,
  kAmount,
  kGain,
  kMix,
  kInvert,
  kFail,
  kOptions,
  kView,
  kInner,
  kTemporal,
  kInnerEnd,
  kOptionsEnd,
  kReset,
  kCount
};

aehost::Bundle& bundle() {
  // Loaded on first use and shared by the tests in the process, so state inside the library
  // outlives a single test; SetUp and TearDown reset the probe for that reason.
  static aehost::Bundle b(kBundle);
  return b;
}

aeprobe::Probe* probe() {
  // The probe lives inside the bundle's library, so looking up its symbol gives the very object
  // the product reports its renders and events to.
  static auto* p = reinterpret_cast<aeprobe::Probe* (*)()>(dlsym(bundle().library, "vtAeProbe"))();
  return p;
}

// A frame whose every byte tells its time, x, y and channel apart.
Frame patternFrame(PF_PixelFormat format, int w, int h, int k, bool upward = false, int padding = 0) {
  Frame f = Frame::make(format, w, h, upward, padding);
  const int pb = Frame::pixelBytes(format);
  // x counts bytes, not pixels. For k 1, row 2 and byte 3 the value is 21 + 26 + 41 = 88. The
  // modulus keeps bytes at 250 or below, so a 255 in an output was written by the render and not
  // copied from the input.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * pb; ++x) f.row(y)[x] = static_cast<unsigned char>((x * 7 + y * 13 + k * 41) % 251);
  return f;
}

// Runs one Host at a time against the shared bundle. start() sends global, parameter and sequence
// set-up; a test then sets values, sends commands through the host, and compares what the host
// recorded with what the product reported to the probe. TearDown sends set-down for data that is
// still there, so a test that stops half-way hands its handles back too. The host's clip points
// into frames, so the host is destroyed while frames still exists.
class AdobeBundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before a host exists, so that the temporary directory is in place when the product
    // starts; TearDown removes the variable again.
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    probe()->reset();
  }
  void TearDown() override {
    if (host) {
      // The sequence goes before the global data it was made under. The null checks leave out a
      // set-down for data that is not there.
      if (host->out.sequence_data) host->sequenceSetdown();
      if (host->out.global_data) host->globalSetdown();
    }
    host.reset();
    probe()->reset();
    unsetenv("VT_FOLDERS_ROOT");
  }
  // A host that has run global, parameter and sequence set-up.
  Host& start(App app) {
    // Assigning host destroys the previous Host, so loops send its set-down first. The checks use
    // EXPECT because gtest's ASSERT needs a function that returns void.
    host = std::make_unique<Host>(bundle(), app);
    EXPECT_EQ(host->globalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host->sequenceSetup(), PF_Err_NONE);
    return *host;
  }
  std::vector<aeprobe::Render> renders() {
    // Copied under the probe's lock, since renders may add records from other threads.
    std::lock_guard lock(probe()->mutex);
    return probe()->renders;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(probe()->mutex);
    return probe()->events;
  }
  // A clip of numbered frames, 0..total-1.
  void clipOf(Host& h, int w, int height, PF_PixelFormat format = PF_PixelFormat_ARGB32) {
    // The clip answers null for a time without a frame. It hands out pointers into frames, which
    // stay valid because std::map does not move its elements; a test may replace a frame in place.
    for (int k = 0; k < h.in.total_time; ++k) frames[k] = patternFrame(format, w, height, k);
    h.clip = [this](A_long t) { return frames.count(t) ? &frames[t] : nullptr; };
  }
  A_long timeOf(const void* data) {
    // Finds the clip frame a pointer seen by the product belongs to, which tells where the pixels
    // came from whatever time the product was told. -1 means it is no clip frame.
    for (auto& [t, f] : frames)
      if (f.layer().data == data) return t;
    return -1;
  }
  testsupport::TempDir root;
  std::unique_ptr<Host> host;
  std::map<A_long, Frame> frames;
};

// Needs no host, as registration happened when the bundle was loaded. After Effects finds an
// effect in saved projects by its match name, so a change to that string breaks existing projects.
TEST_F(AdobeBundleTest, RegistersTheEffect) {
  const auto& info = bundle().info;
  EXPECT_EQ(bundle().registrationResult, PF_Err_NONE);
  EXPECT_EQ(info.name, "Root Product");
  EXPECT_EQ(info.matchName, "VT_ROOT_TEST_V1");
  EXPECT_EQ(info.category, "Vantrel");
  EXPECT_EQ(info.entryPoint, "EffectMain");
  EXPECT_EQ(info.kind, 0x65464B54);
  EXPECT_EQ(info.major, 13);
  EXPECT_EQ(info.minor, 28);
  EXPECT_EQ(info.reserved, 8);
}

TEST_F(AdobeBundleTest, GlobalSetupAnnouncesFlagsVersionAndFormats) {
  struct Case {
    App app;
    std::vector<PF_PixelFormat> formats;
    bool registered;
  };
  // After Effects gives the plug-in an id and is told no formats; Premiere is told four formats
  // and the id stays 0.
  const Case cases[] = {
      {App::AfterEffects, {}, true},
      {App::PremierePro,
       {PrPixelFormat_BGRA_4444_8u, PrPixelFormat_BGRA_4444_32f, PrPixelFormat_VUYA_4444_8u,
        PrPixelFormat_VUYA_4444_32f},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(aehost::appName(c.app));
    host = std::make_unique<Host>(bundle(), c.app);
    // Counted after the Host exists, so the one extra handle is the global data, and set-down must
    // bring the count back to this value.
    const std::size_t handlesBefore = aehost::liveHandles();
    ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->out.my_version, 0x183801u);
    // A masked compare: these bits must be set, while others may be set as well.
    EXPECT_EQ(host->out.out_flags & 0x06000063, 0x06000063);
    EXPECT_EQ(host->out.out_flags2 & 0x08021408, 0x08021408);
    EXPECT_EQ(host->pixelFormats, c.formats);
    EXPECT_EQ(host->noCacheOnLoad, !c.formats.empty());
    ASSERT_NE(host->out.global_data, nullptr);
    EXPECT_EQ(aehost::liveHandles(), handlesBefore + 1);
    std::uint8_t flag;
    std::int32_t id;
    std::memcpy(&flag, *host->out.global_data, 1);
    // The id sits at offset 4, behind the flag byte and its padding, where vAEX::pluginId reads
    // it.
    std::memcpy(&id, static_cast<char*>(*host->out.global_data) + 4, 4);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(id, c.registered ? 42 : 0);
    EXPECT_EQ(host->globalSetdown(), PF_Err_NONE);
    EXPECT_EQ(aehost::liveHandles(), handlesBefore);
  }
}

TEST_F(AdobeBundleTest, DetectsTheHostAndItsSilentMode) {
  struct Case {
    App app;
    std::set<std::string> withheld;
    std::string code;
    bool silent;
  };
  // The last two cases withhold the MediaCore App Info Suite: Premiere is still recognised, while
  // After Effects becomes unknown and counts as not silent. The After Effects render engine is
  // reported with the same code as Media Encoder.
  const Case cases[] = {
      {App::AfterEffects, {}, "AEX", false},
      {App::AfterEffectsRenderEngine, {}, "AME", true},
      {App::PremierePro, {}, "PPR", false},
      {App::MediaEncoder, {}, "AME", true},
      {App::PremierePro, {"MediaCore App Info Suite"}, "PPR", false},
      {App::AfterEffects, {"MediaCore App Info Suite"}, "UNK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << aehost::appName(c.app) << " withheld " << c.withheld.size());
    // Clears the previous host's events, so that front() below is this host's startup.
    probe()->reset();
    host = std::make_unique<Host>(bundle(), c.app);
    host->withheld = c.withheld;
    ASSERT_EQ(host->globalSetup(), PF_Err_NONE);
    ASSERT_EQ(host->paramsSetup(), PF_Err_NONE);
    ASSERT_EQ(host->sequenceSetup(), PF_Err_NONE);
    EXPECT_EQ(events().front(), "startup " + c.code);
    clipOf(
        *host, 4, 2,
        c.app == App::PremierePro || c.app == App::MediaEncoder ? PrPixelFormat_BGRA_4444_8u : PF_PixelFormat_ARGB32);
    Frame out = Frame::make(frames[0].format, 4, 2);
    // Premiere and Media Encoder use the frame render, After Effects and its engine the smart
    // render. silentMode is read from the render record, so one render is needed in either case.
    if (c.app == App::PremierePro || c.app == App::MediaEncoder)
      ASSERT_EQ(host->premiereRender(frames[0], out), PF_Err_NONE);
    else
      ASSERT_EQ(host->smartRender(0, out), PF_Err_NONE);
    ASSERT_EQ(renders().size(), 1u);
    EXPECT_EQ(renders().front().silentMode, c.silent);
    host->sequenceSetdown();
    host->globalSetdown();
  }
}

TEST_F(AdobeBundleTest, ParametersAreNumberedAndDeclaredInTreeOrder) {
  Host& h = start(App::AfterEffects);
  ASSERT_EQ(h.out.num_params, kCount);
  ASSERT_EQ(h.params().size(), static_cast<std::size_t>(kCount));
  struct Expect {
    int index;
    PF_ParamType type;
    int id;
    A_long flags;
    std::string name;
  };
  // Columns are host index, type, product id, flags and name; ids have gaps while indices have
  // none. Flags follow vAEX::initParams: 0x40 is SUPERVISE, and 0x20 is COLLAPSE_TWIRLY or, on a
  // group, START_COLLAPSED. So 0x60 is a supervised slider, and Options with 0 starts open. 0x2 is
  // CANNOT_TIME_VARY on the checkbox that shows its text beside the box, which is why its name is
  // a blank.
  const Expect expect[] = {
      {kSettings, PF_Param_BUTTON, 160, 0x40, ""},
      {kAmount, PF_Param_SLIDER, 1, 0x60, "Amount"},
      {kGain, PF_Param_FIX_SLIDER, 2, 0x20, "Gain"},
      {kMix, PF_Param_FIX_SLIDER, 3, 0x20, "Mix"},
      {kInvert, PF_Param_CHECKBOX, 4, 0, "Invert"},
      {kFail, PF_Param_CHECKBOX, 5, 0x2, " "},
      {kOptions, PF_Param_GROUP_START, 10, 0, "Options"},
      {kView, PF_Param_POPUP, 11, 0x40, "View"},
      {kInner, PF_Param_GROUP_START, 12, 0x20, "Inner"},
      {kTemporal, PF_Param_SLIDER, 13, 0x60, "Temporal"},
      {kInnerEnd, PF_Param_GROUP_END, 18, 0, ""},
      {kOptionsEnd, PF_Param_GROUP_END, 19, 0, ""},
      {kReset, PF_Param_BUTTON, 20, 0x40, ""},
  };
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.index);
    const PF_ParamDef& d = h.params()[e.index];
    EXPECT_EQ(d.param_type, e.type);
    EXPECT_EQ(d.uu_id, e.id);
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(std::string(d.name), e.name);
  }
  EXPECT_STREQ(h.params()[kSettings].u.button_d.u_name, "Settings");
  EXPECT_STREQ(h.params()[kFail].u.bd.u_name, "Fail");
  // Gain's default of 1 in 16.16 fixed point. Display flag 1 on Mix marks a percent slider.
  EXPECT_EQ(h.params()[kGain].u.fd.value, 65536);
  EXPECT_EQ(h.params()[kMix].u.fd.display_flags, 1);
  EXPECT_EQ(h.params()[kView].u.pd.num_choices, 3);
  EXPECT_STREQ(h.params()[kView].u.pd.u_names, "Normal|Gray|Split");
  EXPECT_EQ(h.optionsButton, "About");
}

TEST_F(AdobeBundleTest, SequencesGetIncreasingNumbersThatSurviveAProject) {
  Host& h = start(App::AfterEffects);
  const auto first = h.instanceId();
  ASSERT_TRUE(first);
  // The saved form is the 64-bit number alone.
  EXPECT_EQ(h.out.flat_sdata_size, 8);
  // Re-set-up with the data present keeps the number.
  EXPECT_EQ(h.command(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), first);
  ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), *first + 1);

  // Flattened and restored, as a saved project reopens.
  const std::vector<unsigned char> saved = h.flatten();
  ASSERT_EQ(saved.size(), 8u);
  ASSERT_EQ(h.sequenceResetup(saved), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), *first + 1);

  // A restored number beyond the counter: new instances never share it.
  std::vector<unsigned char> far(8);
  // With a first number of 5 this restores 1005. The next set-up must then give 1006, the short
  // record 1007 and the missing one 1008.
  const std::uint64_t restored = *first + 1000;
  std::memcpy(far.data(), &restored, 8);
  ASSERT_EQ(h.sequenceResetup(far), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), restored);
  ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), restored + 1);

  // A record too short to hold a number is replaced by a new one.
  const std::size_t handles = aehost::liveHandles();
  ASSERT_EQ(h.sequenceResetup(std::vector<unsigned char>{1, 2, 3, 4}), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), restored + 2);
  // The short record's handle is freed in exchange for the new one, so the count does not grow.
  EXPECT_EQ(aehost::liveHandles(), handles);
  // None restored: set up anew.
  ASSERT_EQ(h.sequenceResetup(std::nullopt), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), restored + 3);

  // The smart render's instance key is the sequence's number.
  clipOf(h, 4, 2);
  Frame out = Frame::make(PF_PixelFormat_ARGB32, 4, 2);
  ASSERT_EQ(h.smartRender(0, out), PF_Err_NONE);
  EXPECT_EQ(renders().back().instanceKey, static_cast<std::int64_t>(restored + 3));
}

// Restored numbers at the top of the range: the count neither wraps nor hands
// out a number a restored instance holds.
TEST_F(AdobeBundleTest, RestoredNumbersNearTheTopNeverMakeTheCountWrapOrRepeat) {
  Host& h = start(App::AfterEffects);
  const auto first = h.instanceId();
  ASSERT_TRUE(first);
  // Stores the number in native byte order, as the sequence data holds it, and checks that a
  // restored instance keeps its own number even at the top of the range.
  auto restore = [&h](std::uint64_t id) {
    std::vector<unsigned char> saved(8);
    std::memcpy(saved.data(), &id, 8);
    ASSERT_EQ(h.sequenceResetup(saved), PF_Err_NONE);
    EXPECT_EQ(h.instanceId(), id);
  };
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max(), upper = std::uint64_t{1} << 63;
  restore(top);
  // The largest number must not become the counter, since adding 1 to it would give 0. The count
  // goes on from first instead.
  ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
  EXPECT_EQ(h.instanceId(), *first + 1) << "the count wrapped";
  // Counting into the upper half skips the restored numbers there.
  restore(upper + 1);
  // Restoring 2^63 - 1 moves the count to just below the upper half, while 2^63 + 1 is remembered
  // as taken without moving it. The next three are therefore 2^63, 2^63 + 2 and 2^63 + 3.
  restore(upper - 1);
  std::vector<std::uint64_t> next;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
    next.push_back(*h.instanceId());
  }
  EXPECT_EQ(next, (std::vector<std::uint64_t>{upper, upper + 2, upper + 3}));
}

TEST_F(AdobeBundleTest, AboutAndTheSettingsButtonForceARerender) {
  Host& h = start(App::AfterEffects);
  // Way 0 is the About command, 1 the dialog command and 2 a click on the Settings button. The
  // three must end in the same single UI update of the Settings parameter. out_flags are checked
  // for the two commands alone.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    h.out.out_flags = 0;
    h.uiUpdates.clear();
    const PF_Err err = way == 0 ? h.about() : way == 1 ? h.command(PF_Cmd_DO_DIALOG) : h.userChanged(kSettings);
    ASSERT_EQ(err, PF_Err_NONE);
    ASSERT_EQ(h.uiUpdates.size(), 1u);
    EXPECT_EQ(h.uiUpdates[0].index, kSettings);
    EXPECT_EQ(h.uiUpdates[0].def.change_flags & 0x400001, 0x400001);
    if (way != 2) EXPECT_EQ(h.out.out_flags & 0x420000, 0x420000);
  }
}

TEST_F(AdobeBundleTest, AUserChangeWritesTheProductsValues) {
  Host& h = start(App::AfterEffects);
  h.setValue(kAmount, 10);
  h.setValue(kGain, 3.0);
  // Cleared so that a CHANGED_VALUE seen later comes from the plug-in and not from the calls
  // above.
  for (auto& p : h.params()) p.change_flags = 0;
  // The input layer and an index without a parameter change nothing.
  for (int index : {0, 99}) {
    ASSERT_EQ(h.userChanged(index), PF_Err_NONE);
    EXPECT_EQ(h.params()[kAmount].u.sd.value, 10);
  }
  // Reset writes 50 and 1.0 straight into the host's parameter array, as updateParamValues does
  // when throughUI is false. The values and change flags therefore show there, and uiUpdates stays
  // empty.
  ASSERT_EQ(h.userChanged(kReset), PF_Err_NONE);
  EXPECT_EQ(h.params()[kAmount].u.sd.value, 50);
  EXPECT_EQ(h.params()[kAmount].change_flags, PF_ChangeFlag_CHANGED_VALUE);
  EXPECT_EQ(h.params()[kGain].u.fd.value, 1 << 16);
  EXPECT_EQ(h.params()[kGain].change_flags, PF_ChangeFlag_CHANGED_VALUE);
  EXPECT_TRUE(h.uiUpdates.empty());
}

TEST_F(AdobeBundleTest, UiUpdatesEnableAndHideWithStreamsInAfterEffectsOnly) {
  for (App app : {App::AfterEffects, App::PremierePro}) {
    SCOPED_TRACE(aehost::appName(app));
    Host& h = start(app);
    h.setValue(kInvert, 1);
    h.setValue(kView, 1);  // "Gray" hides Gain and the Inner group
    h.out.out_flags = 0;
    ASSERT_EQ(h.updateParamsUI(), PF_Err_NONE);
    EXPECT_EQ(h.params()[kMix].ui_flags & PF_PUI_DISABLED, PF_PUI_DISABLED);
    EXPECT_EQ(h.params()[kGain].ui_flags & PF_PUI_INVISIBLE, PF_PUI_INVISIBLE);
    EXPECT_EQ(h.params()[kInner].ui_flags & PF_PUI_INVISIBLE, PF_PUI_INVISIBLE);
    EXPECT_EQ(h.params()[kAmount].ui_flags, 0);
    // The effect reference taken for the stream calls has been disposed, in Premiere as well.
    EXPECT_EQ(h.effectsOpen, 0);
    if (app == App::AfterEffects) {
      // Hiding the group's own stream is enough: Temporal inside it gets no entry.
      EXPECT_EQ(h.dynamicHidden, (std::map<int, bool>{{kGain, true}, {kInner, true}}));
    } else {
      EXPECT_TRUE(h.dynamicHidden.empty());
    }
    // The same state again sends no update.
    const std::size_t updates = h.uiUpdates.size();
    ASSERT_EQ(h.updateParamsUI(), PF_Err_NONE);
    EXPECT_EQ(h.uiUpdates.size(), updates);
    // Set down inside the loop, because the next start() replaces the host without sending it a
    // set-down.
    host->sequenceSetdown();
    host->globalSetdown();
    host.reset();
  }
}

TEST_F(AdobeBundleTest, SmartRenderFetchesTheTemporalWindow) {
  struct Case {
    int temporal;
    A_long t, step;
    std::vector<std::pair<std::int64_t, A_long>> frames;  // (time, frame the pixels come from)
    std::vector<A_long> checkouts;
  };
  // The window runs nearest first: the current frame, one step back, one forward, then two. Size 3
  // at time 0 asks for -1 and 1; -1 lies before the clip, so that entry keeps its time but takes
  // the pixels of frame 0. Size 7 at 9 does the same for 10, 11 and 12. checkouts lists the
  // neighbours in ascending time, without the current frame. A step of 0 gives no neighbours.
  const Case cases[] = {
      {0, 5, 1, {{5, 5}}, {}},
      {1, 5, 1, {{5, 5}}, {}},
      {3, 0, 1, {{0, 0}, {-1, 0}, {1, 1}}, {1}},
      {7, 9, 1, {{9, 9}, {8, 8}, {10, 9}, {7, 7}, {11, 9}, {6, 6}, {12, 9}}, {6, 7, 8}},
      {3, 5, 0, {{5, 5}}, {}},
  };
  Host& h = start(App::AfterEffects);
  clipOf(h, 8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.temporal << " at " << c.t << " step " << c.step);
    probe()->reset();
    h.layerCheckouts.clear();
    h.setValue(kTemporal, c.temporal);
    h.in.time_step = c.step;
    Frame out = Frame::make(PF_PixelFormat_ARGB32, 8, 4);
    ASSERT_EQ(h.smartRender(c.t, out), PF_Err_NONE);
    ASSERT_EQ(renders().size(), 1u);
    const auto r = renders().front();
    std::vector<std::pair<std::int64_t, A_long>> got;
    // Pairs the time the product was told with the frame whose memory it got; the two differ at
    // the ends of the clip.
    for (const auto& f : r.frames) got.emplace_back(f.time, timeOf(f.data));
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(h.layerCheckouts, c.checkouts);
    EXPECT_EQ(r.src.flip, 0);
    EXPECT_EQ(r.src.rowBytes, 32);
    EXPECT_EQ(r.src.pixelType, 0x1001);
    EXPECT_FALSE(r.usePool);
    EXPECT_EQ(r.deviceKey, 13u);
    EXPECT_TRUE(r.deviceCPU);
    EXPECT_EQ(r.temporal, c.temporal);
  }
  // The last case left the step at 0. A downsampling of 1/2 must reach the product as the pair (1,
  // 2).
  h.in.time_step = 1;
  h.in.downsample_y = PF_RationalScale{1, 2};
  Frame out = Frame::make(PF_PixelFormat_ARGB32, 8, 4);
  ASSERT_EQ(h.smartRender(2, out), PF_Err_NONE);
  EXPECT_EQ(renders().back().scale, std::make_pair(1, 2));
}

TEST_F(AdobeBundleTest, RenderSwitchesAndCacheResetsFollowThePreferences) {
  struct Case {
    int cache, consent;
  };
  Host& h = start(App::PremierePro);
  Frame in = patternFrame(PrPixelFormat_BGRA_4444_8u, 4, 2, 0);
  for (const Case& c : {Case{1, 0}, Case{0, 1}}) {
    SCOPED_TRACE(testing::Message() << "prMc " << c.cache << " prDc " << c.consent);
    probe()->reset();
    // Stored before the UI update, because whether that resets the caches depends on prMc. The two
    // cases swap the values, so mixing up the preferences would show.
    probe()->setPreference("prMc", c.cache);
    probe()->setPreference("prDc", c.consent);
    ASSERT_EQ(h.updateParamsUI(), PF_Err_NONE);
    // With the cache off every UI update resets the product's caches.
    EXPECT_EQ(events(), c.cache ? std::vector<std::string>{} : std::vector<std::string>{"reset cache off"});
    Frame out = Frame::make(PrPixelFormat_BGRA_4444_8u, 4, 2);
    ASSERT_EQ(h.premiereRender(in, out), PF_Err_NONE);
    const auto r = renders().back();
    EXPECT_EQ(r.enableCache, c.cache == 1);
    EXPECT_EQ(r.enableDC, c.consent == 1);
    EXPECT_FALSE(r.silentMode);
    EXPECT_FALSE(r.previewOff);
  }
}

TEST_F(AdobeBundleTest, SmartRendersRunOnSeveralThreadsAtOnce) {
  Host& h = start(App::AfterEffects);
  clipOf(h, 16, 8);
  h.setValue(kTemporal, 3);
  constexpr int kThreads = 4, kRenders = 5;
  // Sized before the threads start, so each thread grows just its own inner vector and the outer
  // ones do not move.
  std::vector<std::vector<Frame>> outputs(kThreads);
  std::vector<std::vector<PF_Err>> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kRenders; ++k) {
        outputs[i].push_back(Frame::make(PF_PixelFormat_ARGB32, 16, 8));
        // The index stays within 0 to 9 and lets threads ask for the same frame at about the same
        // time: the second render of thread 0 and the first of thread 1 are both frame 1.
        errors[i].push_back(h.smartRender((i + k) % 10, outputs[i].back()));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(renders().size(), static_cast<std::size_t>(kThreads * kRenders));
  // Each output holds its own frame's samples with alpha opaque.
  for (int i = 0; i < kThreads; ++i)
    for (int k = 0; k < kRenders; ++k) {
      SCOPED_TRACE(testing::Message() << "thread " << i << " render " << k);
      EXPECT_EQ(errors[i][k], PF_Err_NONE);
      const Frame& in = frames[(i + k) % 10];
      const Frame& out = outputs[i][k];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
          // The pattern stops at 250, so a 255 in the fourth byte comes from the render; the first
          // byte passes unchanged with the default values.
          ASSERT_EQ(out.row(y)[4 * x], in.row(y)[4 * x]);
          ASSERT_EQ(out.row(y)[4 * x + 3], 255);
        }
    }
}

TEST_F(AdobeBundleTest, NeighboursOfOtherGeometryOrFailedCheckoutsAreTheCurrentFrame) {
  Host& h = start(App::AfterEffects);
  clipOf(h, 8, 4);
  // Assigned into the map clipOf filled, so the clip finds the new frames. Both neighbours of
  // frame 5 then differ from it, one in width, the other by 4 bytes of row padding.
  frames[6] = patternFrame(PF_PixelFormat_ARGB32, 6, 4, 6);            // narrower
  frames[4] = patternFrame(PF_PixelFormat_ARGB32, 8, 4, 4, false, 4);  // other row bytes
  h.setValue(kTemporal, 3);
  Frame out = Frame::make(PF_PixelFormat_ARGB32, 8, 4);
  const int checkins = h.checkins;
  ASSERT_EQ(h.smartRender(5, out), PF_Err_NONE);
  auto r = renders().back();
  ASSERT_EQ(r.frames.size(), 3u);
  // The entries for times 5, 4 and 6 all point at frame 5: a neighbour of other geometry must not
  // be read with the current frame's width and row bytes.
  for (const auto& f : r.frames) EXPECT_EQ(timeOf(f.data), 5) << f.time;
  // Seven values read at pre-render, both neighbours and the input.
  EXPECT_EQ(h.checkins - checkins, 7 + 2 + 1);

  // A failed checkout stops further neighbours and its error is returned.
  probe()->reset();
  h.setValue(kTemporal, 5);
  // A window of 5 around 5 reaches from 3 to 7, and checkouts go in ascending time, so a failure
  // at 3 stops the rest. The product still renders once, with the current frame in each place,
  // though the command returns an error.
  h.failCheckouts = {3};
  h.layerCheckouts.clear();
  EXPECT_EQ(h.smartRender(5, out), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(h.layerCheckouts, std::vector<A_long>{3});
  ASSERT_EQ(renders().size(), 1u);
  r = renders().back();
  for (const auto& f : r.frames) EXPECT_EQ(timeOf(f.data), 5) << f.time;
}

TEST_F(AdobeBundleTest, AnUnknownPixelFormatIsAnErrorAndRendersNothing) {
  Host& h = start(App::AfterEffects);
  clipOf(h, 4, 2, 0x12345678);
  Frame out = Frame::make(0x12345678, 4, 2);
  // A copy of the output's bytes, to prove that the refusal comes before anything is written.
  const auto before = out.storage;
  EXPECT_EQ(h.smartRender(0, out), PF_Err_UNRECOGNIZED_PARAM_TYPE);
  EXPECT_TRUE(renders().empty());
  EXPECT_EQ(out.storage, before);
}

TEST_F(AdobeBundleTest, PremiereFramesWithNegativeRowBytesAreFlipped) {
  Host& h = start(App::PremierePro);
  for (int padding : {0, 8}) {
    SCOPED_TRACE(padding);
    probe()->reset();
    Frame in = patternFrame(PrPixelFormat_BGRA_4444_8u, 8, 4, 1, true);
    Frame out = Frame::make(PrPixelFormat_BGRA_4444_8u, 8, 4, true, padding);
    ASSERT_EQ(h.premiereRender(in, out), PF_Err_NONE);
    ASSERT_EQ(renders().size(), 1u);
    const auto r = renders().front();
    EXPECT_EQ(r.src.flip, 1);
    EXPECT_EQ(r.src.rowBytes, 32);
    EXPECT_EQ(r.src.totalRows, 4);
    // Output padding must not show in the input's geometry: in the second round rows are 40 bytes
    // going out and 32 coming in.
    EXPECT_EQ(r.dst.rowBytes, 32 + padding);
    EXPECT_EQ(r.src.pixelType, 0x3002);
    // The product gets the start of the buffer, positive row bytes and flip 1, instead of the
    // host's pointer to the first picture row with its negative step.
    EXPECT_EQ(r.frames.front().data, in.storage.data());
    EXPECT_EQ(r.dstData, out.storage.data());
    EXPECT_TRUE(r.usePool);
    EXPECT_EQ(r.instanceKey, 0);
    // Each row lands in the same row of the output, alpha opaque.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out.row(y)[4 * x + c], in.row(y)[4 * x + c]) << x << "," << y;
        EXPECT_EQ(out.row(y)[4 * x + 3], 255);
      }
  }
}

TEST_F(AdobeBundleTest, PremiereOutputOfOtherGeometryIsRefusedNotOverrun) {
  Host& h = start(App::PremierePro);
  struct Case {
    int w, h;
    bool upward;
  };
  // The input is 8 x 4 at four bytes a pixel, 128 bytes in all, while each of these outputs holds
  // 64. Writing with the input's geometry would run past the end, so the render has to refuse them
  // in either row direction.
  for (const Case& c : {Case{8, 2, true}, Case{4, 4, false}, Case{8, 2, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Frame in = patternFrame(PrPixelFormat_BGRA_4444_8u, 8, 4, 1, true);
    Frame out = Frame::make(PrPixelFormat_BGRA_4444_8u, c.w, c.h, c.upward);
    EXPECT_EQ(h.premiereRender(in, out), PF_Err_UNRECOGNIZED_PARAM_TYPE);
  }
  // An unknown Premiere format is refused too.
  Frame in = patternFrame(PF_PixelFormat_ARGB32, 8, 4, 1);
  Frame out = Frame::make(PF_PixelFormat_ARGB32, 8, 4);
  EXPECT_EQ(h.premiereRender(in, out), PF_Err_UNRECOGNIZED_PARAM_TYPE);
}

TEST_F(AdobeBundleTest, MissingSuitesFailWithTheirErrors) {
  struct Case {
    App app;
    std::string suite;
    PF_Cmd cmd;
    PF_Err err;
    bool message;
  };
  // Two kinds of failure: cases with message true end in error 13 and a text for the user, the
  // others in 516 and no text.
  const Case cases[] = {
      {App::AfterEffects, "PF AE App Suite", PF_Cmd_GLOBAL_SETUP, 13, true},
      {App::PremierePro, "PF Pixel Format Suite", PF_Cmd_GLOBAL_SETUP, 13, true},
      {App::PremierePro, "PF Cache On Load Suite", PF_Cmd_GLOBAL_SETUP, 13, true},
      {App::AfterEffects, "PF Handle Suite", PF_Cmd_GLOBAL_SETUP, 516, false},
      {App::AfterEffects, "AEGP Utility Suite", PF_Cmd_GLOBAL_SETUP, 516, false},
      {App::AfterEffects, "PF Effect UI Suite", PF_Cmd_PARAMS_SETUP, 13, true},
      {App::AfterEffects, "PF Param Utils Suite", PF_Cmd_ABOUT, 516, false},
      {App::AfterEffects, "AEGP PF Interface Suite", PF_Cmd_UPDATE_PARAMS_UI, 516, false},
      {App::AfterEffects, "PF World Suite", PF_Cmd_SMART_RENDER, 13, true},
      {App::PremierePro, "PF Pixel Format Suite", PF_Cmd_RENDER, 13, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite + " in command " + std::to_string(c.cmd));
    const std::size_t handles = aehost::liveHandles();
    host = std::make_unique<Host>(bundle(), c.app);
    Host& h = *host;
    if (c.cmd != PF_Cmd_GLOBAL_SETUP) {
      ASSERT_EQ(h.globalSetup(), PF_Err_NONE);
      // Parameter set-up has to succeed as preparation, except where it is itself the command
      // under test and is sent again below.
      ASSERT_EQ(h.paramsSetup() == PF_Err_NONE || c.cmd == PF_Cmd_PARAMS_SETUP, true);
      ASSERT_EQ(h.sequenceSetup(), PF_Err_NONE);
    }
    // Withheld after the preparation and given back before set-down, so that apart from global
    // set-up just the command under test lacks the suite.
    h.withheld = {c.suite};
    h.out.return_msg[0] = '\0';
    h.out.out_flags = 0;
    clipOf(h, 4, 2, c.app == App::PremierePro ? PrPixelFormat_BGRA_4444_8u : PF_PixelFormat_ARGB32);
    Frame out = Frame::make(frames[0].format, 4, 2);
    PF_Err err = 0;
    switch (c.cmd) {
      case PF_Cmd_GLOBAL_SETUP:
        err = h.globalSetup();
        break;
      case PF_Cmd_PARAMS_SETUP:
        err = h.paramsSetup();
        break;
      case PF_Cmd_ABOUT:
        err = h.about();
        break;
      case PF_Cmd_UPDATE_PARAMS_UI:
        err = h.updateParamsUI();
        break;
      case PF_Cmd_SMART_RENDER:
        err = h.smartRender(0, out);
        break;
      default:
        err = h.premiereRender(frames[0], out);
        break;
    }
    EXPECT_EQ(err, c.err);
    if (c.message) {
      EXPECT_STREQ(h.out.return_msg, "Not able to acquire AEFX Suite.");
      EXPECT_EQ(h.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    } else {
      EXPECT_STREQ(h.out.return_msg, "");
    }
    h.withheld.clear();
    if (h.out.sequence_data) h.sequenceSetdown();
    // A failed global set-up leaves no data, yet a set-down is sent for it too and must cope with
    // that. Afterwards the handle count has to be back where it was.
    if (h.out.global_data)
      h.globalSetdown();
    else if (c.cmd == PF_Cmd_GLOBAL_SETUP)
      h.globalSetdown();
    EXPECT_EQ(aehost::liveHandles(), handles);
    host.reset();
  }
}

TEST_F(AdobeBundleTest, AFailedRegistrationGivesTheGlobalHandleBack) {
  host = std::make_unique<Host>(bundle(), App::AfterEffects);
  host->registrationError = 7;
  const std::size_t handles = aehost::liveHandles();
  // The global handle is already allocated when registration fails, so it has to be freed and
  // global_data cleared before the host's error 7 is passed on unchanged. The set-down at the end
  // then runs without global data.
  EXPECT_EQ(host->globalSetup(), 7);
  EXPECT_EQ(host->out.global_data, nullptr);
  EXPECT_EQ(aehost::liveHandles(), handles);
  host->globalSetdown();
}

TEST_F(AdobeBundleTest, NothingThrowsOutOfTheEntryPoint) {
  for (App app : {App::AfterEffects, App::PremierePro}) {
    SCOPED_TRACE(aehost::appName(app));
    Host& h = start(app);
    const bool premiere = app == App::PremierePro;
    clipOf(h, 4, 2, premiere ? PrPixelFormat_BGRA_4444_8u : PF_PixelFormat_ARGB32);
    // Makes the product throw inside the render. The host calls the entry point through a C
    // interface, which an exception must not cross, so it has to come back as an error code; which
    // one is left open.
    probe()->throwInProcess = true;
    Frame out = Frame::make(frames[0].format, 4, 2);
    const PF_Err err = premiere ? h.premiereRender(frames[0], out) : h.smartRender(0, out);
    EXPECT_NE(err, PF_Err_NONE);
    // The probe outlives the host, so the switch is turned off before the next round.
    probe()->throwInProcess = false;
    host->sequenceSetdown();
    host->globalSetdown();
    host.reset();
  }
  // A command without its records fails cleanly.
  host = std::make_unique<Host>(bundle(), App::AfterEffects);
  EXPECT_EQ(bundle().effectMain(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, nullptr, nullptr, nullptr), 514);
  EXPECT_EQ(bundle().effectMain(PF_Cmd_SMART_RENDER, nullptr, nullptr, nullptr, nullptr, nullptr), 516);
  // Commands the plug-in does nothing for, even a number without a name, have to answer with no
  // error.
  for (PF_Cmd other : {PF_Cmd_UNUSED_0, PF_Cmd_SEQUENCE_FLATTEN, PF_Cmd_FRAME_SETUP, static_cast<PF_Cmd>(40)})
    EXPECT_EQ(host->command(other), PF_Err_NONE) << other;
  EXPECT_EQ(host->command(PF_Cmd_GPU_DEVICE_SETUP), 514);
  EXPECT_EQ(host->command(PF_Cmd_RENDER), PF_Err_NONE);  // After Effects renders through the smart render only
  host.reset();
}

TEST_F(AdobeBundleTest, RendersTheSamePixelsAsTheOpenFxBundle) {
  // The same picture and values through both bundles of the test product.
  const int w = 16, hgt = 8;
  auto picture = std::make_shared<ofxhost::ImageBuffer>(ofxhost::ImageBuffer::make(w, hgt, ofxhost::Depth::Byte));
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        picture->setSample(x, y, c, static_cast<float>((x * 7 + y * 13 + c * 29) % 256) / 255.0f);

  ofxhost::ImageBuffer ofxOut;
  {
    // The OpenFX host lives in this inner block, so it and its instance are gone before the Adobe
    // host starts; the rendered picture is kept in ofxOut.
    ofxhost::Host ofx{ofxhost::HostIdentity{}};
    auto b = ofx.loadBundle(VT_ROOT_OFX_BUNDLE);
    auto instance = b->plugins().front()->createInstance();
    instance->setSource(
        ofxhost::Sequence{0, 0, [&](int) { return std::shared_ptr<const ofxhost::ImageBuffer>(picture); }});
    // CODE_4 carries product id 4, which the Adobe bundle declares as Invert, so both sides switch
    // the same parameter on.
    instance->setParam("CODE_4", "on");
    ofxhost::RenderRequest r;
    r.time = 0;
    ofxOut = instance->render(r);
  }

  Host& h = start(App::AfterEffects);
  Frame in = Frame::make(PF_PixelFormat_ARGB32, w, hgt);
  // Bytes are copied without reordering although the format says ARGB: both bundles then get
  // identical memory, and the outputs can be compared byte for byte.
  for (int y = 0; y < hgt; ++y) std::memcpy(in.row(y), picture->row(y), static_cast<std::size_t>(w) * 4);
  h.clip = [&](A_long) { return &in; };
  h.setValue(kInvert, 1);
  Frame out = Frame::make(PF_PixelFormat_ARGB32, w, hgt);
  ASSERT_EQ(h.smartRender(0, out), PF_Err_NONE);
  ASSERT_EQ(ofxOut.width, w);
  for (int y = 0; y < hgt; ++y)
    EXPECT_EQ(std::memcmp(out.row(y), ofxOut.row(y), static_cast<std::size_t>(w) * 4), 0) << "row " << y;
}

TEST_F(AdobeBundleTest, TheToolRendersAPictureInEveryHost) {
  auto picture = ofxhost::ImageBuffer::make(8, 4, ofxhost::Depth::Byte);
  // Grey levels (x + 8y) / 40 with opaque alpha: pixel (3, 2) is 19 / 40 = 0.475 and should come
  // back as 0.525 when inverted.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) picture.setSample(x, y, c, c == 3 ? 1.0f : static_cast<float>(x + y * 8) / 40.0f);
  const fs::path input = root.path() / "in.png";
  ofxhost::writeImage(input, picture);
  struct Case {
    const char* host;
    const char* format;
    bool inverted;  // the product reads every 4-sample layout as RGBA: BGRA keeps the picture's colours
  };
  for (const Case& c :
       {Case{"aftereffects", "argb8", false}, Case{"premiere", "bgra8", true}, Case{"mediaencoder", "bgra32f", true}}) {
    SCOPED_TRACE(c.host);
    const fs::path output = root.path() / (std::string(c.host) + ".png");
    std::ostringstream out, err;
    const int rc = aehost::runRenderTool({"--bundle", kBundle.string(), "--host", c.host, "--format", c.format,
                                          "--input", input.string(), "--output", output.string(), "--set", "Invert=on"},
                                         out, err);
    ASSERT_EQ(rc, 0) << err.str();
    const auto result = ofxhost::readImage(output);
    ASSERT_EQ(result.width, 8);
    ASSERT_EQ(result.height, 4);
    // With argb8 the product takes the alpha byte for a colour, so just the size is checked there.
    if (!c.inverted) continue;
    // The tolerance is one and a half 8-bit steps, for the rounding in the files and in the bgra8
    // format.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        for (int c2 = 0; c2 < 3; ++c2) EXPECT_NEAR(result.sample(x, y, c2), 1.0f - picture.sample(x, y, c2), 1.5 / 255);
  }
  std::ostringstream out, err;
  EXPECT_EQ(aehost::runRenderTool({"--bundle", kBundle.string(), "--list"}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("Amount"), std::string::npos);
  EXPECT_NE(out.str().find("Reset"), std::string::npos);
  // An unknown host is a usage error, 2, even though --list renders nothing.
  EXPECT_EQ(aehost::runRenderTool({"--bundle", kBundle.string(), "--host", "nowhere", "--list"}, out, err), 2);
}

// Premiere Pro's GPU filter interface.

PrGPUFilterRenderParams gpuParams(PrTime t, PrTime d) {
  // Clip and sequence time are set alike and the downsample factors are 1, so a test varies just
  // the time and the ticks per frame; the remaining fields are zero.
  PrGPUFilterRenderParams p{};
  p.inClipTime = t;
  p.inSequenceTime = t;
  p.inRenderTicksPerFrame = d;
  p.inDownsampleFactorX = 1.0f;
  p.inDownsampleFactorY = 1.0f;
  return p;
}

// BGRA 32-bit float pixels that tell x, y, channel and k apart, all finite.
std::vector<unsigned char> floatPattern(int w, int h, int k) {
  std::vector<float> v(static_cast<std::size_t>(w) * h * 4);
  // Values lie between 0 and 1: for i 2 and k 1, (14 + 41) / 250 is 0.22. The result is returned
  // as bytes because GPU frames are filled from raw memory.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7 + k * 41) % 251) / 250.0f;
  std::vector<unsigned char> bytes(v.size() * sizeof(float));
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return bytes;
}

// Drives the GPU filter next to the ordinary effect of the same Premiere host. start() declares
// the parameters whose values the filter later reads, and startGpu() then starts the GPU entry and
// makes one instance. The device index belongs to the instance, so it is set before the instance
// is made.
class PremiereGpuTest : public AdobeBundleTest {
 protected:
  // Premiere with its GPU entry started and an instance on GPU `index`.
  Host& startGpu(std::uint32_t index) {
    Host& h = start(App::PremierePro);
    h.gpuDeviceIndex = index;
    EXPECT_EQ(h.gpuEntry(true), suiteError_NoError);
    EXPECT_EQ(h.gpuCreateInstance(), suiteError_NoError);
    return h;
  }
  static void* memoryOf(const aehost::GpuFrame& f) { return f.memory.get(); }
  // Sets the host down as a closing project does, before the next one.
  void stop() {
    // The same order as in TearDown. Tests that loop over hosts need it, because the next start()
    // would replace the host without a set-down.
    if (host->out.sequence_data) host->sequenceSetdown();
    if (host->out.global_data) host->globalSetdown();
    host.reset();
  }
};

TEST_F(PremiereGpuTest, TheEntryStartsInPremiereOnlyAndFillsTheFilterRecord) {
  ASSERT_NE(bundle().gpuFilterEntry, nullptr);
  struct Case {
    App app;
    prSuiteError result;
  };
  const Case cases[] = {
      {App::PremierePro, suiteError_NoError},
      {App::MediaEncoder, suiteError_NoError},
      {App::AfterEffects, suiteError_InvalidParms},
      {App::AfterEffectsRenderEngine, suiteError_InvalidParms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(aehost::appName(c.app));
    Host& h = start(c.app);
    // Filled with a wrong value, so the null match name below proves that the entry writes the
    // record, which it does even for the hosts it refuses.
    h.gpuInfo = PrGPUFilterInfo{0, "not cleared"};
    EXPECT_EQ(h.gpuEntry(true), c.result);
    EXPECT_NE(h.gpuFilter.CreateInstance, nullptr);
    EXPECT_NE(h.gpuFilter.Render, nullptr);
    EXPECT_EQ(h.gpuInfo.outInterfaceVersion, 2u);
    EXPECT_EQ(h.gpuInfo.outMatchName, nullptr);
    EXPECT_EQ(h.gpuEntry(false), suiteError_NoError);
    stop();
  }
  // Without suites, or at an index beyond the one filter.
  PrGPUFilter filter{};
  PrGPUFilterInfo info{};
  std::int32_t index = 0;
  // No suites, then an index past the single filter, then a negative one: each is refused. The
  // entry also writes the index, -1 coming back as 0.
  EXPECT_EQ(bundle().gpuFilterEntry(1, &index, 1, nullptr, &filter, &info), suiteError_InvalidParms);
  index = 1;
  EXPECT_EQ(bundle().gpuFilterEntry(1, &index, 1, nullptr, &filter, &info), suiteError_InvalidParms);
  index = -1;
  EXPECT_EQ(bundle().gpuFilterEntry(1, &index, 1, nullptr, &filter, &info), suiteError_InvalidParms);
  EXPECT_EQ(index, 0);
}

TEST_F(PremiereGpuTest, FrameDependenciesFollowTheTemporalSize) {
  struct Case {
    int temporal;
    std::vector<PrTime> times;
  };
  const PrTime t = 1000, d = 40;
  // The current frame is not a dependency, so size 3 gives two entries and size 7 six. Each pair
  // goes back before it goes forward: with t 1000 and d 40, size 5 asks for 960, 1040, 920 and
  // 1080.
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {3, {t - d, t + d}},
      {5, {t - d, t + d, t - 2 * d, t + 2 * d}},
      {7, {t - d, t + d, t - 2 * d, t + 2 * d, t - 3 * d, t + 3 * d}},
  };
  Host& h = startGpu(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temporal);
    h.setValue(kTemporal, c.temporal);
    std::vector<PrTime> got;
    for (const auto& dep : h.gpuDependencies(gpuParams(t, d))) {
      EXPECT_EQ(dep.outDependencyType, kPrGPUFilterFrameDependencyType_InputFrame);
      got.push_back(dep.outSequenceTime);
    }
    EXPECT_EQ(got, c.times);
    // The last neighbour asked for ends the queries; the sixth advances.
    for (std::int32_t q = 0; q < 8; ++q) {
      PrGPUFilterFrameDependency dep{};
      std::int32_t query = q;
      const auto params = gpuParams(t, d);
      ASSERT_EQ(h.gpuFilter.GetFrameDependencies(&h.gpuInstance, &params, &query, &dep), suiteError_NoError);
      const bool asked = q < static_cast<std::int32_t>(c.times.size());
      EXPECT_EQ(dep.outDependencyType, asked ? 1 : 0) << q;
      // The filter asks to be called again by raising the query index. With two neighbours, query
      // 0 becomes 1 and query 1 stays at 1, which ends the round. With six, query 5 still moves on
      // to 6, where no dependency follows.
      const bool advances = asked && (q + 1 < static_cast<std::int32_t>(c.times.size()) || q == 5);
      EXPECT_EQ(query, advances ? q + 1 : q) << q;
    }
  }
}

TEST_F(PremiereGpuTest, InputFramesFillTheWindowAndOddOnesAreTheCurrentFrame) {
  const int w = 8, hgt = 4, rb = w * 16;
  Host& h = startGpu(0);
  h.setValue(kTemporal, 7);
  // Expected back as the product's instance key.
  h.runtimeInstanceId = 77;
  const PrTime t = 500, d = 10;
  auto out = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb, floatPattern(w, hgt, 0).data());
  std::vector<aehost::GpuFrame> in;
  for (int i = 0; i < 7; ++i)
    in.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb, floatPattern(w, hgt, i).data()));
  // None of these matches the destination in width, height, row bytes and format together, so they
  // must not be read with its geometry. The frame called none has a handle but no memory.
  std::vector<aehost::GpuFrame> odd;
  odd.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w + 1, hgt, rb + 16, nullptr));  // wider
  odd.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb + 64, nullptr));      // other row bytes
  odd.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_16f, w, hgt, rb, nullptr));           // other format
  odd.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt * 2, rb, nullptr));       // taller
  auto none = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb, nullptr, false);

  void* dst = memoryOf(out);
  std::vector<std::pair<std::int64_t, void*>> all;
  const PrTime times[] = {t, t - d, t + d, t - 2 * d, t + 2 * d, t - 3 * d, t + 3 * d};
  for (int i = 0; i < 7; ++i) all.emplace_back(times[i], memoryOf(in[i]));
  struct Case {
    const char* what;
    std::vector<aehost::GpuFrame*> inputs;
    std::vector<std::pair<std::int64_t, void*>> frames;
  };
  // An input's place in the list decides its time, even when an earlier one is unusable: in the
  // third case the second input has no memory and drops out, yet the third keeps t + d. Inputs
  // that do not match the output are replaced by the destination's memory, and so is a lone input.
  const Case cases[] = {
      {"one input: the destination", {&in[0]}, {{t, dst}}},
      {"seven inputs", {&in[0], &in[1], &in[2], &in[3], &in[4], &in[5], &in[6]}, all},
      {"the destination itself and one without memory", {&out, &none, &in[2]}, {{t, dst}, {t + d, memoryOf(in[2])}}},
      {"other geometry or format",
       {&in[0], &odd[0], &odd[1], &odd[2], &odd[3]},
       {{t, memoryOf(in[0])}, {t - d, dst}, {t + d, dst}, {t - 2 * d, dst}, {t + 2 * d, dst}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    probe()->reset();
    ASSERT_EQ(h.gpuRender(gpuParams(t, d), c.inputs, out), suiteError_NoError);
    ASSERT_EQ(renders().size(), 1u);
    const auto r = renders().front();
    std::vector<std::pair<std::int64_t, void*>> got;
    for (const auto& f : r.frames) got.emplace_back(f.time, const_cast<void*>(f.data));
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(r.dstData, dst);
    EXPECT_EQ(r.instanceKey, 77);
    EXPECT_EQ(r.frameStep, d);
    EXPECT_TRUE(r.result);
  }
  EXPECT_EQ(h.gpuLivePointers, 0);
}

TEST_F(PremiereGpuTest, DestinationFormatsGiveTheGeometryOrRefuseTheFrame) {
  // The test product renders 8-bit and 32-bit float pixels only: a half-float
  // frame reaches it with its geometry, and its refusal fails the render.
  struct Case {
    PrPixelFormat format;
    int pixelBytes;
    bool memory;
    bool reachesProduct;
    prSuiteError result;
    int pixelType;
  };
  // The half-float row is a GPU format, so its geometry of 8 bytes a pixel reaches the product,
  // which then refuses it. The last three fail before the product is called, for a format that is
  // not a GPU one or for missing memory.
  const Case cases[] = {
      {PrPixelFormat_GPU_BGRA_4444_32f, 16, true, true, suiteError_NoError, 0x3002},
      {PrPixelFormat_GPU_BGRA_4444_16f, 8, true, true, suiteError_Fail, 0x20000},
      {PrPixelFormat_BGRA_4444_32f, 16, true, false, suiteError_Fail, 0},
      {PF_PixelFormat_ARGB32, 4, true, false, suiteError_Fail, 0},
      {PrPixelFormat_GPU_BGRA_4444_32f, 16, false, false, suiteError_Fail, 0},
  };
  Host& h = startGpu(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << " memory " << c.memory);
    probe()->reset();
    // Padding of 32 bytes keeps the row bytes apart from width times pixel size: 128 instead of 96
    // for float, 80 instead of 48 for half float.
    const int w = 6, hgt = 3, rb = w * c.pixelBytes + 32;
    auto out = h.gpuFrame(c.format, w, hgt, rb, nullptr, c.memory);
    EXPECT_EQ(h.gpuRender(gpuParams(0, 1), {&out}, out), c.result);
    if (!c.reachesProduct) {
      EXPECT_TRUE(renders().empty());
      continue;
    }
    ASSERT_EQ(renders().size(), 1u);
    const auto r = renders().front();
    // The one frame is both input and output, so source and destination must agree.
    for (const auto& g : {r.src, r.dst}) {
      EXPECT_EQ(g.flip, 0);
      EXPECT_EQ(g.width, w);
      EXPECT_EQ(g.rows, hgt);
      EXPECT_EQ(g.rowBytes, rb);
      EXPECT_EQ(g.pixelBytes, c.pixelBytes);
      EXPECT_EQ(g.totalRows, 0);
      EXPECT_EQ(g.pixelType, c.pixelType);
    }
    EXPECT_EQ(r.instanceKey, 0);
    EXPECT_EQ(r.scale, std::make_pair(1, 1));
    EXPECT_EQ(r.result, c.result == suiteError_NoError);
  }
}

TEST_F(PremiereGpuTest, TableDevicesAreReusedAndOtherIndicesGetAFreshDevice) {
  struct Case {
    std::uint32_t index;
    bool pooled;
  };
  // The table covers devices 0 to 11, so 11 and 12 test both sides of its end.
  const Case cases[] = {{0, true}, {11, true}, {12, false}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Host& h = startGpu(c.index);
    ASSERT_NE(h.gpuInstance.ioPrivatePluginData, nullptr);
    const auto& device = h.gpuDevice(c.index);
    std::uint64_t made = 0;
    // Two rounds on one instance, because reuse of a device shows in the second.
    for (int round = 0; round < 2; ++round) {
      probe()->reset();
      auto out = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, 4, 2, 64, floatPattern(4, 2, round).data());
      ASSERT_EQ(h.gpuRender(gpuParams(0, 1), {&out}, out), suiteError_NoError);
      ASSERT_EQ(renders().size(), 1u);
      const auto r = renders().front();
      EXPECT_EQ(r.usePool, c.pooled);
      EXPECT_EQ(r.deviceKey, c.index);
      EXPECT_FALSE(r.deviceCPU);
      EXPECT_TRUE(r.result);
      // A table device keeps its pipelines; a device per render makes its own.
      if (round == 0) {
        made = device.pipelineStatesMade();
        EXPECT_GT(made, 0u);
      } else {
        EXPECT_EQ(device.pipelineStatesMade(), c.pooled ? made : 2 * made);
      }
    }
    stop();
  }
}

TEST_F(PremiereGpuTest, AnInstanceOffMetalIsNotCreated) {
  Host& h = start(App::PremierePro);
  // A framework other than Metal: creation must fail and leave no private data behind for a
  // dispose to free.
  h.gpuFramework = 1;
  ASSERT_EQ(h.gpuEntry(true), suiteError_NoError);
  EXPECT_EQ(h.gpuCreateInstance(), suiteError_Fail);
  EXPECT_EQ(h.gpuInstance.ioPrivatePluginData, nullptr);
}

TEST_F(PremiereGpuTest, AFailedCommandBufferFailsTheRenderOnly) {
  Host& h = startGpu(0);
  auto out = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, 4, 2, 64, floatPattern(4, 2, 0).data());
  // The failure hits one command buffer, so the second render on the same instance shows that the
  // instance can still be used. The third lets the product throw, which has to become the same
  // error code.
  h.gpuQueue(0).failNextCommandBuffer("injected GPU fault");
  EXPECT_EQ(h.gpuRender(gpuParams(0, 1), {&out}, out), suiteError_Fail);
  EXPECT_EQ(h.gpuRender(gpuParams(0, 1), {&out}, out), suiteError_NoError);
  probe()->throwInProcess = true;
  EXPECT_EQ(h.gpuRender(gpuParams(0, 1), {&out}, out), suiteError_Fail);
}

TEST_F(PremiereGpuTest, TheGpuRenderEqualsTheCpuRenderByteForByte) {
  const int w = 9, hgt = 5, rb = w * 16;
  Host& h = startGpu(0);
  h.setValue(kAmount, 70);
  // 1.5 is exact both in 16.16 (98304) and in float, so the gains of the two paths can be compared
  // for equality.
  h.setValue(kGain, 1.5);
  h.setValue(kInvert, 1);
  // The CPU path gets pop-up items counted from 1 and vAEX subtracts one; the GPU getter counts
  // from 0 and is taken unchanged. Item 1 must come out of both.
  h.setValue(kView, 1);
  const auto pixels = floatPattern(w, hgt, 3);

  Frame in = Frame::make(PrPixelFormat_BGRA_4444_32f, w, hgt);
  Frame cpu = Frame::make(PrPixelFormat_BGRA_4444_32f, w, hgt);
  for (int y = 0; y < hgt; ++y) std::memcpy(in.row(y), pixels.data() + y * rb, rb);
  ASSERT_EQ(h.premiereRender(in, cpu), PF_Err_NONE);
  auto gpu = h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, w, hgt, rb, pixels.data());
  ASSERT_EQ(h.gpuRender(gpuParams(0, 1), {&gpu}, gpu), suiteError_NoError);

  const auto r = renders();
  ASSERT_EQ(r.size(), 2u);
  // The same values reach the product, the pop-up at the same item.
  for (const auto& one : r) {
    EXPECT_EQ(one.amount, 70);
    EXPECT_EQ(one.invert, 1);
    EXPECT_EQ(one.view, 1);
  }
  EXPECT_EQ(r[0].gain, r[1].gain);
  EXPECT_EQ(r[0].mix, r[1].mix);
  const auto bytes = h.gpuBytes(gpu);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(rb * hgt));
  // Guards against two renders that agree because neither changed anything.
  EXPECT_NE(bytes, pixels);
  for (int y = 0; y < hgt; ++y) EXPECT_EQ(std::memcmp(bytes.data() + y * rb, cpu.row(y), rb), 0) << "row " << y;
}

TEST_F(PremiereGpuTest, InstancesOnSeveralThreadsShareTheDeviceTable) {
  Host& h = startGpu(0);
  constexpr int kThreads = 6;
  // Devices 1 and 2 lie in the table and are shared by several threads, so creation and lookup
  // overlap; 13 lies beyond it and renders without the pool.
  const std::uint32_t indices[kThreads] = {1, 2, 1, 2, 13, 1};
  std::vector<aehost::GpuFrame> outs;
  for (int i = 0; i < kThreads; ++i) {
    // Set before the frame is made, so that the frame's memory belongs to the device that will
    // render it.
    h.gpuDeviceIndex = indices[i];
    outs.push_back(h.gpuFrame(PrPixelFormat_GPU_BGRA_4444_32f, 4, 2, 64, floatPattern(4, 2, i).data()));
  }
  std::vector<PPixHand> handles;
  for (auto& o : outs) handles.push_back(o.handle());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Every thread works on its own copy; the private data is cleared because the copy must not
      // share what startGpu's instance owns.
      PrGPUFilterInstance instance = h.gpuInstance;
      instance.inDeviceIndex = indices[i];
      instance.ioPrivatePluginData = nullptr;
      const auto params = gpuParams(0, 1);
      bool ok = h.gpuFilter.CreateInstance(&instance) == suiteError_NoError;
      for (int k = 0; ok && k < 3; ++k)
        ok = h.gpuFilter.Render(&instance, &params, &handles[i], 1, &handles[i]) == suiteError_NoError;
      // Reached also when creation or a render failed.
      h.gpuFilter.DisposeInstance(&instance);
      if (!ok) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const auto r = renders();
  ASSERT_EQ(r.size(), 3u * kThreads);
  for (const auto& one : r) {
    EXPECT_TRUE(one.result);
    EXPECT_EQ(one.usePool, one.deviceKey < 12);
  }
}

TEST_F(PremiereGpuTest, TheToolRendersWithMetalTheCpuRendersPixels) {
  auto picture = ofxhost::ImageBuffer::make(7, 3, ofxhost::Depth::Float);
  // Sixteenths from 0 to 1 are exact in binary floating point, so storing the input adds no
  // rounding of its own.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 4; ++c) picture.setSample(x, y, c, static_cast<float>((x * 5 + y * 11 + c * 3) % 17) / 16.0f);
  const fs::path input = root.path() / "in.exr";
  ofxhost::writeImage(input, picture);
  std::map<bool, ofxhost::ImageBuffer> results;
  for (bool metal : {false, true}) {
    const fs::path output = root.path() / (metal ? "metal.exr" : "cpu.exr");
    std::vector<std::string> args{"--bundle", kBundle.string(), "--host",   "premiere",      "--format", "bgra32f",
                                  "--input",  input.string(),   "--output", output.string(), "--set",    "Amount=80"};
    if (metal) args.push_back("--metal");
    std::ostringstream out, err;
    ASSERT_EQ(aehost::runRenderTool(args, out, err), 0) << err.str();
    results.emplace(metal, ofxhost::readImage(output));
  }
  const auto& cpu = results.at(false);
  const auto& gpu = results.at(true);
  ASSERT_EQ(gpu.width, 7);
  ASSERT_EQ(gpu.height, 3);
  bool changed = false;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(gpu.sample(x, y, c), cpu.sample(x, y, c)) << x << "," << y << "," << c;
        changed = changed || gpu.sample(x, y, c) != picture.sample(x, y, c);
      }
  // Without this, two untouched copies of the input would pass as equal.
  EXPECT_TRUE(changed);
  // The GPU filter starts in Premiere's hosts and not in these, so asking for --metal here is a
  // usage error.
  for (const char* host : {"aftereffects", "renderengine"}) {
    std::ostringstream out, err;
    EXPECT_EQ(aehost::runRenderTool({"--bundle", kBundle.string(), "--host", host, "--metal", "--input", input.string(),
                                     "--output", (root.path() / "x.exr").string()},
                                    out, err),
              2)
        << host;
  }
}

}  // namespace
