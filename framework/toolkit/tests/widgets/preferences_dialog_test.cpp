// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The preferences dialog: its check boxes on the working values, the
// question box that follows the consent and the slider that follows the
// theme, OK storing and saving, Cancel dropping, Reset reverting, and an
// unwritable preferences file, through the scripted user.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../dialog_scenario.h"
#include "../dialog_snapshot.h"
#include "app/preferences.h"
#include "platform/graphics.h"
#include "foundation/logger.h"
#include "platform/folders.h"
#include "dialogs/dialog_presenter.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_buttons.h"
#include "toolkit/param_group.h"
#include "dialogs/preferences_dialog.h"
#include "toolkit/tab_bar.h"

using namespace tktest;
namespace fs = std::filesystem;

namespace {

// Queues its script once its controls are placed.
class ScriptedPreferences : public CPreferencesDialog {
 public:
  using CPreferencesDialog::CPreferencesDialog;
  void OnShowDialog() override {
    if (script) script(*this);
  }
  std::function<void(ScriptedPreferences&)> script;
};

ak::Point centre(CGenericControl* c) {
  CDRect const& r = *c->GetRect();
  return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0};
}

std::string slurp(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Preferences : public DialogScenario {
 protected:
  void SetUp() override {
    DialogScenario::SetUp();
    root = fs::temp_directory_path() / ("vt-preferences-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    vtplatform::folders::SetRoot(root);
    CVideoApplication::_host = 0;  // an Adobe host: the General tab has all three groups
    app = newApp();
  }
  void TearDown() override {
    app.reset();
    vtplatform::folders::ClearRoot();
    fs::remove_all(root);
    DialogScenario::TearDown();
  }
  static std::unique_ptr<CVideoApplication> newApp() {
    auto a = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    a->InitAllParams();
    a->LoadPreferences();
    InstallToolkitDialogs(*a);
    return a;
  }
  static int pref(CApplication& a, const char (&id)[5]) {
    CPreferences p = a.GetPreferences();
    return p.FindValue(MakePrefId(id))->GetInt();
  }
  void setPref(const char (&id)[5], int v) {
    CPreferences p = app->GetPreferences();
    p.FindValue(MakePrefId(id))->SetInt(v);
    app->SetPreferences(p);
  }
  fs::path file() const { return CPreferencesFile().GetPreferencesFilePath(); }
  // One modal run; the script gets the dialog with its controls placed.
  bool run(std::function<void(ScriptedPreferences&)> script) {
    ScriptedPreferences dialog(app.get());
    dialog.script = std::move(script);
    return dialog.DoModal(nullptr, L"Preferences", false);
  }
  void click(CGenericControl* c) { clickAt(centre(c)); }

  fs::path root;
  std::unique_ptr<CVideoApplication> app;
};

}  // namespace

TEST_F(Preferences, CheckBoxesToggleTheirWorkingValue) {
  const struct {
    int start;
    bool checked;
    long long image;
    int afterClick;
  } table[] = {{-1, false, 0, 1}, {0, false, 0, 1}, {1, true, 10004, 0}};
  for (auto const& c : table) {
    CPreferencesDialog dialog(app.get());
    dialog.DeclareDialog();
    dialog.GetWorkingValue("prGp")->SetInt(c.start);
    CDCCheckBox* box = dialog.GetCheckBox("prGp");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IsChecked(), c.checked) << c.start;
    EXPECT_EQ(box->GetImageID(), c.image) << c.start;
    EXPECT_EQ(box->GetDisabledImageID(), c.checked ? 20004 : 0) << c.start;
    box->OnClicked(nullptr);
    EXPECT_EQ(dialog.GetWorkingValue("prGp")->GetInt(), c.afterClick) << c.start;
    EXPECT_EQ(pref(*app, "prGp"), 1) << "the stored record is not touched before OK";
    box->EnableControl(false);
    box->OnClicked(nullptr);
    EXPECT_EQ(dialog.GetWorkingValue("prGp")->GetInt(), c.afterClick) << "disabled: " << c.start;
  }
}

TEST_F(Preferences, TheQuestionBoxFollowsConsentAndTheSliderFollowsTheTheme) {
  setPref("prDc", -1);
  CPreferencesDialog dialog(app.get());
  dialog.DeclareDialog();
  CDCCheckBox* consent = dialog.GetCheckBox("prDc");
  ASSERT_NE(consent, nullptr);
  ASSERT_NE(dialog.GetAskCheckBox(), nullptr);
  EXPECT_FALSE(consent->IsChecked());  // undecided shows unchecked
  // The box's label sits beside it in its row and dims with it.
  CFilterLabel* askLabel = nullptr;
  for (CGenericControl* c = dialog.GetAskCheckBox()->GetParentControl()->GetFirstElement(); c; c = c->GetNextElement())
    if (auto* l = dynamic_cast<CFilterLabel*>(c)) askLabel = l;
  ASSERT_NE(askLabel, nullptr);
  EXPECT_STREQ(askLabel->GetText(), L"Ask me about sharing data.");
  EXPECT_TRUE(dialog.GetAskCheckBox()->IsEnabled());
  EXPECT_TRUE(askLabel->IsEnabled());
  consent->OnClicked(nullptr);
  EXPECT_EQ(dialog.GetWorkingValue("prDc")->GetInt(), 1);
  EXPECT_FALSE(dialog.GetAskCheckBox()->IsEnabled());
  EXPECT_FALSE(askLabel->IsEnabled());
  consent->OnClicked(nullptr);
  EXPECT_EQ(dialog.GetWorkingValue("prDc")->GetInt(), 0);
  EXPECT_TRUE(dialog.GetAskCheckBox()->IsEnabled());
  EXPECT_TRUE(askLabel->IsEnabled());

  ASSERT_NE(dialog.GetBrightnessSlider(), nullptr);
  EXPECT_TRUE(dialog.GetBrightnessSlider()->IsEnabled());
  EXPECT_NE(dialog.GetBrightnessSlider()->GetUnitLabel(), nullptr);  // a percentage
  dialog.GetWorkingValue("prTm")->SetInt(1);                          // Silver
  dialog.PostUpdatePreview(0, true, true);
  EXPECT_FALSE(dialog.GetBrightnessSlider()->IsEnabled());
  dialog.GetWorkingValue("prTm")->SetInt(0);
  dialog.PostUpdatePreview(0, true, true);
  EXPECT_TRUE(dialog.GetBrightnessSlider()->IsEnabled());
}

TEST_F(Preferences, OkStoresAndSavesCancelDropsResetReverts) {
  // OK after two changes: stored, saved, read back by a second instance.
  EXPECT_TRUE(run([this](ScriptedPreferences& d) {
    click(d.GetCheckBox("prGp"));
    click(d.GetCheckBox("prMc"));
    click(d.GetOKButton());
  }));
  EXPECT_EQ(pref(*app, "prGp"), 0);
  EXPECT_EQ(pref(*app, "prMc"), 0);
  EXPECT_EQ(pref(*newApp(), "prGp"), 0);
  EXPECT_EQ(pref(*newApp(), "prMc"), 0);
  const std::string saved = slurp(file());

  // Cancel and the close box after changes: nothing stored, file unchanged.
  EXPECT_FALSE(run([this](ScriptedPreferences& d) {
    click(d.GetCheckBox("prGp"));
    click(d.GetCancelButton());
  }));
  EXPECT_FALSE(run([this](ScriptedPreferences& d) {
    click(d.GetCheckBox("prMc"));
    user().closeBox();
  }));
  EXPECT_EQ(pref(*app, "prGp"), 0);
  EXPECT_EQ(pref(*app, "prMc"), 0);
  EXPECT_EQ(slurp(file()), saved);

  // A change, Reset, OK: the stored state comes back and is stored.
  EXPECT_TRUE(run([this](ScriptedPreferences& d) {
    click(d.GetCheckBox("prGp"));
    CGenericControl* reset = nullptr;
    ASSERT_NE(d.GetMainGroup(), nullptr);
    ASSERT_EQ(d.GetActionButtonGroup(), d.GetMainGroup());
    for (CGenericControl* e = d.GetActionButtonGroup()->GetFirstElement(); e; e = e->GetNextElement())
      if (dynamic_cast<CResetDefaultPushButton*>(e)) reset = e;  // the buttons live in the main group
    ASSERT_NE(reset, nullptr);
    click(reset);
    click(d.GetOKButton());
  }));
  EXPECT_EQ(pref(*app, "prGp"), 0);
  EXPECT_EQ(pref(*newApp(), "prGp"), 0);
}

TEST_F(Preferences, AnUnwritableFileStillClosesButTellsTheUserOnceAndLogs) {
  const fs::path logs = root / "logs";
  helper::Logger::init(logs.string(), {});
  // A folder where the file should be: it can be neither read nor written.
  fs::remove_all(file());
  fs::create_directories(file() / "taken");
  EXPECT_TRUE(run([this](ScriptedPreferences& d) {
    click(d.GetCheckBox("prGp"));
    click(d.GetOKButton());
  }));
  EXPECT_EQ(pref(*app, "prGp"), 0);  // this session has the change
  ASSERT_EQ(backend->alerts().size(), 1u);
  EXPECT_NE(backend->alerts()[0].message.find("The preferences could not be saved"), std::string::npos)
      << backend->alerts()[0].message;
  std::string log;
  for (auto const& e : fs::directory_iterator(logs)) log += slurp(e.path());
  EXPECT_NE(log.find("preferences not saved in"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(Preferences, TheExportingGroupIsOnlyInAdobeHosts) {
  const struct {
    int host;
    bool exporting;
  } table[] = {{0, true}, {1, true}, {2, false}, {3, false}};
  for (auto const& c : table) {
    CVideoApplication::_host = c.host;
    CPreferencesDialog dialog(app.get());
    dialog.DeclareDialog();
    EXPECT_EQ(dialog.GetCheckBox("prTf") != nullptr, c.exporting) << c.host;
    EXPECT_NE(dialog.GetCheckBox("prGp"), nullptr);
  }
}

TEST_F(Preferences, TheInterfaceTabSetsBrightnessAndTheme) {
  EXPECT_TRUE(run([this](ScriptedPreferences& d) {
    ASSERT_NE(d.GetTabBar()->GetTab(2), nullptr);
    clickAt({191, 26});  // the third tab, "Interface"
    // The bar's thumb travels 220 points from 7 past its left end: the
    // middle is 50.
    CDRect const& slider = *d.GetBrightnessSlider()->GetRect();
    CDRect const& bar = *d.GetBrightnessSlider()->GetSliderBar()->GetRect();
    clickAt({double(slider.left + bar.left + 7 + 110), (slider.top + slider.bottom) / 2.0});
    click(d.GetThemeDropDown());
    user().chooseMenuItem({"Silver"});
    click(d.GetOKButton());
  }));
  EXPECT_EQ(pref(*app, "prBl"), 50);
  EXPECT_EQ(pref(*app, "prTm"), 1);
  auto second = newApp();
  EXPECT_EQ(pref(*second, "prBl"), 50);
  EXPECT_EQ(pref(*second, "prTm"), 1);
  CPreferencesDialog dialog(second.get());
  dialog.DeclareDialog();
  EXPECT_FALSE(dialog.GetBrightnessSlider()->IsEnabled());  // Silver has no brightness
}

TEST_F(Preferences, BrowseRevealsTheLogFolder) {
  const fs::path logs = root / "logs";
  helper::Logger::init(logs.string(), {});
  EXPECT_FALSE(run([this](ScriptedPreferences& d) {
    clickAt({117, 26});  // "Analytics"
    CGenericControl* browse = nullptr;
    CFilterParamGroup* page = d.GetTabBar()->GetTab(1)->GetPage();
    ASSERT_NE(page, nullptr);
    for (CGenericControl* e = page->GetFirstElement(); e; e = e->GetNextElement())
      for (CGenericControl* c = e->GetFirstElement(); c; c = c->GetNextElement())
        if (dynamic_cast<COpenLocationPushButton*>(c)) browse = c;
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(std::wstring(browse->GetToolTip(nullptr)), L"Open log location");
    click(browse);
    click(d.GetCancelButton());
  }));
  EXPECT_EQ(backend->revealedPaths(), std::vector<fs::path>{logs});
}

// Each tab as the window shows it, against its golden picture.
TEST_F(Preferences, EachTabLooksAsItsGolden) {
  // The log folder the Analytics tab shows, the same in every run.
  const fs::path logs = fs::temp_directory_path() / "vt-preferences-golden-logs";
  helper::Logger::init(logs.string(), {});
  setPref("prDc", 1);  // consent given: the question box is ticked and disabled
  CPreferencesDialog dialog(app.get());
  ak::Window window{{100, 100, 480, 480}, ak::kTitled};
  showInWindow(dialog, window);
  ASSERT_NE(dialog.GetTabBar(), nullptr);
  ASSERT_EQ(dialog.GetTabBar()->GetTabCount(), 3);
  const char* names[] = {"preferences_general.png", "preferences_analytics.png", "preferences_interface.png"};
  for (int tab = 0; tab < 3; ++tab) {
    ASSERT_TRUE(dialog.GetTabBar()->SelectTab(tab));
    window.displayIfNeeded();
    auto image = vtplatform::graphics::Snapshot(window);
    ASSERT_TRUE(image);
    compareWithGolden(*image, names[tab]);
  }
  dialog.DestroyControl();
  dialog.SetWindowHandle(nullptr);
  helper::Logger::init((root / "logs").string(), {});
  fs::remove_all(logs);
}

namespace {

// Keeps what a window last put on the screen: its backing store after each
// display, not a fresh painting of every view.
class ScreenBackend final : public ak::Backend {
 public:
  std::vector<ak::Screen> screens() override {
    ak::Screen s;
    s.frame = {0, 0, 1440, 900};
    s.visibleFrame = {0, 0, 1440, 875};
    s.displayId = 1;
    return {s};
  }
  std::optional<ak::Event> nextEvent() override { return std::nullopt; }
  void windowDisplayed(ak::Window&, vtplatform::graphics::Surface& surface) override { shown = surface.image(); }
  void openURL(std::string const&) override {}
  void revealInFileViewer(std::filesystem::path const&) override {}
  std::shared_ptr<vtplatform::graphics::Image> shown;
};

}  // namespace

// Repainting a group alone leaves the controls that lie over it, its own
// or the dialog's buttons, on the screen.
TEST_F(Preferences, RepaintingAGroupKeepsTheControlsOverIt) {
  auto& screen = static_cast<ScreenBackend&>(ak::Application::shared().setBackend(std::make_unique<ScreenBackend>()));
  backend = nullptr;
  CPreferencesDialog dialog(app.get());
  ak::Window window{{100, 100, 480, 480}, ak::kTitled};
  dialog.SetWindowHandle(&window);
  dialog.DeclareDialog();
  dialog.CreateControl(true);
  window.orderFront();
  window.displayIfNeeded();
  ASSERT_TRUE(screen.shown);
  const auto before = screen.shown;
  for (CFilterParamGroup* g : {dialog.GetMainGroup(), dialog.GetTabBar()->GetTab(0)->GetPage()}) {
    g->RedrawControl(true, false);
    window.displayIfNeeded();
    ASSERT_TRUE(screen.shown);
    EXPECT_EQ(gfxtest::difference(*screen.shown, *before, 0).far, 0)
        << (g == dialog.GetMainGroup() ? "main group" : "page");
  }
}
