// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Each of the six bundles, loaded by its host tool: the settings button
// opens the About box; the scripted user walks through the licence viewer
// and the system information, closes the box and answers the data-sharing
// question; every window shown is written as a picture, and the answer is
// stored in the shared preferences file, so a second run is not asked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
    "click 385 179\n";

void PrintTo(Bundle const& b, std::ostream* os) { *os << b.name; }

std::string slurp(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(fs::path const& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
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
    const std::string cmd = "VT_FOLDERS_ROOT='" + (dir / "root").string() + "' '" + GetParam().tool + "' --bundle '" +
                            GetParam().path + "' --input '" VT_SAMPLE "' --output '" + (dir / "out.png").string() +
                            "' --press " + GetParam().press + " --user '" + (dir / "user.txt").string() +
                            "' --windows '" + windows.string() + "' >'" + (dir / "tool.log").string() + "' 2>&1";
    return std::system(cmd.c_str());
  }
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
  // 'prDc' (1886536803) now 1: "Yes"; 'prDa' (1886536801) stays 1.
  EXPECT_NE(stored.find("<qfs:VM_1886536803>\r\n<rdf:Seq>\r\n<rdf:_1>-1,1</rdf:_1>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<qfs:VM_1886536801>\r\n<rdf:Seq>\r\n<rdf:_1>-1,1</rdf:_1>"), std::string::npos) << stored;

  // A second instance reads the answer: the About box alone, file unchanged.
  ASSERT_EQ(run("click 385 408\n", dir / "second"), 0) << slurp(dir / "tool.log");
  EXPECT_EQ(names(dir / "second"), std::vector<std::string>{about});
  EXPECT_EQ(slurp(prefs()), stored);
}

INSTANTIATE_TEST_SUITE_P(EveryBundle, DialogsThroughHosts, testing::ValuesIn(kBundles),
                         [](auto const& info) { return std::string(info.param.name); });
