// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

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

// Turns the bytes into a string so that results of ReadData compare with the same expected values
// as ReadText.
std::string bytesOf(std::vector<uint8_t> const& v) { return std::string(v.begin(), v.end()); }

// Counts the direct entries of a folder, names with a leading dot included, so a forgotten
// temporary such as ".target.vt-save" changes the result.
size_t entryCount(fs::path const& folder) {
  size_t n = 0;
  for ([[maybe_unused]] auto const& e : fs::directory_iterator(folder)) ++n;
  return n;
}

using Writer = std::function<bool(fs::path const&)>;
// Pairs a writer with a label for SCOPED_TRACE. The payload is fixed inside the function, so a
// test supplies nothing but the path.
struct NamedWriter {
  const char* name;
  Writer write;
};

// Every whole-file writer, each with a payload of its own type.
std::vector<NamedWriter> wholeWriters() {
  // Each payload must stay non-empty, because the writers refuse empty data and the failure tests
  // would then pass for the wrong reason.
  return {
      {"WriteData",
       [](auto const& p) {
         return file::WriteData(p, {'n', 'e', 'w'});
       }},
      {"WriteDataW", [](auto const& p) { return file::WriteDataW(p, {L'n'}); }},
      {"WriteText", [](auto const& p) { return file::WriteText(p, "new"); }},
      {"WriteTextW", [](auto const& p) { return file::WriteTextW(p, L"new"); }},
  };
}

class FileTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each test starts with its own folder
  // and may count its entries exactly.
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(FileTest, ReadDataHonoursLimit) {
  const auto path = dir.write("hundred", counting(100));
  struct Case {
    // The limit is a ceiling in bytes. Zero and negative values mean the whole file, and a limit
    // beyond the end, up to INT_MAX, returns just the 100 bytes present.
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
  // Ten bytes are two whole units and half of the third.
  const auto ten = dir.write("ten", units.substr(0, 10));
  const auto fourteen = dir.write("fourteen", units + "xy");
  struct Case {
    const char* name;
    fs::path path;
    // Counts 32-bit units, not bytes. A limit of 2 on the ten-byte file needs 8 bytes and gives
    // "AB"; a limit of 3 needs 12, meets the end inside a unit and gives an empty result instead
    // of a shortened one.
    int limit;
    std::wstring expected;
  } const cases[] = {
      {"whole 12", twelve, 0, L"ABC"}, {"limit 2", twelve, 2, L"AB"},           {"limit 3", twelve, 3, L"ABC"},
      {"limit 5", twelve, 5, L"ABC"},  {"huge limit", twelve, INT_MAX, L"ABC"}, {"whole 10", ten, 0, L""},
      {"first of 10", ten, 2, L"AB"},  {"limit past 10", ten, 3, L""},          {"whole 14", fourteen, -1, L""},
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
  // An empty path, a missing file, a folder and an empty file look alike to the caller: the
  // readers return an empty result for each, so emptiness alone does not tell an error from an
  // empty file.
  for (fs::path const& p : {fs::path(), dir / "missing", dir.path(), empty}) {
    SCOPED_TRACE(p.string());
    EXPECT_TRUE(file::ReadData(p, 0).empty());
    EXPECT_TRUE(file::ReadDataW(p, 0).empty());
    EXPECT_TRUE(file::ReadText(p, 10).empty());
    EXPECT_TRUE(file::ReadTextW(p, 10).empty());
  }
}

// Runs read on another thread. When it still waits after a few seconds (an
// open that blocks on a pipe without a writer), a writer opens and closes the
// pipe to release it. True when read returned by itself.
bool returnsWithoutAWriter(fs::path const& fifo, std::function<void()> const& read) {
  // std::launch::async forces a real thread. A deferred task would not start until wait(), and the
  // timed wait could not observe it.
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return true;
  // O_NONBLOCK keeps this open from hanging in turn: on a pipe that has no reader it fails at
  // once, which the check below tolerates.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  // The task must end before returning, since it writes to variables that live in the caller.
  done.wait();
  return false;
}

TEST_F(FileTest, ReadersTakeRegularFilesOnlyAndNeverWaitForAPipe) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The limits mix whole-file and bounded reads, so both ways of reading are tried on the pipe.
  const std::vector<std::pair<const char*, std::function<bool()>>> readers = {
      {"ReadData", [&] { return file::ReadData(fifo, 0).empty(); }},
      {"ReadDataW", [&] { return file::ReadDataW(fifo, 4).empty(); }},
      {"ReadText", [&] { return file::ReadText(fifo, 10).empty(); }},
      {"ReadTextW", [&] { return file::ReadTextW(fifo, 0).empty(); }},
  };
  for (auto const& [name, read] : readers) {
    SCOPED_TRACE(name);
    bool empty = false;
    // The flag is set on the other thread. Reading it afterwards is in order because the helper
    // returns only once the future is ready.
    EXPECT_TRUE(returnsWithoutAWriter(fifo, [&] { empty = read(); }));
    EXPECT_TRUE(empty);
  }
}

TEST_F(FileTest, AFileAboveTheLimitIsNotReadWholeButItsStartIs) {
  const auto big = dir.write("big", "head");
  // Growing the file leaves "head" at the start and makes it one byte too large for an unlimited
  // read.
  fs::resize_file(big, static_cast<uintmax_t>(file::kMaxWholeFileBytes) + 1);  // sparse
  EXPECT_TRUE(file::ReadData(big, 0).empty());
  EXPECT_TRUE(file::ReadText(big, -1).empty());
  EXPECT_TRUE(file::ReadTextW(big, 0).empty());
  // A positive limit bounds the read itself, so the size of the file no longer matters.
  EXPECT_EQ(file::ReadText(big, 4), "head");
  const auto limit = dir.write("limit", "x");
  fs::resize_file(limit, static_cast<uintmax_t>(file::kMaxWholeFileBytes));
  // The maximum is inclusive: a file of exactly that size is still read whole.
  EXPECT_EQ(file::ReadData(limit, 0).size(), static_cast<size_t>(file::kMaxWholeFileBytes));
}

TEST_F(FileTest, TextKeepsNulBytes) {
  const auto path = dir.write("nul", "a\0b"s);
  EXPECT_EQ(file::ReadText(path, 0), "a\0b"s);
}

TEST_F(FileTest, WritersReplaceContentsExactly) {
  struct Case {
    const char* name;
    Writer write;
    // The wide writers store raw little-endian 32-bit units, not UTF-8. 0x1F39E becomes 9E F3 01
    // 00, and the euro sign 0x20AC becomes AC 20 00 00.
    std::string bytes;
  } const cases[] = {
      {"WriteData",
       [](auto const& p) {
         return file::WriteData(p, {1, 2, 0, 255});
       },
       "\x01\x02\x00\xFF"s},
      {"WriteDataW", [](auto const& p) { return file::WriteDataW(p, {wchar_t(0x1F39E)}); }, "\x9E\xF3\x01\x00"s},
      {"WriteText", [](auto const& p) { return file::WriteText(p, "hello"); }, "hello"},
      {"WriteTextW", [](auto const& p) { return file::WriteTextW(p, L"A\u20ACz"); }, "A\0\0\0\xAC\x20\0\0z\0\0\0"s},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate folder for each writer lets the count below expect exactly one entry.
    testsupport::TempDir folder;
    // The old contents are longer than each payload, so a writer that overwrote in place without
    // truncating would leave a tail and fail the comparison.
    const auto path = folder.write("target", "older and longer contents");
    ASSERT_TRUE(c.write(path));
    EXPECT_EQ(file::ReadText(path, 0), c.bytes);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "a temporary file was left behind";
    // The same writer must also create a file that does not exist yet.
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
    // This matters most for the append functions, which do create a missing file when they have
    // text to add.
    EXPECT_FALSE(c.write(dir / "absent"));
    EXPECT_FALSE(c.write(fs::path()));
    EXPECT_EQ(file::ReadText(path, 0), "kept");
    EXPECT_FALSE(fs::exists(dir / "absent"));
  }
  // In the loop the empty path came together with empty data. Here the text is valid, so the path
  // alone must cause the refusal.
  EXPECT_FALSE(file::WriteText({}, "x"));
  EXPECT_FALSE(file::AppendText({}, "x"));
}

TEST_F(FileTest, AppendCreatesThenAppends) {
  const auto path = dir / "log";
  EXPECT_TRUE(file::AppendText(path, "ab"));
  EXPECT_TRUE(file::AppendText(path, "c"));
  EXPECT_TRUE(file::AppendTextW(path, L"\u00E9"));
  // Appending adds no separator, and the wide text goes in as one four-byte unit: three bytes plus
  // E9 00 00 00 make seven.
  EXPECT_EQ(file::ReadText(path, 0), "abc\xE9\0\0\0"s);
}

TEST_F(FileTest, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  // A regular file used as a parent folder makes any path below it impossible to create, for the
  // superuser too.
  const auto blocker = dir.write("plain", "a file, not a folder");
  const auto target = dir.write("target", "old");
  fs::create_directory(dir / "folder");
  for (auto const& w : wholeWriters()) {
    SCOPED_TRACE(w.name);
    EXPECT_FALSE(w.write(blocker / "child"));
    // Missing parent folders are not created by a write.
    EXPECT_FALSE(w.write(dir / "missing" / "child"));
    EXPECT_FALSE(w.write(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(file::ReadText(blocker, 0), "a file, not a folder");
    EXPECT_EQ(file::ReadText(target, 0), "old");
  }
  EXPECT_FALSE(file::AppendText(blocker / "child", "x"));
  // The entries are "plain", "target" and "folder". The count is taken after all the failures, so
  // a temporary left by any of them shows up here.
  EXPECT_EQ(entryCount(dir.path()), 3u);
}

TEST_F(FileTest, AFailedWriteSaysWhy) {
  const auto blocker = dir.write("plain", "a file, not a folder");
  fs::create_directory(dir / "folder");
  // Starts with an error set, so the next two checks prove that a successful write clears it.
  std::error_code error = std::make_error_code(std::errc::io_error);
  EXPECT_TRUE(file::WriteText(dir / "fine", "x", error));
  EXPECT_FALSE(error);
  const std::pair<fs::path, int> cases[] = {
      {dir / "missing" / "child", ENOENT}, {blocker / "child", ENOTDIR}, {dir / "folder", EISDIR}, {dir / "e", EINVAL}};
  for (auto const& [path, expected] : cases) {
    SCOPED_TRACE(path.string());
    // The path "e" could be written; its empty text is what must be reported as EINVAL.
    EXPECT_FALSE(file::WriteText(path, path == dir / "e" ? "" : "x", error));
    // Equality of error codes compares the category as well as the number, so the errno value must
    // arrive in the generic category.
    EXPECT_EQ(error, std::error_code(expected, std::generic_category()));
  }
}

// A pipe, a socket or a link to a pipe in the target's place is never
// replaced by a plain file, and the write says why.
TEST_F(FileTest, ATargetThatIsNotARegularFileIsRefusedAndKept) {
  const fs::path fifo = dir / "fifo", socketPath = dir / "socket", link = dir / "link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address holds the path in a small fixed array. Strictly less leaves room for the
  // terminating NUL that strcpy writes.
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the socket's entry in the folder; no listen or connection is needed.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink(fifo, link);
  // The link is listed with the type of its destination, because fs::status follows links.
  const std::pair<fs::path, fs::file_type> cases[] = {
      {fifo, fs::file_type::fifo}, {socketPath, fs::file_type::socket}, {link, fs::file_type::fifo}};
  for (auto const& [path, type] : cases) {
    SCOPED_TRACE(path.string());
    for (auto const& w : wholeWriters()) {
      SCOPED_TRACE(w.name);
      EXPECT_FALSE(w.write(path));
      EXPECT_EQ(fs::status(path).type(), type);
    }
    std::error_code error;
    EXPECT_FALSE(file::WriteText(path, "x", error));
    EXPECT_EQ(error, std::error_code(EINVAL, std::generic_category()));
  }
  // The status check in the loop looked through the link, so a link replaced by a pipe would pass
  // there. This one looks at the link itself.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(entryCount(dir.path()), 3u) << "a temporary was left behind";
  ::close(listener);
}

TEST_F(FileTest, WriteThatRunsOutOfSpaceKeepsOldFile) {
  // A file-size limit makes the write stop part-way, as a full disk does.
  const auto target = dir.write("target", "old");
  // Four times the limit set below, so the write must be cut after it has begun.
  const std::string big(4096, 'x');
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // code under test can handle.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit goes down. The hard limit stays, so an unprivileged process may raise it
  // again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = file::WriteText(target, big);
  const bool appended = file::AppendText(dir / "log", big);
  // The limit applies to the whole process, so it is lifted before the checks, which may
  // themselves write files or test output.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(file::ReadText(target, 0), "old");
  EXPECT_FALSE(appended);
  // Replacing is all or nothing, but appending works on the file itself, so a cut append may leave
  // part of its text in "log".
  EXPECT_EQ(entryCount(dir.path()), 2u) << "only target and the cut log may remain";
}

// Permissions do not bind the superuser, who may write anywhere; as root a
// file-size limit of 0 makes the writes fail instead, so the failure path is
// exercised either way.
TEST_F(FileTest, ReadOnlyFolderOrFileKeepsOldFile) {
  const auto inFolder = dir.write("ro/target", "old");
  const auto readOnly = dir.write("readonly", "old");
  // Without write permission the folder accepts no new entries, while the file inside can still be
  // opened and read.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // The parent of this file stays writable, so a rename over it would be permitted by the system.
  // The writer must still respect the mode of the file itself.
  fs::permissions(readOnly, fs::perms::owner_read);
  const bool root = geteuid() == 0;
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  if (root) {
    struct rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  }
  std::vector<std::pair<bool, bool>> results;
  // Results are only collected here and checked after the limit and the signal handler are back,
  // so a failing check cannot run under the limit.
  for (auto const& w : wholeWriters()) results.emplace_back(w.write(inFolder), w.write(readOnly));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  for (size_t i = 0; i < results.size(); ++i) {
    // The list is built again in the same order, so index i names the writer that produced result
    // i.
    SCOPED_TRACE(wholeWriters()[i].name);
    EXPECT_FALSE(results[i].first);
    EXPECT_FALSE(results[i].second);
  }
  EXPECT_EQ(file::ReadText(inFolder, 0), "old");
  EXPECT_EQ(file::ReadText(readOnly, 0), "old");
  EXPECT_EQ(fs::status(readOnly).permissions(), fs::perms::owner_read);
  // Gives write permission back so that the folder's contents can be deleted again.
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_EQ(entryCount(dir / "ro"), 1u) << "a temporary was left behind";
  EXPECT_EQ(entryCount(dir.path()), 2u) << "a temporary was left behind";
}

// A save killed while it writes leaves its temporary; the next save of that
// file removes it. Other files' temporaries are not touched.
TEST_F(FileTest, NextSaveRemovesTheTemporaryOfAKilledSave) {
  // A forked child that saves into this test's folder (no thread runs now).
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The "fast" style forks and runs the statement at once, so the child sees this very folder. The
  // "threadsafe" style would run the test again from its start in a new process.
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto target = dir.write("target", "old");
  const auto other = dir.write("other", "other");
  const std::string big(8192, 'x');
  // Runs only in the forked child, so the lowered limit and the signal setting never reach the
  // parent process.
  auto killedMidway = [&](fs::path const& path) {
    struct rlimit small {};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // Restores the deadly default: the save is killed when it passes 1024 of its 8192 bytes,
    // before it can clean up.
    signal(SIGXFSZ, SIG_DFL);
    file::WriteText(path, big);
    // Reached only if the save was not killed. A normal exit then fails the KilledBySignal
    // expectation.
    std::exit(0);
  };
  EXPECT_EXIT(killedMidway(target), testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EXIT(killedMidway(other), testing::KilledBySignal(SIGXFSZ), "");
  GTEST_FLAG_SET(death_test_style, style);
  // Two files and one temporary for each of them.
  ASSERT_EQ(entryCount(dir.path()), 4u) << "each killed save leaves a temporary";
  EXPECT_EQ(file::ReadText(target, 0), "old");

  for (auto const& w : wholeWriters()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write(target));
    // The first writer brings the count from 4 to 3. The later ones must hold it there, so they
    // neither leave a temporary nor remove the one belonging to "other".
    EXPECT_EQ(entryCount(dir.path()), 3u) << "only the other file's temporary may remain";
  }
  ASSERT_TRUE(file::WriteText(other, "new"));
  EXPECT_EQ(entryCount(dir.path()), 2u);
  EXPECT_EQ(file::ReadText(other, 0), "new");
}

// The temporary of a save in progress (held by its writer) is never taken
// from it: a second save of the same file waits until the first is done.
TEST_F(FileTest, SavesOfOneFileTakeTurns) {
  const auto target = dir.write("target", "old");
  // Must match the name the writer uses, a dot, the file name and ".vt-save"; otherwise the second
  // save would not meet the lock at all.
  const fs::path temp = dir / ".target.vt-save";
  const int held = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  // flock belongs to the open file description, not to the process. A descriptor opened separately
  // by the other thread therefore conflicts with this one although both are in the same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_EQ(::write(held, "first", 5), 5);

  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    EXPECT_TRUE(file::WriteText(target, "second"));
    secondDone = true;
  });
  // Gives the second save ample time to finish if it does not wait for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(secondDone.load()) << "the second save did not wait";
  // The first save finishes as a save does: its temporary takes the name.
  EXPECT_EQ(::rename(temp.c_str(), target.c_str()), 0);
  ::close(held);
  // The rename has taken the temporary's name away and the close has released the lock. The second
  // save must now complete with its own text and leave no temporary.
  second.join();
  EXPECT_EQ(file::ReadText(target, 0), "second");
  EXPECT_EQ(entryCount(dir.path()), 1u);

  // Many savers at once: every save succeeds and one of them is the file.
  std::vector<std::thread> savers;
  std::atomic<int> failed{0};
  // Thread t writes 100 + t copies of the letter 'a' + t, so the length of a file identifies its
  // writer and the letters must agree with it.
  for (int t = 0; t < 4; ++t)
    savers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        if (!file::WriteText(target, std::string(100 + t, char('a' + t)))) ++failed;
    });
  for (auto& s : savers) s.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string last = file::ReadText(target, 0);
  // Guards the unsigned subtraction below, which would wrap around for a shorter text.
  ASSERT_GE(last.size(), 100u);
  // A length of 102 must mean 102 times 'c'. A text mixed from two saves would break this match of
  // length and letter.
  EXPECT_EQ(last, std::string(last.size(), char('a' + (last.size() - 100))));
  EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST_F(FileTest, ReplacingKeepsLinkAndPermissions) {
  const auto real = dir.write("real", "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The link is relative, so it must be resolved against the folder that holds it and not against
  // the working directory.
  fs::create_symlink("real", dir / "link");
  // The save must follow the link. Renaming a temporary onto the link's own name would put a plain
  // file there and leave "real" with its old text.
  ASSERT_TRUE(file::WriteText(dir / "link", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(file::ReadText(real, 0), "new");
  // A newly created file would get its mode from the writer and the umask, so the replacement has
  // to take over the mode of the file it replaces.
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileTest, DeleteFileRemovesFilesOnly) {
  const auto path = dir.write("doomed", "x");
  dir.write("full/inner", "x");
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink("full", dir / "folder-link");
  EXPECT_TRUE(file::DeleteFile(path));
  EXPECT_FALSE(fs::exists(path));
  // Deleting a file that is already gone counts as failure, not as success.
  EXPECT_FALSE(file::DeleteFile(path));
  EXPECT_FALSE(file::DeleteFile({}));
  EXPECT_FALSE(file::DeleteFile(dir / "full"));
  EXPECT_TRUE(fs::exists(dir / "full" / "inner"));
  // The empty folder is the telling case: a general remove call would delete it, whereas a folder
  // with contents would resist anyway.
  EXPECT_FALSE(file::DeleteFile(dir / "empty"));
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
  // A link goes; the folder it names stays.
  EXPECT_TRUE(file::DeleteFile(dir / "folder-link"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "folder-link")));
  EXPECT_TRUE(fs::exists(dir / "full" / "inner"));
}
