// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ofxhost/host.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "test_frames.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using ofxtest::bundlePath;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class OfxHostTest : public testing::Test {
protected:
  // problems() is reached without a host, so what an earlier test left there is cleared first and
  // cannot fail this one.
  void SetUp() override { clearProblems(); }
  void TearDown() override {
    // A recorded problem fails a test even when its own expectations hold, unless the test has set
    // expectProblems. The flag permits problems but does not demand them; a test that wants one
    // checks problems() itself.
    if (!expectProblems) {
      EXPECT_THAT(problems(), testing::IsEmpty());
    }
  }
  bool expectProblems = false;
};

// Reads what the plug-in declared, from the descriptor and the filter context, without creating an
// instance.
TEST_F(OfxHostTest, LoadsAndDescribesTheBundle) {
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  // An ASSERT, since front() on an empty list would be undefined.
  ASSERT_EQ(bundle->plugins().size(), 1u);
  Plugin& p = *bundle->plugins().front();
  EXPECT_EQ(p.identifier(), "com.vantrel.test.Effect");
  EXPECT_EQ(p.versionMajor(), 1u);
  EXPECT_EQ(p.versionMinor(), 2u);
  PropertySet const& d = p.descriptor();
  EXPECT_EQ(d.getString(kOfxPropLabel), "VT Test Effect");
  EXPECT_EQ(d.getString(kOfxPropPluginDescription), "described for Vantrel OFX Host 1.0.0");
  EXPECT_THAT(d.getStrings(kOfxImageEffectPropSupportedContexts), ElementsAre(kOfxImageEffectContextFilter));
  EXPECT_THAT(d.getStrings(kOfxImageEffectPropSupportedPixelDepths), ElementsAre(kOfxBitDepthByte, kOfxBitDepthFloat));
  EXPECT_EQ(d.getInt(kOfxImageEffectPropTemporalClipAccess), 1);
  // The default identity gets "false"; MetalDeclarationFollowsTheHostName has the host names that
  // get "true".
  EXPECT_EQ(d.getString(kOfxImageEffectPropMetalRenderSupported), "false");

  // The order counts, as ElementsAre compares position by position. "Controls" (the page) and
  // "tone" (the parent of "gain") are listed here along with the parameters that hold values.
  EXPECT_THAT(p.contextParamNames(), ElementsAre("Controls", "tone", "gain", "offset", "temporal", "channel", "fail",
                                                 "threaded", "extend", "misbehave", "hoard"));
  PropertySet const& gain = p.contextParam("gain");
  EXPECT_EQ(gain.getString(kOfxParamPropParent), "tone");
  EXPECT_EQ(gain.getDouble(kOfxParamPropDefault), 1.0);
  // ClearErrorsForBadBundlesAndParameters relies on this maximum when it sets 9 and expects a
  // refusal.
  EXPECT_EQ(gain.getDouble(kOfxParamPropMax), 4.0);
  EXPECT_THAT(p.contextParam("channel").getStrings(kOfxParamPropChoiceOption), ElementsAre("All", "Red", "Green", "Blue"));
  // A choice carries the standard's properties and no others.
  EXPECT_TRUE(p.contextParam("channel").has(kOfxParamPropChoiceOrder));
  EXPECT_FALSE(p.contextParam("channel").has("OfxParamPropChoiceLabelOption"));
  // The page names "gain" directly and leaves out its parent "tone".
  EXPECT_THAT(p.contextParam("Controls").getStrings(kOfxParamPropPageChild),
              ElementsAre("gain", "offset", "temporal", "channel", "fail", "threaded", "extend", "misbehave", "hoard"));
  EXPECT_EQ(p.contextParam("fail").getInt(kOfxParamPropAnimates), 0);
  EXPECT_THAT(p.contextClip("Output").getStrings(kOfxImageEffectPropSupportedComponents),
              ElementsAre(kOfxImageComponentRGBA, kOfxImageComponentAlpha));
}

TEST_F(OfxHostTest, BundleExportsOnlyTheEntryPoints) {
  auto binary = bundlePath("VtTestEffect") / "Contents" / "Linux-x86-64" / "VtTestEffect.ofx";
  // RTLD_NOW resolves the binary's undefined functions at load, so a missing one fails at the next
  // line with dlerror's text. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
  // later.
  void* lib = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_NE(dlsym(lib, "OfxGetPlugin"), nullptr);
  EXPECT_NE(dlsym(lib, "OfxGetNumberOfPlugins"), nullptr);
  EXPECT_EQ(dlsym(lib, "gHasInit"), nullptr);  // the layer's own state stays inside
  dlclose(lib);
  EXPECT_TRUE(std::filesystem::is_regular_file(bundlePath("VtTestEffect") / "Contents" / "Info.plist"));
  EXPECT_TRUE(std::filesystem::is_directory(bundlePath("VtTestEffect") / "Contents" / "Resources"));
}

// "DaVinci" and two longer names that start with it get Metal; the near miss "Davinc" does not.
TEST_F(OfxHostTest, MetalDeclarationFollowsTheHostName) {
  struct Row {
    const char* name;
    const char* metal;
  } rows[] = {
      {"DaVinciResolve", "true"}, {"DaVinciResolveLite", "true"}, {"DaVinci", "true"},
      {"Davinc", "false"},        {"Vegas Pro", "false"},         {"com.vantrel.ofxhost", "false"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    HostIdentity id;
    id.name = r.name;
    // Each row needs a host of its own, because the name is handed over at construction and the
    // plug-in's answer is read from the descriptor of a bundle loaded by that host.
    Host host(id);
    auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
    EXPECT_EQ(bundle->plugins().front()->descriptor().getString(kOfxImageEffectPropMetalRenderSupported), r.metal);
  }
}

TEST_F(OfxHostTest, ActionsArriveInHostOrderAndFlagsFollow) {
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  {
    // The inner block destroys the instance before the messages are read, so the exact list below
    // also shows that its destruction adds no message.
    auto inst = bundle->plugins().front()->createInstance();
    EXPECT_TRUE(inst->paramEnabled("offset"));
    inst->beginEdit();
    inst->setParam("temporal", "on");
    inst->endEdit();
    inst->purgeCaches();
    // The text "on" reads back as the number 1.
    EXPECT_EQ(inst->paramValue("temporal"), 1.0);
    // Turning "temporal" on made the plug-in disable "offset", which was enabled before the edit.
    EXPECT_FALSE(inst->paramEnabled("offset"));
  }
  // The plug-in sees the edit bracketed: the change arrives between "begin edit" and "end edit",
  // in the order of the calls above.
  EXPECT_THAT(ofxtest::messageTexts(host),
              ElementsAre("instance 1 of com.vantrel.test.Effect on Vantrel OFX Host 1.0.0", "begin edit",
                          "changed temporal reason=user", "end edit", "purge caches"));
}

// `frames` lists the source frames that the expected sample is computed from. With "temporal" on
// these are the previous, current and next frame, kept within the source: at time 0 frame -1
// becomes 0, giving 0, 0, 1. Time 2.5 uses the same three frames as time 2.
TEST_F(OfxHostTest, RendersEveryCase) {
  struct Row {
    const char* name;
    Depth depth;
    const char* gain;
    const char* offset;
    const char* channel;
    bool temporal;
    double time;
    std::vector<int> frames;
  } rows[] = {
      {"byte defaults", Depth::Byte, "1", "0", "All", false, 2, {2}},
      {"byte gain and offset", Depth::Byte, "1.5", "10", "All", false, 2, {2}},
      {"byte red only, clipping", Depth::Byte, "4", "-20", "Red", false, 1, {1}},
      {"float gain", Depth::Float, "0.25", "3", "Blue", false, 3, {3}},
      {"float temporal", Depth::Float, "2", "0", "All", true, 2, {1, 2, 3}},
      {"byte temporal at start", Depth::Byte, "1", "0", "Green", true, 0, {0, 0, 1}},
      {"fractional time", Depth::Float, "1", "0", "All", true, 2.5, {1, 2, 3}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    Host host;
    auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
    auto inst = bundle->plugins().front()->createInstance();
    // Frames 0 to 4 of 9x5 pixels; unequal sides make a swapped width and height show up in the
    // size checks.
    inst->setSource(ofxtest::patternSequence(0, 4, 9, 5, r.depth));
    inst->setParam("gain", r.gain);
    inst->setParam("offset", r.offset);
    inst->setParam("channel", r.channel);
    inst->setParam("temporal", r.temporal ? "true" : "false");
    ImageBuffer out = inst->render(RenderRequest{r.time, {}, {}, {}});
    // The size checks stop the test before the loops, which take their bounds from `out`.
    ASSERT_EQ(out.width, 9);
    ASSERT_EQ(out.height, 5);
    ASSERT_EQ(out.depth, r.depth);
    double gain = std::stod(r.gain);
    int offset = std::stoi(r.offset);
    // Turns the choice's text into its index by way of the instance: "Blue" becomes 3, after All,
    // Red and Green.
    int channel = static_cast<int>(inst->paramValue("channel"));
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_FLOAT_EQ(out.sample(x, y, c),
                          ofxtest::expectedSample(r.frames, x, y, c, gain, offset, channel, r.depth))
              << "at " << x << "," << y << " channel " << c;
  }
}

// Has eight processors on offer, yet expects calls=1, because "threaded" is left off.
// MultiThreadSpreadsRowsOverTheHostsThreads covers the other setting.
TEST_F(OfxHostTest, CpuPathRendersTheWholeWindowOnce) {
  HostIdentity id;
  id.cpus = 8;
  Host host(id);
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  inst->setSource(ofxtest::patternSequence(0, 0, 12, 8, Depth::Byte));
  inst->setParam("gain", "2");
  // The window's right and top edges are exclusive: 2,1,10,7 covers x 2 to 9 and y 1 to 6, which
  // is 48 of the 96 source pixels.
  ImageBuffer out = inst->render(RenderRequest{0, OfxRectI{2, 1, 10, 7}, {}, {}});
  EXPECT_THAT(ofxtest::messageTexts(host, "render"), ElementsAre("render t=0 calls=1 window=2,1,10,7 frames=0 path=cpu"));
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // `out` is addressed in the picture's coordinates, not the window's, so pixel (2, 1) is the
      // first one rendered.
      bool inside = x >= 2 && x < 10 && y >= 1 && y < 7;
      // Pixels outside the window must be zero, so a render that strays past its window is caught.
      float want = inside ? ofxtest::expectedSample({0}, x, y, 0, 2.0, 0, 0, Depth::Byte) : 0.0f;
      ASSERT_FLOAT_EQ(out.sample(x, y, 0), want) << x << "," << y;
    }
}

// The expected number of calls is the smaller of processors and rows: 4 processors with 8 rows
// give 4, while 8 processors with 5 rows give 5, since a row is not divided further.
TEST_F(OfxHostTest, MultiThreadSpreadsRowsOverTheHostsThreads) {
  struct Row {
    unsigned cpus;
    int rows;
    const char* calls;
  } rows[] = {{4, 8, "calls=4"}, {3, 7, "calls=3"}, {8, 5, "calls=5"}, {1, 4, "calls=1"}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.cpus);
    HostIdentity id;
    id.cpus = r.cpus;
    Host host(id);
    auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
    auto inst = bundle->plugins().front()->createInstance();
    inst->setSource(ofxtest::patternSequence(0, 0, 5, r.rows, Depth::Float));
    // Without this the render would make one call however many processors the host offers.
    inst->setParam("threaded", "on");
    inst->setParam("gain", "3");
    ImageBuffer out = inst->render(RenderRequest{0, {}, {}, {}});
    EXPECT_THAT(ofxtest::messageTexts(host, "render"), ElementsAre(HasSubstr(r.calls)));
    // Checks the pixels as well as the count, since a band of rows skipped by the split would not
    // show in "calls".
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        ASSERT_FLOAT_EQ(out.sample(x, y, 1), ofxtest::expectedSample({0}, x, y, 1, 3.0, 0, 0, Depth::Float));
  }
}

// Time 0 asks for frames -1, 0, 1 and gets 0, 0, 1; time 4 asks for 3, 4, 5 and gets 3, 4, 4. The
// three times between need no clamping.
TEST_F(OfxHostTest, TemporalWindowIsClampedToTheSourceRange) {
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  inst->setSource(ofxtest::patternSequence(0, 4, 4, 4, Depth::Float));
  inst->setParam("temporal", "yes");
  auto frames = inst->renderRange(0, 4);
  // Both ends of the range are rendered, so 0 to 4 gives five pictures.
  EXPECT_EQ(frames.size(), 5u);
  EXPECT_THAT(ofxtest::messageTexts(host, "render"),
              ElementsAre(HasSubstr("t=0 calls=1 window=0,0,4,4 frames=0,0,1"), HasSubstr("frames=0,1,2"),
                          HasSubstr("frames=1,2,3"), HasSubstr("frames=2,3,4"), HasSubstr("t=4 calls=1 window=0,0,4,4 frames=3,4,4")));
}

// The status must reach the caller through HostError unchanged. An empty optional puts no demand
// on the output's depth or components, so the last row fails through the "fail" parameter alone.
TEST_F(OfxHostTest, RefusedRendersReportThePluginsStatus) {
  struct Row {
    const char* name;
    Depth source;
    std::optional<Depth> outDepth;
    std::optional<Components> outComponents;
    bool fail;
    OfxStatus status;
  } rows[] = {
      {"16-bit output", Depth::Byte, Depth::Short, {}, false, kOfxStatErrUnsupported},
      {"alpha-only output", Depth::Byte, {}, Components::Alpha, false, kOfxStatErrUnsupported},
      {"8-bit source, float output", Depth::Byte, Depth::Float, {}, false, kOfxStatErrValue},
      {"plug-in failure", Depth::Float, {}, {}, true, kOfxStatFailed},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    Host host;
    auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
    auto inst = bundle->plugins().front()->createInstance();
    inst->setSource(ofxtest::patternSequence(0, 0, 4, 4, r.source));
    if (r.fail) inst->setParam("fail", "1");
    try {
      inst->render(RenderRequest{0, {}, r.outDepth, r.outComponents});
      // Reached only when render does not throw; without it a render that wrongly succeeds would
      // pass unnoticed.
      ADD_FAILURE() << "render succeeded";
    } catch (HostError const& e) {
      EXPECT_EQ(e.status(), r.status);
      // The text has to carry the time and the status in words, besides the code that status()
      // returns.
      EXPECT_THAT(e.what(), HasSubstr("render at time 0 failed: " + statusText(r.status)));
    }
  }
}

// One user edit sets off a second change made by the plug-in: setting "extend" adds the option
// "Alpha" to "channel" and selects it.
TEST_F(OfxHostTest, PluginEditsComeBackAsPluginChanges) {
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  EXPECT_FALSE(inst->paramSecret("gain"));
  inst->setParam("extend", "");
  EXPECT_THAT(inst->choiceOptions("channel"), ElementsAre("All", "Red", "Green", "Blue", "Alpha"));
  // Alpha is the fifth option, so its index is 4.
  EXPECT_EQ(inst->paramValue("channel"), 4.0);
  // "gain" is hidden while Alpha is selected; choosing Red below shows it again.
  EXPECT_TRUE(inst->paramSecret("gain"));
  // The plug-in hears of its own edit too, marked reason=plugin so that it can be told from the
  // user's.
  EXPECT_THAT(ofxtest::messageTexts(host, "changed"),
              ElementsAre("changed extend reason=user", "changed channel reason=plugin"));
  inst->setParam("channel", "Red");
  EXPECT_FALSE(inst->paramSecret("gain"));
}

// Values between two set times are interpolated linearly: from 1 at time 0 to 3 at time 10, time 5
// gives 1 + 2 * 5/10 = 2. After the last set time its value holds, so time 20 gives 3.
TEST_F(OfxHostTest, ValuesAtTimesAndTimeChanges) {
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  inst->setParam("gain", "1", 0.0);
  inst->setParam("gain", "3", 10.0);
  EXPECT_DOUBLE_EQ(inst->paramValue("gain", 5.0), 2.0);
  EXPECT_DOUBLE_EQ(inst->paramValue("gain", 20.0), 3.0);
  // Moving the time reports "gain" alone, the one parameter here with values at different times.
  inst->changeTime(5);
  EXPECT_THAT(ofxtest::messageTexts(host, "changed"),
              ElementsAre("changed gain reason=user", "changed gain reason=user", "changed gain reason=time"));
  inst->setSource(ofxtest::patternSequence(0, 10, 3, 3, Depth::Float));
  ImageBuffer out = inst->render(RenderRequest{5, {}, {}, {}});
  // The render must use the value at its own time, 2 at time 5, and not the last one set.
  EXPECT_FLOAT_EQ(out.sample(1, 1, 0), ofxtest::expectedSample({5}, 1, 1, 0, 2.0, 0, 0, Depth::Float));
}

TEST_F(OfxHostTest, StrictHostRefusesAWrongPropertyType) {
  // The refusal is recorded as a problem, which TearDown would otherwise count as a failure.
  expectProblems = true;
  Host host;
  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  try {
    inst->setParam("misbehave", "");
    ADD_FAILURE() << "the refusal did not reach the host";
  } catch (HostError const& e) {
    // The refused property call surfaces twice: as the status of the failed action here, and as an
    // entry in problems() below.
    EXPECT_EQ(e.status(), kOfxStatErrValue);
  }
  EXPECT_THAT(problems(), ElementsAre(HasSubstr("propSetString: 'OfxImageEffectPropSupportsTiles' of image effect "
                                                "instance is a int property, not string")));
  // The instance goes on working after the refused action.
  inst->setSource(ofxtest::patternSequence(0, 0, 2, 2, Depth::Byte));
  EXPECT_NO_THROW(inst->render(RenderRequest{0, {}, {}, {}}));
}

// Instances are created in the order A, B, A and numbered by the plug-in. Separate counters give A
// the numbers 1 and 2 and B the number 1; a shared counter would give B 2 and A's second instance
// 3.
TEST_F(OfxHostTest, TwoBundlesInOneProcessKeepSeparateState) {
  HostIdentity a, b;
  a.label = "Host A";
  b.label = "Host B";
  // Only the major number changes, so host B must show up as 2.0.0 beside host A's default 1.0.0.
  b.version[0] = 2;
  Host hostA(a), hostB(b);
  auto bundleA = hostA.loadBundle(bundlePath("VtTestEffect"));
  auto bundleB = hostB.loadBundle(bundlePath("VtTestEffectB"));
  auto a1 = bundleA->plugins().front()->createInstance();
  auto b1 = bundleB->plugins().front()->createInstance();
  auto a2 = bundleA->plugins().front()->createInstance();
  EXPECT_THAT(ofxtest::messageTexts(hostA, "created"),
              ElementsAre("instance 1 of com.vantrel.test.Effect on Host A 1.0.0",
                          "instance 2 of com.vantrel.test.Effect on Host A 1.0.0"));
  EXPECT_THAT(ofxtest::messageTexts(hostB, "created"),
              ElementsAre("instance 1 of com.vantrel.test.EffectB on Host B 2.0.0"));
  EXPECT_EQ(bundleB->plugins().front()->descriptor().getString(kOfxPropPluginDescription),
            "described for Host B 2.0.0");
}

TEST_F(OfxHostTest, ClearErrorsForBadBundlesAndParameters) {
  expectProblems = true;
  // Returns the error's text, or "no error" when nothing was thrown, which matches none of the
  // expected texts. An exception of another type is not caught and fails the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (HostError const& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  Host host;
  EXPECT_THAT(message([&] { host.loadBundle(bundlePath("Missing")); }), HasSubstr("no OpenFX bundle at"));
  EXPECT_THAT(message([&] { host.loadBundle(VT_TEST_BUNDLE_DIR); }), HasSubstr("is not a bundle folder"));
  // Lies inside a real bundle but is not itself one.
  EXPECT_THAT(message([&] { host.loadBundle(bundlePath("VtTestEffect") / "Contents"); }), HasSubstr("is not a bundle folder"));
  testsupport::TempDir dir;
  // The folder has a bundle's name and a Contents folder, so it passes the earlier checks and
  // fails only at the binary.
  std::filesystem::create_directories(dir / "Empty.ofx.bundle" / "Contents");
  EXPECT_THAT(message([&] { host.loadBundle(dir / "Empty.ofx.bundle"); }), HasSubstr("has no plug-in binary at"));

  auto bundle = host.loadBundle(bundlePath("VtTestEffect"));
  auto inst = bundle->plugins().front()->createInstance();
  // The list in the message leaves out "Controls" and "tone", which hold no value to set.
  EXPECT_THAT(message([&] { inst->setParam("nope", "1"); }),
              HasSubstr("no parameter named 'nope' (it has: gain, offset, temporal, channel, fail, threaded, extend, "
                        "misbehave, hoard)"));
  EXPECT_THAT(message([&] { inst->setParam("gain", "9"); }), HasSubstr("outside the range of 'gain' (0 to 4)"));
  // A fraction is refused for "offset", not rounded to a whole number.
  EXPECT_THAT(message([&] { inst->setParam("offset", "1.5"); }), HasSubstr("'1.5' is not a value of parameter 'offset'"));
  EXPECT_THAT(message([&] { inst->setParam("channel", "Purple"); }), HasSubstr("not a value of parameter 'channel'"));
  // This instance was never given a source, and the message must say so instead of reporting a
  // plug-in status.
  EXPECT_THAT(message([&] { inst->render(RenderRequest{0, {}, {}, {}}); }), HasSubstr("no Source frames"));
}

}  // namespace
