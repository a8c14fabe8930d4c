// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The About box: its version line, each of its buttons through the scripted
// user (the licence viewer, the system information, updates, preferences),
// the plain box closing before the preferences, and snapshots of the box and
// the licence viewer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog_scenario.h"
#include "../dialog_snapshot.h"
#include "app/translator.h"
#include "platform/graphics.h"
#include "dialogs/about_dialog.h"
#include "toolkit/mac_dc.h"
#include "toolkit/services.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;

namespace {


// Plays queued clicks through the About boxes and the licence viewer, and compares their drawing
// with golden pictures. The clicks are queued before DoModal, which then consumes them in that
// order, including those meant for windows opened from the box. CountingApp takes the place of the
// application and notes what state the box was in when the preferences were requested. The
// snapshot helper shows a dialog in a window of its own and detaches it before that local window
// goes away.
void snapshot(CGenericDialog& dialog, double width, double height, std::string const& name) {
  ak::Window window{{100, 100, width, height}, ak::kTitled};
  showInWindow(dialog, window);
  window.displayIfNeeded();
  auto image = gfx::Snapshot(window);
  ASSERT_TRUE(image);
  compareWithGolden(*image, name);
  dialog.DestroyControl();
  dialog.SetWindowHandle(nullptr);
}

// Counts the preferences requests and whether the box was still open.
class CountingApp : public CVideoApplication {
 public:
  CountingApp() : CVideoApplication(VT_NS::dc::manager::Settings{}) {}
  void ShowPreferences() override {
    ++preferences;
    // The box counts as open only while it has a window and no result yet. A box that has already
    // ended with OK has a result other than 0.
    aboutOpen = box && box->GetWindowHandle() && box->GetResult() == 0;
  }
  // Set by the test after the box is built, since the box itself needs the application first.
  // While it is null, aboutOpen stays false.
  CGenericDialog* box = nullptr;
  int preferences = 0;
  bool aboutOpen = false;
};

// Button centres in the About box (450 × 430) and the 500 × 434 windows.
constexpr ak::Point kUpdates{77, 27}, kLicence{77, 61}, kPreferences{77, 95}, kSystemInfo{65, 408}, kAboutOK{385, 408},
    kWideOK{435, 412};

// The cast is unchecked, so this may be called only while a HeadlessBackend is installed.
ak::HeadlessBackend& headless() { return static_cast<ak::HeadlessBackend&>(ak::Application::shared().backend()); }

}  // namespace

TEST(AboutDialog, VersionLineOfThisBuild) {
  CAboutDialog box(nullptr);
  EXPECT_EQ(box.GetPluginName(), L"v3.0.7 (build 3071.V153)");
  // "v3.0.7 (build " is 14 characters long, so the build number has to start at index 14.
  EXPECT_EQ(box.GetPluginName().find(CVideoApplication::GetBuildNumberW()), 14u);
}

TEST_F(DialogScenario, AboutBoxButtonsOpenTheirWindowsAndStayOpen) {
  CountingApp app;
  app.InitAllParams();
  app.SetHostInfo({L"Vt Host", L"", "VTH", {}});
  CVideoMainAboutDialog box(&app);
  app.box = &box;
  // Known text goes in first, so the check at the end passes only if the copy button replaced it.
  SetClipboardText(L"before");
  clickAt(kLicence);
  clickAt(kWideOK);  // closes the viewer
  clickAt(kSystemInfo);
  clickAt({90, 412});  // "Copy to Clipboard"
  clickAt(kWideOK);
  clickAt(kUpdates);  // no address set: nothing opens
  // The box stays open after this, which is why a click on its own OK has to follow.
  clickAt(kPreferences);
  clickAt(kAboutOK);
  EXPECT_TRUE(box.DoModal(nullptr, TRANSLATOR::_AboutBrevane, false));
  EXPECT_EQ(app.preferences, 1);
  EXPECT_TRUE(app.aboutOpen);
  EXPECT_TRUE(headless().openedURLs().empty());
  auto clip = GetClipboardText();
  ASSERT_TRUE(clip);
  // rfind with position 0 can match only at the very start, so this tests the beginning and leaves
  // the rest of the report free.
  EXPECT_EQ(std::wstring(clip.get()).rfind(L"Product Info:\r\nMosswick Video Plugin (build 3071.V153)\r\n", 0), 0u);
}

TEST_F(DialogScenario, CheckForUpdatesOpensTheAddressSetting) {
  CAboutDialog::SetUpdateAddress(L"https://updates.example.com/mosswick");
  CVideoMainAboutDialog box(CApplicationGlobalsInternal::app.get());
  clickAt(kUpdates);
  clickAt(kAboutOK);
  EXPECT_TRUE(box.DoModal(nullptr, TRANSLATOR::_AboutBrevane, false));
  // The address is set through a static call and not on the box, so it is put back here for the
  // tests that follow.
  CAboutDialog::SetUpdateAddress(L"");
  EXPECT_EQ(headless().openedURLs(), std::vector<std::string>{"https://updates.example.com/mosswick"});
}

TEST_F(DialogScenario, PlainAboutBoxClosesAsOKBeforeThePreferences) {
  CountingApp app;
  app.InitAllParams();
  CAboutDialog box(&app);
  app.box = &box;
  clickAt(kPreferences);
  // No click on OK is queued, so the true result of DoModal has to come from the preferences
  // button itself.
  user().wait(std::chrono::milliseconds(10));
  EXPECT_TRUE(box.DoModal(nullptr, TRANSLATOR::_AboutBrevane, false));
  EXPECT_EQ(app.preferences, 1);
  EXPECT_FALSE(app.aboutOpen);
}

TEST_F(DialogScenario, LicenceViewerShowsTheBundleText) {
  CLicenseAgreementDialog viewer(nullptr);
  user().closeBox();
  // Leaving by the close box gives false, although the viewer has no Cancel button.
  EXPECT_FALSE(viewer.DoModal(nullptr, TRANSLATOR::_LicenseAgreement, false));
  ASSERT_NE(viewer.GetTextView(), nullptr);
  EXPECT_EQ(viewer.GetTextView()->GetResourceName(), "BVlicense.rtf");
  EXPECT_EQ(viewer.GetOKButton() != nullptr, true);
  EXPECT_EQ(viewer.GetCancelButton(), nullptr);
}

// Each theme draws the box legibly: captions on their buttons, the logo.
TEST_F(DialogScenario, AboutAndLicenceSnapshots) {
  CApplication* app = CApplicationGlobalsInternal::app.get();
  const struct {
    int theme;
    const char* golden;
  } themes[] = {{0, "about_dialog.png"}, {1, "about_dialog_silver.png"}};
  // Edits a copy of the preferences. The theme reaches the application only through
  // SetPreferences.
  auto setTheme = [app](int theme) {
    CPreferences prefs = app->GetPreferences();
    prefs.FindValue(MakePrefId("prTm"))->SetInt(theme);
    app->SetPreferences(prefs);
  };
  for (auto const& t : themes) {
    setTheme(t.theme);
    // A new box for each theme, built after the theme is set.
    CVideoMainAboutDialog box(app);
    snapshot(box, 450, 430, t.golden);
  }
  // The application object is shared, so the first theme is restored. The licence snapshot is also
  // taken with it.
  setTheme(0);
  CLicenseAgreementDialog viewer(nullptr);
  snapshot(viewer, 500, 434, "licence_dialog.png");
}
