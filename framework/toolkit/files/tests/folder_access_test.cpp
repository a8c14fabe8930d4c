// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/folder_access.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/base64.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ui = VT_NS::ui;
namespace b64 = VT_NS::io::secure::base64;

std::vector<unsigned char> decoded(const std::string& text) {
  // Three bytes for each four characters, and three to spare so that text of an uneven length
  // still fits; the next line cuts the buffer to the count actually written.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  bytes.resize(b64::decode(bytes.data(), text.data(), text.size()).first);
  return bytes;
}

std::string encoded(const std::vector<unsigned char>& bytes) { return b64::base64_encode(bytes.data(), bytes.size()); }

TEST(FolderBookmark, RoundTripsAnExistingFolder) {
  testsupport::TempDir dir;
  // Blanks and a non-ASCII letter show that the path's bytes go through the record unchanged.
  const fs::path folder = dir / "LUTs with blanks é";
  fs::create_directories(folder);
  const std::string bookmark = ui::CreateFolderBookmark(folder);
  ASSERT_FALSE(bookmark.empty());
  // The text is plain base64 and holds the path.
  const auto bytes = decoded(bookmark);
  const std::string raw(bytes.begin(), bytes.end());
  EXPECT_NE(raw.find(folder.string()), std::string::npos);
  EXPECT_EQ(ui::ResolveFolderBookmark(bookmark), folder);

  // A link to a folder is a folder.
  fs::create_directory_symlink(folder, dir / "link");
  // The bookmark keeps the path it was given and does not replace the link by its target, so the
  // link's own path comes back.
  const auto viaLink = ui::ResolveFolderBookmark(ui::CreateFolderBookmark(dir / "link"));
  EXPECT_EQ(viaLink, dir / "link");
}

TEST(FolderBookmark, RefusesWhatIsNotAFolder) {
  testsupport::TempDir dir;
  const fs::path file = dir.write("plain.cube", "x");
  EXPECT_EQ(ui::CreateFolderBookmark(file), "");
  EXPECT_EQ(ui::CreateFolderBookmark(dir / "missing"), "");
  // Refused for being relative, before the disk is asked whether such a folder exists.
  EXPECT_EQ(ui::CreateFolderBookmark("relative/folder"), "");

  // A folder that went away, or was replaced by a file, no longer resolves.
  const fs::path folder = dir / "gone";
  fs::create_directories(folder);
  const std::string bookmark = ui::CreateFolderBookmark(folder);
  ASSERT_FALSE(bookmark.empty());
  fs::remove(folder);
  EXPECT_FALSE(ui::ResolveFolderBookmark(bookmark));
  // The record is still well formed and its path exists again, so only the folder check can refuse
  // it.
  dir.write("gone", "now a file");
  EXPECT_FALSE(ui::ResolveFolderBookmark(bookmark));
}

TEST(FolderBookmark, RefusesEmptyAndCorruptText) {
  testsupport::TempDir dir;
  const std::string good = ui::CreateFolderBookmark(dir.path());
  // Shows that the unchanged text resolves, so each refusal below comes from the change made to
  // it.
  ASSERT_TRUE(ui::ResolveFolderBookmark(good));
  const auto bytes = decoded(good);

  // Changes one byte of the record and encodes it again without renewing the checksum. The text
  // stays canonical, so the refusal comes from the record checks and not from the base64 ones.
  auto withByte = [&](std::size_t index, unsigned char value) {
    auto copy = bytes;
    copy[index] = value;
    return encoded(copy);
  };
  // One byte less or more breaks the rule that the size is exactly 12 + n + 4, where n is the
  // stored path length.
  auto truncated = bytes;
  truncated.resize(bytes.size() - 1);
  auto extended = bytes;
  extended.push_back(0);
  std::string flipped = good;
  // The replacement depends on the old character, so the text is sure to differ from the good one.
  flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string text;
  };
  // The cases stop at different checks. The newline makes the length no multiple of 4, while the
  // blank keeps the length and fails the comparison with the re-encoded text. The 18 other bytes
  // exceed the 16-byte minimum and so reach the magic check. The changed path byte is the second
  // one, as in "/tmp" becoming "/Tmp"; the checksum refuses it even where the file system ignores
  // case.
  const Case cases[] = {
      {"empty", ""},
      {"not base64", "!!!!"},
      {"base64 of other bytes", encoded({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})},
      {"a character changed", flipped},
      {"blank inside", good.substr(0, 4) + " " + good.substr(5)},
      {"trailing newline", good + "\n"},
      {"padding missing", good.substr(0, good.size() - (good.back() == '=' ? 1 : 0)) + "A"},
      {"record cut short", encoded(truncated)},
      {"record with a byte more", encoded(extended)},
      {"wrong magic", withByte(0, 'X')},
      {"other version", withByte(4, 2)},
      {"length too long", withByte(8, static_cast<unsigned char>(bytes[8] + 1))},
      {"checksum broken", withByte(bytes.size() - 1, static_cast<unsigned char>(bytes.back() ^ 1))},
      {"path byte changed", withByte(12 + 1, static_cast<unsigned char>(bytes[13] ^ 0x20))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ui::ResolveFolderBookmark(c.text)) << c.name;
  }
}

// Fills one folder with entries of different kinds, all named .cube so that the kind alone
// decides. Of these, a.cube, .hidden.cube and link.cube are to be offered, which is where the
// count of 3 in the tests comes from.
class FolderWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir / "luts";
    // Makes the luts folder as well, together with a subfolder that the walk must neither offer
    // nor enter.
    fs::create_directories(folder / "sub.cube");
    dir.write("luts/a.cube", "a");
    dir.write("luts/.hidden.cube", "h");
    dir.write("outside.cube", "o");
    fs::create_symlink(dir / "outside.cube", folder / "link.cube");
    fs::create_symlink(dir / "nowhere.cube", folder / "dangling.cube");
    fs::create_directory_symlink(folder / "sub.cube", folder / "dirlink.cube");
    ASSERT_EQ(mkfifo((folder / "pipe.cube").c_str(), 0600), 0);
    // A socket file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "sock.cube").string();
    // A socket address holds only a short path. Under a long temporary path the socket file is
    // left out, and the expected results stay the same because a socket is never offered.
    if (socketPath.size() < sizeof(addr.sun_path)) {
      std::strcpy(addr.sun_path, socketPath.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    ::close(fd);
    // The bookmark can only be made once the folder exists.
    chosen = ui::PathRepresentation(folder.string(), ui::CreateFolderBookmark(folder));
    ASSERT_FALSE(chosen.bookmark.empty());
  }

  testsupport::TempDir dir;
  fs::path folder;
  ui::PathRepresentation chosen;
};

TEST_F(FolderWalk, OffersOnlyRegularFiles) {
  // A set, because directory order is not fixed.
  std::set<std::string> seen;
  ui::IterateFilesInFolder(chosen, [&](const fs::path& p) {
    // Holds for link.cube too: the callback gets the link's path in the folder, not that of its
    // target outside.
    EXPECT_EQ(p.parent_path(), folder);
    seen.insert(p.filename().string());
    return true;
  });
  EXPECT_EQ(seen, (std::set<std::string>{"a.cube", ".hidden.cube", "link.cube"}));
}

TEST_F(FolderWalk, StopsWhenAskedAndPassesOverAThrowingCallback) {
  int calls = 0;
  // Stopping early is no failure, so the answer is still true.
  EXPECT_TRUE(ui::IterateFilesInFolder(chosen, [&](const fs::path&) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);

  calls = 0;
  bool result = false;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not convert to the callback's bool.
  EXPECT_NO_THROW(result = ui::IterateFilesInFolder(chosen, [&](const fs::path&) -> bool {
    ++calls;
    throw std::runtime_error("callback failed");
  }));
  EXPECT_TRUE(result);
  EXPECT_EQ(calls, 3) << "every regular file is still offered";
}

TEST_F(FolderWalk, AFolderThatCannotBeListedAnswersFalse) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  // The bookmark still resolves, since asking what the folder is needs no rights on the folder
  // itself; opening it for listing is what fails.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::remove);
  int calls = 0;
  EXPECT_FALSE(ui::IterateFilesInFolder(chosen, [&](const fs::path&) { return ++calls, true; }));
  // Gives the rights back so that the folder's contents can be removed afterwards.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(calls, 0);
}

TEST_F(FolderWalk, GoesOnlyThroughTheBookmark) {
  int calls = 0;
  const auto count = [&](const fs::path&) {
    ++calls;
    return true;
  };
  // A valid path without a bookmark, and a bookmark that does not resolve,
  // give nothing; so does a missing callback.
  EXPECT_FALSE(ui::IterateFilesInFolder(ui::PathRepresentation(folder.string(), ""), count));
  // Four characters give at most three bytes, fewer than the 16 a record needs.
  EXPECT_FALSE(ui::IterateFilesInFolder(ui::PathRepresentation(folder.string(), "Zm9v"), count));
  EXPECT_FALSE(ui::IterateFilesInFolder(chosen, nullptr));
  EXPECT_EQ(calls, 0);
  // The bookmark wins over the path text.
  EXPECT_TRUE(ui::IterateFilesInFolder(ui::PathRepresentation("/nonexistent", chosen.bookmark), count));
  // The refused calls above added nothing, so the 3 comes from this walk alone.
  EXPECT_EQ(calls, 3);
}

}  // namespace
