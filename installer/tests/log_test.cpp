// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installer's run log, read back by an independent YAML parser.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "foundation/logger.h"
#include "machine.h"

namespace fs = std::filesystem;
using helper::Logger;
using namespace std::chrono;

namespace {

// Runs the installer's process-wide logger on the shared machine and reads its files back, as raw
// text and through yaml-cpp. A run goes in a fixed order: init begins the file, clean_log_folder
// removes older logs of the same kind, and mark adds lines. The clock and the log folders outlive
// a test, so the fixture sets a fixed time and empties both run folders beforehand, and undoes
// this afterwards.
class InstallerRunLog : public testing::Test {
 protected:
  void SetUp() override {
    // Set before init, which names the file by the clock: 2026-03-04 05:06:07 becomes
    // log_260304050607.yaml, and a timed line gets 2026-03-04T05:06:07Z.
    Logger::SetClock([] { return sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7}; });
    fs::remove_all(folder("INSTALLER"));
    fs::remove_all(folder("UNINSTALLER"));
  }
  void TearDown() override {
    Logger::SetClock({});
    fs::remove_all(folder("INSTALLER"));
    fs::remove_all(folder("UNINSTALLER"));
  }
  static fs::path folder(const char* run) { return insttest::Machine().caches() / "Vantrel" / run; }
  static std::vector<std::string> names(fs::path const& dir) {
    std::vector<std::string> out;
    for (auto const& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(InstallerRunLog, OneFilePerRunAndOlderLogsOfItsKindRemoved) {
  // The first two must go, as the log_ prefix and the .yaml ending are matched ignoring case. The
  // others stay: one ends in .yml and one lacks the prefix.
  for (const char* old : {"log_250101000000.yaml", "LOG_250102000000.YAML", "log_x.yml", "notes.yaml"})
    insttest::Layout::touch(folder("INSTALLER") / old);
  insttest::Layout::touch(folder("UNINSTALLER") / "log_250101000000.yaml");

  Logger::init("INSTALLER", {"details", "are not written"});
  // Runs after init, so the file just begun is in the folder too and has to survive the cleaning.
  Logger::clean_log_folder(true);
  EXPECT_EQ(Logger::location(), folder("INSTALLER"));
  EXPECT_EQ(Logger::filename(), "log_260304050607.yaml");
  EXPECT_EQ(names(folder("INSTALLER")), (std::vector<std::string>{"log_260304050607.yaml", "log_x.yml", "notes.yaml"}));
  EXPECT_EQ(names(folder("UNINSTALLER")), std::vector<std::string>{"log_250101000000.yaml"});

  // A folder removed during the run is made again by the next line.
  fs::remove_all(folder("INSTALLER"));
  Logger::mark("after", Logger::NoTime);
  std::ifstream in(folder("INSTALLER") / "log_260304050607.yaml");
  std::string line;
  // The remade file starts directly with the new line; the opening marker and the run's name,
  // which init writes, are not repeated.
  std::getline(in, line);
  EXPECT_EQ(line, "- after");
}

TEST_F(InstallerRunLog, MarksReadBackByAYamlParser) {
  // Most of these would break or change meaning if written bare in YAML: quotes, backslashes, a
  // line break, a leading dash or hash, a colon. Reading them back by parser leaves the logger
  // free to choose how it quotes.
  const std::vector<std::string> texts = {
      "Copied",
      "Removed /opt/Vantrel/Quillmere/VantrelEULA.html",
      R"(Folder "/opt/My "Quoted" Plug-ins" created)",
      R"(C:\dir\file with \"escapes\")",
      "two\nlines",
      "- looks like an item",
      "key: value",
      "ends with a colon:",
      "#comment",
      "tab\there",
  };
  Logger::init("UNINSTALLER", {"ignored"});
  Logger::clean_log_folder(true);
  for (auto const& t : texts) {
    Logger::mark(t, Logger::NoTime);
    Logger::mark(t, Logger::WithTime);
  }
  YAML::Node doc;
  ASSERT_NO_THROW(doc = YAML::LoadFile((Logger::location() / Logger::filename()).string()));
  ASSERT_TRUE(doc.IsSequence());
  // One item for the run's name and two for each text, so the detail passed to init has left no
  // item.
  ASSERT_EQ(doc.size(), 1 + 2 * texts.size());
  EXPECT_EQ(doc[0].as<std::string>(), "UNINSTALLER");
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // Text i was written twice in a row after the name item: i = 3 gives items 7 and 8.
    YAML::Node bare = doc[1 + 2 * i], timed = doc[2 + 2 * i];
    ASSERT_TRUE(bare.IsScalar());
    EXPECT_EQ(bare.as<std::string>(), texts[i]);
    ASSERT_TRUE(timed.IsMap());
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed.begin()->first.as<std::string>(), texts[i]);
    EXPECT_EQ(timed.begin()->second.as<std::string>(), "2026-03-04T05:06:07Z");
  }
}

// A log swapped for a link during the run (as a user could in a folder of
// theirs) is not followed: the lines go on into the file the run began,
// and a shared descriptor appends there too.
TEST_F(InstallerRunLog, ALinkPutInPlaceOfTheLogIsNotFollowed) {
  Logger::init("INSTALLER", {});
  const fs::path log = Logger::location() / Logger::filename();
  const fs::path moved = folder("INSTALLER") / "moved";
  const fs::path victim = insttest::Machine().root / "victim";
  std::ofstream(victim) << "root's file\n";
  // A rename leaves an open file open, so the run's file lives on as moved while the link takes
  // over its old path.
  fs::rename(log, moved);
  fs::create_symlink(victim, log);
  Logger::mark("after the swap", Logger::NoTime);
  const int shared = Logger::descriptor();
  ASSERT_GE(shared, 0);
  ASSERT_EQ(::write(shared, "shared\n", 7), 7);
  ::close(shared);
  std::ifstream began(moved);
  std::string lines((std::istreambuf_iterator<char>(began)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, "---\n- INSTALLER\n- \"after the swap\"\nshared\n");

  // Removed with its folder, it is made anew, but never through a link.
  fs::remove_all(folder("INSTALLER"));
  // The folder is made here, before the logger can do it, so that the link is already waiting at
  // the log's path.
  fs::create_directories(folder("INSTALLER"));
  fs::create_symlink(victim, log);
  Logger::mark("lost", Logger::NoTime);
  EXPECT_LT(Logger::descriptor(), 0);

  std::ifstream in(victim);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "root's file\n");
}
