// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testsupport/temp_dir.h"

namespace sys = vtplatform::system;
using namespace std::string_literals;

TEST(Processes, NameIsTheFullExecutableNameWhenItExtendsTheShortName) {
  // Command lines are std::string with the s suffix, because a plain literal would be cut at its
  // first NUL byte. The first short name is exactly 15 bytes, its trailing space included, so only
  // the newline may be stripped from it.
  struct Case {
    const char* label;
    std::string comm, cmdline, name;
  } const cases[] = {
      {"cut short name", "Adobe Premiere \n", "/Applications/Adobe Premiere Pro 2024/Adobe Premiere Pro 2024\0-x\0"s,
       "Adobe Premiere Pro 2024"},
      {"short name in full", "bash\n", "/bin/bash\0-l\0"s, "bash"},
      {"bare argument", "DaVinci Resolve\n", "DaVinci Resolve Studio\0"s, "DaVinci Resolve Studio"},
      {"kernel thread", "kworker/0:1\n", "", "kworker/0:1"},
      {"rewritten command line", "nginx\n", "ngin: master process\0"s, "nginx"},
      {"other program", "python3\n", "/usr/bin/env\0python3\0"s, "python3"},
      {"no short name", "", "/bin/true\0"s, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sys::ProcessName(c.comm, c.cmdline), c.name);
  }
}

TEST(Processes, ReadsAProcTreeSkippingWhatIsNoProcess) {
  testsupport::TempDir proc;
  proc.write("12/comm", "Final Cut Pro\n");
  proc.write("12/cmdline", "/Applications/Final Cut Pro.app/Contents/MacOS/Final Cut Pro\0"s);
  // These are the first 15 bytes of the name, so the longer argument below replaces it. "Final Cut
  // Pro" has 13 bytes and its argument's file name adds nothing.
  proc.write("7/comm", "Adobe After Eff\n");
  proc.write("7/cmdline", "Adobe After Effects 2025\0"s);
  proc.write("self/comm", "bash\n");         // not a process id
  proc.write("30/cmdline", "/bin/gone\0"s);  // ended: no short name any more
  proc.write("uptime", "1.0 2.0\n");

  auto list = sys::ReadProcFolder(proc.path());
  // Folder entries come in no defined order, so the list is sorted before it is compared by
  // position.
  std::sort(list.begin(), list.end(), [](auto const& a, auto const& b) { return a.pid < b.pid; });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pid, 7);
  EXPECT_EQ(list[0].name, "Adobe After Effects 2025");
  EXPECT_EQ(list[1].pid, 12);
  EXPECT_EQ(list[1].name, "Final Cut Pro");
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(sys::ReadProcFolder(proc / "missing").empty());
}

TEST(Processes, DefaultProviderFindsThisProcessByItsFullNameAndAFakeListReplacesIt) {
  // Looks this process up through whichever provider is installed at the time of the call; an
  // empty string means that it was not listed.
  auto findSelf = [] {
    for (auto const& p : sys::RunningProcesses())
      if (p.pid == getpid()) return p.name;
    return std::string();
  };
  // The test program's name is longer than the 15 bytes Linux keeps.
  EXPECT_EQ(findSelf(), "platform_system_tests");

  sys::SetProcessProvider([] { return std::vector<sys::Process>{{1, "launchd"}, {2, "Motion"}}; });
  auto fake = sys::RunningProcesses();
  ASSERT_EQ(fake.size(), 2u);
  EXPECT_EQ(fake[1].name, "Motion");
  // The thrown value is an int, so a handler for std::exception alone would let it through.
  sys::SetProcessProvider([]() -> std::vector<sys::Process> { throw 1; });
  EXPECT_TRUE(sys::RunningProcesses().empty());
  // The provider is process-wide, so the fake has to be withdrawn for the tests that follow. The
  // empty function brings the /proc reader back, as the next line shows.
  sys::SetProcessProvider({});
  EXPECT_EQ(findSelf(), "platform_system_tests");
}
