// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The three built container applications, run as programs from their
// bundles: their bundle facts, and the notice or its absence as the
// headless backend's alert log records it (VT_PANEL_SCRIPT).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bundle.h"
#include "testsupport/temp_dir.h"

// POSIX leaves it to the program to declare this variable; runProgram copies the child's
// environment from it.
extern char** environ;

namespace fs = std::filesystem;
namespace bd = vtplatform::bundle;
using namespace std::chrono_literals;

namespace {

// The name does triple duty: with ".app" added it is the bundle's folder, alone it is the
// executable's file name and the expected CFBundleExecutable.
struct App {
  std::string name, identifier, notice;
};
const App kApps[] = {
    {"Mosswick3 FCPX Plugin", "com.vantrel.Mosswick3FCPXApp", "Mosswick 3 Plugin installed"},
    {"Brevane5 FCPX Plugin", "com.vantrel.Brevane5FCPXApp", "Brevane 5 Plugin installed"},
    {"Quenfold6 FCPX Plugin", "com.vantrel.Quenfold6FCPXApp", "Quenfold 6 Plugin installed"},
};

// Splits the build's '|'-separated list of bundle paths and compares the last path component with
// the name plus ".app". An entry ending in a slash would have an empty last component and not
// match. No match gives an empty path.
fs::path bundleOf(App const& app) {
  std::stringstream all(VT_FCPXAPP_BUNDLES);
  for (std::string b; std::getline(all, b, '|');)
    if (fs::path(b).filename() == app.name + ".app") return b;
  return {};
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The status stays -1 when the program could not be started or waited for, a value no finished
// program yields.
struct Outcome {
  int status = -1;
  std::chrono::steady_clock::duration took{};
};

// Runs `program` with `args` (argv[0] first) and VT_PANEL_SCRIPT set.
Outcome runProgram(fs::path const& program, std::vector<std::string> args, fs::path const& script) {
  std::vector<std::string> env;
  // An inherited VT_PANEL_SCRIPT is dropped, so the child sees just the one added below. The 16 is
  // the length of "VT_PANEL_SCRIPT=" with its equals sign, so longer names that merely begin alike
  // are kept.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 16) != "VT_PANEL_SCRIPT=") env.emplace_back(*e);
  env.push_back("VT_PANEL_SCRIPT=" + script.string());
  // These point into the strings of args and env, so both vectors must be complete by now: growing
  // one could move its strings and leave the pointers dangling.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Outcome out;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn returns an error number and not -1, hence the test against 0.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return out;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return out;
  out.took = std::chrono::steady_clock::now() - start;
  // A death by signal is mapped above 128 as shells do: signal 11 gives 139, which cannot pass for
  // a clean exit with 0.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

TEST(ContainerPrograms, BundlesCarryTheirNamesAndIdentifiers) {
  for (auto const& app : kApps) {
    SCOPED_TRACE(app.name);
    const fs::path bundle = bundleOf(app);
    // Stops here when the build lists no such bundle, since the paths below would otherwise be
    // relative to the working directory.
    ASSERT_FALSE(bundle.empty());
    const fs::path program = bundle / "Contents/Linux-x86-64" / app.name;
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(bd::BundleRootOf(program), bundle);
    EXPECT_TRUE(fs::is_directory(bundle / "Contents/Resources"));
    // The whole file is compared, so even a trailing newline would fail.
    EXPECT_EQ(read(bundle / "Contents/PkgInfo"), "APPL????");
    const auto info = bd::ParseInfoPlist(read(bundle / "Contents/Info.plist"));
    EXPECT_EQ(info.get("CFBundleIdentifier"), app.identifier);
    EXPECT_EQ(info.get("CFBundleExecutable"), app.name);
    EXPECT_EQ(info.get("CFBundlePackageType"), "APPL");
    EXPECT_EQ(info.get("NSPrincipalClass"), "NSApplication");
    EXPECT_EQ(info.get("LSMinimumSystemVersion"), "13.5");
  }
}

TEST(ContainerPrograms, NoticeOrSilentQuit) {
  struct Case {
    std::vector<std::string> args;  // after the program's name
    bool notice;
  };
  const Case cases[] = {
      {{}, true},
      {{"-silent"}, false},
      {{"first", "-silent", "--last"}, false},
      {{"-Silent"}, true},
      {{"--silent"}, true},
  };
  for (auto const& app : kApps) {
    const fs::path program = bundleOf(app) / "Contents/Linux-x86-64" / app.name;
    for (auto const& c : cases) {
      std::string trace = app.name;
      for (auto const& a : c.args) trace += " [" + a + "]";
      SCOPED_TRACE(trace);
      // A fresh folder for each case, so a log from an earlier run can neither stand in for a
      // missing notice nor spoil a silent case.
      testsupport::TempDir dir;
      const fs::path script = dir.write("answers", "alert OK\n");
      // The program's path takes the argv[0] place; the case's own arguments follow from index 1,
      // where the switch counts.
      std::vector<std::string> args = {program.string()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome out = runProgram(program, args, script);
      EXPECT_EQ(out.status, 0);
      EXPECT_GE(out.took, 100ms);  // never before its 0.1 s start
      EXPECT_LT(out.took, 10s);
      // The suffix is added to the full name, so "answers" gives "answers.log" beside it.
      const fs::path log = script.string() + ".log";
      if (c.notice) {
        EXPECT_EQ(read(log), "message " + app.notice + "\n");
      } else {
        EXPECT_FALSE(fs::exists(log));
      }
      // It writes nothing else.
      std::vector<fs::path> left;
      for (auto const& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
      // With a notice the folder holds "answers" and "answers.log"; in a silent run just the
      // script the test wrote.
      EXPECT_EQ(left.size(), c.notice ? 2u : 1u);
    }
  }
}

TEST(ContainerPrograms, ProgramNameSilentDoesNotCount) {
  const App& app = kApps[0];
  const fs::path program = bundleOf(app) / "Contents/Linux-x86-64" / app.name;
  testsupport::TempDir dir;
  const fs::path script = dir.write("answers", "alert OK\n");
  // posix_spawn gets the executable's path apart from the argument list, so argv[0] can be
  // "-silent" while the right program still starts.
  EXPECT_EQ(runProgram(program, {"-silent"}, script).status, 0);
  EXPECT_EQ(read(script.string() + ".log"), "message " + app.notice + "\n");
}

}  // namespace
