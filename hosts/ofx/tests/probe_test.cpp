// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The host against a probe written on the OpenFX C API alone (probe/): what a
// plug-in built on the public headers expects of a host, end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "ofxhost/render_tool.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_memory.h"
#include "platform/openfx/ofx_message.h"
#include "platform/openfx/ofx_multithread.h"
#include "platform/openfx/ofx_param.h"
#include "platform/openfx/ofx_property.h"
#include "test_frames.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// These identifiers are passed to plugin() and to the tool's --plugin option as plain strings, so
// they have to match the ones the probe bundle declares.
const char kFilter[] = "com.vantrel.test.ProbeFilter";
const char kMatte[] = "com.vantrel.test.ProbeMatte";
const char kDissolve[] = "com.vantrel.test.ProbeDissolve";

// Each test gets a newly built host with the probe bundle loaded into it. After the body has run,
// the problem list must be empty unless the test has announced otherwise through expectProblems.
class ProbeTest : public testing::Test {
 protected:
  // GoogleTest calls this after the members are constructed, so whatever loading the bundle
  // reported is cleared here and does not count against the test body.
  void SetUp() override { clearProblems(); }
  // Runs after the test body's locals are gone but before the members are destroyed. It therefore
  // covers the teardown of instances held in the body, and not the unloading of the bundle.
  void TearDown() override {
    if (!expectProblems) {
      EXPECT_THAT(problems(), testing::IsEmpty());
    }
  }
  // A test that provokes a problem on purpose sets this and then checks the list itself.
  bool expectProblems = false;
  Host host;
  // Declared after host on purpose: members are initialised in order and destroyed in reverse, so
  // the bundle is loaded through a finished host and goes away before it.
  std::unique_ptr<Bundle> bundle = host.loadBundle(ofxtest::bundlePath("VtProbe"));
};

// A Source sample as the host holds it after reading an 8-bit frame.
float byteSample(int x, int y, int c, int frame) {
  // Rounds to the nearest of the 256 byte codes and scales back to 0..1. A pattern value of 0.5
  // gives floor(127.5 + 0.5) = 128, so the sample is 128/255, about 0.50196, not 0.5.
  return std::floor(ofxtest::patternValue(x, y, c, frame) * 255.0f + 0.5f) / 255.0f;
}

// Checks what the host knows before any instance exists: contexts in the order listed, the default
// context, clips per context, and a reason for each plug-in left out.
TEST_F(ProbeTest, EveryPluginOfTheBundleIsDescribedAndOnlyTheUnhostableSkipped) {
  ASSERT_EQ(bundle->plugins().size(), 3u);
  Plugin& filter = bundle->plugin(kFilter);
  Plugin& matte = bundle->plugin(kMatte);
  EXPECT_THAT(bundle->plugin(kDissolve).contexts(), ElementsAre(kOfxImageEffectContextTransition));
  EXPECT_THAT(filter.contexts(), ElementsAre(kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral));
  EXPECT_EQ(filter.defaultContext(), kOfxImageEffectContextFilter);
  EXPECT_THAT(matte.contexts(), ElementsAre(kOfxImageEffectContextGeneral));
  EXPECT_EQ(matte.defaultContext(), kOfxImageEffectContextGeneral);
  // Only the general context has the probe's optional Matte input.
  EXPECT_EQ(filter.contextClip("Matte", kOfxImageEffectContextGeneral).getInt(kOfxImageClipPropOptional), 1);
  // Asked without a context, the lookup finds no Matte clip and throws, which fits the filter
  // context being this plug-in's default.
  EXPECT_THROW(filter.contextClip("Matte"), HostError);

  // An ASSERT, because the lines below index the list and must not run when it is shorter.
  ASSERT_EQ(bundle->skipped().size(), 2u);
  EXPECT_EQ(bundle->skipped()[0].plugin, "com.vantrel.test.ProbeOther");
  EXPECT_THAT(bundle->skipped()[0].reason, HasSubstr("not an image effect"));
  EXPECT_EQ(bundle->skipped()[1].plugin, "com.vantrel.test.ProbeGenerator");
  EXPECT_THAT(bundle->skipped()[1].reason, HasSubstr("offers none of the filter, general and transition contexts"));
}

TEST_F(ProbeTest, SuitesAreFetchedByNameAndEveryVersionTheHostImplements) {
  // Goes through the C struct a plug-in receives, so the function pointer and the property handle
  // passed to it are tested along with the answer.
  auto* record = static_cast<OfxHost*>(host.record());
  // Each suite is asked for at the versions on offer, and some also just outside them: property
  // version 0 and 2, message version 3. A version the host lacks must give null, not the nearest
  // one it has.
  struct Row {
    const char* suite;
    int version;
    bool offered;
  } rows[] = {
      {kOfxPropertySuite, 1, true},    {kOfxPropertySuite, 2, false},    {kOfxPropertySuite, 0, false},
      {kOfxImageEffectSuite, 1, true}, {kOfxImageEffectSuite, 2, false}, {kOfxParameterSuite, 1, true},
      {kOfxMemorySuite, 1, true},      {kOfxMultiThreadSuite, 1, true},  {kOfxMessageSuite, 1, true},
      {kOfxMessageSuite, 2, true},     {kOfxMessageSuite, 3, false},     {"OfxNoSuchSuite", 1, false},
  };
  for (auto const& r : rows)
    EXPECT_EQ(record->fetchSuite(record->host, r.suite, r.version) != nullptr, r.offered)
        << r.suite << " v" << r.version;
  // Version 2 of the message suite extends version 1 in place.
  auto* v2 = static_cast<const OfxMessageSuiteV2*>(record->fetchSuite(record->host, kOfxMessageSuite, 2));
  // Stops here on null, since the next two lines read through the pointer.
  ASSERT_NE(v2, nullptr);
  EXPECT_NE(v2->setPersistentMessage, nullptr);
  EXPECT_NE(v2->clearPersistentMessage, nullptr);

  // The instance is not used further; creating it makes the probe post a "created" message with
  // the results of its own fetches. Its property2=no and message3=no must agree with the table
  // above.
  auto inst = bundle->plugin(kFilter).createInstance();
  EXPECT_THAT(ofxtest::messageTexts(host, "created"),
              ElementsAre("OfxImageEffectContextFilter property1=yes effect1=yes param1=yes message2=yes message1=yes "
                          "memory1=yes thread1=yes property2=no message3=no"));
}

// Compares the complete list of actions, so an extra, missing or swapped action fails. The general
// context differs from the filter context by GetTimeDomain, which follows GetClipPreferences.
TEST_F(ProbeTest, ActionsArriveInARealHostsOrder) {
  struct Row {
    const char* context;
    std::vector<std::string> first;   // creation and the first render
    // Identical to the first list except at its head: SyncPrivateData stands where CreateInstance
    // stood, and the clip preferences are asked for again.
    std::vector<std::string> second;  // the next render, after the plug-in asked for a sync
  } rows[] = {
      {kOfxImageEffectContextFilter,
       {"CreateInstance", "GetClipPreferences", "BeginSequenceRender", "GetRegionOfDefinition", "IsIdentity",
        "GetRegionsOfInterest", "GetFramesNeeded", "Render", "EndSequenceRender"},
       {"SyncPrivateData", "GetClipPreferences", "BeginSequenceRender", "GetRegionOfDefinition", "IsIdentity",
        "GetRegionsOfInterest", "GetFramesNeeded", "Render", "EndSequenceRender"}},
      {kOfxImageEffectContextGeneral,
       {"CreateInstance", "GetClipPreferences", "GetTimeDomain", "BeginSequenceRender", "GetRegionOfDefinition",
        "IsIdentity", "GetRegionsOfInterest", "GetFramesNeeded", "Render", "EndSequenceRender"},
       {"SyncPrivateData", "GetClipPreferences", "GetTimeDomain", "BeginSequenceRender", "GetRegionOfDefinition",
        "IsIdentity", "GetRegionsOfInterest", "GetFramesNeeded", "Render", "EndSequenceRender"}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.context);
    // A host of its own for each row keeps the message log free of the previous row's actions, so
    // the first comparison can take the whole log.
    Host h;
    auto b = h.loadBundle(ofxtest::bundlePath("VtProbe"));
    auto inst = b->plugin(kFilter).createInstance(r.context);
    EXPECT_EQ(inst->context(), r.context);
    inst->setSource(ofxtest::patternSequence(0, 2, 4, 3, Depth::Float));
    inst->render(RenderRequest{1, {}, {}, {}});
    EXPECT_EQ(ofxtest::messageTexts(h, "action"), r.first);
    // The log keeps growing, so its length before the second render marks where that render's
    // messages begin.
    size_t before = h.messages().size();
    inst->render(RenderRequest{1, {}, {}, {}});
    std::vector<std::string> second;
    auto all = h.messages();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].id == "action") second.push_back(all[i].text);
    EXPECT_EQ(second, r.second);
  }
}

// The probe's formula, written out: see probe/probe_effect.cpp.
struct Settings {
  // The field order matters, because the test rows fill this struct by position. The defaults
  // describe a probe whose parameters have not been touched: unit gain, no lift, and three offsets
  // that all name the current frame.
  double gain[4] = {1, 1, 1, 1};
  double lift[3] = {0, 0, 0};
  int shift[2] = {0, 0};
  int inset[2] = {0, 0};
  int offsets[3] = {0, 0, 0};
  bool luma = false;
};

// Computes one channel of one output pixel independently of the probe: average three shifted
// samples, optionally reduce to luma, then apply gain and lift. The inset is not handled here;
// callers expect zero outside the region themselves.
float expectedProbe(Settings const& s, int x, int y, int c, int t, int w, int h, int first, int last) {
  float px[4] = {0, 0, 0, 0};
  for (int o : s.offsets) {
    // Frames beyond the sequence repeat its end frame: with t = 0 and an offset of -1 in a
    // sequence 0 to 2, frame 0 is read.
    int f = std::clamp(t + o, first, last);
    // The picture moves by the shift, so the pixel is fetched from the opposite direction, and
    // edge pixels are repeated. With shift -2 and w = 8, output x = 7 wants column 9 and gets
    // column 7.
    int sx = std::clamp(x - s.shift[0], 0, w - 1), sy = std::clamp(y - s.shift[1], 0, h - 1);
    // A third per offset makes the sum an average. When the three offsets are equal, the same
    // sample is added three times and comes back unchanged apart from rounding.
    for (int k = 0; k < 4; ++k) px[k] += byteSample(sx, sy, k, f) / 3.0f;
  }
  // The right-hand side is evaluated in full from the old colour values before the assignments
  // happen. Alpha stays as it was.
  if (s.luma) px[0] = px[1] = px[2] = 0.25f * px[0] + 0.5f * px[1] + 0.25f * px[2];
  // Gain and lift come after the luma step, so a luma picture can still be tinted. Lift has three
  // entries, hence the guard that keeps alpha from indexing a fourth.
  return static_cast<float>(px[c] * s.gain[c] + (c < 3 ? s.lift[c] : 0.0));
}

// Checks the pixels and also the recorded trace, so a right picture made from a wrong region or
// frame request is still caught.
TEST_F(ProbeTest, RendersWhatItsParametersSayInsideItsRegionOfDefinition) {
  struct Row {
    const char* name;
    const char* context;
    std::vector<std::pair<std::string, std::string>> sets;
    Settings s;
  } rows[] = {
      {"defaults", kOfxImageEffectContextFilter, {}, {}},
      {"gain, lift, shift and inset",
       kOfxImageEffectContextFilter,
       {{"gain", "2,1,0.5,1"}, {"lift", "0.125,0,-0.25"}, {"shift", "1,-1"}, {"inset", "1,2"}},
       {{2, 1, 0.5, 1}, {0.125, 0, -0.25}, {1, -1}, {1, 2}, {0, 0, 0}, false}},
      {"luma over three frames, general context",
       kOfxImageEffectContextGeneral,
       {{"mode", "Luma"}, {"offsets", "-1,0,1"}, {"shift", "-2,0"}},
       {{1, 1, 1, 1}, {0, 0, 0}, {-2, 0}, {0, 0}, {-1, 0, 1}, true}},
  };
  // Frame 1 is the middle of the sequence 0 to 2, so offsets of -1 and 1 reach real neighbours and
  // no clamping in time hides a mistake.
  const int w = 8, h = 6, t = 1;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    auto inst = bundle->plugin(kFilter).createInstance(r.context);
    inst->setSource(ofxtest::patternSequence(0, 2, w, h, Depth::Byte));
    for (auto const& [name, text] : r.sets) inst->setParam(name, text);
    ImageBuffer out = inst->render(RenderRequest{t, {}, {}, {}});
    // The plug-in takes float only: the 8-bit frames reach it as float.
    EXPECT_EQ(inst->clipFormat("Source").depth, Depth::Float);
    ASSERT_EQ(out.depth, Depth::Float);
    // The output has the full clip size even when the plug-in renders a smaller window; the inset
    // appears as a zero border, not as a smaller image.
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    RenderTrace const& trace = inst->lastRender();
    // The inset is taken off both sides: 1,2 on the 8x6 frame gives x from 1 to 7 and y from 2 to
    // 4.
    OfxRectI rod{r.s.inset[0], r.s.inset[1], w - r.s.inset[0], h - r.s.inset[1]};
    EXPECT_EQ(trace.regionOfDefinition.x1, rod.x1);
    EXPECT_EQ(trace.regionOfDefinition.y2, rod.y2);
    EXPECT_EQ(trace.window.x1, rod.x1);
    EXPECT_EQ(trace.window.y1, rod.y1);
    EXPECT_EQ(trace.window.x2, rod.x2);
    EXPECT_EQ(trace.window.y2, rod.y2);
    // The input region moves against the shift and is not cut to the frame. In the second row,
    // shift 1,-1 turns x1 = 1 into 0 and y2 = 4 into 5.
    OfxRectD roi = trace.regionsOfInterest.at("Source");
    EXPECT_EQ(roi.x1, rod.x1 - r.s.shift[0]);
    EXPECT_EQ(roi.y2, rod.y2 - r.s.shift[1]);
    auto const& frames = trace.framesNeeded.at("Source");
    // Neighbouring frames must arrive as a single range: offsets -1,0,1 at frame 1 give one entry
    // from 0 to 2.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].min, t + *std::min_element(r.s.offsets, r.s.offsets + 3));
    EXPECT_EQ(frames[0].max, t + *std::max_element(r.s.offsets, r.s.offsets + 3));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          // Rectangles are half open: x1 and y1 belong to the region, x2 and y2 do not. Outside
          // it, alpha must be zero too.
          bool inside = x >= rod.x1 && x < rod.x2 && y >= rod.y1 && y < rod.y2;
          float want = inside ? expectedProbe(r.s, x, y, c, t, w, h, 0, 2) : 0.0f;
          ASSERT_NEAR(out.sample(x, y, c), want, 1e-5) << x << "," << y << " channel " << c;
        }
  }
}

// Frames large enough for the host to keep their buffers: a render after
// another may get the earlier picture's memory, yet shows nothing of it
// outside its region of definition or render window; a picture made
// outside a render comes zeroed.
TEST_F(ProbeTest, KeptFrameBuffersShowNothingOfTheirEarlierPicture) {
  const int w = 1280, h = 1024, t = 1;  // 20 MB float frames
  // Guards the test's own premise. Four float channels take 16 bytes a pixel, so the frame is 1280
  // * 1024 * 16 = 20,971,520 bytes; if the threshold rises above that, the size here has to grow
  // or the test proves nothing.
  ASSERT_GE(std::size_t(w) * h * 16, detail::kRecycledBytes);
  struct Row {
    const char* name;
    int inset[2];
    std::optional<OfxRectI> window;
  } rows[] = {
      {"region of definition inset", {7, 5}, std::nullopt},
      {"render window", {0, 0}, OfxRectI{100, 3, 1201, 1000}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    auto inst = bundle->plugin(kFilter).createInstance();
    inst->setSource(ofxtest::patternSequence(0, 2, w, h, Depth::Byte));
    // Lifts the colour channels well above zero, so leftovers of this first picture would stand
    // out both in the zero border and against the second picture's different lift.
    inst->setParam("lift", "0.5,0.5,0.5");
    // The returned image is a temporary and is destroyed at the end of this statement, which gives
    // its memory back before the next render asks for some.
    inst->render(RenderRequest{t, {}, {}, {}});  // every pixel written, then freed
    inst->setParam("lift", "0.25,0,0");
    inst->setParam("inset", std::to_string(r.inset[0]) + "," + std::to_string(r.inset[1]));
    ImageBuffer out = inst->render(RenderRequest{t, r.window, {}, {}});
    Settings s;
    s.lift[0] = 0.25;
    s.inset[0] = r.inset[0];
    s.inset[1] = r.inset[1];
    // Without a window the region of definition decides: inset 7,5 gives 7,5 to 1273,1019. With
    // one, the inset is zero and the window lies within the frame, so it is the limit by itself.
    const OfxRectI win = r.window.value_or(OfxRectI{r.inset[0], r.inset[1], w - r.inset[0], h - r.inset[1]});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          const bool inside = x >= win.x1 && x < win.x2 && y >= win.y1 && y < win.y2;
          const float want = inside ? expectedProbe(s, x, y, c, t, w, h, 0, 2) : 0.0f;
          ASSERT_NEAR(out.sample(x, y, c), want, 1e-5) << x << "," << y << " channel " << c;
        }
  }
  {
    // The inner scope frees this buffer before the next one of equal size is made, giving the
    // allocator the chance to hand the same memory out again.
    ImageBuffer dirty = ImageBuffer::make(w, h, Depth::Float);
    // Any non-zero fill would do; it makes reused memory that was not cleared visible in the check
    // below.
    std::memset(dirty.data.data(), 0x5a, dirty.data.size());
  }
  ImageBuffer fresh = ImageBuffer::make(w, h, Depth::Float);
  EXPECT_TRUE(std::all_of(fresh.data.begin(), fresh.data.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(ProbeTest, ClipPreferencesAreHonouredAndPicturesConvertedToWhatTheyAsk) {
  // The matte takes its Source as Alpha and asks for float clips, though it
  // takes bytes too: an 8-bit RGBA Source reaches it as float alpha.
  auto inst = bundle->plugin(kMatte).createInstance();
  EXPECT_EQ(inst->context(), kOfxImageEffectContextGeneral);
  inst->setSource(ofxtest::patternSequence(0, 0, 5, 4, Depth::Byte));
  ImageBuffer out = inst->render(RenderRequest{0, {}, {}, {}});
  ClipFormat source = inst->clipFormat("Source");
  EXPECT_EQ(source.depth, Depth::Float);
  EXPECT_EQ(source.components, Components::Alpha);
  ASSERT_EQ(out.depth, Depth::Float);
  ASSERT_EQ(out.components, Components::RGBA);
  // The matte shows the source's alpha: the three colour channels hold source channel 3 as read
  // from bytes, and output alpha is 1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_FLOAT_EQ(out.sample(x, y, c), c == 3 ? 1.0f : byteSample(x, y, 3, 0)) << x << "," << y;
}

// The preferences must be checked before rendering starts, both for an input clip and for the
// output, and the error has to name the clip and the format asked for.
TEST_F(ProbeTest, ClipPreferencesOutsideWhatThePluginTakesAreRefused) {
  struct Row {
    const char* prefs;
    const char* message;
  } rows[] = {
      {"half", "ask for OfxBitDepthHalf OfxImageComponentRGBA on clip 'Source', which it does not take"},
      {"rgb", "ask for OfxBitDepthFloat OfxImageComponentRGB on clip 'Output', which it does not take"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.prefs);
    auto inst = bundle->plugin(kFilter).createInstance();
    inst->setSource(ofxtest::patternSequence(0, 0, 2, 2, Depth::Float));
    inst->setParam("prefs", r.prefs);
    try {
      inst->render(RenderRequest{0, {}, {}, {}});
      ADD_FAILURE() << "the render succeeded";
    } catch (HostError const& e) {
      EXPECT_EQ(e.status(), kOfxStatErrValue);
      EXPECT_THAT(e.what(), HasSubstr(r.message));
    }
    // The fixture's host is shared by both rows, so its log also holds the earlier row's actions.
    // That is harmless because no row may reach Render.
    EXPECT_THAT(ofxtest::messageTexts(host, "action"), testing::Not(testing::Contains("Render")));
  }
}

// Renders frame 1, which is 4x4, while the offset of -1 makes the probe ask for frame 0, which is
// 8x6. The render must fail with an image format error.
TEST_F(ProbeTest, AFrameOfAnotherSizeIsRefusedNotHandedOver) {
  // The host also logs the mismatch as a problem, which TearDown would otherwise turn into a
  // failure.
  expectProblems = true;
  auto big = ofxtest::patternFrame(8, 6, Depth::Float, 0);
  auto small = ofxtest::patternFrame(4, 4, Depth::Float, 1);
  auto inst = bundle->plugin(kFilter).createInstance();
  inst->setSource(Sequence{0, 1, [=](int f) { return f == 0 ? big : small; }});
  inst->setParam("offsets", "-1,0,0");
  try {
    inst->render(RenderRequest{1, {}, {}, {}});
    ADD_FAILURE() << "the render succeeded";
  } catch (HostError const& e) {
    EXPECT_EQ(e.status(), kOfxStatErrImageFormat);
  }
  EXPECT_THAT(problems(), ElementsAre(HasSubstr("frame 0 of clip 'Source' is 8x6, the clip is 4x4")));
}

// Each row reads the default, sets the value from text and reads it back. The text read back may
// be normalised: "-3, 64" loses its space, and the choice set by its label "Luma" reads back as
// "luma", while a string keeps its comma.
TEST_F(ProbeTest, ParametersOfEveryKindAreStoredAndSetFromText) {
  auto inst = bundle->plugin(kFilter).createInstance();
  struct Row {
    const char* name;
    const char* type;
    const char* before;
    const char* set;
    const char* after;
  } rows[] = {
      {"gain", kOfxParamTypeRGBA, "1,1,1,1", "0.5,0.25,2,1", "0.5,0.25,2,1"},
      {"lift", kOfxParamTypeRGB, "0,0,0", "0.1,-0.2,0.3", "0.1,-0.2,0.3"},
      {"shift", kOfxParamTypeInteger2D, "0,0", "-3, 64", "-3,64"},
      {"inset", kOfxParamTypeDouble2D, "0,0", "1.5,2.25", "1.5,2.25"},
      {"mix", kOfxParamTypeDouble3D, "0.25,0.5,0.25", "0.2,0.7,0.1", "0.2,0.7,0.1"},
      {"offsets", kOfxParamTypeInteger3D, "0,0,0", "-1,2,3", "-1,2,3"},
      {"mode", kOfxParamTypeStrChoice, "plain", "Luma", "luma"},
      {"label", kOfxParamTypeString, "", "a label, with a comma", "a label, with a comma"},
      {"state", kOfxParamTypeCustom, "renders=0", "{\"any\": 1}", "{\"any\": 1}"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(inst->paramType(r.name), r.type);
    EXPECT_EQ(inst->paramText(r.name), r.before);
    inst->setParam(r.name, r.set);
    EXPECT_EQ(inst->paramText(r.name), r.after);
  }
  EXPECT_THAT(inst->paramValues("gain"), ElementsAre(0.5, 0.25, 2, 1));
  EXPECT_THAT(inst->paramValues("offsets"), ElementsAre(-1, 2, 3));

  // Returns the error text, or "accepted" when nothing was thrown, so a wrongly accepted value
  // shows up as a readable mismatch.
  auto refusal = [&](const char* name, const char* text) {
    try {
      inst->setParam(name, text);
    } catch (HostError const& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // The refusals cover too many values, a fraction for an integer, a number out of range, too few
  // values and an unknown choice. The upper limit itself is allowed, since 64 was stored in the
  // loop above.
  EXPECT_THAT(refusal("shift", "1,2,3"), HasSubstr("is not a value of parameter 'shift'"));
  EXPECT_THAT(refusal("shift", "0.5,1"), HasSubstr("is not a value of parameter 'shift'"));
  EXPECT_THAT(refusal("shift", "65,0"), HasSubstr("outside the range of 'shift' (-64 to 64)"));
  EXPECT_THAT(refusal("gain", "1,1,1"), HasSubstr("is not a value of parameter 'gain'"));
  EXPECT_THAT(refusal("mode", "Purple"), HasSubstr("is not a value of parameter 'mode'"));
  EXPECT_EQ(inst->paramText("shift"), "-3,64");  // refusals change nothing
}

TEST_F(ProbeTest, PersistentMessagesAndSyncedPrivateData) {
  auto inst = bundle->plugin(kFilter).createInstance();
  EXPECT_FALSE(inst->persistentMessage());
  inst->setParam("label", "look at me");
  // Must hold before the message is dereferenced below.
  ASSERT_TRUE(inst->persistentMessage());
  EXPECT_EQ(inst->persistentMessage()->type, kOfxMessageMessage);
  EXPECT_EQ(inst->persistentMessage()->text, "label: look at me");
  inst->setParam("label", "");
  EXPECT_FALSE(inst->persistentMessage());

  // Each render asks for a sync; the host syncs before the next sequence.
  inst->setSource(ofxtest::patternSequence(0, 0, 2, 2, Depth::Float));
  // The state text lags one render behind. The first render leaves it at "renders=0"; the second
  // syncs the count of 1 before rendering; the explicit sync at the end then writes 2.
  inst->render(RenderRequest{0, {}, {}, {}});
  EXPECT_EQ(inst->paramText("state"), "renders=0");
  inst->render(RenderRequest{0, {}, {}, {}});
  EXPECT_EQ(inst->paramText("state"), "renders=1");
  inst->syncPrivateData();
  EXPECT_EQ(inst->paramText("state"), "renders=2");
}

// Frames must be delivered as they are made: each "before" call comes ahead of its own frame's
// Render, and each "got" call comes before the next frame is started.
TEST_F(ProbeTest, ARangeIsOneSequenceRenderHandedOverFrameByFrame) {
  Host h;
  auto b = h.loadBundle(ofxtest::bundlePath("VtProbe"));
  auto inst = b->plugin(kFilter).createInstance();
  inst->setSource(ofxtest::patternSequence(0, 2, 4, 3, Depth::Float));
  // Counts the Render actions logged up to the moment of the call, which lets the callbacks place
  // themselves between renders.
  auto rendersSoFar = [&h] {
    auto actions = ofxtest::messageTexts(h, "action");
    return std::count(actions.begin(), actions.end(), std::string("Render"));
  };
  std::vector<std::string> order;
  inst->renderRange(
      0, 2, [&](int f) { order.push_back("before " + std::to_string(f) + " after " + std::to_string(rendersSoFar())); },
      [&](int f, ImageBuffer&& img) {
        EXPECT_EQ(img.width, 4);
        order.push_back("got " + std::to_string(f) + " after " + std::to_string(rendersSoFar()));
      });
  EXPECT_THAT(order, ElementsAre("before 0 after 0", "got 0 after 1", "before 1 after 1", "got 1 after 2",
                                 "before 2 after 2", "got 2 after 3"));
  auto actions = ofxtest::messageTexts(h, "action");
  // One begin and one end for three frames shows that the range was not split into single-frame
  // sequences.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), std::string("BeginSequenceRender")), 1);
  EXPECT_EQ(std::count(actions.begin(), actions.end(), std::string("EndSequenceRender")), 1);
  EXPECT_EQ(actions.back(), "EndSequenceRender");
}

// The parameter suite's derivative and integral follow the host's own
// interpolation: linear between keys, constant outside them.
TEST_F(ProbeTest, DerivativesAndIntegralsFollowTheKeys) {
  auto inst = bundle->plugin(kFilter).createInstance();
  inst->setSource(ofxtest::patternSequence(0, 3, 4, 4, Depth::Float));
  // The third argument is a time, so these calls set keys at 0 and 2. Between them the slope is
  // 1/2 = 0.5 in the first component and 0.5/2 = 0.25 in the second.
  inst->setParam("inset", "0,0", 0.0);
  inst->setParam("inset", "1,0.5", 2.0);
  // From 0 to 2 the first component ramps from 0 to 1, an area of 1. From 1 to 3 it covers 0.75 on
  // the ramp from 0.5 to 1, then 1 on the constant part after the last key, which makes 1.75. The
  // second component is half of each.
  inst->renderRange(0, 2);
  inst->renderRange(1, 3);
  EXPECT_THAT(ofxtest::messageTexts(host, "inset"),
              ElementsAre("d/dt 0.5 0.25, integral 1 0.5", "d/dt 0.5 0.25, integral 1.75 0.875"));
}

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool inside the test process with string streams in place of its output and error
// streams, so tests can compare the exit status and both texts.
ToolRun runTool(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = runRenderTool(args, out, err);
  return {status, out.str(), err.str()};
}

// A transition's two inputs are connected by name and mixed by its
// Transition parameter; the tool feeds them with --clip.
TEST(ProbeThroughTheTool, ATransitionRendersFromItsNamedClips) {
  testsupport::TempDir dir;
  const std::string bundle = ofxtest::bundlePath("VtProbe").string();
  // Different pattern frames for the two inputs, so swapped clips or a reversed mix would change
  // the result.
  writeImage(dir / "from.exr", *ofxtest::patternFrame(5, 3, Depth::Float, 1));
  writeImage(dir / "to.exr", *ofxtest::patternFrame(5, 3, Depth::Float, 7));
  const std::vector<std::string> args = {
      "--bundle", bundle, "--plugin", kDissolve, "--output", (dir / "out.exr").string(), "--set", "Transition=0.25"};
  // Copies the shared arguments, so each run differs only in the inputs it adds.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return runTool(all);
  };
  ToolRun r =
      with({"--clip", "SourceFrom=" + (dir / "from.exr").string(), "--clip", "SourceTo=" + (dir / "to.exr").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ImageBuffer out = readImage(dir / "out.exr");
  ASSERT_EQ(out.width, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(out.sample(x, y, c),
                    0.75f * ofxtest::patternValue(x, y, c, 1) + 0.25f * ofxtest::patternValue(x, y, c, 7), 1e-6);

  // An unconnected input must end the run with status 1 and name the clip, not render with a blank
  // in its place.
  ToolRun one = with({"--clip", "SourceFrom=" + (dir / "from.exr").string()});
  EXPECT_EQ(one.status, 1);
  EXPECT_THAT(one.err, HasSubstr("the input clip 'SourceTo' of com.vantrel.test.ProbeDissolve is not connected"));
  // The tool connects --input to a clip named Source, which a transition does not have, so the
  // message has to point to the clips it does have.
  ToolRun source = with({"--input", (dir / "from.exr").string()});
  EXPECT_EQ(source.status, 1);
  EXPECT_THAT(source.err, HasSubstr("the plug-in has no input clip 'Source' in the OfxImageEffectContextTransition "
                                    "context; connect its input clips (SourceFrom, SourceTo) with --clip"));
}

// The listing is matched down to its spacing and line ends, so a change to the tool's format needs
// a change here as well.
TEST(ProbeThroughTheTool, ListsAndRendersEveryParameterKind) {
  testsupport::TempDir dir;
  const std::string bundle = ofxtest::bundlePath("VtProbe").string();
  ToolRun list = runTool({"--bundle", bundle, "--plugin", kFilter, "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("gain  RGBA  \"gain\"  default 1,1,1,1\n"));
  EXPECT_THAT(list.out, HasSubstr("inset  Double2D  \"inset\"  range 0,0 to inf,inf  default 0,0\n"));
  EXPECT_THAT(list.out, HasSubstr("mode  StrChoice  \"mode\"  default \"plain\"  choices \"plain\" (\"Plain\") | "
                                  "\"luma\" (\"Luma\")\n"));
  EXPECT_THAT(list.out, HasSubstr("state  Custom  \"state\"  default \"renders=0\"\n"));

  writeImage(dir / "in.png", *ofxtest::patternFrame(6, 4, Depth::Byte, 0));
  // The label and state values play no part in the expected picture; they show that string and
  // custom parameters are accepted from the command line.
  ToolRun r = runTool({"--bundle", bundle,
                       "--plugin", kFilter,
                       "--input",  (dir / "in.png").string(),
                       "--output", (dir / "out.exr").string(),
                       "--set",    "gain=2,1,0.5,1",
                       "--set",    "lift=0.25,0,0",
                       "--set",    "shift=1,0",
                       "--set",    "mode=Luma",
                       "--set",    "label=from the tool",
                       "--set",    "state=x"});
  ASSERT_EQ(r.status, 0) << r.err;
  ImageBuffer out = readImage(dir / "out.exr");
  Settings s{{2, 1, 0.5, 1}, {0.25, 0, 0}, {1, 0}, {0, 0}, {0, 0, 0}, true};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(out.sample(x, y, c), expectedProbe(s, x, y, c, 0, 6, 4, 0, 0), 1e-3) << x << "," << y;

  // The general-context-only matte renders through the tool as well.
  ToolRun m = runTool({"--bundle", bundle, "--plugin", kMatte, "--input", (dir / "in.png").string(), "--output",
                       (dir / "matte.exr").string()});
  ASSERT_EQ(m.status, 0) << m.err;
  ImageBuffer matte = readImage(dir / "matte.exr");
  // One pixel is enough here: its red channel must carry the source's alpha and its own alpha must
  // be 1, the same rule the matte test checks over a whole frame.
  EXPECT_NEAR(matte.sample(3, 2, 0), byteSample(3, 2, 3, 0), 1e-3);
  EXPECT_NEAR(matte.sample(3, 2, 3), 1.0, 1e-3);
}

}  // namespace
