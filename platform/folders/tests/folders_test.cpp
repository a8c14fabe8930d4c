// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "testsupport/scoped_env.h"

namespace folders = vtplatform::folders;
using testsupport::ScopedEnv;
using Opt = std::optional<std::string>;

namespace {

std::string text(std::optional<std::filesystem::path> const& p) { return p ? p->string() : "<none>"; }

}  // namespace

TEST(PlatformFolders, MapsStandardFoldersFromEnvironmentAndRoot) {
  struct Case {
    const char* name;
    // The inputs come first, then the expected results in the same order as the checks below. An
    // empty optional means the variable or override is not given.
    Opt home, xdgCache, xdgData, tmpdir, envRoot, setRoot;
    const char *caches, *support, *container, *apps, *tmp, *ofx;
  } const cases[] = {
      {"home only", "/h", {}, {}, {}, {}, {},
       "/h/.cache", "/h/.local/share", "/h/.local/share/Group Containers/G.id", "/opt", "/tmp",
       "/usr/OFX/Plugins"},
      {"xdg and tmpdir", "/h", "/c", "/d", "/t", {}, {},
       "/c", "/d", "/d/Group Containers/G.id", "/opt", "/t", "/usr/OFX/Plugins"},
      {"relative values ignored", "/h", "rel", "rel", "rel", {}, {},
       "/h/.cache", "/h/.local/share", "/h/.local/share/Group Containers/G.id", "/opt", "/tmp",
       "/usr/OFX/Plugins"},
      {"no home", {}, {}, {}, {}, {}, {},
       "<none>", "<none>", "<none>", "/opt", "/tmp", "/usr/OFX/Plugins"},
      {"environment root", "/h", "/c", "/d", "/t", "/r", {},
       "/r/home/.cache", "/r/home/.local/share", "/r/home/.local/share/Group Containers/G.id",
       "/r/opt", "/r/tmp", "/r/usr/OFX/Plugins"},
      {"set root wins", {}, "/c", {}, {}, "/r", "/s",
       "/s/home/.cache", "/s/home/.local/share", "/s/home/.local/share/Group Containers/G.id",
       "/s/opt", "/s/tmp", "/s/usr/OFX/Plugins"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // These are the variables the folder functions read, so the settings of the machine running
    // the test cannot change a result.
    ScopedEnv home("HOME", c.home), cache("XDG_CACHE_HOME", c.xdgCache),
        data("XDG_DATA_HOME", c.xdgData), tmp("TMPDIR", c.tmpdir), root("VT_FOLDERS_ROOT", c.envRoot);
    // In the last case both roots are given, "/r" by the environment and "/s" here, and the
    // results must lie below "/s".
    if (c.setRoot) folders::SetRoot(*c.setRoot);
    EXPECT_EQ(text(folders::UserCachesFolder()), c.caches);
    EXPECT_EQ(text(folders::UserApplicationSupportFolder()), c.support);
    EXPECT_EQ(text(folders::AppGroupContainer("G.id")), c.container);
    EXPECT_EQ(folders::LocalApplicationsFolder().string(), c.apps);
    EXPECT_EQ(folders::TemporaryFolder().string(), c.tmp);
    EXPECT_EQ(folders::OFXPluginsFolder().string(), c.ofx);
    // The OpenFX folder is the local Library's OFX/Plugins; its Application
    // Support folder lies inside it as well.
    const std::string library = std::string(c.ofx).substr(0, std::string(c.ofx).size() - 12);
    // The 12 characters cut off are "/OFX/Plugins", so "/r/usr/OFX/Plugins" leaves "/r/usr".
    EXPECT_EQ(folders::LocalLibraryFolder().string(), library);
    EXPECT_EQ(folders::LocalApplicationSupportFolder().string(), library + "/share");
    // Without this, the override would carry over into the next case, or into later tests.
    folders::ClearRoot();
  }
}

TEST(PlatformFolders, ClearRootFallsBackToEnvironment) {
  ScopedEnv root("VT_FOLDERS_ROOT", "/r");
  folders::SetRoot("/s");
  EXPECT_EQ(text(folders::ActiveRoot()), "/s");
  folders::ClearRoot();
  EXPECT_EQ(text(folders::ActiveRoot()), "/r");
  // An empty variable must read as no root at all, not as an empty path that others get joined to.
  // This guard is destroyed before the outer one for the same variable.
  ScopedEnv emptyRoot("VT_FOLDERS_ROOT", "");
  EXPECT_FALSE(folders::ActiveRoot());
}

TEST(PlatformFolders, ContainerNeedsOneIdentifierElement) {
  // With a root set, the user's folder can always be named, so a missing value can come only from
  // the identifier check.
  folders::SetRoot("/s");
  for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(folders::AppGroupContainer(bad));
  }
  folders::ClearRoot();
}

// Run with administrator rights, a program that asks for its account home
// takes root's own folders, whatever the environment kept of the user's.
TEST(PlatformFolders, AccountHomeIgnoresTheUsersEnvironmentAsRoot) {
  ScopedEnv home("HOME", "/home/someone"), cache("XDG_CACHE_HOME", "/home/someone/.cache"),
      data("XDG_DATA_HOME", "/home/someone/.local/share"), tmp("TMPDIR", "/home/someone/tmp"),
      root("VT_FOLDERS_ROOT", std::nullopt);
  folders::UseAccountHomeWhenRoot(true);
  // The test is meaningful under either kind of account: as root it expects the password
  // database's home, otherwise the flag must have no effect and HOME still counts.
  const bool asRoot = geteuid() == 0;
  const passwd* account = getpwuid(0);
  ASSERT_NE(account, nullptr);
  const std::string own = asRoot ? std::string(account->pw_dir) : "/home/someone";
  EXPECT_EQ(text(folders::HomeFolder()), own);
  EXPECT_EQ(text(folders::UserCachesFolder()), asRoot ? own + "/.cache" : "/home/someone/.cache");
  EXPECT_EQ(text(folders::UserApplicationSupportFolder()),
            asRoot ? own + "/.local/share" : "/home/someone/.local/share");
  // TMPDIR is absolute here and would normally be used; as root it is passed over for "/tmp".
  EXPECT_EQ(folders::TemporaryFolder().string(), asRoot ? "/tmp" : "/home/someone/tmp");
  // A root still wins, and switched off the environment counts again.
  folders::SetRoot("/s");
  // The active root is consulted before the account-home flag, so this holds for root and ordinary
  // users alike.
  EXPECT_EQ(text(folders::HomeFolder()), "/s/home");
  folders::ClearRoot();
  // With the flag off, even a process running as root follows the XDG and TMPDIR values again,
  // which the last two checks confirm.
  folders::UseAccountHomeWhenRoot(false);
  EXPECT_EQ(text(folders::UserCachesFolder()), "/home/someone/.cache");
  EXPECT_EQ(folders::TemporaryFolder().string(), "/home/someone/tmp");
}
