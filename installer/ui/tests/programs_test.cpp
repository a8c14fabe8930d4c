// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installer and the uninstaller run as programs from their bundles,
// headless, against a machine below a folder of the test's choosing
// (VT_FOLDERS_ROOT), a user's clicks and answers coming from a script
// (VT_PANEL_SCRIPT): a full install, the bundles it put into the OpenFX
// plug-in folder rendering in our host, and a full uninstall.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_root.h"
#include "ofxhost/render_tool.h"
#include "platform/bundle.h"
#include "testsupport/temp_dir.h"

// These tests start the two built programs as child processes and judge them by exit status, the
// log beside the script, and the files left on a made-up machine. The fixture builds that machine,
// run() points a child at it and waits for the child to end, and find() and entries() then look at
// the tree. The install and uninstall halves share one test because the second removes what the
// first put there.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace bd = vtplatform::bundle;
using namespace std::chrono_literals;
using insttest::Layout;

// A file that can't be opened reads as an empty string, so a missing log or plist shows up as a
// failed comparison, not an exception.
std::string read(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `program` with the machine's root and the script; its exit status.
int run(fs::path const& program, fs::path const& root, fs::path const& script) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    // Inherited values are dropped, not just followed by new ones, since a lookup would usually
    // find the earlier duplicate. Without DISPLAY the child isn't led to the desktop of whoever
    // runs the tests.
    if (!v.starts_with("VT_PANEL_SCRIPT=") && !v.starts_with("VT_FOLDERS_ROOT=") && !v.starts_with("DISPLAY="))
      env.emplace_back(v);
  }
  env.push_back("VT_PANEL_SCRIPT=" + script.string());
  env.push_back("VT_FOLDERS_ROOT=" + root.string());
  std::string name = program.string();
  std::vector<char*> argv{name.data(), nullptr}, envp;
  // The pointers refer into the strings of env, so env must not grow or change from here until the
  // spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number directly. The -1 can't be mistaken for an exit status,
  // which lies between 0 and 255.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Death by a signal is told apart as in a shell: signal 11 gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Everything below `folder`.
std::vector<fs::path> entries(fs::path const& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing folder gives an empty list, and an error on the way ends the walk with what was
  // found so far.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().lexically_relative(folder));
  // Directory order is unspecified; sorting lets two listings be compared with ==.
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at any depth below the folder and returns the full path of the first match, or an empty
// path when there is none.
fs::path find(fs::path const& folder, std::string const& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return {};
}

// The window's points the scripts click: Next (Agree, Install, Uninstall,
// Finish) and the uninstaller's three host boxes.
constexpr const char* kNext = "click 710 516\n";

struct Programs : testing::Test {
  testsupport::TempDir dir;
  Layout machine;
  void SetUp() override {
    // Spaces, quotes, $, backticks, shell operators and a backslash in the root make a path that
    // is pasted unquoted into a shell command go wrong here.
    machine.root = dir.path() / "root it's \"q\" $HOME `id` ;&| back\\slash";
    machine.make({"AEPP", "OFX", "FPX"});
    for (const char* app : {"Adobe Premiere Pro 2025", "DaVinci Resolve.app", "Final Cut Pro Trial.app"})
      fs::create_directories(machine.apps() / app);
  }
};

TEST_F(Programs, BundlesCarryTheirIdentifiersAndResources) {
  const struct {
    fs::path program;
    const char* identifier;
    bool payload;
  } programs[] = {{VT_INSTALLER_APP, "com.vantrel.VtPluginInstallerQM", true},
                  {VT_UNINSTALLER_APP, "com.vantrel.VtPluginUninstallerQM", false}};
  for (auto const& p : programs) {
    SCOPED_TRACE(p.identifier);
    const auto root = bd::BundleRootOf(p.program);
    ASSERT_TRUE(root);
    const fs::path bundle = *root;
    const auto info = bd::ParseInfoPlist(read(bundle / "Contents/Info.plist"));
    EXPECT_EQ(info.get("CFBundleIdentifier"), p.identifier);
    EXPECT_EQ(info.get("CFBundleExecutable"), p.program.filename().string());
    for (const char* r : {"BVlicense.rtf", "image203.png", "image901.png", "image902.png", "image10004.png"})
      EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Resources" / r)) << r;
    // Compared for equality, so the uninstaller's bundle must not contain this folder.
    EXPECT_EQ(fs::is_directory(bundle / "Contents/Resources/ProductsQM"), p.payload);
  }
}

TEST_F(Programs, InstallEverythingFoundThenRenderThenUninstallIt) {
  // Agree, Next on the products (all nine ticked), Install, then Finish
  // once the waiting dialog has closed.
  const fs::path install = dir.write("install", std::string("alert Agree\n") + kNext + kNext + kNext +
                                                    "wait 4000\n" + kNext);
  ASSERT_EQ(run(VT_INSTALLER_APP, machine.root, install), 0);
  // The log is compared whole, so any further line in it fails the test.
  EXPECT_EQ(read(install.string() + ".log"),
            "message To continue using the software you must agree to the terms of the software license "
            "agreement.\n");
  for (const char* bundle : {"Mosswick3.ofx.bundle", "Brevane5.ofx.bundle", "Quenfold6.ofx.bundle"}) {
    const fs::path installed = find(machine.ofx(), bundle);
    // Stops here because an empty path would give the render tool nothing to load.
    ASSERT_FALSE(installed.empty()) << bundle;
    const fs::path picture = dir.path() / "rendered.png";
    std::ostringstream out, err;
    EXPECT_EQ(ofxhost::runRenderTool({"--bundle", installed.string(), "--input", VT_TEST_PICTURE, "--output",
                                      picture.string()},
                                     out, err),
              0)
        << bundle << ": " << err.str();
    EXPECT_TRUE(fs::exists(picture)) << bundle;
    // Otherwise the next bundle's existence check could pass on this bundle's picture.
    fs::remove(picture);
  }
  for (const char* item : {"Mosswick3.plugin", "Brevane5.plugin", "Quenfold6.plugin"})
    EXPECT_FALSE(find(machine.aepp(), item).empty()) << item;
  EXPECT_FALSE(find(machine.apps(), "Mosswick3 FCPX Plugin.app").empty());

  // Agree, tick the three hosts, Next, Uninstall, Finish.
  const fs::path uninstall = dir.write("uninstall", std::string("alert Agree\n") + kNext +
                                                        "click 250 83\nclick 250 124\nclick 250 165\n" + kNext +
                                                        kNext + "wait 4000\n" + kNext);
  // Runs on the same root, so it meets exactly what the install above left.
  ASSERT_EQ(run(VT_UNINSTALLER_APP, machine.root, uninstall), 0);
  for (const char* bundle : {"Mosswick3.ofx.bundle", "Brevane5.ofx.bundle", "Quenfold6.ofx.bundle"})
    EXPECT_TRUE(find(machine.ofx(), bundle).empty()) << bundle;
  EXPECT_TRUE(find(machine.aepp(), "Mosswick3.plugin").empty());
  EXPECT_TRUE(find(machine.apps(), "Mosswick3 FCPX Plugin.app").empty());
  EXPECT_FALSE(find(machine.trash(), "Mosswick3.ofx.bundle").empty());  // in the trash
}

TEST_F(Programs, ClosingOrDisagreeingQuitsAndChangesNothing) {
  // Only relative paths are listed, so a file rewritten in place would not be noticed.
  const auto before = entries(machine.root);
  // The empty script covers a user who gives no input at all; with two programs this makes six
  // runs.
  for (std::string answers : {std::string("close\n"), std::string("alert Disagree\n") + kNext, std::string()}) {
    SCOPED_TRACE(answers);
    for (fs::path program : {fs::path(VT_INSTALLER_APP), fs::path(VT_UNINSTALLER_APP)}) {
      // The script and its log lie beside the machine's root, not below it, and so stay out of the
      // compared listing.
      const fs::path script = dir.write("answers", answers);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(run(program, machine.root, script), 0) << program;
      // Checked after the program has ended: it catches a slow exit but doesn't cut a hang short.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
      EXPECT_EQ(entries(machine.root), before) << program;
      fs::remove(script.string() + ".log");
    }
  }
}

}  // namespace
