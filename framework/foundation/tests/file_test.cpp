// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "testsupport/temp_dir.h"

namespace file = VT_NS::util::file;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Bytes 0, 1, 2, ... n-1 (mod 256).
std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
  return s;
}

std::string bytesOf(std::vector<uint8_t> const& v) { return std::string(v.begin(), v.end()); }

size_t entryCount(fs::path const& folder) {
  size_t n = 0;
  for ([[maybe_unused]] auto const& e : fs::directory_iterator(folder)) ++n;
  return n;
}

using Writer = std::function<bool(fs::path const&)>;
struct NamedWriter {
  const char* name;
  Writer write;
};

// Every whole-file writer, each with a payload of its own type.
std::vector<NamedWriter> wholeWriters() {
  return {
      {"WriteData", [](auto const& p) { return file::WriteData(p, {'n', 'e', 'w'}); }},
      {"WriteDataW", [](auto const& p) { return file::WriteDataW(p, {L'n'}); }},
      {"WriteText", [](auto const& p) { return file::WriteText(p, "new"); }},
      {"WriteTextW", [](auto const& p) { return file::WriteTextW(p, L"new"); }},
  };
}

class FileTest : public testing::Test {
protected:
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(FileTest, ReadDataHonoursLimit) {
  const auto path = dir.write("hundred", counting(100));
  struct Case {
    int limit;
    size_t expected;
  } const cases[] = {{0, 100}, {-1, 100}, {40, 40}, {100, 100}, {500, 100}, {INT_MAX, 100}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(bytesOf(file::ReadData(path, c.limit)), counting(c.expected));
    EXPECT_EQ(file::ReadText(path, c.limit), counting(c.expected));
  }
}

TEST_F(FileTest, ReadDataWTakesWholeUnitsOnly) {
  // "A", "B", "C" as little-endian 32-bit units, plus two stray bytes.
  const std::string units = "A\0\0\0B\0\0\0C\0\0\0"s;
  const auto twelve = dir.write("twelve", units);
  const auto ten = dir.write("ten", units.substr(0, 10));
  const auto fourteen = dir.write("fourteen", units + "xy");
  struct Case {
    const char* name;
    fs::path path;
    int limit;
    std::wstring expected;
  } const cases[] = {
      {"whole 12", twelve, 0, L"ABC"},    {"limit 2", twelve, 2, L"AB"},
      {"limit 3", twelve, 3, L"ABC"},     {"limit 5", twelve, 5, L"ABC"},
      {"huge limit", twelve, INT_MAX, L"ABC"},
      {"whole 10", ten, 0, L""},          {"first of 10", ten, 2, L"AB"},
      {"limit past 10", ten, 3, L""},     {"whole 14", fourteen, -1, L""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = file::ReadDataW(c.path, c.limit);
    EXPECT_EQ(std::wstring(data.begin(), data.end()), c.expected);
    EXPECT_EQ(file::ReadTextW(c.path, c.limit), c.expected);
  }
}

TEST_F(FileTest, UnreadablePathsGiveEmptyResults) {
  const auto empty = dir.write("empty", "");
  for (fs::path const& p : {fs::path(), dir / "missing", dir.path(), empty}) {
    SCOPED_TRACE(p.string());
    EXPECT_TRUE(file::ReadData(p, 0).empty());
    EXPECT_TRUE(file::ReadDataW(p, 0).empty());
    EXPECT_TRUE(file::ReadText(p, 10).empty());
    EXPECT_TRUE(file::ReadTextW(p, 10).empty());
  }
}

TEST_F(FileTest, TextKeepsNulBytes) {
  const auto path = dir.write("nul", "a\0b"s);
  EXPECT_EQ(file::ReadText(path, 0), "a\0b"s);
}

TEST_F(FileTest, WritersReplaceContentsExactly) {
  struct Case {
    const char* name;
    Writer write;
    std::string bytes;
  } const cases[] = {
      {"WriteData", [](auto const& p) { return file::WriteData(p, {1, 2, 0, 255}); },
       "\x01\x02\x00\xFF"s},
      {"WriteDataW", [](auto const& p) { return file::WriteDataW(p, {wchar_t(0x1F39E)}); },
       "\x9E\xF3\x01\x00"s},
      {"WriteText", [](auto const& p) { return file::WriteText(p, "hello"); }, "hello"},
      {"WriteTextW", [](auto const& p) { return file::WriteTextW(p, L"A\u20ACz"); },
       "A\0\0\0\xAC\x20\0\0z\0\0\0"s},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    const auto path = folder.write("target", "older and longer contents");
    ASSERT_TRUE(c.write(path));
    EXPECT_EQ(file::ReadText(path, 0), c.bytes);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "a temporary file was left behind";
    ASSERT_TRUE(c.write(folder / "fresh"));
    EXPECT_EQ(file::ReadText(folder / "fresh", 0), c.bytes);
  }
}

TEST_F(FileTest, EmptyPathOrDataWritesNothing) {
  const auto path = dir.write("keep", "kept");
  struct Case {
    const char* name;
    std::function<bool(fs::path const&)> write;
  } const cases[] = {
      {"WriteData", [](auto const& p) { return file::WriteData(p, {}); }},
      {"WriteDataW", [](auto const& p) { return file::WriteDataW(p, {}); }},
      {"WriteText", [](auto const& p) { return file::WriteText(p, ""); }},
      {"WriteTextW", [](auto const& p) { return file::WriteTextW(p, L""); }},
      {"AppendText", [](auto const& p) { return file::AppendText(p, ""); }},
      {"AppendTextW", [](auto const& p) { return file::AppendTextW(p, L""); }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.write(path));
    EXPECT_FALSE(c.write(dir / "absent"));
    EXPECT_FALSE(c.write(fs::path()));
    EXPECT_EQ(file::ReadText(path, 0), "kept");
    EXPECT_FALSE(fs::exists(dir / "absent"));
  }
  EXPECT_FALSE(file::WriteText({}, "x"));
  EXPECT_FALSE(file::AppendText({}, "x"));
}

TEST_F(FileTest, AppendCreatesThenAppends) {
  const auto path = dir / "log";
  EXPECT_TRUE(file::AppendText(path, "ab"));
  EXPECT_TRUE(file::AppendText(path, "c"));
  EXPECT_TRUE(file::AppendTextW(path, L"\u00E9"));
  EXPECT_EQ(file::ReadText(path, 0), "abc\xE9\0\0\0"s);
}

TEST_F(FileTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  const auto blocker = dir.write("plain", "a file, not a folder");
  const auto target = dir.write("target", "old");
  fs::create_directory(dir / "folder");
  for (auto const& w : wholeWriters()) {
    SCOPED_TRACE(w.name);
    EXPECT_FALSE(w.write(blocker / "child"));
    EXPECT_FALSE(w.write(dir / "missing" / "child"));
    EXPECT_FALSE(w.write(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(file::ReadText(blocker, 0), "a file, not a folder");
    EXPECT_EQ(file::ReadText(target, 0), "old");
  }
  EXPECT_FALSE(file::AppendText(blocker / "child", "x"));
  EXPECT_EQ(entryCount(dir.path()), 3u);
}

TEST_F(FileTest, WriteThatRunsOutOfSpaceKeepsOldFile) {
  // A file-size limit makes the write stop part-way, as a full disk does.
  const auto target = dir.write("target", "old");
  const std::string big(4096, 'x');
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = file::WriteText(target, big);
  const bool appended = file::AppendText(dir / "log", big);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(file::ReadText(target, 0), "old");
  EXPECT_FALSE(appended);
  EXPECT_EQ(entryCount(dir.path()), 2u) << "only target and the cut log may remain";
}

TEST_F(FileTest, ReadOnlyFolderOrFileKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const auto inFolder = dir.write("ro/target", "old");
  const auto readOnly = dir.write("readonly", "old");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(readOnly, fs::perms::owner_read);
  for (auto const& w : wholeWriters()) {
    SCOPED_TRACE(w.name);
    EXPECT_FALSE(w.write(inFolder));
    EXPECT_FALSE(w.write(readOnly));
    EXPECT_EQ(file::ReadText(inFolder, 0), "old");
    EXPECT_EQ(file::ReadText(readOnly, 0), "old");
  }
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST_F(FileTest, ReplacingKeepsLinkAndPermissions) {
  const auto real = dir.write("real", "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real", dir / "link");
  ASSERT_TRUE(file::WriteText(dir / "link", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(file::ReadText(real, 0), "new");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileTest, DeleteFileAnswersWhetherAFileWentAway) {
  const auto path = dir.write("doomed", "x");
  dir.write("full/inner", "x");
  EXPECT_TRUE(file::DeleteFile(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(file::DeleteFile(path));
  EXPECT_FALSE(file::DeleteFile({}));
  EXPECT_FALSE(file::DeleteFile(dir / "full"));  // not empty: the error is caught
  EXPECT_TRUE(fs::exists(dir / "full" / "inner"));
}
