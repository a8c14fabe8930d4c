// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Each of the six bundles, loaded by its host tool: the settings button
// opens the About box; the scripted user walks through the licence viewer
// and the system information, closes the box and answers the data-sharing
// question; every window shown is written as a picture, and the answer is
// stored in the shared preferences file, so a second run is not asked. The
// close box of the question counts as "No", and its check box is stored.
// The preferences, changed on each of their tabs, are saved on OK and read
// by the next instance; Cancel leaves the file as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_picture.h"

namespace fs = std::filesystem;

namespace {

struct Bundle {
  const char* name;
  const char* tool;
  const char* path;
  const char* press;
  const char* product;  // the About box title's word
};

const Bundle kBundles[] = {
    {"Mosswick3OFX", VT_OFX_TOOL, VT_MOSSWICK_OFX, "BTN_1", "Mosswick"},
    {"Brevane5OFX", VT_OFX_TOOL, VT_BREVANE_OFX, "BTN_1", "Brevane"},
    {"Quenfold6OFX", VT_OFX_TOOL, VT_QUENFOLD_OFX, "BTN_1", "Quenfold"},
    {"Mosswick3AE", VT_AE_TOOL, VT_MOSSWICK_AE, "Settings", "Mosswick"},
    {"Brevane5AE", VT_AE_TOOL, VT_BREVANE_AE, "Settings", "Brevane"},
    {"Quenfold6AE", VT_AE_TOOL, VT_QUENFOLD_AE, "Settings", "Quenfold"},
};

// In the About box (450 × 430): "License Agreement", "System Info", "OK";
// in the 500 × 434 windows "OK" and "Copy to Clipboard"; in the question
// (450 × 200) "Yes".
const char* const kWalk =
    "click 77 61\nclick 435 412\n"
    "click 65 408\nclick 90 412\nclick 435 412\n"
    "click 385 408\n"
    "click 390 166\n";
// The About box's "OK"; the question's "No" and its "Ask about sharing
// data." box.
const char* const kAboutOK = "click 385 408\n";
const char* const kNo = "click 290 166\n";
const char* const kAskBox = "click 34 166\n";

// The stored integer of a preference in the file's text.
std::string storedPref(std::string const& file, long long id) {
  const std::string tag = "<qfs:VM_" + std::to_string(id) + ">\r\n<rdf:Seq>\r\n<rdf:_1>-1,";
  const auto at = file.find(tag);
  if (at == std::string::npos) return "missing";
  const auto from = at + tag.size();
  return file.substr(from, file.find('<', from) - from);
}
// A preference's identifier: its four letters as a big-endian number.
constexpr long long code(const char (&c)[5]) {
  return (long long)(unsigned char)c[0] << 24 | (unsigned char)c[1] << 16 | (unsigned char)c[2] << 8 | (unsigned char)c[3];
}
constexpr long long kDc = code("prDc"), kDa = code("prDa"), kGp = code("prGp"), kMc = code("prMc"),
                    kTf = code("prTf"), kBl = code("prBl");
static_assert(kDc == 1886536803 && kDa == 1886536801);

// The About box's "Preferences", then in the preferences (480 × 480): on
// "General" the GPU and cache boxes (and, in Adobe hosts, the exporting
// box); on "Analytics" the question box, then the sharing box; on
// "Interface" the middle of the brightness bar; "OK".
std::string preferencesWalk(bool adobe) {
  return std::string("click 77 95\n") + "click 38 124\nclick 38 242\n" + (adobe ? "click 38 360\n" : "") +
         "click 117 26\nclick 40 375\nclick 38 290\n" + "click 191 26\nclick 243 159\n" + "click 415 458\n";
}

void PrintTo(Bundle const& b, std::ostream* os) { *os << b.name; }

std::string slurp(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The window pictures in a folder, sorted.
std::vector<std::string> names(fs::path const& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class DialogsThroughHosts : public testing::TestWithParam<Bundle> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vt-dialogs-" + std::string(GetParam().name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the tool with a press, the script and a windows folder; its status.
  int run(std::string const& script, fs::path const& windows) {
    std::ofstream(dir / "user.txt") << script;
    return std::system(command(dir / "user.txt", windows, "tool").c_str());
  }
  // The tool's command line, with a minute to run; its output goes to <log>.log.
  std::string command(fs::path const& script, fs::path const& windows, std::string const& log) const {
    return "VT_FOLDERS_ROOT='" + (dir / "root").string() + "' timeout 60 '" + GetParam().tool + "' --bundle '" +
           GetParam().path + "' --input '" VT_SAMPLE "' --output '" + (dir / "out.png").string() + "' --press " +
           GetParam().press + " --user '" + script.string() + "' --windows '" + windows.string() + "' >'" +
           (dir / (log + ".log")).string() + "' 2>&1";
  }
  // The exit status of a std::system status.
  static int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  fs::path prefs() const { return dir / "root/home/.local/share/Vantrel/Quillmere/3.0/Settings/Preferences.xml"; }

  fs::path dir;
};

}  // namespace

TEST_P(DialogsThroughHosts, SettingsOpensTheAboutBoxItsWindowsAndTheQuestionOnce) {
  const std::string about = std::string("01-About_") + GetParam().product + ".png";
  ASSERT_EQ(run(kWalk, dir / "first"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "first"), (std::vector<std::string>{about, "02-License_Agreement.png", "03-System_Info.png",
                                                            "04-Data_Collection.png"}));
  const std::string stored = slurp(prefs());
  // 'prDc' now 1: "Yes"; 'prDa' stays 1.
  EXPECT_EQ(storedPref(stored, kDc), "1") << stored;
  EXPECT_EQ(storedPref(stored, kDa), "1") << stored;
  // The question as the bundle draws it, its box ticked.
  auto question = vtplatform::graphics::Image::FromPngFile(dir / "first/04-Data_Collection.png");
  ASSERT_TRUE(question);
  EXPECT_TRUE(gfxtest::looksLike(*question, fs::path(VT_DIALOGS_GOLDEN_DIR) / "data_collection.png"));
  // The tick inside the box's ring (centre 34, 166) is drawn.
  int light = 0;
  for (int y = 160; y <= 172; ++y)
    for (int x = 28; x <= 40; ++x) light += ((question->pixel(x, y) >> 8) & 0xFF) > 180;
  EXPECT_GT(light, 10);

  // "Copy to Clipboard" of the system information: its report, as copied.
  const std::string copied = slurp(dir / "first/clipboard.txt");
  EXPECT_EQ(copied.rfind("Product Info:\r\n", 0), 0u) << copied;
  for (const std::string part : {std::string("\r\nHost Info:\r\n"), std::string("\r\nSystem Info:\r\nOS: "),
                                 std::string("\r\nRAM: "), std::string(" GB\r\nCPU: "), std::string("\r\nCPU Cores: ")})
    EXPECT_NE(copied.find(part), std::string::npos) << part << " in " << copied;
  EXPECT_NE(copied.find(GetParam().product), std::string::npos) << copied;

  // A second instance reads the answer: the About box alone, file unchanged.
  ASSERT_EQ(run("click 385 408\n", dir / "second"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "second"), std::vector<std::string>{about});
  EXPECT_EQ(slurp(prefs()), stored);
}

TEST_P(DialogsThroughHosts, TheCloseBoxIsNoAndTheAskBoxIsStored) {
  const std::string about = std::string("01-About_") + GetParam().product + ".png";
  const std::vector<std::string> both{about, "02-Data_Collection.png"};
  // Closed with the box ticked: refused, and asked again next time.
  ASSERT_EQ(run(std::string(kAboutOK) + "close\n", dir / "first"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "first"), both);
  EXPECT_EQ(storedPref(slurp(prefs()), kDc), "0");
  EXPECT_EQ(storedPref(slurp(prefs()), kDa), "1");
  // "No" with the box cleared: never asked again.
  ASSERT_EQ(run(std::string(kAboutOK) + kAskBox + kNo, dir / "second"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "second"), both);
  const std::string stored = slurp(prefs());
  EXPECT_EQ(storedPref(stored, kDc), "0");
  EXPECT_EQ(storedPref(stored, kDa), "0");
  ASSERT_EQ(run(kAboutOK, dir / "third"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "third"), std::vector<std::string>{about});
  EXPECT_EQ(slurp(prefs()), stored);
}

TEST_P(DialogsThroughHosts, PreferencesChangedOnEveryTabAreSavedAndReadBack) {
  const bool adobe = std::string(GetParam().tool) == VT_AE_TOOL;
  const std::string about = std::string("01-About_") + GetParam().product + ".png";
  // Consent given in the preferences: no question after the About box.
  ASSERT_EQ(run(preferencesWalk(adobe) + kAboutOK, dir / "first"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "first"), (std::vector<std::string>{about, "02-Preferences.png"}));
  const std::string stored = slurp(prefs());
  EXPECT_EQ(storedPref(stored, kGp), "0");
  EXPECT_EQ(storedPref(stored, kMc), "0");
  EXPECT_EQ(storedPref(stored, kTf), adobe ? "1" : "-1");  // undecided until ticked
  EXPECT_EQ(storedPref(stored, kDa), "0");
  EXPECT_EQ(storedPref(stored, kDc), "1");
  EXPECT_EQ(storedPref(stored, kBl), "50");
  auto shown = vtplatform::graphics::Image::FromPngFile(dir / "first/02-Preferences.png");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(gfxtest::looksLike(
      *shown, fs::path(VT_DIALOGS_GOLDEN_DIR) / (adobe ? "preferences_adobe.png" : "preferences_ofx.png")));

  // A second instance reads them: OK without a change writes them again.
  ASSERT_EQ(run(std::string("click 77 95\nclick 415 458\n") + kAboutOK, dir / "second"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(slurp(prefs()), stored);
  // A change, then Cancel: the file stays as it was.
  ASSERT_EQ(run(std::string("click 77 95\nclick 38 124\nclick 320 458\n") + kAboutOK, dir / "third"), 0)
      << slurp(dir / "tool.log");
  EXPECT_EQ(slurp(prefs()), stored);
}

// A script the tool cannot use is refused with its reason before anything
// loads: no window is shown and no answer stored.
TEST_P(DialogsThroughHosts, AnUnusableScriptIsRefusedBeforeAnythingLoads) {
  std::ofstream(dir / "comma.txt") << "click 77 61\nclick 77,61\n";
  std::ofstream(dir / "wait.txt") << "wait 1e3\n";
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.txt");
  struct Case {
    const char* script;
    std::string reason;
  } const cases[] = {
      {"missing.txt", "cannot read \"" + (dir / "missing.txt").string() + "\": No such file or directory"},
      {"folder.txt", "it is not a regular file"},
      {"fifo.txt", "it is not a regular file"},
      {"comma.txt", "line 2: click takes two numbers"},
      {"wait.txt", "line 1: wait takes a whole number of milliseconds"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(exitCode(std::system(command(dir / c.script, dir / "windows", "tool").c_str())), 2);
    const std::string log = slurp(dir / "tool.log");
    EXPECT_EQ(log.rfind("error: --user: ", 0), 0u) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "windows"));
    EXPECT_FALSE(fs::exists(prefs())) << "an answer was stored";
    EXPECT_FALSE(fs::exists(dir / "out.png"));
  }
}

// A window picture or the copied text that cannot be written is said, and
// the tool fails; what is in its place stays as it was.
TEST_P(DialogsThroughHosts, WindowsThatCannotBeWrittenFailTheTool) {
  const std::string about = std::string("01-About_") + GetParam().product + ".png";
  fs::create_directories(dir / "pipe");
  ASSERT_EQ(::mkfifo((dir / "pipe" / about).c_str(), 0600), 0);
  fs::create_directories(dir / "clip" / "clipboard.txt");
  std::ofstream(dir / "plain") << "a file, not a folder";
  struct Case {
    fs::path windows;
    std::string failed;
  } const cases[] = {
      {dir / "pipe", "could not write '" + (dir / "pipe" / about).string() + "': Invalid argument"},
      {dir / "clip", "could not write '" + (dir / "clip/clipboard.txt").string() + "': Is a directory"},
      {dir / "plain/below", "could not write '" + (dir / "plain/below" / about).string() + "': Not a directory"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.windows.string());
    EXPECT_EQ(exitCode(run(kWalk, c.windows)), 1);
    const std::string log = slurp(dir / "tool.log");
    EXPECT_NE(log.find("error: " + c.failed), std::string::npos) << log;
  }
  EXPECT_EQ(fs::status(dir / "pipe" / about).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(dir / "clip" / "clipboard.txt"));
  EXPECT_EQ(slurp(dir / "plain"), "a file, not a folder");
}

// Two instances whose preferences are open at once each store what they
// changed: the one that saves last keeps the other's change.
TEST_P(DialogsThroughHosts, TwoInstancesSavingAtOnceKeepBothChanges) {
  // Both read the file first: the first stores the question's answer so
  // neither is asked; each then opens its preferences.
  ASSERT_EQ(run(std::string(kAboutOK) + kAskBox + kNo, dir / "setup"), 0) << slurp(dir / "tool.log");
  const std::string before = slurp(prefs());
  ASSERT_EQ(storedPref(before, kGp), "1");
  ASSERT_EQ(storedPref(before, kMc), "1");
  // The slow one clears the GPU box and waits before OK; the quick one
  // clears the cache box and saves meanwhile.
  std::ofstream(dir / "slow.txt") << "click 77 95\nclick 38 124\nwait 8000\nclick 415 458\n" << kAboutOK;
  std::ofstream(dir / "quick.txt") << "click 77 95\nclick 38 242\nclick 415 458\n" << kAboutOK;
  const std::string both = "(" + command(dir / "slow.txt", dir / "slow", "slow") + ") & sleep 1; " +
                           command(dir / "quick.txt", dir / "quick", "quick") + "; q=$?; wait $!; s=$?; " +
                           "test $q -eq 0 && test $s -eq 0";
  ASSERT_EQ(std::system(both.c_str()), 0) << slurp(dir / "slow.log") << slurp(dir / "quick.log");
  const std::string stored = slurp(prefs());
  EXPECT_EQ(storedPref(stored, kGp), "0") << stored;
  EXPECT_EQ(storedPref(stored, kMc), "0") << "the quick instance's change was lost: " << stored;
  EXPECT_EQ(storedPref(stored, kDa), "0") << stored;
}

INSTANTIATE_TEST_SUITE_P(EveryBundle, DialogsThroughHosts, testing::ValuesIn(kBundles),
                         [](auto const& info) { return std::string(info.param.name); });
