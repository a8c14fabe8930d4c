// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The declarative leaves and the data-sharing consent dialog, run modally
// by the scripted user: its layout, the check box bound to "A", "Yes",
// "No" and the close box, and the question after the About box storing
// 'prDa' and 'prDc' and saving them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "../recording_dc.h"
#include "app/dialog_presenter.h"
#include "app/video_application.h"
#include "platform/appkit.h"
#include "platform/folders.h"
#include "platform/runloop.h"
#include "testsupport/temp_dir.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/ux2_dialogs.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;
namespace fs = std::filesystem;
namespace ux2 = VT_NS::ux2;
using namespace std::chrono_literals;

namespace {

// Centres of the consent dialog's controls (450 x 200: the button row is
// 28 high at 152; the box and its label share what the fixed widths leave).
constexpr ak::Point kYes{390, 166}, kNo{290, 166}, kBox{34, 166};

// What the application's dialog layer does for the question.
class ConsentPresenter : public CDialogPresenter {
 public:
  std::shared_ptr<CGenericDialog> CreateAboutDialog(CApplication* app, AboutKind) override {
    return std::make_shared<TestDialog>(app);
  }
  bool DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title, bool resizable) override {
    return dialog.DoModal(parent, title.c_str(), resizable);
  }
  bool AskDataSharing(CApplication*, CGenericDialog* parent, int& ask) override {
    auto dialog = std::make_shared<ux2::MessageDialog>(ux2::Size{450, 200});
    dialog->_values[std::string("A")] = int32_t{ask};
    const bool yes = dialog->doModal(parent, L"Data Collection");
    ask = std::get<int32_t>(dialog->_values[std::string("A")]);
    ++asked;
    return yes;
  }
  void ShowPreferences(CApplication*, CGenericDialog*) override {}
  int asked = 0;
};

class Consent : public testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    clock = std::make_shared<rl::ManualClock>();
    rl::RunLoop::current()->set_clock(clock);
    vtplatform::folders::SetRoot(root.path());
    auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    app->InitAllParams();
    CApplicationGlobalsInternal::app = std::move(app);
  }
  void TearDown() override {
    CApplicationGlobalsInternal::app.reset();
    vtplatform::folders::ClearRoot();
    rl::RunLoop::current()->set_clock(nullptr);
  }
  ak::ScriptedUser& user() { return backend->user(); }
  void clickAt(ak::Point p) { user().mouseDown(p).mouseUp(p); }
  CVideoApplication& app() { return static_cast<CVideoApplication&>(*CApplicationGlobalsInternal::app); }
  int pref(const char (&code)[5]) { return app().GetPreferences().FindValue(MakePrefId(code))->GetInt(); }

  ak::HeadlessBackend* backend = nullptr;
  std::shared_ptr<rl::ManualClock> clock;
  testsupport::TempDir root;
};

}  // namespace

TEST_F(Consent, AnswersAndTheCheckBox) {
  const struct {
    const char* name;
    int clicksOnBox;
    bool yes, closeBox;
    bool result;
    int ask;
  } table[] = {
      {"Yes with the box ticked", 0, true, false, true, 1},
      {"No with the box cleared", 1, false, false, false, 0},
      {"the box twice, then Yes", 2, true, false, true, 1},
      {"the close box counts as No", 1, false, true, false, 0},
  };
  for (auto const& c : table) {
    ux2::MessageDialog dialog({450, 200});
    dialog._values[std::string("A")] = int32_t{1};
    for (int i = 0; i < c.clicksOnBox; ++i) clickAt(kBox);
    if (c.closeBox)
      user().closeBox();
    else
      clickAt(c.yes ? kYes : kNo);
    EXPECT_EQ(dialog.doModal(nullptr, L"Data Collection"), c.result) << c.name;
    EXPECT_EQ(std::get<int32_t>(dialog._values[std::string("A")]), c.ask) << c.name;
    EXPECT_EQ(dialog.backer()->GetWindowHandle()->title(), "Data Collection");
  }
}

TEST_F(Consent, LayoutOfTheTreeAndAStringUnderAIsReplaced) {
  ux2::MessageDialog dialog({450, 200});
  dialog._values[std::string("A")] = std::string("yes");
  user().closeBox();
  EXPECT_FALSE(dialog.doModal(nullptr, L""));
  EXPECT_EQ(std::get<int32_t>(dialog._values[std::string("A")]), 1);
  // Walk the main group: the texts' sub-group, then the row's controls.
  CFilterParamGroup* main = dialog.backer()->GetMainGroup();
  ASSERT_NE(main, nullptr);
  std::vector<std::string> rects;
  for (CGenericControl* e = main->GetFirstElement(); e; e = e->GetNextElement()) rects.push_back(rectText(*e->GetRect()));
  // The box keeps 28; the label and the gap before "No" share the rest, so
  // the buttons end 20 before the right edge.
  EXPECT_EQ(rects, (std::vector<std::string>{"0,0,132,450",  // the texts' group above the row
                                             "152,20,180,48", "152,68,180,214", "152,250,180,330", "152,350,180,430"}));
  // The label is wide enough for its whole text.
  CGenericControl* ask = main->GetElement(2);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(std::wstring(ask->GetText()), L"Ask about sharing data.");
  int textWidth = 0, textHeight = 0;
  MacControlDC::GetTextSize(ask, ask->GetText(), ask->GetFont(), textWidth, textHeight, false);
  EXPECT_GE(ask->GetRect()->right - ask->GetRect()->left, textWidth);
  auto* texts = main->GetFirstElement();
  std::vector<std::string> labels;
  for (CGenericControl* e = texts->GetFirstElement(); e; e = e->GetNextElement()) labels.push_back(rectText(*e->GetRect()));
  // Their row takes the middle third of 132 - 40; the texts keep their
  // minimum heights of 40 and overflow it.
  EXPECT_EQ(labels, (std::vector<std::string>{"30,20,70,450", "90,20,130,450"}));
}

TEST_F(Consent, LeavesWithoutFunctionsTargetsOrRoom) {
  TestDialog dialog;
  auto* classic = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, L"")));
  ux2::Group root(classic);
  ux2::Stack& s = *root.stack();
  ux2::Button& button = s.add<ux2::Button>(L"Plain");
  CDPoint p(1, 1);
  button.backer()->OnClicked(&p);  // no function: nothing, and no crash
  int clicks = 0;
  button._onClick = [&] { ++clicks; };
  button.backer()->OnClicked(&p);
  EXPECT_EQ(clicks, 1);

  int v = 3;
  ux2::Checkbox& box = s.add<ux2::Checkbox>(v);
  box.backer()->SetCheckedValue(0);
  EXPECT_EQ(box.backer()->GetImageID(), 0);  // unchecked: no mark image
  box.backer()->OnClicked(&p);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(box.backer()->GetImageID(), 10004);
  box.backer()->OnClicked(&p);
  EXPECT_EQ(v, 1);
  box.backer()->EnableControl(false);
  box.backer()->OnClicked(&p);
  EXPECT_EQ(v, 1);

  ux2::Label& label = s.add<ux2::Label>(L"Text");
  CDRect r(0, 0, 10, 40);
  label.backer()->SetRect(&r);
  label.backer()->_clickTarget = box.backer();
  box.backer()->EnableControl(true);
  CDPoint edge(40, 10), outside(41, 10);
  label.backer()->OnMouseUp(&outside);
  EXPECT_EQ(v, 1);
  label.backer()->OnMouseUp(&edge);  // the right and bottom edges count
  EXPECT_EQ(v, 0);

  // A full group refuses the backing control: the leaf stays out of the tree.
  while (classic->AddElementSafe(new Probe(classic))) {
  }
  const size_t before = s._subs.size();
  ux2::Label& refused = s.add<ux2::Label>(L"No room");
  EXPECT_EQ(refused.control(), nullptr);
  EXPECT_EQ(s._subs.size(), before);
  refused._minHeight = 10;  // the builder's later settings are harmless
  ux2::reposition({}, *root.arrange({100, 100}));
}

TEST_F(Consent, AskedAfterTheAboutBoxAndSaved) {
  auto presenter = std::make_shared<ConsentPresenter>();
  app().SetDialogPresenter(presenter);
  const struct {
    int da, dc;
    bool asks;
    bool clearBox, yes;
    int daAfter, dcAfter;
  } table[] = {
      {1, -1, true, false, false, 1, 0},  // No, box ticked: asked again next time
      {1, 0, true, true, true, 0, 1},     // Yes, box cleared
      {1, 1, false, false, false, 1, 1},  // already agreed
      {0, 0, false, false, false, 0, 0},  // never ask
  };
  for (auto const& c : table) {
    CPreferences p = app().GetPreferences();
    p.FindValue(MakePrefId("prDa"))->SetInt(c.da);
    p.FindValue(MakePrefId("prDc"))->SetInt(c.dc);
    app().SetPreferences(p);
    std::wstring file;
    app().GetPreferencesPath(file);
    fs::remove(fs::path(file) / "Preferences.xml");
    presenter->asked = 0;
    user().closeBox();  // the About box
    if (c.asks) {
      if (c.clearBox) clickAt(kBox);
      clickAt(c.yes ? kYes : kNo);
    }
    app().ShowAbout(DialogInfo{});
    EXPECT_EQ(presenter->asked, c.asks ? 1 : 0);
    EXPECT_EQ(pref("prDa"), c.daAfter);
    EXPECT_EQ(pref("prDc"), c.dcAfter);
    auto reread = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    reread->InitAllParams();
    EXPECT_EQ(reread->LoadPreferences(), c.asks);  // saved only when asked
    if (c.asks) {
      EXPECT_EQ(reread->GetPreferences().FindValue(MakePrefId("prDa"))->GetInt(), c.daAfter);
      EXPECT_EQ(reread->GetPreferences().FindValue(MakePrefId("prDc"))->GetInt(), c.dcAfter);
    }
  }
}
