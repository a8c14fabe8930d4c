// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "foundation/container.h"
#include "platform/folders.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace folder = VT_NS::util::folder;
namespace container = VT_NS::util::container;
namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

// Every standard folder below a fresh root.
class RootedFolders : public testing::Test {
protected:
  // The root override is shared by the whole process. It is set after the fixture's temporary
  // folder exists and cleared before that folder is destroyed.
  void SetUp() override { vtplatform::folders::SetRoot(root.path()); }
  void TearDown() override { vtplatform::folders::ClearRoot(); }
  testsupport::TempDir root;
};

// Maps a missing path to a marker, so a failed lookup appears as a readable mismatch instead of
// throwing from value().
std::string text(std::optional<fs::path> const& p) { return p ? p->string() : "<none>"; }

// "@" at the start stands for the test's root folder, so that an absolute
// element never names a real system folder.
std::wstring underRoot(const wchar_t* element, fs::path const& root) {
  std::wstring s = element;
  // Only the first character is replaced: "@/etc" becomes the root path followed by "/etc".
  if (!s.empty() && s[0] == L'@') s = root.wstring() + s.substr(1);
  return s;
}

std::vector<std::string> names(std::vector<fs::path> const& paths) {
  std::vector<std::string> out;
  for (auto const& p : paths) out.push_back(p.filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(RootedFolders, OpenFXBuildUsesOrdinaryUserFoldersAndCreatesNothing) {
  // The OpenFX build is never sandboxed, whatever the environment says.
  ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "any");
  EXPECT_FALSE(container::IsSandboxMode());
  EXPECT_EQ(container::GetSandboxGroup(), "Q4K71ZTN02.info");
  const std::string r = root.path().string();
  EXPECT_EQ(text(folder::GetUserTempFolderPath()), r + "/home/.cache");
  EXPECT_EQ(text(folder::GetLogsFolderPath()), r + "/home/.cache");
  EXPECT_EQ(text(folder::GetUserSupportFolderPath()), r + "/home/.local/share");
  // Program files sit directly below the root, while the user folders above are below its "home".
  EXPECT_EQ(text(folder::GetProgramFilesFolderPath()), r + "/opt");
  // The getters only work out paths. None of the folders they named may have been created by
  // asking.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(UserFolders, TemporaryFolderStandsInWithoutHome) {
  testsupport::TempDir tmp;
  // HOME and both XDG variables must be unset together, since any of them could supply a user
  // folder, and the root override must be off too. TMPDIR then decides the answer for both
  // getters.
  ScopedEnv noRoot("VT_FOLDERS_ROOT", std::nullopt), noHome("HOME", std::nullopt),
      noCache("XDG_CACHE_HOME", std::nullopt), noData("XDG_DATA_HOME", std::nullopt),
      tmpdir("TMPDIR", tmp.path().string());
  EXPECT_EQ(text(folder::GetUserTempFolderPath()), tmp.path().string());
  EXPECT_EQ(text(folder::GetUserSupportFolderPath()), tmp.path().string());
}

TEST(PreferencesFolder, BuildsCreatesOrRefuses) {
  struct Case {
    // With no file name the extension is ignored and the folder itself is the result. Otherwise a
    // given extension replaces the old one, with or without its leading dot: "My Look.old" and
    // ".qfs" give "My Look.qfs". An empty extension leaves "list.json" as it is.
    const wchar_t *sub, *file, *ext, *maker, *family, *version;
    const char* expected;  // below the support folder; "" for an empty result
    // Null marks a refused case: the result must be empty and the root must stay untouched.
    const char* created;   // folder that must exist afterwards
  } const cases[] = {
      {L"Settings", L"Preferences", L"xml", L"Vantrel", L"Quillmere", L"3.0",
       "Vantrel/Quillmere/3.0/Settings/Preferences.xml", "Vantrel/Quillmere/3.0/Settings"},
      {L"", L"", L"xml", L"Vantrel", L"Quillmere", L"3.0", "Vantrel/Quillmere/3.0",
       "Vantrel/Quillmere/3.0"},
      {L"Presets", L"My Look.old", L".qfs", L"Vantrel", L"Quillmere", L"3.0",
       "Vantrel/Quillmere/3.0/Presets/My Look.qfs", "Vantrel/Quillmere/3.0/Presets"},
      {L"", L"list.json", L"", L"Vantrel", L"Q", L"1", "Vantrel/Q/1/list.json", "Vantrel/Q/1"},
      {L"caf\u00E9", L"", L"", L"Vantrel", L"Q", L"1", "Vantrel/Q/1/caf\xC3\xA9",
       "Vantrel/Q/1/caf\xC3\xA9"},
      // Refused: a missing folder level, or outside text leaving the folder.
      {L"Settings", L"Preferences", L"xml", L"Vantrel", L"Quillmere", L"", "", nullptr},
      {L"Settings", L"Preferences", L"xml", L"", L"Quillmere", L"3.0", "", nullptr},
      {L"Settings", L"Preferences", L"xml", L"Vantrel", L"", L"3.0", "", nullptr},
      {L"../x", L"", L"", L"Vantrel", L"Quillmere", L"3.0", "", nullptr},
      {L"@/abs", L"", L"", L"Vantrel", L"Quillmere", L"3.0", "", nullptr},
      {L"Settings", L"a/../../evil", L"", L"Vantrel", L"Quillmere", L"3.0", "", nullptr},
      {L"Settings", L"Preferences", L"/x", L"Vantrel", L"Quillmere", L"3.0", "", nullptr},
      {L"", L"", L"", L"@/etc", L"Quillmere", L"3.0", "", nullptr},
      {L"", L"", L"", L"Vantrel", L"..", L"3.0", "", nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub=" << c.sub << " file=" << c.file << " ext=" << c.ext
                                    << " maker=" << c.maker << " family=" << c.family
                                    << " version=" << c.version);
    // Each case gets its own root, so an empty root proves that this very call created nothing.
    testsupport::TempDir root;
    vtplatform::folders::SetRoot(root.path());
    const fs::path support = root.path() / "home/.local/share";
    // Only the sub folder and the maker carry "@" in the table, so only these two are expanded.
    // The other elements are passed as written.
    const fs::path got = folder::EnsureUserPreferencesFolder(
        underRoot(c.sub, root.path()), c.file, c.ext, underRoot(c.maker, root.path()), c.family,
        c.version);
    // Cleared straight after the call, so the early continue below cannot leave the override
    // behind.
    vtplatform::folders::ClearRoot();
    if (!c.created) {
      EXPECT_TRUE(got.empty()) << got;
      EXPECT_TRUE(fs::is_empty(root.path())) << "something was created";
      continue;
    }
    EXPECT_EQ(got, support / c.expected);
    EXPECT_TRUE(fs::is_directory(support / c.created));
    // The path may exist only when it names a folder, as in the cases without a file name. A
    // preferences file is left for the caller to write.
    EXPECT_FALSE(fs::exists(got) && !fs::is_directory(got)) << "the file must not be created";
  }
}

TEST_F(RootedFolders, PreferencesFolderThatCannotBeCreatedGivesEmptyPath) {
  // A plain file takes the place of the maker's folder, so creating the levels below it fails. The
  // caller gets an empty path, not an exception.
  root.write("home/.local/share/Vantrel", "a file where a folder belongs");
  EXPECT_TRUE(folder::EnsureUserPreferencesFolder(L"", L"P", L"xml", L"Vantrel", L"Q", L"3.0")
                  .empty());
}

TEST(FilesAtPath, ListsPlainEntriesOfOneLevel) {
  testsupport::TempDir dir;
  for (const char* f : {"a.yaml", "b.yaml", "c.txt", "sub1/deep.yaml", "sub2/x"}) dir.write(f, "x");
  // A link to a folder is treated like a folder and left out of the listing.
  fs::create_directory_symlink(dir / "sub1", dir / "dirlink");
  // A link whose destination does not exist is not a folder, so it is listed like a file.
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::vector<std::string> plain = {"a.yaml", "b.yaml", "c.txt", "dangling"};

  EXPECT_EQ(names(folder::GetFilesAtPath(dir.path(), nullptr, 0)), plain);
  // A maximum of zero or less means no maximum.
  EXPECT_EQ(names(folder::GetFilesAtPath(dir.path(), nullptr, -3)), plain);
  const auto two = folder::GetFilesAtPath(dir.path(), nullptr, 2);
  ASSERT_EQ(two.size(), 2u);
  // Which two entries come first depends on the file system, so the test checks that each belongs
  // to the expected set and not which ones they are.
  for (auto const& p : two) {
    EXPECT_EQ(p.parent_path(), dir.path());
    EXPECT_NE(std::find(plain.begin(), plain.end(), p.filename().string()), plain.end());
  }
  // The filter receives the path and keeps an entry by returning true. The matching
  // "sub1/deep.yaml" stays out because the walk does not descend.
  auto yaml = [](fs::path const& p) { return p.extension() == ".yaml"; };
  EXPECT_EQ(names(folder::GetFilesAtPath(dir.path(), yaml, 0)),
            (std::vector<std::string>{"a.yaml", "b.yaml"}));
}

TEST(FilesAtPath, ErrorsEndTheWalkWithoutRaising) {
  testsupport::TempDir dir;
  const auto plainFile = dir.write("one", "x");
  dir.write("two", "x");
  dir.write("three", "x");
  for (fs::path const& p : {fs::path(), dir / "missing", plainFile}) {
    SCOPED_TRACE(p.string());
    EXPECT_TRUE(folder::GetFilesAtPath(p, nullptr, 0).empty());
  }
  int calls = 0;
  // The filter accepts the first entry and throws on the second. With three files present, a walk
  // that went on after the error would return two entries; the expected single entry shows that it
  // stops and keeps what it had.
  auto throwsOnSecond = [&calls](fs::path const&) {
    if (++calls == 2) throw std::runtime_error("filter failed");
    return true;
  };
  EXPECT_EQ(folder::GetFilesAtPath(dir.path(), throwsOnSecond, 0).size(), 1u);
}
