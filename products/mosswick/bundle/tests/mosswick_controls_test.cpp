// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look's controls end to end through our OpenFX host: the tree as
// the host sees it, and the buttons answered by a panel script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/video_application.h"
#include "lut/cube_lut.h"
#include "lut/lut_folders.h"
#include "lut/lut_store.h"
#include "ofxhost/host.h"
#include "ofxhost/image_io.h"
#include "ofxhost/render_tool.h"
#include "platform/openfx/ofx_core.h"
#include "platform/openfx/ofx_param.h"
#include "testsupport/temp_dir.h"
#include "toolkit/folder_access.h"

namespace {

namespace fs = std::filesystem;
using namespace ofxhost;

std::string number(double v) {
  std::ostringstream s;
  s << std::setprecision(10) << v;
  return s.str();
}

// One line per host parameter (the page left out): script name, kind,
// label, range, default, choices, secret, static (not animated), parent.
std::string describe(const PropertySet& p) {
  // OpenFX type names share the prefix "OfxParamType", so "OfxParamTypeDouble" is cut to "Double".
  // A type shorter than the prefix, such as a missing one read as empty, would make substr throw.
  std::string type = p.getString(kOfxParamPropType);
  type = type.substr(std::string("OfxParamType").size());
  std::string line = p.getString(kOfxParamPropScriptName) + " " + type + " \"" + p.getString(kOfxPropLabel) + "\"";
  if (type == "Integer" || type == "Double") {
    const bool integer = type == "Integer";
    // OpenFX keeps the limits and default of an Integer parameter as int properties and those of a
    // Double as double properties, so the getter has to follow the type. Both end as double for
    // number().
    const auto get = [&](const char* name) { return integer ? double(p.getInt(name)) : p.getDouble(name); };
    line += " " + number(get(kOfxParamPropMin)) + ".." + number(get(kOfxParamPropMax)) + " =" +
            number(get(kOfxParamPropDefault));
  } else if (type == "Boolean" || type == "Choice") {
    // Both kinds hold their default as an int: 0 or 1 for a Boolean, the index into the option
    // list for a Choice. "=2" on CODE_50 therefore means its third option, "16mm".
    line += " =" + number(p.getInt(kOfxParamPropDefault));
  }
  if (type == "Choice") {
    std::string options;
    for (const auto& o : p.getStrings(kOfxParamPropChoiceOption)) options += (options.empty() ? "" : "|") + o;
    line += " {" + options + "}";
  }
  if (type == "Group") line += p.getInt(kOfxParamPropGroupOpen) ? " open" : " closed";
  if (type != "Group" && p.getInt(kOfxParamPropSecret)) line += " secret";
  // Groups and push buttons carry no value that could be animated, so they are left out of this
  // flag. The flags are appended in the fixed order secret, static, parent, as in "=0 secret
  // static in GRP_86".
  if (type != "Group" && type != "PushButton" && !p.getInt(kOfxParamPropAnimates)) line += " static";
  // A parameter at the top level has an empty parent and gets no suffix, as BTN_1 shows.
  if (const std::string parent = p.getString(kOfxParamPropParent); !parent.empty()) line += " in " + parent;
  return line;
}

using Sets = std::vector<std::pair<std::string, std::string>>;

// Alpha is fixed at 1 and the picture function is called with c from 0 to 2 only. Callers may
// therefore index three-element arrays with c, as the lattice picture of the saved LUT test does.
std::shared_ptr<ImageBuffer const> frameOf(int w, int h, const std::function<float(int, int, int)>& picture) {
  auto f = std::make_shared<ImageBuffer>(ImageBuffer::make(w, h, Depth::Float));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) f->setSample(x, y, c, c == 3 ? 1.0f : picture(x, y, c));
  return f;
}

// A 2-point identity lattice.
const char* const kLattice = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// The first character lands in the highest byte: "mono" becomes 0x6d6f6e6f. The parameter type
// takes exactly four characters and the terminator, so a literal of another length does not
// compile.
constexpr std::uint32_t fourCC(const char (&c)[5]) {
  return std::uint32_t(c[0]) << 24 | std::uint32_t(c[1]) << 16 | std::uint32_t(c[2]) << 8 | std::uint32_t(c[3]);
}
// The looks' codes in list order.
const std::uint32_t kLookCodes[22] = {fourCC("colr"), fourCC("mono"), fourCC("chrm"), fourCC("ptcl"), fourCC("wesa"),
                                      fourCC("popw"), fourCC("popc"), fourCC("neon"), fourCC("bday"), fourCC("snny"),
                                      fourCC("wntr"), fourCC("lvnd"), fourCC("scif"), fourCC("wstn"), fourCC("clss"),
                                      fourCC("fdcl"), fourCC("fdbw"), fourCC("splt"), fourCC("infr"), fourCC("hiky"),
                                      fourCC("mix1"), fourCC("mix2")};

// Lines keep the order in which the plug-in lists its parameters, so a comparison with
// kDescribedTree also fails when two controls merely swap places. Pages are skipped here because
// describe() has no form for them.
std::vector<std::string> describedTree(const Plugin& plugin) {
  std::vector<std::string> lines;
  for (const auto& name : plugin.contextParamNames()) {
    const PropertySet& p = plugin.contextParam(name);
    if (p.getString(kOfxParamPropType) == kOfxParamTypePage) continue;
    lines.push_back(describe(p));
  }
  return lines;
}

// The tree as described, from the Parts: top button, then the product's tree.
const char* const kDescribedTree = R"(BTN_1 PushButton "Settings"
CODE_1 Integer "" 0..1000000 =0 secret
CODE_2 Integer "" 0..1000000 =0 secret
GRP_3 Group "Before/After View" closed
CODE_4 Choice "Mode" =0 {None|Split View|Side-by-Side} in GRP_3
CODE_5 Double "Offset" -100..100 =0 in GRP_3
GRP_7 Group "Input" open
BTN_8 PushButton "Select LUT Folder" in GRP_7
CODE_9 Choice "Input LUT" =0 {None} static in GRP_7
CODE_10 Integer "Input LUT" 0..255 =0 secret in GRP_7
CODE_11 Integer "Input LUT" 0..255 =0 secret in GRP_7
CODE_12 Integer "Input LUT" 0..255 =0 secret in GRP_7
CODE_13 Integer "Input LUT" 0..255 =0 secret in GRP_7
CODE_14 Double "Gamma" -1..1 =0 in GRP_7
CODE_15 Double "Exposure" -3..3 =0 in GRP_7
CODE_16 Double "Temperature" -100..100 =0 in GRP_7
CODE_17 Double "Tint" -100..100 =0 in GRP_7
GRP_19 Group "Styles" open
CODE_20 Boolean "Apply Styles" =1 static in GRP_19
CODE_21 Choice "Style" =0 {Color|Monochrome|Color Chrome Film|Color Portrait Film|Illustration|Pop Warm|Pop Cold|Neon Lights|Bright Daylight|Sunny Evening|Winter Storyland|Lavender Fields|Sci Fi Action|Western Action|Classic Action|Faded Color|Faded Black & White|Split Toning Black & White|Infrared Black & White|High Key Black & White|Creative Mix|Creative Mix 2} static in GRP_19
CODE_22 Integer "Style" 0..255 =0 secret in GRP_19
CODE_23 Integer "Style" 0..255 =0 secret in GRP_19
CODE_24 Integer "Style" 0..255 =0 secret in GRP_19
CODE_25 Integer "Style" 0..255 =0 secret in GRP_19
CODE_26 Double "Effect" 0..100 =50 secret in GRP_19
CODE_27 Double "Contrast" 0..100 =50 in GRP_19
CODE_28 Double "Brightness" 0..100 =50 in GRP_19
CODE_29 Double "Vibrance" 0..100 =50 secret in GRP_19
CODE_30 Double "Color" 0..100 =50 secret in GRP_19
CODE_31 Double "Variation" 0..100 =50 secret in GRP_19
CODE_32 Double "Tint" 0..100 =50 secret in GRP_19
CODE_33 Double "Shadows" 0..100 =50 secret in GRP_19
CODE_34 Double "Midtones" 0..100 =50 secret in GRP_19
CODE_35 Double "Highlights" 0..100 =50 secret in GRP_19
CODE_36 Double "Skin Tones" 0..100 =50 secret in GRP_19
CODE_37 Double "Halation" 0..100 =50 secret in GRP_19
CODE_38 Double "Bloom" 0..100 =50 secret in GRP_19
CODE_39 Double "Grain" 0..100 =50 in GRP_19
CODE_40 Double "Random 1" 0..100 =50 secret in GRP_19
CODE_41 Double "Random 2" 0..100 =50 secret in GRP_19
CODE_42 Double "" 0..100 =50 secret in GRP_19
CODE_43 Double "" 0..100 =50 secret in GRP_19
CODE_44 Double "" 0..100 =50 secret in GRP_19
CODE_45 Double "" 0..100 =50 secret in GRP_19
BTN_46 PushButton "Inspire Me" in GRP_19
GRP_48 Group "Film Grain" closed
CODE_49 Boolean "Add Grain" =1 static in GRP_48
CODE_50 Choice "Format" =2 {Custom|8mm|16mm|35mm|70mm} in GRP_48
CODE_51 Double "Scale" 1..100 =10 in GRP_48
CODE_52 Double "Softness" 0..100 =0 in GRP_48
CODE_53 Choice "Type" =3 {Custom|ISO 100|ISO 200|ISO 400|ISO 800|Luma Noise|Color Noise} in GRP_48
CODE_54 Double "Intensity" 0..100 =100 in GRP_48
CODE_55 Double "Velocity" 0..100 =100 in GRP_48
CODE_56 Double "Flicker" 0..100 =20 in GRP_48
CODE_57 Double "Luminance" 0..100 =20 in GRP_48
CODE_58 Double "Chroma" 0..100 =20 in GRP_48
CODE_59 Double "Density" 1..10 =2 in GRP_48
CODE_60 Double "Shadows" -100..100 =0 in GRP_48
CODE_61 Double "Midtones" -100..100 =0 in GRP_48
CODE_62 Double "Highlights" -100..100 =0 in GRP_48
CODE_63 Integer "Dark/Light" -100..100 =0 secret in GRP_48
CODE_64 Integer "Blue/Yellow" -100..100 =0 secret in GRP_48
CODE_65 Integer "Green/Red" -100..100 =0 secret in GRP_48
GRP_67 Group "Halation" closed
CODE_68 Boolean "Add Halation" =0 static in GRP_67
CODE_69 Boolean "Show Mask" =0 static in GRP_67
CODE_76 Double "Strength" 0..100 =50 in GRP_67
CODE_71 Double "Spread" 0..100 =50 in GRP_67
CODE_75 Double "Glow" 0..100 =50 in GRP_67
CODE_70 Double "Limiter" 0..100 =50 in GRP_67
CODE_73 Double "Hue" 0..100 =50 in GRP_67
CODE_74 Double "Saturation" 0..100 =100 in GRP_67
GRP_78 Group "Bloom" closed
CODE_79 Boolean "Add Bloom" =0 static in GRP_78
CODE_80 Boolean "Show Mask" =0 static in GRP_78
CODE_84 Double "Strength" 0..100 =50 in GRP_78
CODE_82 Double "Spread" 0..100 =50 in GRP_78
CODE_83 Double "Smoothness" 0..100 =50 in GRP_78
CODE_81 Double "Limiter" 0..100 =50 in GRP_78
GRP_86 Group "Color Grading" closed
CODE_88 Boolean "Tint/Toning" =0 static in GRP_86
CODE_89 Choice "Shadows" =0 {Custom|Sepia|Copper|Kallitype|Selenium|Silver Gelatin|Palladium|Platinum|Silver|Cyanotype|Red|Magenta|Blue|Green|Olive|Yellow} in GRP_86
CODE_90 Double "Blue/Yellow" -100..100 =0 in GRP_86
CODE_91 Double "Green/Red" -100..100 =0 in GRP_86
CODE_92 Double "Strength" 0..100 =50 in GRP_86
CODE_93 Choice "Highlights" =0 {Custom|Same As Shadows|Sepia|Copper|Kallitype|Selenium|Silver Gelatin|Palladium|Platinum|Silver|Cyanotype|Red|Magenta|Blue|Green|Olive|Yellow} in GRP_86
CODE_94 Double "Blue/Yellow" -100..100 =0 in GRP_86
CODE_95 Double "Green/Red" -100..100 =0 in GRP_86
CODE_96 Double "Strength" 0..100 =50 in GRP_86
CODE_97 Double "Mid Point" -100..100 =0 in GRP_86
CODE_98 Boolean "Tone Curve" =0 static in GRP_86
CODE_99 Choice "Curve Base" =0 {Linear|Medium Contrast|Strong Contrast|Low Contrast|Lift Shadows|Restore Highlights} in GRP_86
CODE_100 Double "Brightness" -100..100 =0 in GRP_86
CODE_101 Double "Contrast" -100..100 =0 in GRP_86
CODE_102 Double "Blacks" -100..100 =0 in GRP_86
CODE_103 Double "Shadows" -100..100 =0 in GRP_86
CODE_104 Double "Highlights" -100..100 =0 in GRP_86
CODE_105 Double "Whites" -100..100 =0 in GRP_86
CODE_106 Double "Mid Point" -100..100 =0 in GRP_86
CODE_107 Double "Luma/Color Balance" -100..100 =0 in GRP_86
CODE_108 Boolean "HSL Adjustments" =0 static in GRP_86
CODE_87 Boolean "Monochrome" =0 secret static in GRP_86
CODE_109 Double "Master Saturation" -100..100 =0 in GRP_86
CODE_110 Double "Master Hue" -180..180 =0 in GRP_86
CODE_156 Boolean "Skin Tones" =0 static in GRP_86
CODE_157 Double "Protect" 0..100 =100 in GRP_86
CODE_158 Double "Warmth" -100..100 =0 in GRP_86
CODE_159 Double "Tint" -100..100 =0 in GRP_86
CODE_111 Boolean "Hue" =1 static in GRP_86
CODE_112 Double "Reds" -180..180 =0 in GRP_86
CODE_113 Double "Yellows" -180..180 =0 in GRP_86
CODE_114 Double "Greens" -180..180 =0 in GRP_86
CODE_115 Double "Cyans" -180..180 =0 in GRP_86
CODE_116 Double "Blues" -180..180 =0 in GRP_86
CODE_117 Double "Magentas" -180..180 =0 in GRP_86
CODE_118 Boolean "Saturation" =1 static in GRP_86
CODE_119 Double "Reds" -100..100 =0 in GRP_86
CODE_120 Double "Yellows" -100..100 =0 in GRP_86
CODE_121 Double "Greens" -100..100 =0 in GRP_86
CODE_122 Double "Cyans" -100..100 =0 in GRP_86
CODE_123 Double "Blues" -100..100 =0 in GRP_86
CODE_124 Double "Magentas" -100..100 =0 in GRP_86
CODE_125 Boolean "Luminance" =1 static in GRP_86
CODE_126 Double "Reds" -100..100 =0 in GRP_86
CODE_127 Double "Yellows" -100..100 =0 in GRP_86
CODE_128 Double "Greens" -100..100 =0 in GRP_86
CODE_129 Double "Cyans" -100..100 =0 in GRP_86
CODE_130 Double "Blues" -100..100 =0 in GRP_86
CODE_131 Double "Magentas" -100..100 =0 in GRP_86
CODE_132 Boolean "B&W Adjustments" =0 secret static in GRP_86
CODE_133 Boolean "Color Balance" =1 secret static in GRP_86
CODE_134 Double "Reds" -100..100 =0 secret in GRP_86
CODE_135 Double "Yellows" -100..100 =0 secret in GRP_86
CODE_136 Double "Greens" -100..100 =0 secret in GRP_86
CODE_137 Double "Cyans" -100..100 =0 secret in GRP_86
CODE_138 Double "Blues" -100..100 =0 secret in GRP_86
CODE_139 Double "Magentas" -100..100 =0 secret in GRP_86
CODE_140 Boolean "Color Response" =1 secret static in GRP_86
CODE_141 Double "Reds" -100..100 =0 secret in GRP_86
CODE_142 Double "Yellows" -100..100 =0 secret in GRP_86
CODE_143 Double "Greens" -100..100 =0 secret in GRP_86
CODE_144 Double "Cyans" -100..100 =0 secret in GRP_86
CODE_145 Double "Blues" -100..100 =0 secret in GRP_86
CODE_146 Double "Magentas" -100..100 =0 secret in GRP_86
GRP_148 Group "Output" open
CODE_149 Double "Blend Amount" 0..100 =100 in GRP_148
GRP_151 Group "LUT Export" closed
CODE_152 Boolean "Apply Input LUT" =1 static in GRP_151
CODE_153 Choice "LUT Format" =0 {17x17x17|33x33x33|65x65x65} in GRP_151
BTN_154 PushButton "Save LUT File" in GRP_151)";

// Gives each test a fresh home folder and, after start(), a host with the bundle loaded and one
// instance. The usual order is lutFolder() if LUTs are wanted, then start(), then script() before
// each button that opens a panel, then transcript() to see what was shown.
class MosswickControls : public testing::Test {
 protected:
  void SetUp() override {
    // The variable belongs to the whole process, so it is set before the bundle is loaded and
    // removed again in TearDown.
    setenv("VT_FOLDERS_ROOT", root.path().c_str(), 1);
    // The exchange hands back the previous host number, which TearDown restores so that tests
    // running later in the process find it unchanged.
    oldHost = VT_NS::CVideoApplication::_host.exchange(3);
  }
  void TearDown() override {
    // The instance goes before the bundle that made it, and the bundle before its host. All three
    // are gone before the host number and the environment are put back, so their destructors still
    // run under the settings they were created with.
    instance.reset();
    bundle.reset();
    host.reset();
    VT_NS::CVideoApplication::_host = oldHost;
    // Removing a variable that was never set is not an error, so tests that open no panel need no
    // special case.
    unsetenv("VT_PANEL_SCRIPT");
    unsetenv("VT_FOLDERS_ROOT");
  }
  // Tests call this themselves instead of SetUp doing it, because LUT folders have to be on disk
  // before the instance exists.
  void start() {
    host = std::make_unique<Host>();
    bundle = host->loadBundle(VT_MW_BUNDLE);
    instance = bundle->plugins().front()->createInstance();
  }
  // Valid only after start(); before that there is no bundle to dereference.
  Plugin& plugin() { return *bundle->plugins().front(); }

  // A folder of .cube files, saved as the host's LUT folder.
  fs::path lutFolder(const std::vector<std::pair<std::string, std::string>>& files) {
    // The folder name is fixed, so a second call in the same test would add to the same folder.
    // Tests that need another folder create it themselves and choose it through a scripted panel.
    const fs::path folder = root / "luts";
    fs::create_directories(folder);
    for (const auto& [name, text] : files) std::ofstream(folder / name, std::ios::binary) << text;
    // The JSON is put together without escaping, so the folder path must not contain quotes or
    // backslashes. The stream is a temporary that closes at the end of the statement, which leaves
    // the list complete on disk when the function returns.
    std::ofstream(VT_NS::LUTFolderListPath(), std::ios::binary)
        << "{\"files\":[{\"path\":\"" << folder.string() << "\",\"base\":\"" << VT_NS::ui::CreateFolderBookmark(folder)
        << "\"}]}";
    return folder;
  }
  // A new panel script answering the next panels; its transcript starts empty.
  void script(const std::vector<std::string>& lines) {
    // The counter gives every script its own name, panels_1.txt, then panels_2.txt. As the
    // transcript is named after the script, lines from an earlier panel cannot mix with those of
    // the next.
    const fs::path file = root / ("panels_" + std::to_string(++scripts) + ".txt");
    std::ofstream out(file, std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
    // Closed explicitly so that the answers are written out before a button press reads them;
    // otherwise they could still sit in the stream's buffer.
    out.close();
    scriptPath = file;
    setenv("VT_PANEL_SCRIPT", file.c_str(), 1);
  }
  // Reads the log beside the latest script, one entry per panel or message in the order shown. If
  // no log was written the result is empty, so a panel that never opened shows up as a failed
  // comparison in the caller.
  std::vector<std::string> transcript() const {
    std::vector<std::string> lines;
    std::ifstream in(scriptPath.string() + ".log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // The baked LUTs left in the temporary folder under the home; -1 while
  // that folder has not been made.
  int temporaryLuts() const {
    int n = -1;
    for (const auto& e : fs::recursive_directory_iterator(root.path())) {
      // Raises -1 to 0 but leaves a count already reached alone, so the result does not depend on
      // the order in which the iterator visits entries.
      if (e.path().filename() == "{C9A5D1BE-5312-4AED-8F08-9933CC37E515}") n = std::max(n, 0);
      // rfind with position 0 matches only at the start of the name. Files are counted anywhere
      // under the home; the exported look_17.cube and its siblings do not match and are not
      // counted.
      if (e.path().filename().string().rfind("Mosswick_", 0) == 0) n = std::max(n, 0) + 1;
    }
    return n;
  }

  // Declared ahead of the host objects, so it is destroyed after them and the folder outlives
  // anything that may still use it.
  testsupport::TempDir root;
  int oldHost = 0;
  int scripts = 0;
  // The script written last; transcript() derives the log's name from it, so script() has to be
  // called first.
  fs::path scriptPath;
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<Instance> instance;
};

TEST_F(MosswickControls, HostSeesTheWholeTreeWithTheLookListAndTheLutList) {
  // Before any instance there is no LUT store: "Input LUT" offers "None".
  lutFolder({{"a_one.cube", kLattice}, {"b|two.cube", kLattice}});
  start();
  std::string described;
  // Newlines go between lines and not after the last, because the raw string ends without one.
  for (const auto& line : describedTree(plugin())) described += (described.empty() ? "" : "\n") + line;
  // This compares the plug-in's description, not the instance. That is why CODE_9 is expected with
  // "None" alone here although an instance already exists, while the instance itself is expected
  // to offer both LUTs.
  EXPECT_EQ(described, kDescribedTree);

  // The instance lists the store's LUTs, a "|" in a name shown as a space.
  EXPECT_EQ(instance->choiceOptions("CODE_9"), (std::vector<std::string>{"None", "a_one", "b two"}));
  // One option for each of the 22 entries of kLookCodes; other tests use the pop-up's value as an
  // index into that table.
  EXPECT_EQ(instance->choiceOptions("CODE_21").size(), 22u);
  // At the defaults the hide rules agree with the tree's flags.
  for (const auto& name : plugin().contextParamNames()) {
    // Pages are passed over here as in describedTree(), so both checks cover the same parameters.
    if (plugin().contextParam(name).getString(kOfxParamPropType) == kOfxParamTypePage) continue;
    EXPECT_EQ(instance->paramSecret(name), plugin().contextParam(name).getInt(kOfxParamPropSecret) != 0) << name;
  }
}

// The chosen LUT is stored by its name's hash; a new folder replaces the
// saved ones and the pop-up follows the same file to its new position.
TEST_F(MosswickControls, ChoosingALutFolderReloadsTheListAndKeepsTheChosenLut) {
  lutFolder({{"a_one.cube", kLattice}, {"b|two.cube", kLattice}});
  start();
  // Entry 0 is "None" and entry 1 is "a_one", so 2 picks the file shown as "b two".
  instance->setParam("CODE_9", "2");
  // The hash is taken over the file's real name, with the "|" and the extension, not over the
  // label in the pop-up.
  const std::uint32_t hash = VT_PLUGINROOT_NS::mw::priv::hashFileName("b|two.cube");
  // The 32 bits are spread over four 0..255 integers, lowest byte first: a hash of 0x11223344
  // would put 0x44 in CODE_10 and 0x11 in CODE_13.
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(instance->paramValue("CODE_" + std::to_string(10 + k)), (hash >> (8 * k)) & 0xff) << k;

  const fs::path second = root / "other";
  fs::create_directories(second);
  // Two names that sort ahead of "b|two.cube" move it from position 2 to 3. If the pop-up merely
  // kept its old index it would now point at "1second".
  for (const char* name : {"0first.cube", "1second.cube", "b|two.cube"})
    std::ofstream(second / name, std::ios::binary) << kLattice;
  script({"folder " + second.string()});
  // Setting a push button presses it; the value is ignored, so it is left empty. The script has to
  // be in place by now, since the panel is answered during this call.
  instance->setParam("BTN_8", "");
  EXPECT_EQ(instance->choiceOptions("CODE_9"), (std::vector<std::string>{"None", "0first", "1second", "b two"}));
  EXPECT_EQ(instance->paramValue("CODE_9"), 3);
  EXPECT_EQ(transcript(), (std::vector<std::string>{"folder Select LUT Folder"}));
  const auto saved = VT_NS::LUTFolderRepresentations();
  // An assertion that stops the test, because the next line reads the first element.
  ASSERT_EQ(saved.size(), 1u) << "the chosen folder replaces the saved ones";
  EXPECT_EQ(fs::path(saved.front().path), second);

  // A folder without the chosen file: the pop-up falls back to "None".
  const fs::path third = root / "third";
  fs::create_directories(third);
  std::ofstream(third / "c.cube", std::ios::binary) << kLattice;
  script({"folder " + third.string()});
  instance->setParam("BTN_8", "");
  EXPECT_EQ(instance->choiceOptions("CODE_9"), (std::vector<std::string>{"None", "c"}));
  EXPECT_EQ(instance->paramValue("CODE_9"), 0);

  // A cancelled panel changes nothing.
  script({"cancel folder"});
  // The previous script named a folder, so a new one is needed for the cancel. The list must still
  // be the one from the third folder.
  instance->setParam("BTN_8", "");
  EXPECT_EQ(instance->choiceOptions("CODE_9"), (std::vector<std::string>{"None", "c"}));
}

// Inspire Me's values arrive on the sliders' own ranges: the percent
// sliders (sent with scale 100) as 0 ... 100, not 0 ... 1.
TEST_F(MosswickControls, InspireMeLandsOnTheSlidersRanges) {
  start();
  // These four switches are off by default, and the sliders in the list below belong to the
  // sections they control.
  for (const char* on : {"CODE_88", "CODE_98", "CODE_108", "CODE_156"}) instance->setParam(on, "1");
  // All of these are Double parameters, so their limits can be read with getDouble. Hues (110 and
  // 112 to 117) run from -180 to 180, the three percent sliders from 0 to 100 and the rest from
  // -100 to 100.
  const std::vector<int> drawn = {90,  91,  92,  94,  95,  96,  97,  100, 101, 102, 103, 104, 105,
                                  106, 107, 157, 158, 159, 110, 112, 113, 114, 115, 116, 117, 109,
                                  119, 120, 121, 122, 123, 124, 126, 127, 128, 129, 130, 131};
  // A value wrongly left between 0 and 1 would still lie inside 0..100, so the range check alone
  // cannot catch it. These sliders are therefore also followed through their largest value.
  const std::vector<int> percent = {92, 96, 157};
  double largestPercent = 0;
  // Values are drawn anew at each press. Four presses give twelve draws of the percent sliders, so
  // it is very unlikely that none of them exceeds 1 when the scale is right.
  for (int press = 0; press < 4; ++press) {
    instance->setParam("BTN_46", "");
    const int look = static_cast<int>(instance->paramValue("CODE_21"));
    // Both bounds stop the test when broken, because the value indexes kLookCodes below.
    ASSERT_GE(look, 0);
    ASSERT_LT(look, 22);
    // Put together lowest byte first, the reverse of how the code is stored: for "mono", CODE_22
    // holds the final "o" and CODE_25 the "m".
    std::uint32_t code = 0;
    for (int k = 0; k < 4; ++k)
      code |= static_cast<std::uint32_t>(instance->paramValue("CODE_" + std::to_string(22 + k))) << (8 * k);
    EXPECT_EQ(code, kLookCodes[look]) << "the look is stored by its code";
    // Takes in the whole run of style sliders, including those hidden at the defaults and the four
    // without a label.
    for (int id = 26; id <= 45; ++id) {
      const double v = instance->paramValue("CODE_" + std::to_string(id));
      EXPECT_TRUE(v >= 0 && v <= 100 && v == std::floor(v)) << id << ": " << v;
    }
    for (int id : drawn) {
      const std::string name = "CODE_" + std::to_string(id);
      // The limits come from the plug-in's own description, so this check follows the tree if a
      // slider's range is changed.
      const PropertySet& p = plugin().contextParam(name);
      const double v = instance->paramValue(name);
      EXPECT_TRUE(v >= p.getDouble(kOfxParamPropMin) && v <= p.getDouble(kOfxParamPropMax) && v == std::floor(v))
          << name << ": " << v;
    }
    for (int id : percent)
      largestPercent = std::max(largestPercent, instance->paramValue("CODE_" + std::to_string(id)));
  }
  EXPECT_GT(largestPercent, 1.0) << "percent sliders were scaled down to 0 ... 1";
}

// A look is chosen by the four-character code in 22 ... 25; the "Style"
// pop-up follows it, and the look drives the picture and the rules.
TEST_F(MosswickControls, ALookIsChosenByItsCode) {
  start();
  // Red and blue differ by 0.2 in every pixel and the brightest sample is 0.75, so nothing is
  // clipped at the source. A grey result can therefore only come from the look.
  const auto frame = frameOf(8, 4, [](int x, int, int c) { return 0.2f + 0.1f * c + 0.05f * x; });
  instance->setSource(Sequence{0, 0, [frame](int) { return frame; }});
  // Grain is on by default and could disturb the close comparison of red and blue below.
  instance->setParam("CODE_49", "0");
  // The rows run on one instance, so their order matters. Black-and-white and colour looks
  // alternate at the start, which makes the hide rules switch both ways, and the unknown "zzzz"
  // follows "mix2" to show that the pop-up returns to 0 instead of staying at 21.
  struct Row {
    const char* code;
    int style;
    bool monochrome;
  } rows[] = {{"mono", 1, true},   {"wesa", 4, false}, {"hiky", 19, true},
              {"mix2", 21, false}, {"zzzz", 0, false}, {"colr", 0, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    // The code is written one byte at a time, last character first: for "wesa", CODE_22 gets "a"
    // and CODE_25 gets "w". The code in between is a mixture of two looks, so nothing is checked
    // until all four are set.
    for (int k = 0; k < 4; ++k)
      instance->setParam("CODE_" + std::to_string(22 + k), std::to_string(int(r.code[3 - k])));
    EXPECT_EQ(instance->paramValue("CODE_21"), r.style);
    EXPECT_EQ(instance->paramSecret("CODE_109"), r.monochrome) << "HSL hidden for a black-and-white look";
    EXPECT_EQ(instance->paramSecret("CODE_132"), !r.monochrome) << "B&W shown for a black-and-white look";
    const ImageBuffer out = instance->render(RenderRequest{});
    bool grey = true;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) grey = grey && std::abs(out.sample(x, y, 0) - out.sample(x, y, 2)) < 1e-3f;
    // Works in both directions: a black-and-white look must remove the colour and a colour look
    // must keep some of it.
    EXPECT_EQ(grey, r.monochrome);
  }
}

// Save LUT File writes a .cube lattice, red varying fastest, that reads back
// to what the render does to the lattice's own colours.
TEST_F(MosswickControls, SavedLutIsTheLatticeTheRenderApplies) {
  start();
  // A lattice holds one result per input colour, so anything that depends on position or time has
  // to be off. Grain is switched off here; halation and bloom are off by default. The rest is a
  // colour grade, with CODE_99 at 2 for "Strong Contrast".
  const Sets grade = {{"CODE_49", "0"},   {"CODE_16", "35"}, {"CODE_17", "-20"},
                      {"CODE_14", "0.3"}, {"CODE_98", "1"},  {"CODE_99", "2"}};
  for (const auto& [name, value] : grade) instance->setParam(name, value);
  struct Row {
    int format;
    int size;
  } rows[] = {{0, 17}, {1, 33}, {2, 65}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    instance->setParam("CODE_153", std::to_string(r.format));
    const fs::path saved = root / ("look_" + std::to_string(r.size) + ".cube");
    // Each export opens a new save panel, so each size gets its own script and target file.
    script({"save " + saved.string()});
    instance->setParam("BTN_154", "");
    EXPECT_EQ(transcript(), (std::vector<std::string>{"save Save LUT", "message LUT export successful."}));
    // Zero is stricter than "no files": it also requires that the temporary folder was made, since
    // without it the result would be -1.
    EXPECT_EQ(temporaryLuts(), 0);
    std::ifstream in(saved, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line feed belongs to the search, so a longer number that merely starts with the same
    // digits does not match.
    EXPECT_NE(text.find("LUT_3D_SIZE " + std::to_string(r.size) + "\n"), std::string::npos);
    const auto parsed = VT_PSDK_NS::func::ParseCubeLut(text);
    // Stops the test on a parse error, which std::get would otherwise turn into an exception.
    ASSERT_TRUE(std::holds_alternative<VT_PSDK_NS::func::CubeLut>(parsed));
    const auto& lut = std::get<VT_PSDK_NS::func::CubeLut>(parsed);
    ASSERT_EQ(lut.is3D, 1);
    ASSERT_EQ(lut.size, r.size);
    const int n = r.size;
    // Guards the row lookups below; the largest lattice has 65 x 65 x 65 = 274625 rows.
    ASSERT_EQ(lut.rows.size(), std::size_t(n) * n * n);

    // The lattice's colours as a picture, point i = r + n g + n^2 b at pixel i.
    const int width = n * n;
    // Red and green share the x axis and blue runs down y. With n = 17, pixel (20, 3) is red 3,
    // green 1, blue 3, and its index 20 + 289 x 3 = 887 equals 3 + 17 x 1 + 289 x 3.
    const auto lattice = frameOf(width, n, [n](int x, int y, int c) {
      const int point[3] = {x % n, x / n, y};
      // Dividing by n - 1 puts the last lattice point at exactly 1, as a .cube lattice over 0..1
      // expects.
      return static_cast<float>(point[c]) / static_cast<float>(n - 1);
    });
    instance->setSource(Sequence{0, 0, [lattice](int) { return lattice; }});
    const ImageBuffer out = instance->render(RenderRequest{});
    double worst = 0;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < width; ++x) {
        // Uses the same numbering as the picture, so each rendered pixel meets the row for its own
        // input colour and no interpolation enters the comparison from this side.
        const auto& row = lut.rows[std::size_t(x) + std::size_t(width) * y];
        const float expected[3] = {row.x, row.y, row.z};
        for (int c = 0; c < 3; ++c) worst = std::max(worst, double(std::abs(out.sample(x, y, c) - expected[c])));
      }
    // About half of one 8-bit step, which is close to 0.0039.
    EXPECT_LT(worst, 2e-3);
    // The grade is not the identity, nor symmetric in red and blue.
    const auto& corner = lut.rows[std::size_t(n - 1)];
    EXPECT_GT(std::abs(corner.x - corner.z), 0.02);
  }
}
// A cancelled save and a failed copy leave no file behind, the temporary one
// included, and the failure is reported.
TEST_F(MosswickControls, AnUnsavedLutLeavesNoFileBehind) {
  start();
  // The second row has an empty script: the panel opens but finds no answer, and this has to end
  // like a cancel. The third names a folder that does not exist, so the copy to the target fails.
  struct Row {
    std::vector<std::string> script;
    std::string message;  // the start of the message shown; empty: none
  } rows[] = {
      {{"cancel save"}, ""},
      {{}, ""},
      {{"save " + (root / "missing" / "folder" / "look.cube").string()}, "message LUT export failed: "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script.empty() ? "no answer" : r.script.front());
    script(r.script);
    instance->setParam("BTN_154", "");
    const auto lines = transcript();
    // One line for the save panel, a second only where a message is expected. It stops the test
    // because the entries are indexed next.
    ASSERT_EQ(lines.size(), r.message.empty() ? 1u : 2u);
    EXPECT_EQ(lines[0], "save Save LUT");
    // Only the beginning is compared, since the reason after the colon may vary.
    if (!r.message.empty()) EXPECT_EQ(lines[1].rfind(r.message, 0), 0u) << lines[1];
    EXPECT_EQ(temporaryLuts(), 0);
    // A failed export must not create the missing parent folders of its target either.
    EXPECT_FALSE(fs::exists(root / "missing"));
  }
}

// A LUT named as the pop-up's first entry, or with a line feed or bytes that
// are not UTF-8 in its name, is listed as itself and chosen by that name
// through the render tool: each LUT here paints everything one colour.
TEST_F(MosswickControls, LutsOfAnyNameAreListedAndChosenAsThemselves) {
  // A 2-point lattice has 2 x 2 x 2 = 8 rows. With all of them equal, interpolation returns the
  // same colour for any input, so the picture tells which LUT was applied.
  auto paint = [](const char* rgb) {
    std::string text = "LUT_3D_SIZE 2\n";
    for (int k = 0; k < 8; ++k) text += std::string(rgb) + "\n";
    return text;
  };
  // Each file paints a different channel: red for "None.cube", green for the name with the line
  // feed, blue for the one with the stray byte. The full stop after \xff is not a hex digit, so
  // the escape ends where it should.
  lutFolder({{"None.cube", paint("1 0 0")}, {"line\nfeed.cube", paint("0 1 0")}, {"bad\xff.cube", paint("0 0 1")}});
  start();
  // "None.cube" keeps its extension, which tells it apart from the first entry; the other two are
  // shown without theirs. The expected order ignores case, as byte order would put the capital N
  // first.
  EXPECT_EQ(instance->choiceOptions("CODE_9"),
            (std::vector<std::string>{"None", "bad\xff", "line\nfeed", "None.cube"}));
  instance.reset();

  // Runs the tool on the bundle with further arguments and returns what it printed. A non-zero
  // exit is reported with the tool's error text, but the test goes on.
  auto tool = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"--bundle", VT_MW_BUNDLE};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    EXPECT_EQ(ofxhost::runRenderTool(args, out, err), 0) << err.str();
    return out.str();
  };
  // A raw string: the tool is expected to print the stray byte and the line feed as visible
  // escapes, with a backslash, and not as the bytes themselves.
  EXPECT_NE(tool({"--list"}).find(R"(choices "None" | "bad\xff" | "line\nfeed" | "None.cube")"), std::string::npos);
  const fs::path input = root / "in.png", output = root / "out.png";
  // All channels start equal, so a channel that stands out in the result was raised by the LUT.
  auto grey = ofxhost::ImageBuffer::make(8, 8, ofxhost::Depth::Byte);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c) grey.setSample(x, y, c, 0.5f);
  ofxhost::writeImage(input, grey);
  // Three ways to name a choice: the plain label, a label with an escape, and the quoted and
  // escaped form that --list prints. The number is the channel that LUT paints.
  for (auto [name, channel] : {std::pair<std::string, int>{"None.cube", 0}, {"line\\nfeed", 1}, {"\"bad\\xff\"", 2}}) {
    SCOPED_TRACE(name);
    tool({"--input", input.string(), "--output", output.string(), "--set", "CODE_9=" + name});
    const auto picture = ofxhost::readImage(output);
    // The painted channel has to lead both others by a clear margin instead of matching exactly,
    // because the default look, grain included, is still applied on top.
    for (int c = 0; c < 3; ++c)
      if (c != channel) EXPECT_GT(picture.sample(4, 4, channel), picture.sample(4, 4, c) + 0.2f) << c;
  }
}

}  // namespace
