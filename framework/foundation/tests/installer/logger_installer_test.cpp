// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/logger.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using helper::Logger;

namespace {

// Gives an empty string both for an empty file and for one that cannot be opened, so a comparison
// with "" would not tell them apart.
std::string read(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallerLog : public testing::Test {
 protected:
  void SetUp() override {
    vtplatform::folders::SetRoot(root.path());
    // Freezes the time at 2026-03-04 05:06:07, which fixes the file name log_260304050607.yaml and
    // the time stamps in the lines.
    Logger::SetClock([] { return sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7}; });
  }
  // These settings are static and outlive the fixture, so they are undone here, before the member
  // root is destroyed.
  void TearDown() override {
    Logger::SetClock({});
    Logger::_debugMode = false;
    vtplatform::folders::ClearRoot();
  }
  fs::path current() const { return Logger::location() / Logger::filename(); }
  testsupport::TempDir root;
};

}  // namespace

TEST_F(InstallerLog, InitWritesTheNameOnlyAndCleaningKeepsTheRun) {
  struct Case {
    const char* name;
    // A name with a space is written in quotes, a single word is not.
    const char* line;
  } const cases[] = {{"INSTALLER", "- INSTALLER"}, {"UNINSTALLER", "- UNINSTALLER"}, {"MY RUN", "- \"MY RUN\""}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root.path() / "home/.cache/Vantrel" / c.name;
    fs::create_directories(folder);
    // The unnamed stream closes at the end of the statement, so the old file is complete before
    // init and the cleaning run.
    std::ofstream(folder / "log_250101000000.yaml") << "---\n";
    std::ofstream(folder / "log_250101000001.yaml") << "---\n";

    Logger::init(c.name, {"", "4711"});
    Logger::clean_log_folder(true);
    EXPECT_EQ(Logger::location(), folder);
    EXPECT_EQ(read(folder / "log_260304050607.yaml"), fmt::format("---\n{}\n", c.line));
    std::vector<std::string> left;
    for (auto const& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"log_260304050607.yaml"});
  }
}

TEST_F(InstallerLog, DebugWritesMarkLinesOnlyInDebugMode) {
  Logger::init("INSTALLER", {});
  const std::string head = read(current());
  Logger::debug("quiet", Logger::WithTime);
  // Without a mark the text is formatted from its arguments, and in debug mode it also gets the
  // time.
  Logger::debug("n={}", 3);
  EXPECT_EQ(read(current()), head);

  Logger::_debugMode = true;
  Logger::debug("step one", Logger::NoTime);
  Logger::debug("step", Logger::WithTime);
  Logger::debug("n={}", 3);
  EXPECT_EQ(read(current()), head +
                                 "- \"step one\"\n"
                                 "- step: 2026-03-04T05:06:07Z\n"
                                 "- n=3: 2026-03-04T05:06:07Z\n");
}
