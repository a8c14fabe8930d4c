// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The toolkit presenter behind the video application object: the About box
// it opens, and the data-sharing question after it, asked once and stored.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog_scenario.h"
#include "app/preferences.h"
#include "platform/folders.h"
#include "dialogs/about_dialog.h"
#include "dialogs/dialog_presenter.h"

using namespace tktest;
namespace fs = std::filesystem;

namespace {

// Runs a real video application object with the toolkit dialogs installed and checks which answers
// to the data-sharing question end up stored. Each test gets an empty temporary folder as the root
// for the application's folders, removed again afterwards. newApp loads the preferences from
// there, so a second object in the same test sees only what the first one saved. A test queues its
// clicks first, then calls ShowAbout, then reads the stored values with pref.
class Presented : public DialogScenario {
 protected:
  void SetUp() override {
    DialogScenario::SetUp();
    root = fs::temp_directory_path() / ("vt-presenter-" + std::to_string(::getpid()));
    // A run that ended early may have left a folder under the same process id. Old preferences in
    // it would change whether the question comes.
    fs::remove_all(root);
    fs::create_directories(root);
    vtplatform::folders::SetRoot(root);
  }
  void TearDown() override {
    vtplatform::folders::ClearRoot();
    fs::remove_all(root);
    DialogScenario::TearDown();
  }
  static std::unique_ptr<CVideoApplication> newApp() {
    auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    app->InitAllParams();
    app->LoadPreferences();
    InstallToolkitDialogs(*app);
    return app;
  }
  // The array reference takes exactly four characters and the terminator. The value found is used
  // without a check, so the id must exist.
  static int pref(CApplication& app, const char (&id)[5]) {
    CPreferences p = app.GetPreferences();
    return p.FindValue(MakePrefId(id))->GetInt();
  }
  fs::path root;
};

// The About box's OK; in the question, the buttons and the ask box.
constexpr ak::Point kAboutOK{385, 408}, kYes{390, 166}, kNo{290, 166}, kAsk{34, 166};

}  // namespace

TEST_F(Presented, AboutThenTheQuestionAskedOnceAndStored) {
  auto app = newApp();
  // -1 is the state before any answer, the one in which the question is due.
  ASSERT_EQ(pref(*app, "prDc"), -1);
  clickAt(kAboutOK);
  clickAt(kYes);
  EXPECT_TRUE(app->ShowAbout(VT_NS::DialogInfo{}));
  // Nothing left in the queue shows that the second click found the question to answer.
  EXPECT_EQ(user().pending(), 0u);
  EXPECT_EQ(pref(*app, "prDc"), 1);
  EXPECT_EQ(pref(*app, "prDa"), 1);
  EXPECT_EQ(app->GetMainWindow(), nullptr);

  // A second instance reads the answer and is not asked again.
  auto second = newApp();
  EXPECT_EQ(pref(*second, "prDc"), 1);
  clickAt(kAboutOK);
  clickAt(kYes);  // left over: no question comes
  second->ShowAbout(VT_NS::DialogInfo{});
  // One unused click counts as two steps, so exactly the click meant for the question is left.
  EXPECT_EQ(user().pending(), 2u);
}

TEST_F(Presented, NoWithTheBoxClearedNeverAsksAgain) {
  auto app = newApp();
  clickAt(kAboutOK);
  // The box starts ticked, so one click clears it.
  clickAt(kAsk);
  clickAt(kNo);
  app->ShowAbout(VT_NS::DialogInfo{});
  EXPECT_EQ(pref(*app, "prDc"), 0);
  EXPECT_EQ(pref(*app, "prDa"), 0);
  EXPECT_EQ(pref(*newApp(), "prDa"), 0);
}

TEST_F(Presented, NoWithTheBoxTickedAsksAfterTheNextAbout) {
  auto app = newApp();
  clickAt(kAboutOK);
  clickAt(kNo);
  clickAt(kAboutOK);
  clickAt(kYes);
  // Uses up the first two clicks: OK, then No. prDa stays 1, so the second call asks again and
  // takes the other two.
  app->ShowAbout(VT_NS::DialogInfo{});
  EXPECT_EQ(pref(*app, "prDc"), 0);
  EXPECT_EQ(pref(*app, "prDa"), 1);
  app->ShowAbout(VT_NS::DialogInfo{});
  EXPECT_EQ(pref(*app, "prDc"), 1);
}

TEST_F(Presented, TheCloseBoxCountsAsNoAndKeepsTheBoxState) {
  const struct {
    bool clearBox;
    int da;
  } table[] = {{false, 1}, {true, 0}};
  for (auto const& c : table) {
    auto app = newApp();
    // Both values are set back by hand because the cases share one folder. Without this the second
    // case would load the answer saved by the first, and no question would be due.
    CPreferences p = app->GetPreferences();
    p.FindValue(MakePrefId("prDa"))->SetInt(1);
    p.FindValue(MakePrefId("prDc"))->SetInt(-1);
    app->SetPreferences(p);
    clickAt(kAboutOK);
    if (c.clearBox) clickAt(kAsk);
    user().closeBox();
    app->ShowAbout(VT_NS::DialogInfo{});
    EXPECT_EQ(user().pending(), 0u);
    EXPECT_EQ(pref(*app, "prDc"), 0) << c.clearBox;
    EXPECT_EQ(pref(*app, "prDa"), c.da) << c.clearBox;
    // Read through a fresh application object, so the value must have reached the disk and not
    // just memory.
    EXPECT_EQ(pref(*newApp(), "prDa"), c.da) << c.clearBox;  // saved
  }
}

TEST_F(Presented, PresenterMakesEachAboutKind) {
  CToolkitDialogPresenter presenter;
  using Kind = CDialogPresenter::AboutKind;
  auto plain = presenter.CreateAboutDialog(nullptr, Kind::Plain);
  auto main = presenter.CreateAboutDialog(nullptr, Kind::Main);
  auto video = presenter.CreateAboutDialog(nullptr, Kind::VideoMain);
  // The plain kind is told apart by its own answer, the two main kinds by their class.
  EXPECT_FALSE(plain->IsMainDialog());
  EXPECT_NE(dynamic_cast<CMainAboutDialog*>(main.get()), nullptr);
  EXPECT_NE(dynamic_cast<CVideoMainAboutDialog*>(video.get()), nullptr);
}
