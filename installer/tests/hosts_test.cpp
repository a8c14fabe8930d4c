// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/hosts.h"

#include <gtest/gtest.h>

#include "machine.h"
#include "platform/folders.h"
#include "platform/processes.h"

namespace fs = std::filesystem;
using installer::CheckInstallation;
using product::PluginHost;
namespace sys = vtplatform::system;

namespace {

// About a thousand processes, most with names longer than the 15 bytes Linux
// keeps as the short name, and the given ones at the end.
std::vector<sys::Process> processList(std::vector<std::string> const& hosts) {
  // Helpers take the process ids 1 to 1000 and hosts count up from 2000, so no id repeats. With
  // the hosts last, a search has to get past every helper before its first real hit.
  std::vector<sys::Process> list;
  for (int i = 1; i <= 1000; ++i) list.push_back({i, "com.example.helper-service-" + std::to_string(i)});
  int pid = 2000;
  for (auto const& h : hosts) list.push_back({pid++, h});
  return list;
}

// Fixture for tests that dictate which processes are running. The provider is set for the whole
// process, so teardown replaces it with an empty one and no test's list reaches the next.
class FakeProcesses : public testing::Test {
 protected:
  void TearDown() override { sys::SetProcessProvider({}); }
  static void use(std::vector<sys::Process> list) {
    // The lambda owns the list, which therefore outlives this call, and returns a copy each time,
    // so one list can serve many lookups in a test.
    sys::SetProcessProvider([list = std::move(list)] { return list; });
  }
};

// Gives a test its own applications and plug-in folders. Changing the shared machine instead would
// disturb the tests that expect its fixed set of hosts.
class OwnMachine : public testing::Test {
 protected:
  void SetUp() override {
    layout.make({});
    vtplatform::folders::SetRoot(layout.root);
  }
  void TearDown() override { insttest::UseMachine(); }
  testsupport::TempDir dir;
  insttest::Layout layout{dir.path()};
};

}  // namespace

TEST_F(OwnMachine, ApplicationsMatchByNameIgnoringCase) {
  // Two of the applications lie one folder deeper. After Effects is still found, because the outer
  // folder has the name too, but Premiere Pro sits in Tools and is not: only names directly in the
  // applications folder are compared. A plain file such as readme.txt counts as an entry, and the
  // empty word matches any entry.
  for (const char* entry : {"Adobe Photoshop 2025", "PHOTOSHOP Elements.app", "Final Cut Pro Trial.app", "Motion.app",
                            "Adobe After Effects 2024/Adobe After Effects 2024.app", "Tools/Adobe Premiere Pro.app"})
    fs::create_directories(layout.apps() / entry);
  insttest::Layout::touch(layout.apps() / "readme.txt");
  struct Case {
    const char* word;
    bool found;
  } const cases[] = {
      {"Photoshop", true},    {"photoshop elements", true}, {"Final Cut Pro", true}, {"Motion", true},
      {"After Effects", true}, {"Adobe Premiere", false},     {"README", true},        {"", true},
      {"Lightroom Classic", false},
  };
  for (auto const& c : cases) EXPECT_EQ(installer::is_host_installed(c.word), c.found) << c.word;
}

TEST_F(OwnMachine, ApplicationsFolderThatCannotBeListedMatchesNothing) {
  // Works because the folder is still empty; remove does not delete a folder with contents. The
  // empty word is used for the checks since it would match whatever entry was listed.
  fs::remove(layout.apps());
  EXPECT_FALSE(installer::is_host_installed(""));
  // The relative target is resolved from the link's own folder, so it leads back to the link and
  // opening it fails. The lookup must answer false without throwing.
  fs::create_symlink("opt", layout.apps());  // a link to itself
  EXPECT_FALSE(installer::is_host_installed(""));
  EXPECT_FALSE(installer::is_ps_installed(CheckInstallation::Both));
  insttest::Layout::touch(layout.apps().parent_path() / "file");
  // Deletes the link itself, which frees the name for the next one; the target is not followed.
  fs::remove(layout.apps());
  fs::create_symlink("file", layout.apps());  // not a folder
  EXPECT_FALSE(installer::is_host_installed(""));
}

TEST_F(OwnMachine, InstalledChecksByMode) {
  fs::create_directories(layout.apps() / "Adobe Photoshop 2025");
  fs::create_directories(layout.apps() / "Motion.app");
  layout.make({"OFX", "FPX"});
  struct Case {
    const char* label;
    // The checks share one signature, so a row can name the function to call and its answer for
    // each mode.
    bool (*check)(CheckInstallation);
    bool application, folder, both;
  } const cases[] = {
      {"Photoshop without its folder", installer::is_ps_installed, true, false, false},
      {"Resolve folder without the application", installer::is_dv_installed, false, true, false},
      {"Lightroom's folder is always named", installer::is_lr_installed, false, true, false},
      {"Motion", installer::is_mo_installed, true, true, true},
      {"Final Cut Pro", installer::is_fp_installed, false, true, false},
      {"Affinity", installer::is_af_installed, false, false, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.check(CheckInstallation::Application), c.application);
    EXPECT_EQ(c.check(CheckInstallation::PluginFolder), c.folder);
    EXPECT_EQ(c.check(CheckInstallation::Both), c.both);
    // A value outside the named modes, here 7, is answered like Both, so it takes the application
    // and the folder together to give true.
    EXPECT_EQ(c.check(static_cast<CheckInstallation>(7)), c.both);
  }
}

TEST(HostStatus, ComputedOnceForTheMachine) {
  auto both = installer::hosts_status(CheckInstallation::Both);
  // Every plug-in folder exists on the shared machine, so the applications decide: Photoshop,
  // Premiere Pro, DaVinci Resolve and Final Cut Pro are there, while Lightroom and Affinity are
  // not. That is also why the Application mode below gives the same map.
  const std::map<PluginHost, bool> expectedBoth{{PluginHost::PS, true},  {PluginHost::LR, false},
                                                {PluginHost::AF, false}, {PluginHost::PPR, true},
                                                {PluginHost::DVC, true}, {PluginHost::FPX, true}};
  EXPECT_EQ(both, expectedBoth);
  EXPECT_EQ(installer::hosts_status(CheckInstallation::Application), expectedBoth);
  const std::map<PluginHost, bool> allFolders{{PluginHost::PS, true},  {PluginHost::LR, true}, {PluginHost::AF, true},
                                              {PluginHost::PPR, true}, {PluginHost::DVC, true}, {PluginHost::FPX, true}};
  EXPECT_EQ(installer::hosts_status(CheckInstallation::PluginFolder), allFolders);
  // An unknown mode counts as PluginFolder here, whereas the checks for single hosts treat it as
  // Both.
  EXPECT_EQ(installer::hosts_status(static_cast<CheckInstallation>(5)), allFolders);

  // A host installed afterwards is seen only by the next run.
  const fs::path lr = insttest::Machine().apps() / "Adobe Lightroom Classic";
  fs::create_directories(lr);
  // The single check reads the disk at once, while the map for Both keeps the answer it was first
  // given; both behaviours are pinned side by side.
  EXPECT_TRUE(installer::is_lr_installed(CheckInstallation::Both));
  EXPECT_FALSE(installer::hosts_status(CheckInstallation::Both).at(PluginHost::LR));
  fs::remove(lr);

  // The plug-in folders are looked at again on each call: a folder gone
  // since is missing, so the installer can ask before installing into it.
  const fs::path ofx = insttest::Machine().ofx();
  const fs::path aside = ofx.string() + " aside";
  // Renamed, not deleted, so that the folder can be put back as it was: the machine is shared with
  // the program's other tests.
  fs::rename(ofx, aside);
  EXPECT_FALSE(installer::hosts_status(CheckInstallation::PluginFolder).at(PluginHost::DVC));
  EXPECT_TRUE(installer::hosts_status(CheckInstallation::Both).at(PluginHost::DVC));
  fs::rename(aside, ofx);
  EXPECT_TRUE(installer::hosts_status(CheckInstallation::PluginFolder).at(PluginHost::DVC));
}

TEST_F(FakeProcesses, RunningHostsAmongAThousandProcesses) {
  use(processList({"Adobe Photoshop 2024", "Adobe Premiere Pro 2025", "Adobe After Effects 2025", "Affinity Photo 2",
                   "Resolve", "Final Cut Pro", "Motion"}));
  EXPECT_EQ(installer::is_ps_running()->second, L"Adobe Photoshop 2024");
  EXPECT_TRUE(installer::is_ps_running()->first.empty());
  // Affinity and Resolve are reported under a fixed name, not the one in the process list, whereas
  // Photoshop keeps the name with its year.
  EXPECT_EQ(installer::is_af_running()->second, L"Affinity");
  EXPECT_EQ(installer::is_dv_running()->second, L"DaVinci Resolve");
  EXPECT_FALSE(installer::is_lr_running());
  // The helpers share far more than their first 15 bytes, so only a comparison of the full name
  // can pick out number 1000. With an empty second argument the process's own name is returned.
  EXPECT_EQ(installer::is_process_running("com.example.helper-service-1000", L"")->second,
            L"com.example.helper-service-1000");

  // One host can stand for several programs: PPR covers Premiere Pro and After Effects, and FPX
  // covers Final Cut Pro and Motion. None and the unknown value 9 give an empty set.
  struct Case {
    PluginHost host;
    std::set<std::wstring> names;
  } const cases[] = {
      {PluginHost::PS, {L"Adobe Photoshop 2024"}},
      {PluginHost::LR, {}},
      {PluginHost::AF, {L"Affinity"}},
      {PluginHost::PPR, {L"Adobe Premiere Pro 2025", L"Adobe After Effects 2025"}},
      {PluginHost::DVC, {L"DaVinci Resolve"}},
      {PluginHost::FPX, {L"Final Cut Pro", L"Motion"}},
      {PluginHost::None, {}},
      {static_cast<PluginHost>(9), {}},
  };
  for (auto const& c : cases) EXPECT_EQ(installer::is_host_running(c.host), c.names) << static_cast<int>(c.host);
}

TEST_F(FakeProcesses, NoProcessesOrUnnamedOnesGiveNoHit) {
  use({});
  EXPECT_FALSE(installer::is_process_running("", L""));
  // An entry with process id 0 is passed over even when its name matches, and an entry without a
  // name does not match the empty search word.
  use({{0, "Motion"}, {5, ""}});
  EXPECT_FALSE(installer::is_mo_running());
  EXPECT_FALSE(installer::is_process_running("", L""));
  use({{7, "Apple Motion 5"}, {8, "Motion"}});
  EXPECT_EQ(installer::is_host_running(PluginHost::FPX), std::set<std::wstring>{L"Motion"});
}

// Programs of every Linux machine whose names hold a host's word are no
// host: the installer would ask forever to close them.
TEST_F(FakeProcesses, OnlyTheHostsOwnProgramNamesCount) {
  use(processList({"systemd-resolved", "resolvconf", "motion", "Motionless", "com.apple.MotionHelper",
                   "xAffinity", "Adobe Photoshop-updater", "DaVinci Resolved"}));
  for (auto host : {PluginHost::PS, PluginHost::LR, PluginHost::AF, PluginHost::PPR, PluginHost::DVC, PluginHost::FPX})
    EXPECT_EQ(installer::is_host_running(host), std::set<std::wstring>{}) << static_cast<int>(host);
  // Case is judged name by name: resolve in lower case counts as DaVinci Resolve, while motion in
  // the list above is no host.
  struct Case {
    const char* program;
    PluginHost host;
    std::wstring shown;
  } const cases[] = {
      {"resolve", PluginHost::DVC, L"DaVinci Resolve"},
      {"DaVinci Resolve", PluginHost::DVC, L"DaVinci Resolve"},
      {"Final Cut Pro Trial", PluginHost::FPX, L"Final Cut Pro Trial"},
      {"Affinity Photo 2", PluginHost::AF, L"Affinity"},
  };
  for (auto const& c : cases) {
    // Replaces the previous row's list, so a hit can only come from this one program.
    use({{9, c.program}});
    EXPECT_EQ(installer::is_host_running(c.host), std::set<std::wstring>{c.shown}) << c.program;
  }
}
