// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product's bundle driven end to end through our OpenFX host.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "ofxhost/host.h"
#include "platform/openfx/ofx_gpu_render.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_param.h"
#include "probe.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace fs = std::filesystem;

namespace {

// Loads the test product's bundle into the project's own OpenFX host and checks what a host would
// see: the descriptor, parameter handling, the temporal window, CPU and Metal output, logs and
// caches. Tests act through the host's instance objects, then read back what the product recorded
// in a probe that lives inside the loaded library. RootBundleTest holds one host per test, while
// Session lets the Metal tests run several hosts. The probe pointer is valid only while the bundle
// is loaded, so it is fetched after loading and reset before unloading.
const fs::path kBundle = VT_ROOT_BUNDLE;

RenderRequest at(double t) {
  RenderRequest r;
  r.time = t;
  return r;
}

// Frame k of a clip: every colour sample k / 16, alpha 1.
std::shared_ptr<ImageBuffer const> flatFrame(int w, int h, Depth d, int k) {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, d));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, c == 3 ? 1.0f : static_cast<float>(k) / 16.0f);
  return b;
}

Sequence flatSequence(int first, int last, int w, int h, Depth d) {
  return Sequence{first, last, [=](int k) { return flatFrame(w, h, d, k); }};
}

// A picture whose every sample differs with x, y, channel and frame.
float patternValue(int x, int y, int c, int k) { return static_cast<float>((x * 7 + y * 13 + c * 29 + k * 41) % 256) / 255.0f; }

Sequence patternSequence(int first, int last, int w, int h, Depth d) {
  return Sequence{first, last, [=](int k) {
                    auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, d));
                    // Unlike flatFrame this fills alpha with pattern values too, so a test can
                    // tell whether the output alpha was copied or set to 1.
                    for (int y = 0; y < h; ++y)
                      for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 4; ++c) b->setSample(x, y, c, patternValue(x, y, c, k));
                    return std::shared_ptr<ImageBuffer const>(std::move(b));
                  }};
}

// The probe of the loaded test bundle.
ofxprobe::Probe* loadedProbe() {
  // RTLD_NOLOAD finds the library only if the host has already loaded it, so calling this too
  // early gives null instead of loading it.
  void* lib = dlopen((kBundle / "Contents" / "Linux-x86-64" / "VtRootProduct.ofx").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  auto* probe = reinterpret_cast<ofxprobe::Probe* (*)()>(dlsym(lib, "vtProbe"))();
  // Drops just the reference dlopen added above; the loaded bundle keeps the library, and so the
  // probe, in memory.
  dlclose(lib);
  return probe;
}

// Reads the file afresh at each call, so a test can watch a log grow. A file that cannot be opened
// gives an empty string.
std::string readFile(fs::path const& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a temporary folder, a host and a loaded bundle. Besides the test's own checks,
// TearDown fails it when the host has noted problems, unless allowProblems was set.
class RootBundleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must precede loading, so that the folders the bundle works with, logs included, lie under
    // the temporary root.
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    clearProblems();
    host = std::make_unique<Host>(identity);
    bundle = host->loadBundle(kBundle);
    // loadedProbe returns null for an unloaded library; checking here stops the setup before the
    // pointer is used.
    void* lib = dlopen((kBundle / "Contents" / "Linux-x86-64" / "VtRootProduct.ofx").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    dlclose(lib);
    probe = loadedProbe();
    probe->reset();
  }
  void TearDown() override {
    // The probe belongs to the library, so it has to be reset while the bundle is still loaded.
    // The bundle in turn goes before the host that loaded it.
    probe->reset();
    bundle.reset();
    host.reset();
    if (!allowProblems) {
      // Checked after both are destroyed, so problems noted during unloading count too.
      EXPECT_THAT(problems(), testing::IsEmpty());
    }
    unsetenv("VT_FOLDERS_ROOT");
  }

  Plugin& plugin() { return *bundle->plugins().front(); }
  // Returns a copy made under the probe's lock, so a test can inspect it while holding no lock.
  std::vector<ofxprobe::Render> renders() {
    std::lock_guard lock(probe->mutex);
    return probe->renders;
  }
  ofxprobe::Render lastRender() {
    auto all = renders();
    return all.empty() ? ofxprobe::Render{} : all.back();
  }
  // The probe's events since the last call.
  std::vector<std::string> takeEvents() {
    std::lock_guard lock(probe->mutex);
    return std::exchange(probe->events, {});
  }
  // Searches below the temporary root for names starting with log_. Sorting makes front and back
  // independent of the directory's own order.
  std::vector<fs::path> logs() {
    std::vector<fs::path> out;
    for (auto const& e : fs::recursive_directory_iterator(root.path()))
      if (e.path().filename().string().rfind("log_", 0) == 0) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Turns a HostError into its status so that tests can compare codes; another kind of exception
  // still escapes to the test.
  OfxStatus renderStatus(Instance& i, RenderRequest const& r) {
    try {
      i.render(r);
      return kOfxStatOK;
    } catch (HostError const& e) {
      return e.status();
    }
  }

  testsupport::TempDir root;
  HostIdentity identity;
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
  ofxprobe::Probe* probe = nullptr;
  bool allowProblems = false;
};

TEST_F(RootBundleTest, DescribesThePageTheButtonAndTheTree) {
  PropertySet const& d = plugin().descriptor();
  EXPECT_EQ(plugin().identifier(), "com.vantrel.test.RootProduct");
  EXPECT_EQ(plugin().versionMajor(), 2u);
  EXPECT_EQ(plugin().versionMinor(), 1u);
  EXPECT_EQ(d.getString(kOfxPropLabel), "Root Product");
  EXPECT_EQ(d.getString(kOfxImageEffectPluginPropGrouping), "Vantrel");
  EXPECT_THAT(d.getStrings(kOfxImageEffectPropSupportedPixelDepths), ElementsAre(kOfxBitDepthByte, kOfxBitDepthFloat));
  EXPECT_EQ(d.getInt(kOfxImageEffectPropTemporalClipAccess), 1);
  EXPECT_EQ(d.getString(kOfxImageEffectPropMetalRenderSupported), "false");

  // The page lists controls and buttons in tree order behind the Settings button. The two groups
  // are absent because _initParam puts only non-group entries on the page; they appear as parents
  // instead.
  EXPECT_THAT(plugin().contextParam("BV Controls").getStrings(kOfxParamPropPageChild),
              ElementsAre("BTN_1", "CODE_1", "CODE_2", "CODE_3", "CODE_4", "CODE_5", "CODE_11", "CODE_13", "BTN_20"));
  EXPECT_EQ(plugin().contextParam("BTN_1").getString(kOfxPropLabel), "Settings");

  struct Row {
    const char* name;
    const char* type;
    const char* label;
    const char* parent;
  } rows[] = {
      {"CODE_1", kOfxParamTypeInteger, "Amount", ""}, {"CODE_2", kOfxParamTypeDouble, "Gain", ""},
      {"CODE_3", kOfxParamTypeDouble, "Mix", ""},     {"CODE_4", kOfxParamTypeBoolean, "Invert", ""},
      {"CODE_5", kOfxParamTypeBoolean, "Fail", ""},   {"GRP_10", kOfxParamTypeGroup, "Options", ""},
      {"CODE_11", kOfxParamTypeChoice, "View", "GRP_10"}, {"GRP_12", kOfxParamTypeGroup, "Inner", "GRP_10"},
      {"CODE_13", kOfxParamTypeInteger, "Temporal", "GRP_12"}, {"BTN_20", kOfxParamTypePushButton, "Reset", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    PropertySet const& p = plugin().contextParam(r.name);
    EXPECT_EQ(p.getString(kOfxParamPropType), r.type);
    EXPECT_EQ(p.getString(kOfxPropLabel), r.label);
    EXPECT_EQ(p.getString(kOfxParamPropHint), r.label);
    EXPECT_EQ(p.getString(kOfxParamPropParent), r.parent);
    // A group gets neither a script name nor a hidden flag when it is defined, so both checks
    // leave groups out.
    if (std::string(r.type) != kOfxParamTypeGroup) {
      EXPECT_EQ(p.getString(kOfxParamPropScriptName), r.name);
      EXPECT_EQ(p.getInt(kOfxParamPropSecret), 0);
    }
  }
  PropertySet const& gain = plugin().contextParam("CODE_2");
  EXPECT_EQ(gain.getDouble(kOfxParamPropDefault), 1.0);
  EXPECT_EQ(gain.getDouble(kOfxParamPropMin), 0.0);
  EXPECT_EQ(gain.getDouble(kOfxParamPropMax), 4.0);
  EXPECT_EQ(gain.getDouble(kOfxParamPropDisplayMax), 4.0);
  EXPECT_EQ(plugin().contextParam("CODE_1").getInt(kOfxParamPropDefault), 50);
  EXPECT_EQ(plugin().contextParam("CODE_1").getInt(kOfxParamPropMax), 100);
  // Both are check boxes; the second is of the type that _initParam bars from animation.
  EXPECT_EQ(plugin().contextParam("CODE_4").getInt(kOfxParamPropAnimates), 1);
  EXPECT_EQ(plugin().contextParam("CODE_5").getInt(kOfxParamPropAnimates), 0);
  EXPECT_THAT(plugin().contextParam("CODE_11").getStrings(kOfxParamPropChoiceOption),
              ElementsAre("Normal", "Gray", "Split"));
  EXPECT_EQ(plugin().contextParam("GRP_10").getInt(kOfxParamPropGroupOpen), 1);
  EXPECT_EQ(plugin().contextParam("GRP_12").getInt(kOfxParamPropGroupOpen), 0);
  // Alpha is declared here although rendering to an alpha Output is refused, as a later test
  // shows.
  EXPECT_THAT(plugin().contextClip("Output").getStrings(kOfxImageEffectPropSupportedComponents),
              ElementsAre(kOfxImageComponentRGBA, kOfxImageComponentAlpha));
}

// The descriptor depends on the host's name, so each row loads the bundle into a host of its own.
// "Davinc" is a near miss that must not count as DaVinci.
TEST(RootBundleHosts, MetalIsDeclaredOnlyToDaVinciHosts) {
  struct Row {
    const char* name;
    const char* metal;
  } rows[] = {{"DaVinciResolve", "true"}, {"DaVinciResolveLite", "true"}, {"DaVinci", "true"},
              {"Davinc", "false"},        {"Vegas Pro", "false"},         {"com.vantrel.ofxhost", "false"}};
  testsupport::TempDir root;
  setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    HostIdentity id;
    id.name = r.name;
    Host host(id);
    auto bundle = host.loadBundle(kBundle);
    EXPECT_EQ(bundle->plugins().front()->descriptor().getString(kOfxImageEffectPropMetalRenderSupported), r.metal);
  }
  unsetenv("VT_FOLDERS_ROOT");
}

TEST_F(RootBundleTest, ExportsTheSuiteGlobals) {
  void* lib = dlopen((kBundle / "Contents" / "Linux-x86-64" / "VtRootProduct.ofx").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  for (const char* sym : {"gHasInit", "gIsPhotoshop", "gXScale", "gYScale", "OfxGetPlugin", "OfxGetNumberOfPlugins"})
    EXPECT_NE(dlsym(lib, sym), nullptr) << sym;
  EXPECT_TRUE(*static_cast<bool*>(dlsym(lib, "gHasInit")));
  EXPECT_EQ(*static_cast<float*>(dlsym(lib, "gXScale")), 1.0f);
  dlclose(lib);
}

TEST_F(RootBundleTest, FirstInstanceStartsTheLogAndTheLastEndsIt) {
  auto first = plugin().createInstance();
  ASSERT_EQ(logs().size(), 1u);
  fs::path log = logs().front();
  EXPECT_EQ(log.parent_path().filename(), "VTPOFX");
  auto second = plugin().createInstance();
  EXPECT_EQ(logs().size(), 1u);  // a second instance starts no log
  first.reset();
  // One instance is still alive, so the closing lines must not be there yet.
  EXPECT_EQ(readFile(log).find("down"), std::string::npos);
  second.reset();
  std::string text = readFile(log);
  EXPECT_NE(text.find("start"), std::string::npos);
  EXPECT_NE(text.find("down"), std::string::npos);
  EXPECT_NE(text.find("done"), std::string::npos);
  EXPECT_LT(text.find("down"), text.find("done"));

  auto again = plugin().createInstance();  // a new cycle: a new log
  EXPECT_EQ(logs().size(), 2u);
}

TEST_F(RootBundleTest, ParameterChangesFollowTheProduct) {
  auto i = plugin().createInstance();
  EXPECT_EQ(i->paramLabel("BTN_1"), "Settings");
  EXPECT_TRUE(i->paramEnabled("CODE_3"));
  i->setParam("CODE_4", "on");  // Invert disables Mix
  EXPECT_FALSE(i->paramEnabled("CODE_3"));
  i->setParam("CODE_4", "off");
  EXPECT_TRUE(i->paramEnabled("CODE_3"));

  i->setParam("CODE_1", "80");
  i->setParam("CODE_2", "3");
  i->setParam("BTN_20", "");  // Reset: Amount 50, Gain 1
  EXPECT_EQ(i->paramValue("CODE_1"), 50);
  EXPECT_EQ(i->paramValue("CODE_2"), 1.0);
  i->setParam("BTN_1", "");  // the About box opens and, unanswered, closes; nothing else changes
  EXPECT_EQ(i->paramValue("CODE_1"), 50);
  EXPECT_THAT(i->choiceOptions("CODE_11"), ElementsAre("Normal", "Gray", "Split"));

  // A plug-in edit or a time change does not re-run the product's handling.
  i->setParam("CODE_4", "on");
  EXPECT_FALSE(i->paramEnabled("CODE_3"));
  i->changed("CODE_4", ChangeReason::PluginEdit, 0);
  i->changed("CODE_4", ChangeReason::TimeChange, 0);
  EXPECT_FALSE(i->paramEnabled("CODE_3"));
}

// Slider values reach the product as integers. Gain spans 0 to 4 and so counts in hundredths:
// 0.374 gives 37, while 0.29, whose float product lies just under 29, must give 29 and not 28.
TEST_F(RootBundleTest, ValuesReachTheRecordWithoutLosingAStep) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 3, 8, 4, Depth::Float));
  struct Row {
    const char* gain;
    int raw;
  } rows[] = {{"0.53", 53}, {"0.374", 37}, {"1", 100}, {"0.29", 29}, {"3.99", 399}, {"0.07", 7}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.gain);
    i->setParam("CODE_2", r.gain);
    i->render(at(1));
    EXPECT_EQ(lastRender().gain, r.raw);
  }
  i->setParam("CODE_3", "42.9");  // a wide percent slider: times its scale, truncated
  i->setParam("CODE_11", "Split");
  i->render(at(1));
  EXPECT_EQ(lastRender().mix, 42);
  EXPECT_EQ(lastRender().view, 2);
  EXPECT_EQ(lastRender().amount, 50);
}

std::vector<int64_t> times(ofxprobe::Render const& r) {
  std::vector<int64_t> out;
  for (auto const& f : r.frames) out.push_back(f.time);
  return out;
}
// In flat clips a frame's first sample tells which source frame it came from, since flatFrame
// writes k / 16 there.
std::vector<float> samples(ofxprobe::Render const& r) {
  std::vector<float> out;
  for (auto const& f : r.frames) out.push_back(f.first);
  return out;
}
// Sixteenths are exact in a float, so the tests can compare with equality.
float frame(int k) { return static_cast<float>(k) / 16.0f; }

// Compares both halves of the window: the times the product is told and the pixels it gets. They
// part at the ends of the clip: at 0 the product is told -1 yet gets frame 0, and at 20 it gets
// frame 20 for 21 and 22.
TEST_F(RootBundleTest, TemporalWindowInOrderClampedToTheClip) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 20, 8, 4, Depth::Float));
  struct Row {
    int window;
    double t;
    std::vector<int64_t> times;
    std::vector<int> frames;
  } rows[] = {
      {0, 10, {10}, {10}},
      {1, 10, {10}, {10}},
      {3, 10, {10, 9, 11}, {10, 9, 11}},
      {5, 10, {10, 9, 11, 8, 12}, {10, 9, 11, 8, 12}},
      {7, 10, {10, 9, 11, 8, 12, 7, 13}, {10, 9, 11, 8, 12, 7, 13}},
      {3, 0, {0, -1, 1}, {0, 0, 1}},        // the clip's first frame stands in for t-1
      {5, 20, {20, 19, 21, 18, 22}, {20, 19, 20, 18, 20}},
      {3, 10.5, {10, 9, 11}, {10, 9, 11}},  // times truncate toward zero
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "window " << r.window << " at " << r.t);
    i->setParam("CODE_13", std::to_string(r.window));
    // An assertion, because after a failed render lastRender could show the previous row's data.
    ASSERT_EQ(renderStatus(*i, at(r.t)), kOfxStatOK);
    ofxprobe::Render got = lastRender();
    EXPECT_THAT(times(got), ElementsAreArray(r.times));
    std::vector<float> want;
    for (int k : r.frames) want.push_back(frame(k));
    EXPECT_THAT(samples(got), ElementsAreArray(want));
  }
}

TEST_F(RootBundleTest, RendersFloatAndEightBitOnTheCpu) {
  auto i = plugin().createInstance();
  for (Depth d : {Depth::Float, Depth::Byte}) {
    SCOPED_TRACE(depthName(d));
    i->setSource(flatSequence(0, 4, 16, 8, d));
    // The render window covers 4 of the 8 rows, yet the product is given the whole image.
    ImageBuffer out = i->render({RenderRequest{2, OfxRectI{0, 0, 16, 4}, {}, {}}});
    ofxprobe::Render r = lastRender();
    int px = d == Depth::Float ? 16 : 4;
    EXPECT_EQ(r.srcPixelBytes, px);
    EXPECT_EQ(r.dstPixelBytes, px);
    EXPECT_EQ(r.dstWidth, 16);
    EXPECT_EQ(r.dstRows, 8);
    EXPECT_EQ(r.dstRowBytes, static_cast<int>(out.rowBytes));
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.deviceKey, 13u);
    EXPECT_TRUE(r.deviceCPU);
    EXPECT_TRUE(r.usePool);
    EXPECT_EQ(r.scale, std::make_pair(4, 8));  // render window rows over Source rows
    EXPECT_FALSE(r.silentMode);
    // Row 7 lies outside the 4-row render window, so this also shows that the full image is
    // written.
    for (int y : {0, 7})
      for (int x : {0, 15}) {
        // One 8-bit step of tolerance: frame(2) is 0.125, which 255 steps cannot represent
        // exactly.
        EXPECT_NEAR(out.sample(x, y, 0), frame(2), 1.0 / 255);
        EXPECT_NEAR(out.sample(x, y, 3), 1.0, 1.0 / 255);
      }
  }
  i->setParam("CODE_4", "on");
  for (Depth d : {Depth::Float, Depth::Byte}) {
    SCOPED_TRACE(depthName(d));
    i->setSource(patternSequence(0, 4, 16, 8, d));
    ImageBuffer inverted = i->render(at(1));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(inverted.sample(3, 5, c), 1.0f - patternValue(3, 5, c, 1), 1.0 / 255);
    // Alpha is neither copied nor inverted: it is 214/255 in the source at this pixel and exactly
    // 1 in the output.
    EXPECT_EQ(inverted.sample(3, 5, 3), 1.0f);
  }
}

// The first two rows are refused from the Output clip's format alone. The third has two supported
// formats that differ, so it is found only once both images are fetched, and with another status.
TEST_F(RootBundleTest, RefusesFormatsWithTheirStatus) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 2, 8, 4, Depth::Byte));
  struct Row {
    const char* what;
    std::optional<Depth> depth;
    std::optional<Components> components;
    OfxStatus status;
  } rows[] = {
      {"16-bit Output", Depth::Short, {}, kOfxStatErrUnsupported},
      {"alpha Output", {}, Components::Alpha, kOfxStatErrUnsupported},
      {"float Output of an 8-bit Source", Depth::Float, {}, kOfxStatErrValue},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(renderStatus(*i, RenderRequest{1, {}, r.depth, r.components}), r.status);
  }
  EXPECT_TRUE(renders().empty());
}

TEST_F(RootBundleTest, ARenderThatProducesNothingFails) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 2, 8, 4, Depth::Float));
  i->setParam("CODE_5", "on");  // the product's runner gives nothing
  EXPECT_EQ(renderStatus(*i, at(1)), kOfxStatFailed);
  // The render did reach the product; it was the product that gave nothing.
  ASSERT_EQ(renders().size(), 1u);
  EXPECT_FALSE(lastRender().result);
  i->setParam("CODE_5", "off");
  EXPECT_EQ(renderStatus(*i, at(1)), kOfxStatOK);
}

// Window 5 at time 5 asks for 5, 4, 6, 3 and 7. The missing 3 and the wider 6 both receive frame
// 5's pixels but keep their own times.
TEST_F(RootBundleTest, MissingOrMismatchedNeighboursAreFrameT) {
  auto i = plugin().createInstance();
  i->setParam("CODE_13", "5");
  // Frame 3 is missing, frame 6 is larger than the others.
  i->setSource(Sequence{0, 9, [](int k) -> std::shared_ptr<ImageBuffer const> {
                          if (k == 3) return nullptr;
                          return flatFrame(k == 6 ? 12 : 8, 4, Depth::Float, k);
                        }});
  ASSERT_EQ(renderStatus(*i, at(5)), kOfxStatOK);
  ofxprobe::Render r = lastRender();
  EXPECT_THAT(times(r), ElementsAre(5, 4, 6, 3, 7));
  EXPECT_THAT(samples(r), ElementsAre(frame(5), frame(4), frame(5), frame(5), frame(7)));
  EXPECT_EQ(r.srcWidth, 8);
  allowProblems = true;  // the host notes the frame it could not give
}

TEST_F(RootBundleTest, RenderSwitchesComeFromTheApplication) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 2, 8, 4, Depth::Float));
  i->render(at(1));
  ofxprobe::Render r = lastRender();
  EXPECT_FALSE(r.silentMode);
  EXPECT_FALSE(r.previewOff);
  EXPECT_FALSE(r.enableDC);  // no consent in a fresh preferences folder
}

// The test bundle loaded by a host that offers Metal under a DaVinci name,
// or by a plain host.
struct Session {
  explicit Session(bool metal, bool topDownRows = false) {
    HostIdentity id;
    if (metal) {
      id.name = "DaVinciResolve";
      id.metal = true;
    }
    id.topDownRows = topDownRows;
    host = std::make_unique<Host>(id);
    bundle = host->loadBundle(kBundle);
    // Needs the bundle loaded first, because loadedProbe only finds a library already in memory.
    probe = loadedProbe();
    instance = bundle->plugins().front()->createInstance();
  }
  std::vector<ofxprobe::Render> renders() const {
    std::lock_guard lock(probe->mutex);
    return probe->renders;
  }
  void* queue() const { return vtplatform::metal::QueueHandle(*host->metalQueue()); }

  // The order of members matters: destruction runs backwards, so the instance goes first, then the
  // bundle, then the host.
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
  ofxprobe::Probe* probe = nullptr;
  std::unique_ptr<Instance> instance;
};

// Sets only the folder; tests make their own Session objects, after the variable is set and before
// it is cleared.
class RootBundleMetalTest : public testing::Test {
 protected:
  void SetUp() override { setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("VT_FOLDERS_ROOT"); }
  testsupport::TempDir root;
};

// Renders the same clip once on the CPU and once on Metal and demands identical bytes, with the
// requests checked as well. Both sides of the 13 by 7 frame are odd, so nothing can lean on even
// sizes.
TEST_F(RootBundleMetalTest, RendersTheCpuBytesOnTheHostQueue) {
  struct Row {
    const char* name;
    Depth depth;
    bool invert;
    std::vector<std::pair<std::string, std::string>> sets;
  } rows[] = {
      {"float", Depth::Float, false, {}},
      {"float inverted, window of 3", Depth::Float, true, {{"CODE_4", "on"}, {"CODE_13", "3"}}},
      {"8-bit", Depth::Byte, false, {}},
      {"8-bit inverted", Depth::Byte, true, {{"CODE_4", "on"}}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ImageBuffer> cpu, gpu;
    {
      // Closed before the Metal session opens: sessions alive together share one probe, and the
      // CPU renders would appear in its list.
      Session s(false);
      s.instance->setSource(patternSequence(0, 2, 13, 7, row.depth));
      for (auto const& [name, text] : row.sets) s.instance->setParam(name, text);
      cpu = s.instance->renderRange(0, 2);
      for (auto const& r : s.renders()) EXPECT_EQ(r.mode, 0);
    }
    Session s(true);
    // Without this check a fallback to the CPU would compare the CPU with itself.
    ASSERT_TRUE(s.bundle->plugins().front()->rendersOnMetal());
    s.instance->setSource(patternSequence(0, 2, 13, 7, row.depth));
    for (auto const& [name, text] : row.sets) s.instance->setParam(name, text);
    gpu = s.instance->renderRange(0, 2);
    ASSERT_EQ(gpu.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_EQ(gpu[f].data, cpu[f].data) << "frame " << f;
      // 8-bit working precision, alpha 1.
      float v = patternValue(5, 3, 1, static_cast<int>(f));
      EXPECT_NEAR(gpu[f].sample(5, 3, 1), row.invert ? 1.0f - v : v, 1.0 / 255);
      EXPECT_EQ(gpu[f].sample(5, 3, 3), 1.0f);
    }
    auto renders = s.renders();
    ASSERT_EQ(renders.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
      auto const& r = renders[f];
      EXPECT_TRUE(r.result);
      EXPECT_EQ(r.mode, 1);
      EXPECT_FALSE(r.deviceCPU);
      EXPECT_TRUE(r.usePool);
      // The key is the queue's address, which ties the request to the host's own queue.
      EXPECT_EQ(r.deviceKey, reinterpret_cast<std::uint64_t>(s.queue()));
      EXPECT_EQ(r.device, renders.front().device);  // one device for the queue
      ASSERT_FALSE(r.frames.empty());
      // The frames are the host's GPU buffers, read back through the device;
      // the product's first row is the host's top row.
      EXPECT_FLOAT_EQ(r.frames.front().first, patternValue(0, 6, 0, static_cast<int>(f)));
    }
    // One committed command buffer or more per frame shows that the work went to the host's queue.
    EXPECT_GE(s.host->metalQueue()->commandBuffersCommitted(), 3u);
  }
}

// The sessions take turns, so the shared list holds a, b, a, b: entries 0 and 2 must name one
// device, 1 and 3 another.
TEST_F(RootBundleMetalTest, EachHostQueueGetsItsOwnDevice) {
  Session a(true), b(true);
  for (Session* s : {&a, &b}) s->instance->setSource(patternSequence(0, 1, 8, 4, Depth::Float));
  for (int k = 0; k < 2; ++k)
    for (Session* s : {&a, &b}) EXPECT_NO_THROW(s->instance->render(at(k)));
  ASSERT_EQ(a.probe, b.probe);  // one bundle image: every render in one list
  auto all = a.renders();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].device, all[2].device);
  EXPECT_EQ(all[1].device, all[3].device);
  EXPECT_NE(all[0].device, all[1].device);
  EXPECT_EQ(all[0].deviceKey, reinterpret_cast<std::uint64_t>(a.queue()));
  EXPECT_EQ(all[1].deviceKey, reinterpret_cast<std::uint64_t>(b.queue()));
}

// The queue is told to fail its next command buffer. That render must report an error, and the
// following one must succeed on the same device, which DeviceProvider still holds for the queue.
TEST_F(RootBundleMetalTest, AGpuFailureFailsOnlyThatRender) {
  Session s(true);
  s.instance->setSource(patternSequence(0, 0, 8, 4, Depth::Float));
  s.host->metalQueue()->failNextCommandBuffer("GPU hang");
  // The try block gives access to the caught status; reaching the line after the render is itself
  // a failure.
  try {
    s.instance->render(at(0));
    ADD_FAILURE() << "the render succeeded";
  } catch (HostError const& e) {
    EXPECT_NE(e.status(), kOfxStatOK);
  }
  ImageBuffer out = s.instance->render(at(0));
  EXPECT_NEAR(out.sample(3, 2, 2), patternValue(3, 2, 2, 0), 1.0 / 255);
  auto renders = s.renders();
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_FALSE(renders[0].result);
  EXPECT_TRUE(renders[1].result);
  EXPECT_EQ(renders[0].device, renders[1].device);  // the device outlives the failure
}

}  // namespace

namespace {

std::vector<std::string> linesWith(std::string const& text, std::string const& what) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(what) != std::string::npos) out.push_back(line);
  return out;
}

// Counts are kept over a period that ends at the 1000th render or when the last instance goes. The
// log is read just before and just after the limit to show that nothing is written early.
TEST_F(RootBundleTest, StatisticsAreLoggedEveryThousandRendersAndAtShutdown) {
  auto i = plugin().createInstance();
  ASSERT_EQ(logs().size(), 1u);
  const fs::path log = logs().front();
  i->setSource(flatSequence(0, 0, 3, 2, Depth::Float));
  for (int k = 0; k < 999; ++k) i->render(at(0));
  EXPECT_THAT(linesWith(readFile(log), "fs:"), testing::IsEmpty());

  i->render(at(0));  // the 1000th
  std::string text = readFile(log);
  auto frames = linesWith(text, "fs:");
  ASSERT_EQ(frames.size(), 1u);
  // Here 3, 2 and 16 are the width, the rows and the bytes of a float pixel. The timings differ
  // from run to run, so only the two ends of the line are compared.
  EXPECT_THAT(frames[0], testing::StartsWith("- {fs: [3,2,16,rgba,cpu,cpu],ft: ["));
  EXPECT_THAT(frames[0], testing::EndsWith("],fc: 1000}"));
  // Amount 50, Invert off: the setting list of every render.
  EXPECT_THAT(linesWith(text, "pv:"), ElementsAre("- {pv: [50,0],pc: 1000}"));

  // A new period: one 8-bit render, written when the last instance goes.
  i->setSource(flatSequence(0, 0, 3, 2, Depth::Byte));
  i->render(at(0));
  EXPECT_EQ(linesWith(readFile(log), "fs:").size(), 1u);
  i.reset();
  text = readFile(log);
  frames = linesWith(text, "fs:");
  ASSERT_EQ(frames.size(), 2u);
  // The 8-bit frame has 4 bytes per pixel, and the count restarted at 1 rather than going on from
  // 1000.
  EXPECT_THAT(frames[1], testing::StartsWith("- {fs: [3,2,4,rgba,cpu,cpu],ft: ["));
  EXPECT_THAT(frames[1], testing::EndsWith("],fc: 1}"));
  EXPECT_EQ(linesWith(text, "pv:").size(), 1u);  // a list used once is not written
  // The final statistics must be written while the log is open, before shutdown begins.
  EXPECT_LT(text.find("fc: 1}"), text.find("down"));
}

}  // namespace

namespace {

// A host may store rows from the top with a negative stride. Rendering such images must give the
// same bytes as the usual order, on both paths.
TEST_F(RootBundleMetalTest, TopDownRowsRenderTheBytesOfBottomUpRows) {
  struct Row {
    const char* name;
    bool metal;
    Depth depth;
    bool invert;
  } rows[] = {
      {"float", false, Depth::Float, false},
      {"8-bit inverted", false, Depth::Byte, true},
      {"float inverted on the GPU", true, Depth::Float, true},
      {"8-bit on the GPU", true, Depth::Byte, false},
  };
  const int w = 13, h = 7;
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    // A window of 3 sends neighbours through the row handling too, not just the current frame.
    auto prepare = [&](Session& s) {
      s.instance->setSource(patternSequence(0, 2, w, h, row.depth));
      s.instance->setParam("CODE_13", "3");
      s.instance->setParam("CODE_4", row.invert ? "on" : "off");
    };
    std::vector<ImageBuffer> bottomUp;
    {
      // The reference is rendered on the CPU with bottom-up rows even for the GPU rows of the
      // table.
      Session s(false);
      prepare(s);
      bottomUp = s.instance->renderRange(0, 2);
    }
    Session s(row.metal, true);
    prepare(s);
    std::vector<ImageBuffer> topDown = s.instance->renderRange(0, 2);
    ASSERT_EQ(topDown.size(), bottomUp.size());
    for (std::size_t f = 0; f < topDown.size(); ++f) EXPECT_EQ(topDown[f].data, bottomUp[f].data) << "frame " << f;

    const int pixelBytes = row.depth == Depth::Float ? 16 : 4;
    auto renders = s.renders();
    ASSERT_EQ(renders.size(), 3u);
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      auto const& r = renders[static_cast<std::size_t>(f)];
      EXPECT_TRUE(r.result);
      EXPECT_EQ(r.mode, row.metal ? 1 : 0);
      // The product is given a positive stride even though the host's is negative: 13 pixels make
      // 208 bytes in float and 52 in 8 bits.
      EXPECT_EQ(r.srcRowBytes, w * pixelBytes);
      EXPECT_EQ(r.dstRowBytes, w * pixelBytes);
      // Frame t and its neighbours (clamped to the clip) start at the
      // host's top row.
      std::vector<int64_t> window{f, f - 1, f + 1};
      EXPECT_THAT(times(r), ElementsAreArray(window));
      std::vector<float> want;
      // Row h - 1 is the top one because OFX counts y upward. For f = 0 the times 0, -1, 1 take
      // their pixels from frames 0, 0, 1.
      for (int64_t tau : window) want.push_back(patternValue(0, h - 1, 0, std::clamp(static_cast<int>(tau), 0, 2)));
      EXPECT_THAT(samples(r), ElementsAreArray(want));
    }
  }
}

// The windows are empty in both directions, in width and in height. The call has to succeed, as no
// pixel was asked for.
TEST_F(RootBundleTest, AnEmptyRenderWindowRendersNothingAndSucceeds) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 2, 8, 4, Depth::Float));
  for (OfxRectI window : {OfxRectI{0, 0, 0, 0}, OfxRectI{3, 1, 3, 4}, OfxRectI{0, 2, 8, 2}}) {
    SCOPED_TRACE(testing::Message() << window.x1 << "," << window.y1 << " " << window.x2 << "," << window.y2);
    ImageBuffer out;
    ASSERT_NO_THROW(out = i->render(RenderRequest{1, window, {}, {}}));
    // Counts the zero bytes over the whole image, so a single non-zero sample written anywhere
    // would show up.
    EXPECT_EQ(std::count(out.data.begin(), out.data.end(), 0), static_cast<std::ptrdiff_t>(out.data.size()));
  }
  EXPECT_TRUE(renders().empty());
  EXPECT_EQ(renderStatus(*i, at(1)), kOfxStatOK);
  EXPECT_EQ(renders().size(), 1u);
}

// Construction is made to fail during startup. What the failed start began must be undone, or the
// next instance would find a cycle already open.
TEST_F(RootBundleTest, AFailedConstructionLeavesTheCycleWhole) {
  probe->failStartup = true;
  EXPECT_THROW(plugin().createInstance(), HostError);
  probe->failStartup = false;
  // The failed instance was the only one: its application object is gone
  // before the product shuts down.
  EXPECT_THAT(takeEvents(), ElementsAre("startup app", "shutdown no app"));
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_NE(readFile(logs().front()).find("down"), std::string::npos);

  // A normal cycle afterwards makes a new application object, starts a new
  // log and shuts down again when its instance goes.
  auto i = plugin().createInstance();
  EXPECT_THAT(takeEvents(), ElementsAre("startup app"));
  ASSERT_EQ(logs().size(), 2u);
  i.reset();
  EXPECT_THAT(takeEvents(), ElementsAre("shutdown no app"));
  EXPECT_NE(readFile(logs().back()).find("down"), std::string::npos);
  allowProblems = true;  // the host notes the failed creation
}

// The switches are taken anew for each render, so one instance follows the changes from row to
// row. The preview switch needs silent mode and prTf together; enableCache follows prMc alone and
// enableDC follows prDc alone.
TEST_F(RootBundleTest, RenderSwitchesFollowTheApplicationObject) {
  auto i = plugin().createInstance();
  i->setSource(flatSequence(0, 2, 8, 4, Depth::Float));
  struct Row {
    bool silent;
    int previewPref, cachePref, consentPref;
    bool silentMode, previewOff, enableCache, enableDC;
  } rows[] = {
      {true, 1, 1, 1, true, true, true, true},      {false, 0, 0, 0, false, false, false, false},
      {false, 1, 0, 0, false, false, false, false}, {true, 0, 0, 0, true, false, false, false},
      {false, 0, 1, 0, false, false, true, false},  {false, 0, 0, 1, false, false, false, true},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "silent " << r.silent << ", prTf " << r.previewPref << ", prMc " << r.cachePref
                                    << ", prDc " << r.consentPref);
    probe->setSilentMode(r.silent);
    probe->setPreference("prTf", r.previewPref);
    probe->setPreference("prMc", r.cachePref);
    probe->setPreference("prDc", r.consentPref);
    ASSERT_EQ(renderStatus(*i, at(1)), kOfxStatOK);
    ofxprobe::Render got = lastRender();
    EXPECT_EQ(got.silentMode, r.silentMode);
    EXPECT_EQ(got.previewOff, r.previewOff);
    EXPECT_EQ(got.enableCache, r.enableCache);
    EXPECT_EQ(got.enableDC, r.enableDC);
  }
  probe->setSilentMode(false);
}

// Purging and a clip edit both reset the caches, and the event names the switch's state at that
// moment, not at creation.
TEST_F(RootBundleTest, CachesAreResetWithTheCacheSwitch) {
  auto i = plugin().createInstance();
  takeEvents();
  for (int cache : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "prMc " << cache);
    probe->setPreference("prMc", cache);
    const char* reset = cache ? "reset cache on" : "reset cache off";
    i->purgeCaches();
    EXPECT_THAT(takeEvents(), ElementsAre(reset));
    i->changed("Source", ChangeReason::UserEdit, 0);
    EXPECT_THAT(takeEvents(), ElementsAre(reset));
    // A parameter change resets the caches only while caching is off.
    i->changed("CODE_1", ChangeReason::PluginEdit, 0);
    if (cache) {
      EXPECT_THAT(takeEvents(), testing::IsEmpty());
    } else {
      EXPECT_THAT(takeEvents(), ElementsAre("reset cache off"));
    }
  }
}

// The edit that brings the new items is made to Amount, not to the pop-up itself, so the rebuild
// cannot hang on the pop-up's own change.
TEST_F(RootBundleTest, PopupsAreRebuiltWhenTheirItemsChange) {
  auto i = plugin().createInstance();
  i->setParam("CODE_11", "Split");
  {
    std::lock_guard lock(probe->mutex);
    probe->viewItems = "Normal|Gray|Split|Sepia";
  }
  // Any user edit brings the new items; a rebuild during a change returns
  // the pop-up to its default item.
  i->setParam("CODE_1", "60");
  EXPECT_THAT(i->choiceOptions("CODE_11"), ElementsAre("Normal", "Gray", "Split", "Sepia"));
  EXPECT_EQ(i->paramValue("CODE_11"), 0);
  // Unchanged items leave the pop-up and its selection alone.
  i->setParam("CODE_11", "Sepia");
  i->setParam("CODE_1", "70");
  EXPECT_THAT(i->choiceOptions("CODE_11"), ElementsAre("Normal", "Gray", "Split", "Sepia"));
  // The edit of Amount did not rebuild the pop-up, or the selection would have fallen back to 0.
  EXPECT_EQ(i->paramValue("CODE_11"), 3);

  // A new instance starts with the current items.
  {
    std::lock_guard lock(probe->mutex);
    probe->viewItems = "Normal|Gray";
  }
  auto j = plugin().createInstance();
  EXPECT_THAT(j->choiceOptions("CODE_11"), ElementsAre("Normal", "Gray"));
  EXPECT_EQ(j->paramValue("CODE_11"), 0);
}

// The view pop-up decides: Gray hides Gain and the Inner group, while Normal and Split show them.
TEST_F(RootBundleTest, ParametersAreHiddenByTheProductsRule) {
  auto i = plugin().createInstance();
  auto secrets = [&] {
    return std::vector<bool>{i->paramSecret("CODE_2"), i->paramSecret("GRP_12"), i->paramSecret("CODE_1")};
  };
  EXPECT_THAT(secrets(), ElementsAre(false, false, false));
  i->setParam("CODE_11", "Gray");
  EXPECT_THAT(secrets(), ElementsAre(true, true, false));
  // Going back matters: the product has to answer with an explicit false, since an empty answer
  // would leave both hidden.
  i->setParam("CODE_11", "Split");
  EXPECT_THAT(secrets(), ElementsAre(false, false, false));
}

}  // namespace
