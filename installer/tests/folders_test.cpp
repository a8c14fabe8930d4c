// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/folders.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "machine.h"
#include "platform/folders.h"
#include "testsupport/scoped_env.h"

namespace fs = std::filesystem;
namespace folder = util::folder;
using testsupport::ScopedEnv;

namespace {

std::string text(std::optional<fs::path> const& p) { return p ? p->string() : "<none>"; }

class InstallerFolders : public testing::Test {
 protected:
  // An empty host list makes the four standard folders only; a test adds the host folders it wants
  // to be found.
  void SetUp() override {
    layout.make({});
    vtplatform::folders::SetRoot(layout.root);
  }
  void TearDown() override { insttest::UseMachine(); }
  // Must stay above layout: members are initialized in declaration order, and layout's initializer
  // reads dir.path().
  testsupport::TempDir dir;
  insttest::Layout layout{dir.path()};
};

}  // namespace

TEST_F(InstallerFolders, StandardFoldersBelowTheRoot) {
  const std::string r = layout.root.string();
  EXPECT_EQ(text(folder::GetProgramFilesFolderPath()), r + "/opt");
  EXPECT_EQ(text(folder::GetSupportFolderPath()), r + "/usr/share");
  EXPECT_EQ(text(folder::GetProgramFilesCommonFilesFolderPath()), r + "/usr/share");
  EXPECT_EQ(text(folder::GetLibraryFolderPath()), r + "/usr");
  EXPECT_EQ(text(folder::GetUserTempFolderPath()), r + "/home/.cache");
  EXPECT_EQ(text(folder::GetUserSupportFolderPath(false)), r + "/home/.local/share");
  EXPECT_EQ(text(folder::GetLogsFolderPath(false)), r + "/home/.cache");
  const std::string box = r + "/home/.local/share/Group Containers/Q4K71ZTN02.info/Library";
  EXPECT_EQ(text(folder::GetUserSupportFolderPath(true)), box + "/Application Support");
  EXPECT_EQ(text(folder::GetLogsFolderPath(true)), box + "/Caches");
  {
    // With the variable set, a call with false gives the container's folders as well, while the
    // temporary folder stays outside the container.
    ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "x");
    EXPECT_EQ(text(folder::GetUserSupportFolderPath(false)), box + "/Application Support");
    EXPECT_EQ(text(folder::GetLogsFolderPath(false)), box + "/Caches");
    EXPECT_EQ(text(folder::GetUserTempFolderPath()), r + "/home/.cache");
  }
}

TEST_F(InstallerFolders, HostFoldersOnlyWhenTheyExist) {
  struct Case {
    const char* host;
    std::optional<fs::path> (*get)();
    fs::path path;
  } const cases[] = {
      {"PS", folder::GetPSPluginPath, layout.ps()},
      {"AF2", [] { return folder::GetAFPluginPath(true); }, layout.af2()},
      {"AF3", [] { return folder::GetAFPluginPath(false); }, layout.af3()},
      {"AEPP", folder::GetAEPPPluginPath, layout.aepp()},
      {"OFX", folder::GetOFXPluginPath, layout.ofx()},
      {"FPX", folder::GetFPXPluginPaths, layout.fpx()},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.host);
    // Asked once before the folder exists and once after it is made, so a lookup that remembered
    // its first empty answer would fail here.
    EXPECT_FALSE(c.get());
    layout.make({c.host});
    EXPECT_EQ(text(c.get()), c.path.string());
  }
  EXPECT_EQ(layout.ofx(), layout.root / "usr/OFX/Plugins");
  // Lightroom's is named whether or not it exists.
  EXPECT_EQ(text(folder::GetLRPluginPath()), layout.lr().string());
  EXPECT_FALSE(fs::exists(layout.lr()));
  EXPECT_FALSE(folder::GetMainVantrelPath());
  fs::create_directories(layout.apps() / "Vantrel");
  EXPECT_EQ(text(folder::GetMainVantrelPath()), (layout.apps() / "Vantrel").string());
}

TEST_F(InstallerFolders, UserFolderTest) {
  const fs::path base = layout.userSupport();
  fs::create_directories(base / ".config");
  // The result is relative to the user support folder once dots are resolved: a/../b gives b,
  // while ../elsewhere leaves the folder and gives nothing. The name ..hidden merely starts with
  // two dots and is inside, so looking at the leading characters is not enough.
  struct Case {
    fs::path path;
    const char* relative;
  } const cases[] = {
      {base / "Vantrel/prefs.xml", "Vantrel/prefs.xml"},
      {base / ".config/Vantrel/prefs.xml", ".config/Vantrel/prefs.xml"},  // a hidden folder is still inside
      {base / "..hidden", "..hidden"},
      {base / "a/../b", "b"},
      {base, "<none>"},
      {base / ".", "<none>"},
      {base / "../elsewhere", "<none>"},
      {layout.apps() / "Vantrel", "<none>"},
      {"relative/path", "<none>"},
      {"", "<none>"},
  };
  for (auto const& c : cases) EXPECT_EQ(text(folder::IsUserFolder(c.path)), c.relative) << c.path;
}

TEST_F(InstallerFolders, EnsurePathCreatesBelowItsBase) {
  EXPECT_EQ(folder::EnsurePath(folder::PathType::UserCaches, {"Vantrel", "x"}, "f.txt"),
            layout.caches() / "Vantrel/x/f.txt");
  EXPECT_TRUE(fs::is_directory(layout.caches() / "Vantrel/x"));
  EXPECT_FALSE(fs::exists(layout.caches() / "Vantrel/x/f.txt"));
  // An empty file name must add nothing: joining it on would leave a trailing separator, and the
  // paths would compare unequal.
  EXPECT_EQ(folder::EnsurePath(folder::PathType::Applications, {}, ""), layout.apps());
  EXPECT_EQ(folder::EnsurePath(layout.root / "given", {"a"}, ""), layout.root / "given/a");
  // A folder cannot be made below a regular file; the failure comes back as an empty path, not as
  // an exception.
  insttest::Layout::touch(layout.root / "blocker");
  EXPECT_EQ(folder::EnsurePath(layout.root / "blocker", {"a"}, "f"), fs::path());
  EXPECT_EQ(folder::EnsurePath(fs::path(), {"a"}, "f"), fs::path());
}

TEST_F(InstallerFolders, FileUtilities) {
  const fs::path a = layout.root / "a", b = layout.root / "b";
  insttest::Layout::touch(a);
  // No files at all counts as false, unlike the usual reading of "all" over an empty list.
  EXPECT_FALSE(util::file::IsAllFilesExist({}));
  EXPECT_TRUE(util::file::IsAllFilesExist({a, layout.root}));
  EXPECT_FALSE(util::file::IsAllFilesExist({a, b}));
  EXPECT_FALSE(util::file::GetFileVersion(a));
  EXPECT_FALSE(folder::GetONNXPath());
  EXPECT_TRUE(util::file::DeleteFileSTD(a));
  EXPECT_FALSE(util::file::DeleteFileSTD(a));
  fs::create_directories(b / "c");
  EXPECT_FALSE(util::file::DeleteFileSTD(b));
}

#if defined(VT_RESOURCES_PROBE)
// The installer's Resources folder is its own bundle's, found from its binary.
TEST_F(InstallerFolders, ResourcesFolderOfTheProgramsOwnBundle) {
  const fs::path bundle = layout.root / "VtPluginInstallerQM.app";
  const fs::path binary = bundle / "Contents/Linux-x86-64/VtPluginInstallerQM";
  fs::create_directories(binary.parent_path());
  fs::copy_file(VT_RESOURCES_PROBE, binary);
  auto run = [](fs::path const& program) {
    std::string out;
    // Both expected outputs end in a newline, so a program that fails to start, which gives an
    // empty string, cannot pass for one without a Resources folder.
    if (FILE* pipe = popen(("'" + program.string() + "'").c_str(), "r")) {
      char buf[512];
      while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  };
  EXPECT_EQ(run(binary), (bundle / "Contents/Resources").string() + "\n");
  EXPECT_EQ(run(VT_RESOURCES_PROBE), "\n") << "a program outside a bundle has no Resources folder";
}
#endif
