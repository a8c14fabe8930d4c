// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Quenfold6OFX bundle driven end to end through our OpenFX host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ofxhost/host.h"
#include "platform/openfx/ofx_image_effect.h"
#include "platform/openfx/ofx_param.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// Exercises the built plug-in from the outside: what it describes to the host, which controls it
// enables, what it writes to its log and which bytes it renders. A test makes a Host, loads the
// bundle, takes the first plug-in, creates an instance, sets a generated source and parameters,
// then renders or reads the log. The fixture redirects the plug-in's folders to a temporary
// directory before any of this, so preferences written there must precede the load. Log endings
// can be checked once the last instance is gone. Rendered pictures are compared as exact bytes,
// with no tolerance.
const fs::path kBundle = VT_QUENFOLD_BUNDLE;

RenderRequest at(double t) {
  RenderRequest r;
  r.time = t;
  return r;
}

// Every sample differs with x, y, channel and frame.
float patternValue(int x, int y, int c, int k) {
  // The result is a whole step n / 255, so an 8-bit buffer can hold it exactly. For x 1, y 2,
  // channel 3, frame 1: 7 + 26 + 87 + 41 = 161, giving 161 / 255, about 0.631. Sums from 256 up
  // wrap around to 0.
  return static_cast<float>((x * 7 + y * 13 + c * 29 + k * 41) % 256) / 255.0f;
}

// Alpha (channel 3) gets the pattern too, so the frame is not opaque. Float frames are scaled by
// 1.7 and so reach past 1.0, which covers values above white that 8-bit frames cannot hold.
std::shared_ptr<ImageBuffer const> patternFrame(int w, int h, Depth d, int k) {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, d));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) b->setSample(x, y, c, patternValue(x, y, c, k) * (d == Depth::Float ? 1.7f : 1.0f));
  return b;
}

Sequence patternSequence(int first, int last, int w, int h, Depth d) {
  // The lambda captures by value because the Sequence outlives this call. Each request builds the
  // frame anew, and the same k gives the same picture, so separate hosts can be fed identical
  // input.
  return Sequence{first, last, [=](int k) { return patternFrame(w, h, d, k); }};
}

std::string readFile(fs::path const& p) {
  std::ifstream in(p);
  std::stringstream s;
  // A file that cannot be opened yields an empty string rather than an exception, so the caller's
  // line count or content check is what fails.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A newline at the end of the text adds no empty last entry, and empty text gives an empty
  // vector; the exact line counts in the log tests rely on this.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> linesWith(std::string const& text, std::string const& what) {
  std::vector<std::string> out;
  for (auto& l : lines(text))
    if (l.find(what) != std::string::npos) out.push_back(l);
  return out;
}

// The picture bytes of an image, row by row without padding.
std::vector<unsigned char> pixels(ImageBuffer const& b) {
  std::vector<unsigned char> out;
  for (int y = 0; y < b.height; ++y)
    out.insert(out.end(), b.row(y), b.row(y) + static_cast<std::size_t>(b.width) * b.pixelBytes());
  return out;
}

// GoogleTest constructs a new fixture for each test, so each starts with its own empty root and
// sees no logs or preferences from another test.
class QuenfoldBundle : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    // The host's problem list outlives a single test, so it is emptied here; otherwise TearDown
    // would blame this test for an earlier one's entries.
    clearProblems();
  }
  // Runs after the test body has returned and its local instances, bundles and hosts are
  // destroyed, so problems reported during their destruction are caught as well.
  void TearDown() override {
    // The strict host noticed nothing the bundle did wrong.
    EXPECT_THAT(problems(), testing::IsEmpty());
    unsetenv("VT_FOLDERS_ROOT");
  }

  std::vector<fs::path> logs() {
    std::vector<fs::path> out;
    // The recursive iterator throws on a missing directory, so a missing root is answered with an
    // empty list first.
    if (!fs::exists(root.path())) return out;
    for (auto const& e : fs::recursive_directory_iterator(root.path()))
      if (e.path().filename().string().rfind("log_", 0) == 0) out.push_back(e.path());
    // Directory iteration has no defined order. The consent test takes back() as the newest log,
    // which holds as long as the names sort in order of creation.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The user's consent to share usage data, in the preferences file.
  void writeConsent(int value) {
    const fs::path folder = root.path() / "home/.local/share/Vantrel/Quillmere/3.0/Settings";
    fs::create_directories(folder);
    // The preference element is named after the four characters 'p', 'r', 'D', 'c' packed into 32
    // bits, highest first, and printed in decimal: 0x70724463 becomes 1886536803, so the tag is
    // VM_1886536803.
    const std::string id = std::to_string((std::uint32_t('p') << 24) | (std::uint32_t('r') << 16) |
                                          (std::uint32_t('D') << 8) | std::uint32_t('c'));
    // The temporary stream truncates an existing file and closes at the end of the statement, so a
    // second call replaces the earlier value and the file is complete before the bundle loads.
    std::ofstream(folder / "Preferences.xml")
        << "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\r\n"
           "<rdf:Document rdf:about=\"\" xmlns:qfs=\"http://ns.vantrel.com/BV/2.0/prefs/\">\r\n"
        << "<qfs:VM_" << id << ">\r\n<rdf:Seq>\r\n<rdf:_1>-1," << value << "</rdf:_1>\r\n</rdf:Seq>\r\n</qfs:VM_" << id
        << ">\r\n</rdf:Document></rdf:RDF>";
  }

  testsupport::TempDir root;
};

TEST_F(QuenfoldBundle, DescribesItsIdentityAndTheParameterTree) {
  Host host;
  auto bundle = host.loadBundle(kBundle);
  Plugin& plugin = *bundle->plugins().front();
  EXPECT_EQ(plugin.identifier(), "com.vantrel.Quenfold6OFX");
  EXPECT_EQ(plugin.versionMajor(), 6u);
  EXPECT_EQ(plugin.versionMinor(), 0u);
  EXPECT_EQ(plugin.descriptor().getString(kOfxPropLabel), "Quenfold");
  EXPECT_EQ(plugin.descriptor().getString(kOfxImageEffectPluginPropGrouping), "Vantrel");

  // ElementsAre checks order as well as content. The page lists the button and the value
  // parameters; the GRP_ groups are absent and are tied in through the parent property below.
  EXPECT_THAT(plugin.contextParam("BV Controls").getStrings(kOfxParamPropPageChild),
              ElementsAre("BTN_1", "CODE_1", "CODE_2", "CODE_4", "CODE_5", "CODE_8", "CODE_9", "CODE_11", "CODE_12",
                          "CODE_13", "CODE_16", "CODE_17", "CODE_18", "CODE_22", "CODE_23", "CODE_24", "CODE_25",
                          "CODE_28", "CODE_29", "CODE_30"));
  struct Row {
    const char* name;
    const char* type;
    const char* label;
    const char* parent;
    int secret;
    // One set of doubles serves both numeric types and is cast to int for integer parameters.
    // Group and choice rows carry zeros here that are not compared.
    double def, min, max;
  } rows[] = {
      {"CODE_1", kOfxParamTypeDouble, "", "", 1, 0, 0, 1000000},
      {"CODE_2", kOfxParamTypeDouble, "", "", 1, 0, 0, 1000000},
      {"GRP_3", kOfxParamTypeGroup, "Before/After View", "", 0, 0, 0, 0},
      {"CODE_4", kOfxParamTypeChoice, "Mode", "GRP_3", 0, 0, 0, 0},
      {"CODE_5", kOfxParamTypeInteger, "Offset", "GRP_3", 0, 0, -100, 100},
      {"GRP_7", kOfxParamTypeGroup, "Noise Level", "", 0, 0, 0, 0},
      {"CODE_8", kOfxParamTypeInteger, "Luma", "GRP_7", 0, 50, 0, 100},
      {"CODE_9", kOfxParamTypeInteger, "Color", "GRP_7", 0, 50, 0, 100},
      {"GRP_10", kOfxParamTypeGroup, "Tonal Range", "GRP_7", 0, 0, 0, 0},
      {"CODE_11", kOfxParamTypeInteger, "Highlights", "GRP_10", 0, 0, -100, 100},
      {"CODE_12", kOfxParamTypeInteger, "Midtones", "GRP_10", 0, 0, -100, 100},
      {"CODE_13", kOfxParamTypeInteger, "Shadows", "GRP_10", 0, 0, -100, 100},
      {"GRP_15", kOfxParamTypeGroup, "Detail Size", "GRP_7", 0, 0, 0, 0},
      {"CODE_16", kOfxParamTypeInteger, "Small", "GRP_15", 0, 0, -100, 100},
      {"CODE_17", kOfxParamTypeInteger, "Medium", "GRP_15", 0, 0, -100, 100},
      {"CODE_18", kOfxParamTypeInteger, "Large", "GRP_15", 0, 0, -100, 100},
      {"GRP_21", kOfxParamTypeGroup, "Noise Filter", "", 0, 0, 0, 0},
      {"CODE_22", kOfxParamTypeDouble, "Luma Filter", "GRP_21", 0, 80, 0, 100},
      {"CODE_23", kOfxParamTypeDouble, "Color Filter", "GRP_21", 0, 80, 0, 100},
      {"CODE_24", kOfxParamTypeDouble, "Temporal", "GRP_21", 0, 50, 0, 100},
      {"CODE_25", kOfxParamTypeDouble, "Tolerance", "GRP_21", 1, 50, 0, 100},
      {"GRP_27", kOfxParamTypeGroup, "Enhancements", "", 0, 0, 0, 0},
      {"CODE_28", kOfxParamTypeInteger, "Sharpening", "GRP_27", 0, 20, 0, 100},
      {"CODE_29", kOfxParamTypeInteger, "Light", "GRP_27", 0, 0, 0, 100},
      {"CODE_30", kOfxParamTypeInteger, "White Balance", "GRP_27", 0, 0, 0, 100},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    PropertySet const& p = plugin.contextParam(r.name);
    EXPECT_EQ(p.getString(kOfxParamPropType), r.type);
    EXPECT_EQ(p.getString(kOfxPropLabel), r.label);
    EXPECT_EQ(p.getString(kOfxParamPropParent), r.parent);
    // Copying into a std::string makes the comparisons below compare text; two const char pointers
    // would compare addresses.
    const std::string type = r.type;
    if (type == kOfxParamTypeGroup) continue;
    EXPECT_EQ(p.getInt(kOfxParamPropSecret), r.secret);
    if (type == kOfxParamTypeDouble) {
      EXPECT_EQ(p.getDouble(kOfxParamPropDefault), r.def);
      EXPECT_EQ(p.getDouble(kOfxParamPropMin), r.min);
      EXPECT_EQ(p.getDouble(kOfxParamPropMax), r.max);
    } else if (type == kOfxParamTypeInteger) {
      EXPECT_EQ(p.getInt(kOfxParamPropDefault), static_cast<int>(r.def));
      EXPECT_EQ(p.getInt(kOfxParamPropMin), static_cast<int>(r.min));
      EXPECT_EQ(p.getInt(kOfxParamPropMax), static_cast<int>(r.max));
    }
  }
  EXPECT_THAT(plugin.contextParam("CODE_4").getStrings(kOfxParamPropChoiceOption),
              ElementsAre("None", "Split View", "Side-by-Side"));
  EXPECT_EQ(plugin.contextParam("GRP_3").getInt(kOfxParamPropGroupOpen), 0);
  EXPECT_EQ(plugin.contextParam("GRP_7").getInt(kOfxParamPropGroupOpen), 1);
  EXPECT_EQ(plugin.contextParam("GRP_10").getInt(kOfxParamPropGroupOpen), 0);
  EXPECT_EQ(plugin.contextParam("GRP_27").getInt(kOfxParamPropGroupOpen), 1);
}

TEST_F(QuenfoldBundle, EnabledControlsFollowTheValues) {
  Host host;
  auto bundle = host.loadBundle(kBundle);
  auto i = bundle->plugins().front()->createInstance();
  EXPECT_FALSE(i->paramEnabled("CODE_5"));  // Offset: no view
  EXPECT_TRUE(i->paramEnabled("CODE_25"));  // Tolerance: temporal on
  i->setParam("CODE_4", "Split View");
  EXPECT_TRUE(i->paramEnabled("CODE_5"));
  // The slider value is 1, not 0, to show that Tolerance follows the derived strength rather than
  // the raw slider position.
  i->setParam("CODE_24", "1");  // Temporal 1: strength 0
  EXPECT_FALSE(i->paramEnabled("CODE_25"));
  i->setParam("CODE_4", "None");
  EXPECT_FALSE(i->paramEnabled("CODE_5"));
}

TEST_F(QuenfoldBundle, TheFirstInstanceStartsTheLogAndTheSecondWritesNothing) {
  Host host;
  auto bundle = host.loadBundle(kBundle);
  auto first = bundle->plugins().front()->createInstance();
  // Fatal on purpose: front() on an empty vector below would be undefined.
  ASSERT_EQ(logs().size(), 1u);
  const fs::path log = logs().front();
  EXPECT_EQ(log.parent_path().filename(), "VQFOFX");
  const std::string opened = readFile(log);
  const auto l = lines(opened);
  ASSERT_EQ(l.size(), 4u) << opened;
  EXPECT_EQ(l[0], "---");
  EXPECT_THAT(l[1], testing::StartsWith("- VQFOFX: [UNK,6071.V153,"));
  EXPECT_THAT(l[2], testing::MatchesRegex("- start: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
  EXPECT_EQ(l[3], "- pkey: [offp,lmlv,chlv,lmfi,chfi,tmpr,hilv,milv,shlv,hflv,mflv,lflv,shrp,exps,whbl,splt,spof]");

  auto second = bundle->plugins().front()->createInstance();
  EXPECT_EQ(logs().size(), 1u);
  EXPECT_EQ(readFile(log), opened);
  // Destroying the instance that opened the log leaves it unchanged while another is alive; the
  // closing lines come with the last instance.
  first.reset();
  EXPECT_EQ(readFile(log), opened);
  second.reset();
  const auto closed = lines(readFile(log));
  // The four opening lines plus two closing ones. Nothing was rendered, so there are no fs or pv
  // entries in between.
  ASSERT_EQ(closed.size(), 6u);
  EXPECT_THAT(closed[4], testing::StartsWith("- down: "));
  EXPECT_THAT(closed[5], testing::StartsWith("- done: "));
}

TEST_F(QuenfoldBundle, UsageValuesAreRecordedOnlyWithConsent) {
  for (const int consent : {0, 1}) {
    SCOPED_TRACE(consent);
    writeConsent(consent);
    // The root persists across both passes, so the second pass already finds one log; comparing
    // with this count shows that each session adds exactly one.
    const auto before = logs().size();
    {
      // The inner scope destroys the instance, then the bundle, then the host, so the session's
      // log is finished before it is read.
      Host host;
      auto bundle = host.loadBundle(kBundle);
      auto i = bundle->plugins().front()->createInstance();
      i->setSource(patternSequence(0, 0, 6, 4, Depth::Byte));
      i->setParam("CODE_8", "60");   // Luma: 20
      i->setParam("CODE_29", "99");  // Light: 126
      // Twelve renders with unchanged settings are summed up in a single pv entry with pc 12. Its
      // 17 values line up with the 17 keys of the pkey line: Luma's 20 is second and Light's 126
      // fourteenth. Without consent the values are left out but the count remains.
      for (int k = 0; k < 12; ++k) i->render(at(0));
    }
    ASSERT_EQ(logs().size(), before + 1);
    const std::string text = readFile(logs().back());
    EXPECT_THAT(linesWith(text, "fs:"), ElementsAre(testing::StartsWith("- {fs: [6,4,4,rgba,cpu,cpu],")));
    EXPECT_THAT(
        linesWith(text, "pv:"),
        ElementsAre(consent ? "- {pv: [0,20,0,114,114,32,0,0,0,0,0,0,51,126,0,0,0],pc: 12}" : "- {pv: [],pc: 12}"));
  }
}

// Every frame renders, and the simulated GPU writes the CPU's bytes, for
// every host layout the bundle takes and either row order.
TEST_F(QuenfoldBundle, TheCpuAndMetalRenderTheSameFrames) {
  struct Row {
    const char* name;
    Depth depth;
    bool topDown;
    int width, height;
    const char* temporal;
  } rows[] = {
      {"8-bit", Depth::Byte, false, 13, 7, "50"},           {"8-bit, top-down rows", Depth::Byte, true, 13, 7, "50"},
      {"float", Depth::Float, false, 9, 5, "100"},          {"float, top-down rows", Depth::Float, true, 9, 5, "1"},
      {"8-bit, one pixel", Depth::Byte, false, 1, 1, "50"}, {"float, a wide row", Depth::Float, false, 300, 2, "100"},
  };
  for (auto const& r : rows) {
    // Lives outside the inner loop, which runs the CPU pass first, so that the Metal pass has its
    // reference frames.
    std::vector<ImageBuffer> cpu;
    for (const bool metal : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.name << (metal ? " on Metal" : " on the CPU"));
      HostIdentity id;
      if (metal) {
        id.name = "DaVinciResolve";
        id.metal = true;
      }
      id.topDownRows = r.topDown;
      Host host(id);
      auto bundle = host.loadBundle(kBundle);
      // Without this check both passes could run on the CPU and agree trivially.
      ASSERT_EQ(bundle->plugins().front()->rendersOnMetal(), metal);
      auto i = bundle->plugins().front()->createInstance();
      // Frames 0 and 3 have a neighbour on one side only, so the range covers both ends of the
      // clip for the temporal filter.
      i->setSource(patternSequence(0, 3, r.width, r.height, r.depth));
      i->setParam("CODE_24", r.temporal);
      i->setParam("CODE_4", "Split View");
      i->setParam("CODE_28", "100");
      auto out = i->renderRange(0, 3);
      ASSERT_EQ(out.size(), 4u);
      if (!metal) {
        cpu = out;
        continue;
      }
      for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(pixels(out[k]), pixels(cpu[k])) << "frame " << k;
      // At least one committed command buffer per rendered frame proves that the work went through
      // the GPU queue.
      EXPECT_GE(host.metalQueue()->commandBuffersCommitted(), 4u);
    }
  }
}

TEST_F(QuenfoldBundle, AGpuFailureFailsOnlyThatRender) {
  ImageBuffer expected;
  {
    Host cpuHost;
    auto cpuBundle = cpuHost.loadBundle(kBundle);
    auto c = cpuBundle->plugins().front()->createInstance();
    c->setSource(patternSequence(0, 0, 8, 4, Depth::Float));
    expected = c->render(at(0));
  }
  // Guards the final comparison: if the filter passed the source through unchanged, matching bytes
  // would say nothing about the recovery.
  ASSERT_NE(pixels(expected), pixels(*patternFrame(8, 4, Depth::Float, 0)));
  HostIdentity id;
  id.name = "DaVinciResolve";
  id.metal = true;
  Host host(id);
  auto bundle = host.loadBundle(kBundle);
  auto i = bundle->plugins().front()->createInstance();
  i->setSource(patternSequence(0, 0, 8, 4, Depth::Float));
  // Arms the failure for the next command buffer, so it is set immediately before the render that
  // should fail.
  host.metalQueue()->failNextCommandBuffer("GPU hang");
  try {
    i->render(at(0));
    // A non-fatal failure, so the second render is still checked when the first one wrongly
    // succeeds.
    ADD_FAILURE() << "the render succeeded";
  } catch (HostError const& e) {
    EXPECT_EQ(e.status(), kOfxStatFailed);
  }
  // The same instance is used again: after the failed command buffer it must still produce the
  // CPU's bytes without being recreated.
  ImageBuffer out = i->render(at(0));
  EXPECT_EQ(pixels(out), pixels(expected));
}

}  // namespace
