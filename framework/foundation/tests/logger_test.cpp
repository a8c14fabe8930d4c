// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/logger.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/file.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using Logger = VT_NS::helper::Logger;
using Value = Logger::Value;
using List = std::vector<Value>;
using SystemInfo = VT_NS::util::platform::SystemInfo;

namespace {

// Goes through sys_days, so the fields are read as UTC whatever time zone the machine is in; the
// stamps and file names expected below depend on that. utc(2026, 3, 4, 5, 6, 7) leads to the file
// name log_260304050607.yaml and the stamp 2026-03-04T05:06:07Z.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Figures the environment line does not name are filled too, to show they
// stay out of it.
SystemInfo machine(std::string brand, int32_t logical, std::string memory, std::vector<std::string> gpus) {
  SystemInfo info;
  info.physicalCPU = 4;
  info.logicalCPU = logical;
  // The list was taken by value, so its names can be moved out. The number beside each name stays
  // 0 because the environment line shows GPU names alone.
  for (auto& name : gpus) info.gpus.push_back({0, std::move(name)});
  info.memory = std::move(memory);
  info.model = "MacBookPro18,1";
  info.cpuBrand = std::move(brand);
  info.os = "Debian GNU/Linux 12";
  return info;
}

// Binary mode rules out newline translation, so comparisons see the exact bytes. A file that
// cannot be opened reads as an empty string and raises no error.
std::string read(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the order of the given paths, so comparing the result also checks the order in which
// collect_files returned them.
std::vector<std::string> names(std::vector<fs::path> const& paths) {
  std::vector<std::string> out;
  for (auto const& p : paths) out.push_back(p.filename().string());
  return out;
}

// Sorted because directory_iterator promises no order. Folders and files that are not logs are
// included, which lets a test prove that they were left in place.
std::vector<std::string> sortedEntries(fs::path const& folder) {
  std::vector<std::string> out;
  for (auto const& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A log folder below a fresh root, an injected clock at 2026-03-04 05:06:07 UTC
// and injected machine figures.
class LogTest : public testing::Test {
 protected:
  // Both lambdas read the fixture's members when they are called, not here, so a test moves time
  // or changes the machine by assigning to now or figures. The root must be set before the first
  // init for relative log folders to land in the temporary directory.
  void SetUp() override {
    vtplatform::folders::SetRoot(root.path());
    Logger::SetClock([this] { return now; });
    Logger::SetSystemSource([this] { return figures; });
  }
  // The clock and the figures source hold a pointer to this fixture, while the logger's static
  // state outlives it, so both are replaced before the fixture is destroyed.
  void TearDown() override {
    Logger::SetClock({});
    Logger::SetSystemSource({});
    vtplatform::folders::ClearRoot();
  }

  // Computes the path without creating it. It is where init puts logs whose name is not an
  // absolute path.
  fs::path makerFolder() const { return root.path() / "home/.cache/Vantrel"; }
  // Asks the logger anew on each call, so after a second init this path, and with it content(),
  // refers to the newer log.
  fs::path current() const { return Logger::location() / Logger::filename(); }
  std::string content() const { return read(current()); }
  // Older logs named by a running index, created newest first so that the
  // directory order says nothing about their age.
  std::vector<std::string> makeOlderLogs(int count) const {
    std::vector<std::string> made;
    // Six padded digits make the names sort by index: 0 gives log_250101000000.yaml and 59 gives
    // log_250101000059.yaml. The 2025 prefix puts them all ahead of a log started at the fixture's
    // clock.
    for (int i = 0; i < count; ++i) made.push_back(fmt::format("log_250101{:06}.yaml", i));
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      std::ofstream(Logger::location() / *it) << "---\n";
    }
    // Ascending, so the oldest comes first and a test can take the newest ones from the end.
    return made;
  }

  // GoogleTest builds a new fixture for each test, so logs that start at the same injected second
  // in different tests do not meet in one folder.
  testsupport::TempDir root;
  system_clock::time_point now = utc(2026, 3, 4, 5, 6, 7);
  SystemInfo figures = machine("Apple M1", 8, "16 GB", {});
};

}  // namespace

// The list holds the strings given to init, then mac, the CPU brand, the logical CPU count, the
// memory and one entry per GPU. Empty figures keep their place: a default SystemInfo with no
// strings gives [mac,,0,].
TEST_F(LogTest, InitWritesHeaderAndEnvironmentLine) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    SystemInfo figures;
    const char* line;
  } const cases[] = {
      {"VMWOFX",
       {"DVC", "2.1.0"},
       machine("Apple M1", 8, "16 GB", {}),
       R"(- VMWOFX: [DVC,2.1.0,mac,"Apple M1",8,"16 GB"])"},
      {"VBVOFX",
       {"RES"},
       machine("Xeon", 16, "64 GB", {"Radeon Pro 560X", "GT1"}),
       R"(- VBVOFX: [RES,mac,Xeon,16,"64 GB","Radeon Pro 560X",GT1])"},
      {"QFVOFX", {}, SystemInfo{}, "- QFVOFX: [mac,,0,]"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before init, which writes the environment line from the figures it finds at that
    // moment. The clock can stand still because each name has its own folder, so the file name
    // needs no suffix.
    figures = c.figures;
    Logger::init(c.name, c.strings);
    EXPECT_EQ(Logger::location(), makerFolder() / c.name);
    EXPECT_EQ(Logger::filename(), "log_260304050607.yaml");
    EXPECT_EQ(content(), fmt::format("---\n{}\n", c.line));
  }
}

TEST_F(LogTest, DefaultFiguresAreTheProcesssSystemInformation) {
  // Removes the injected figures, so init has to fall back on those of the running process.
  Logger::SetSystemSource({});
  const auto info = VT_NS::util::platform::GetSystemInfo();
  // Built from the live machine, so the test holds on any host. The texts pass through quote
  // because a brand or memory text with a space appears in quotes in the log.
  std::string expected = fmt::format("- E: [mac,{},{},{}", Logger::Formatter::quote(info.cpuBrand), info.logicalCPU,
                                     Logger::Formatter::quote(info.memory));
  for (auto const& gpu : info.gpus) expected += "," + Logger::Formatter::quote(gpu.name);
  Logger::init("E", {});
  EXPECT_EQ(content(), "---\n" + expected + "]\n");
}

TEST_F(LogTest, GoldenLogOfOneLifetime) {
  Logger::init("VMWOFX", {"DVC", "2.1.0"});
  Logger::mark("start", Logger::WithTime);
  // Moves the next timed mark from 05:06:07 to 05:07:22. The file keeps the name it got at init.
  now += seconds(75);
  // The pair is queued here and written by dump, so its line stands between the start and down
  // marks.
  Logger::collect({"pkey", List{Value("abcd"), Value("efgh")}});
  Logger::dump();
  Logger::mark("down", Logger::WithTime);
  Logger::mark("done", Logger::NoTime);
  EXPECT_EQ(read(makerFolder() / "VMWOFX/log_260304050607.yaml"),
            "---\n"
            "- VMWOFX: [DVC,2.1.0,mac,\"Apple M1\",8,\"16 GB\"]\n"
            "- start: 2026-03-04T05:06:07Z\n"
            "- pkey: [abcd,efgh]\n"
            "- down: 2026-03-04T05:07:22Z\n"
            "- done\n");
}

// A timed mark is a mapping from text to stamp, an untimed one a plain entry. When the text needs
// quotes, the colon stays outside them.
TEST_F(LogTest, MarkForms) {
  now += milliseconds(999);  // truncated to the second
  Logger::init("M", {});
  // Taken from the file, so this test does not depend on the wording of the environment line.
  const std::string head = content();
  struct Case {
    const char* text;
    Logger::Marktime time;
    const char* line;
  } const cases[] = {
      {"start", Logger::WithTime, "- start: 2026-03-04T05:06:07Z"},
      {"down", Logger::NoTime, "- down"},
      {"gpu done", Logger::NoTime, "- \"gpu done\""},
      {"gpu done", Logger::WithTime, "- \"gpu done\": 2026-03-04T05:06:07Z"},
  };
  // Grows with each mark, so every comparison also proves that the earlier lines were left as they
  // were.
  std::string expected = head;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.line);
    Logger::mark(c.text, c.time);
    expected += std::string(c.line) + "\n";
    EXPECT_EQ(content(), expected);
  }
}

// One queued pair becomes "- key: value", several share one line as a braced mapping, and an empty
// queue writes nothing, not even a dash.
TEST_F(LogTest, DumpForms) {
  Logger::init("D", {});
  struct Case {
    const char* label;
    std::vector<Logger::KeyValue> pairs;
    const char* line;  // "" when nothing is written
  } const cases[] = {
      {"none", {}, ""},
      {"one", {{"fs", Value(3)}}, "- fs: 3\n"},
      {"many",
       {{"fs", Value(3)}, {"ft", Value(12.5f)}, {"fc", List{Value(1), List{Value(2), Value(3)}}}},
       "- {fs: 3,ft: 12.500000,fc: [1,[2,3]]}\n"},
      {"spaced key", {{"a b", Value("x")}, {"c", Value(-1)}}, "- {\"a b\": x,c: -1}\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    // Read again for each case because all cases append to the same log.
    const std::string before = content();
    // The first pair goes alone, the rest behind it as one batch.
    if (!c.pairs.empty()) {
      Logger::collect(c.pairs.front());
      // With a single pair this passes an empty batch, which must not push the line into the
      // braced form.
      Logger::collect(std::vector<Logger::KeyValue>(c.pairs.begin() + 1, c.pairs.end()));
    }
    Logger::dump();
    EXPECT_EQ(content(), before + c.line);
    Logger::dump();  // the queue is empty now
    EXPECT_EQ(content(), before + c.line);
  }
}

// Reals are written with six decimals and list items are joined by a comma without a space. Empty
// text renders as nothing, so a list of "" and "x" becomes [,x].
TEST(LogFormatter, ValueRendering) {
  struct Case {
    const char* label;
    Value value;
    const char* yaml;
  } const cases[] = {
      {"real", Value(12.5f), "12.500000"},
      {"half", Value(0.5f), "0.500000"},
      {"negative", Value(-42), "-42"},
      {"nested", List{Value(1), List{Value(2), Value(3)}}, "[1,[2,3]]"},
      {"empty text in list", List{Value(""), Value("x")}, "[,x]"},
      {"empty list", List{}, "[]"},
      {"spaced text", Value("a b"), "\"a b\""},
      {"bare text", Value("DVC"), "DVC"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Logger::Formatter::toYaml(c.value), c.yaml);
  }
  // A std::string is rendered as a whole entry with its leading dash, whereas a Value with the
  // same text gives just the quoted text.
  EXPECT_EQ(Logger::Formatter::toYaml(std::string("a b")), "- \"a b\"");
  EXPECT_EQ(Logger::Formatter::toYaml(std::vector<Logger::KeyValue>{}), "");
}

// Texts are quoted where YAML needs it and escaped inside the quotes; plain
// texts keep their bare or quoted form.
TEST(LogFormatter, QuotesAndEscapesWhereYamlNeedsIt) {
  // Position decides for some characters: a:b and a#b stay bare, while "a: b", "key:" and "#c" are
  // quoted, since there YAML would see a mapping or a comment. Accented letters stay bare, but
  // U+0085 and U+2028 are escaped because YAML 1.1 counts them as line breaks.
  struct Case {
    const char* text;
    const char* yaml;
  } const cases[] = {
      {"DVC", "DVC"},
      {"2.1.0(1234)", "2.1.0(1234)"},
      {"", ""},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"Apple M1", "\"Apple M1\""},
      {" lead", "\" lead\""},
      {"a: b", "\"a: b\""},
      {"x\"y", R"("x\"y")"},
      {"back\\slash", R"("back\\slash")"},
      {"two\nlines", R"("two\nlines")"},
      {"cr\r", R"("cr\r")"},
      {"tab\tx", R"("tab\tx")"},
      {"bell\x07", R"("bell\x07")"},
      {"del\x7F", R"("del\x7F")"},
      {"nel\xC2\x85", R"("nel\x85")"},
      {"ls\xE2\x80\xA8", R"("ls\L")"},
      {"-x", "\"-x\""},
      {"?x", "\"?x\""},
      {"[x", "\"[x\""},
      {"{x", "\"{x\""},
      {"#c", "\"#c\""},
      {"&a", "\"&a\""},
      {"*ref", "\"*ref\""},
      {"!tag", "\"!tag\""},
      {"|x", "\"|x\""},
      {">x", "\">x\""},
      {"'x", "\"'x\""},
      {"%x", "\"%x\""},
      {"@x", "\"@x\""},
      {"`x", "\"`x\""},
      {"a,b", "\"a,b\""},
      {"a]b", "\"a]b\""},
      {"key:", "\"key:\""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Logger::Formatter::quote(c.text), c.yaml);
  }
}

// Line breaks in an init string, a mark, a key and a value must come out as escapes inside quotes.
// The log then has exactly four physical lines: the header, the environment, the mark and the
// dumped pairs.
TEST_F(LogTest, CraftedTextsCannotStartLines) {
  Logger::init("X\"Y", {"v\"1\n- evil: 1"});
  Logger::mark("done\n- fake: 1", Logger::WithTime);
  Logger::collect({"k\nk", Value("v\r\nw")});
  // A second pair makes dump use the braced form, so the escaped key and value are checked inside
  // a flow mapping.
  Logger::collect({"n", Value(1)});
  Logger::dump();
  EXPECT_EQ(content(),
            "---\n"
            R"(- "X\"Y": ["v\"1\n- evil: 1",mac,"Apple M1",8,"16 GB"])"
            "\n"
            R"(- "done\n- fake: 1": 2026-03-04T05:06:07Z)"
            "\n"
            R"(- {"k\nk": "v\r\nw",n: 1})"
            "\n");
}

// An empty name adds no level, so that log lies directly in the maker folder.
TEST_F(LogTest, NamePlacesTheFolder) {
  struct Case {
    std::string name;
    fs::path folder;
  } const cases[] = {
      {"VMWOFX", makerFolder() / "VMWOFX"},
      {"", makerFolder()},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Logger::init(c.name, {});
    EXPECT_EQ(Logger::location(), c.folder);
    // No mark or dump has run yet, so this shows that init alone creates both the folder and the
    // file.
    EXPECT_TRUE(fs::is_regular_file(c.folder / "log_260304050607.yaml"));
  }
}

TEST_F(LogTest, AbsoluteNameLeavesCachesAlone) {
  Logger::init((root.path() / "mylogs").string(), {"DVC"});
  EXPECT_EQ(Logger::location(), root.path() / "mylogs");
  EXPECT_EQ(read(root.path() / "mylogs/log_260304050607.yaml"),
            "---\n- " + (root.path() / "mylogs").string() + ": [DVC,mac,\"Apple M1\",8,\"16 GB\"]\n");
  // A folder made anywhere along the maker path would bring home into being, so this one check
  // covers every level of it.
  EXPECT_FALSE(fs::exists(root.path() / "home"));
}

// Logs started in the same second, in this process or another, get files of
// their own whose names sort in start order.
TEST_F(LogTest, SameSecondStartsGetTheirOwnFiles) {
  const fs::path folder = makerFolder() / "S";
  fs::create_directories(folder);
  // Occupies the plain name before the first init, as a log from another process would.
  std::ofstream(folder / "log_260304050607.yaml") << "---\n- other\n";

  const char* expected[] = {"log_260304050607_001.yaml", "log_260304050607_002.yaml"};
  for (const char* name : expected) {
    SCOPED_TRACE(name);
    Logger::init("S", {});
    EXPECT_EQ(Logger::filename(), name);
    EXPECT_EQ(content(), "---\n- S: [mac,\"Apple M1\",8,\"16 GB\"]\n");
  }
  // A taken name must be neither truncated nor appended to.
  EXPECT_EQ(read(folder / "log_260304050607.yaml"), "---\n- other\n");
  // In the next second the plain name is free again, so the suffix disappears.
  now += seconds(1);
  Logger::init("S", {});
  EXPECT_EQ(Logger::filename(), "log_260304050608.yaml");
  // A dot sorts before an underscore, which puts the plain name ahead of _001 and _002. The
  // current log is left out of the result.
  EXPECT_EQ(
      names(Logger::collect_files()),
      (std::vector<std::string>{"log_260304050607.yaml", "log_260304050607_001.yaml", "log_260304050607_002.yaml"}));
}

// The limit of 50 counts older logs and the current one stays in addition, so 60 older logs leave
// 51 files. With the flag set, only the current log remains.
TEST_F(LogTest, CleanKeepsNewestFifty) {
  struct Case {
    int older;
    bool all;
    int kept;
  } const cases[] = {
      {60, false, 50}, {50, false, 50}, {3, false, 3}, {250, false, 50}, {60, true, 0}, {0, true, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{} older, all={}", c.older, c.all));
    // A folder per case, because logs left over from one case would count in the next.
    testsupport::TempDir folder;
    Logger::init((folder.path() / "logs").string(), {});
    auto made = makeOlderLogs(c.older);
    Logger::clean_log_folder(c.all);
    // The last entries are the newest: with 60 made and 50 kept, indices 10 to 59 survive. Their
    // files were created in the opposite order, so going by file time would keep the wrong ones.
    std::vector<std::string> expected(made.end() - c.kept, made.end());
    expected.push_back(Logger::filename());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedEntries(Logger::location()), expected);
  }
}

// The current log is not returned, so the result is empty when no older log exists. Beyond three,
// the rest are left out: 12 older logs give the first three names.
TEST_F(LogTest, CollectFilesGivesThreeOldest) {
  struct Case {
    int older;
    std::vector<std::string> expected;
  } const cases[] = {
      {0, {}},
      {2, {"log_250101000000.yaml", "log_250101000001.yaml"}},
      {12, {"log_250101000000.yaml", "log_250101000001.yaml", "log_250101000002.yaml"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.older);
    testsupport::TempDir folder;
    Logger::init((folder.path() / "logs").string(), {});
    makeOlderLogs(c.older);
    EXPECT_EQ(names(Logger::collect_files()), c.expected);
  }
}

// A log that another process still writes is neither listed, collected nor
// deleted until that process ends; this process's own earlier log is free
// once it starts the next one.
TEST_F(LogTest, ALogAnotherProcessStillWritesIsLeftAlone) {
  const fs::path folder = root.path() / "shared";
  Logger::init(folder.string(), {});
  const std::string mine = Logger::filename();
  const std::string theirs = "log_250601000000.yaml";
  // Two pipes order the processes: the child reports on ready once its log exists, then keeps it
  // open until a byte arrives on go.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // fork copied the fixture, so this moves the child's clock and leaves the parent's alone.
    now = utc(2025, 6, 1, 0, 0, 0);  // older than ours, so first in line
    Logger::init(folder.string(), {});
    char c = Logger::filename() == theirs ? 1 : 0;
    // With a descriptor, read is the POSIX call and not the helper above; it blocks until the
    // parent writes. Leaving through _exit keeps the child from running the fixture's teardown and
    // the test runner's exit handlers a second time.
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char started = 0;
  // Waits for the child's log to exist; otherwise the checks below could run before there is
  // anything to leave alone.
  ASSERT_EQ(read(ready[0], &started, 1), 1);
  ASSERT_EQ(started, 1) << "the other process did not start its log";
  makeOlderLogs(2);

  // The child's June 2025 log would be third after the two January ones, within the limit of
  // three, so it is missing because it is in use and not because the list is full.
  EXPECT_EQ(names(Logger::collect_files()),
            (std::vector<std::string>{"log_250101000000.yaml", "log_250101000001.yaml"}));
  Logger::clean_log_folder(true);
  EXPECT_EQ(sortedEntries(folder), (std::vector<std::string>{theirs, mine}));

  char c = 0;
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  // Once the child has been reaped it can no longer hold its log, so the next listing may include
  // it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  EXPECT_EQ(names(Logger::collect_files()), (std::vector<std::string>{theirs}));

  // A later second gives the new log a different plain name, and the previous one becomes an
  // ordinary older log.
  now += seconds(1);
  Logger::init(folder.string(), {});
  EXPECT_EQ(names(Logger::collect_files()), (std::vector<std::string>{theirs, mine}));
  Logger::clean_log_folder(true);
  EXPECT_EQ(sortedEntries(folder), (std::vector<std::string>{Logger::filename()}));
}

TEST_F(LogTest, OnlyLogFilesAreListedOrDeleted) {
  Logger::init("F", {});
  const fs::path folder = Logger::location();
  // The log_ prefix and the .yaml extension are both required but match in either case: LOG_2.YAML
  // counts, while log.yaml lacks the underscore and log_1.txt has the wrong extension.
  for (const char* name : {"notes.yaml", "log_1.txt", "log.yaml", "LOG_2.YAML", "log_3.yaml"}) {
    std::ofstream(folder / name) << "x";
  }
  // The name fits but it is a folder, so it must be neither listed nor deleted.
  fs::create_directory(folder / "log_1.yaml");
  EXPECT_EQ(names(Logger::collect_files()), (std::vector<std::string>{"LOG_2.YAML", "log_3.yaml"}));
  Logger::clean_log_folder(true);
  EXPECT_EQ(sortedEntries(folder),
            (std::vector<std::string>{"log.yaml", "log_1.txt", "log_1.yaml", Logger::filename(), "notes.yaml"}));
}

TEST_F(LogTest, UnwritableFolderLosesLinesQuietly) {
  fs::create_directories(makerFolder().parent_path());
  // A regular file in the folder's place makes creating anything below it fail even for root,
  // which permission bits would not ensure.
  std::ofstream(makerFolder()) << "a file where the folder belongs";
  Logger::init("VMWOFX", {});
  Logger::mark("start", Logger::WithTime);
  Logger::collect({"k", Value(1)});
  Logger::dump();
  // The location still names the intended folder although it could not be created.
  EXPECT_EQ(Logger::location(), makerFolder() / "VMWOFX");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(read(makerFolder()), "a file where the folder belongs");
}

TEST_F(LogTest, DebugWritesNothingInPluginBuilds) {
  Logger::init("G", {});
  const std::string before = content();
  // Even with the flag on, both forms of debug, plain text and format pattern, must leave the log
  // unchanged. The flag is static, so it is set back for the tests that follow.
  Logger::_debugMode = true;
  Logger::debug("hidden", Logger::WithTime);
  Logger::debug("n={}", 3);
  Logger::_debugMode = false;
  EXPECT_EQ(content(), before);
}

// Runs in a fresh process, so no log has been started.
TEST_F(LogTest, NothingIsWrittenBeforeInit) {
  // In this style the child process runs the test binary again from the start instead of carrying
  // on from a fork, so no log started by an earlier test exists in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The checks are folded into the exit code because failures recorded in the child would not
  // reach the parent. The single-pair form of "- k: 1" also proves that the first dump dropped the
  // lost pair, as two pairs would appear in braces. The folder is removed by hand because
  // std::exit does not unwind to the fixture.
  EXPECT_EXIT(
      {
        Logger::mark("start", Logger::WithTime);
        Logger::collect({"lost", Value(0)});
        Logger::dump();  // the line is lost and the queue emptied
        Logger::collect({"k", Value(1)});
        Logger::clean_log_folder(true);
        const bool quiet = Logger::filename().empty() && Logger::location().empty() &&
                           Logger::collect_files().empty() && fs::is_empty(root.path());
        // The queue survived: the first log receives it.
        Logger::init("B", {});
        Logger::dump();
        const bool queued = read(current()).ends_with("]\n- k: 1\n");
        fs::remove_all(root.path());
        std::exit(quiet && queued ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
