// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Adobe build of the film look: letter "P", sandbox mode from the
// environment.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "foundation/about.h"
#include "foundation/container.h"
#include "foundation/folder.h"
#include "platform/folders.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

using VT_NS::About;
namespace folder = VT_NS::util::folder;
namespace container = VT_NS::util::container;
namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

// Gives an absent path a visible text, so that a failed comparison shows it plainly and the checks
// need no separate branch.
std::string text(std::optional<fs::path> const& p) { return p ? p->string() : "<none>"; }

}  // namespace

// The names and numbers must equal those of the V build; the letter alone tells the two apart in
// the build text.
TEST(AdobeAbout, SameProductAsOpenFXButLetterP) {
  EXPECT_EQ(About::VtProductName(), L"Mosswick Video Plugin");
  EXPECT_EQ(About::ProductEditionName(), L"Mosswick Video Plugin");
  EXPECT_EQ(About::CodeBaseProduct(), L"P");
  EXPECT_EQ(fmt::format("{}.{}{}", About::ProductBuildNumber(), About::CodeBaseProductA(),
                        About::CodeBaseNumber()),
            "3071.P153");
}

TEST(AdobeSandbox, FoldersFollowTheEnvironment) {
  testsupport::TempDir root;
  vtplatform::folders::SetRoot(root.path());
  const std::string r = root.path().string();
  // The same container path is expected for both set cases, whatever the variable holds.
  const std::string box = r + "/home/.local/share/Group Containers/Q4K71ZTN02.info/Library";
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool sandboxed;
    std::string caches, support;
  } const cases[] = {
      {"unset", std::nullopt, false, r + "/home/.cache", r + "/home/.local/share"},
      {"set", "com.vantrel.x", true, box + "/Caches", box + "/Application Support"},
      {"set empty", "", true, box + "/Caches", box + "/Application Support"},
  };
  // The cases run in one process, so the answer must follow the variable on each pass and cannot
  // be kept from the first.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("APP_SANDBOX_CONTAINER_ID", c.variable);
    EXPECT_EQ(container::IsSandboxMode(), c.sandboxed);
    EXPECT_EQ(text(folder::GetUserTempFolderPath()), c.caches);
    EXPECT_EQ(text(folder::GetLogsFolderPath()), c.caches);
    EXPECT_EQ(text(folder::GetUserSupportFolderPath()), c.support);
    // The program folder stays outside the container in all three cases.
    EXPECT_EQ(text(folder::GetProgramFilesFolderPath()), r + "/opt");
    EXPECT_EQ(folder::EnsureUserPreferencesFolder(L"Settings", L"Preferences", L"xml", L"Vantrel",
                                                  L"Quillmere", L"3.0"),
              fs::path(c.support) / "Vantrel/Quillmere/3.0/Settings/Preferences.xml");
  }
  // The root outlives this test unless cleared, and the next test needs it gone. EXPECT checks
  // carry on after a failure, so this line is still reached then.
  vtplatform::folders::ClearRoot();
}

// Sandbox mode is on, but the root, home and data variables are all unset, leaving nothing to
// build the container path from. The user folders must then come back empty instead of as a
// partial path, and the preferences call returns an empty path, while the program folder still
// resolves.
TEST(AdobeSandbox, UnresolvedContainerGivesNoFolder) {
  ScopedEnv sandbox("APP_SANDBOX_CONTAINER_ID", "x"), noRoot("VT_FOLDERS_ROOT", std::nullopt),
      noHome("HOME", std::nullopt), noData("XDG_DATA_HOME", std::nullopt);
  EXPECT_FALSE(folder::GetUserTempFolderPath());
  EXPECT_FALSE(folder::GetLogsFolderPath());
  EXPECT_FALSE(folder::GetUserSupportFolderPath());
  EXPECT_TRUE(folder::GetProgramFilesFolderPath());
  EXPECT_TRUE(folder::EnsureUserPreferencesFolder(L"", L"", L"", L"Vantrel", L"Q", L"1").empty());
}
