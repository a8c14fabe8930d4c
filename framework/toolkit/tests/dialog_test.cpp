// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Dialogs run modally and driven by the scripted user: focus and tab order,
// every kind of button, the repeat timer on the run loop's clock, closing
// by OK, Cancel, Return, Escape and the close box, the dialog's layout of
// its OK and Cancel buttons and its registry.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

#include "dialog_scenario.h"
#include "toolkit/context_menu.h"
#include "toolkit/param_group.h"
#include "recording_dc.h"
#include "toolkit/bridge.h"
#include "toolkit/services.h"
#include "toolkit/static_widgets.h"

using namespace tktest;

namespace {

// A dialog that declares no controls, so a test can add its own or use the dialog's other calls.
// The tests that use it never call DoModal.
struct TestDialogFull : CGenericDialog {
  TestDialogFull() : CGenericDialog(nullptr) {}
  void DeclareDialog() override {}
};

// Control centres in the scenario dialog's content (see DeclareDialog).
constexpr ak::Point kEdit1{110, 31}, kEdit2{110, 63}, kApply{65, 101}, kMore{165, 101}, kRounded{270, 101};
// 95 apart, which is one button width of 90 plus the gap of 5 that the layout test below measures
// between Cancel and OK.
constexpr ak::Point kOK{335, 198}, kCancel{240, 198};

}  // namespace

// The whole script is queued first and plays once DoModal runs. Each log line starts with the
// script clock's milliseconds, so events with no wait between them are all stamped 0.
TEST_F(DialogScenario, TabsThroughTheEditFieldsPressesButtonsAndEndsWithReturn) {
  ScenarioDialog dialog(&log);
  clickAt(kEdit1);
  key(0, U"a");
  key(ak::keys::kTab);                     // forward to edit2
  key(0, U"b");
  key(ak::keys::kTab);                     // wraps round to edit1
  key(ak::keys::kTab, {}, ak::kShiftKey);  // backwards, wrapping to edit2
  clickAt(kApply);
  clickAt(kRounded);
  // The release lands at x = 265, five points from the centre of the rounded button. That neither
  // button logs an action shows that a click needs its press and its release on the same button.
  user().mouseDown({kApply.x, kApply.y}).mouseUp({kApply.x + 200, kApply.y});  // released outside: nothing
  key(ak::keys::kReturn);  // no field has the keys now: the dialog's OK
  EXPECT_TRUE(dialog.DoModal(nullptr, L"Scenario", false));
  // The four focus lines are the click, Tab, the wrapping Tab and Shift-Tab. Actions 8 and 10 come
  // from Apply and the rounded button, and the press released elsewhere adds no line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 focus edit1", "0 focus edit2", "0 focus edit1", "0 focus edit2",
                                                 "0 action 8", "0 action 10", "0 OnOK"}));
  // The result tells the ways of closing apart: 1 here for OK, 2 for Escape and 0 for the close
  // box in the tests below.
  EXPECT_EQ(dialog.GetResult(), 1);
  EXPECT_STREQ(dialog.edit1->GetText(), L"a");
  EXPECT_STREQ(dialog.edit2->GetText(), L"b");
  // The modal run has to give back each UI use it began. A count left above zero would keep the
  // proxy alive and also fail the nesting test at the end of the file, which starts from zero.
  EXPECT_EQ(CCocoaUI::count, 0);
  EXPECT_EQ(CCocoaUI::proxy, nullptr);
  // Closing hides the window but leaves the handle in place, which is why tests can still read the
  // title and the frame after DoModal.
  ASSERT_NE(dialog.GetWindowHandle(), nullptr);
  EXPECT_EQ(dialog.GetWindowHandle()->title(), "Scenario");
  EXPECT_FALSE(dialog.GetWindowHandle()->isVisible());
}

TEST_F(DialogScenario, AHeldRepeatButtonFiresAt500msAndThenEvery100ms) {
  ScenarioDialog dialog(&log);
  // The press lasts 499 + 251 = 750 ms, so repeats are due at 500, 600 and 700 and the release
  // comes before the one at 800. The first wait ends 1 ms short of the first repeat.
  user().mouseDown(kMore).wait(std::chrono::milliseconds(499)).wait(std::chrono::milliseconds(251));
  // The 400 ms after the release would hold four more ticks if the timer were still running. The
  // close box then follows at 750 + 400 = 1150.
  user().mouseUp(kMore).wait(std::chrono::milliseconds(400));
  user().closeBox();
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Repeat", false));
  // The release is logged before the action, and the action comes once, at the release, however
  // many repeats went before it.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 press", "500 repeat", "600 repeat", "700 repeat", "750 release",
                                                 "750 action 9", "1150 OnCancel"}));
}

// The script is queued before the dialog exists, which works because nothing plays until DoModal.
TEST_F(DialogScenario, DisablingAHeldRepeatButtonStopsItAndTheReleaseStillEndsThePress) {
  user().mouseDown(kMore).wait(std::chrono::milliseconds(900)).mouseUp(kMore);
  user().mouseDown(kMore).mouseUp(kMore);  // disabled: dropped
  user().closeBox();
  // Disabled at its second press handling (the first repeat, at 500 ms):
  // the next tick stops the timer, and the release is not a click.
  struct Disabling : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    // The base call comes first because it declares the controls, and the limit is then set
    // through the repeat pointer. Handling 1 is the press at 0 ms and handling 2 the repeat at 500
    // ms.
    void DeclareDialog() override {
      ScenarioDialog::DeclareDialog();
      repeat->disableAfter = 2;
    }
  } disabling(&log);
  EXPECT_FALSE(disabling.DoModal(nullptr, L"Repeat", false));
  // There is no repeat at 600, no release line and no action 9, and the second press at 900 leaves
  // no trace either. Only the close box answers.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 press", "500 repeat", "900 OnCancel"}));
  // The button must drop its tracking state even though it is disabled by the time the mouse comes
  // up. Otherwise it would still count as held after the dialog has closed.
  EXPECT_FALSE(disabling.repeat->IsTracking()) << "the release reached the disabled button";
}

TEST_F(DialogScenario, EscapeAsksBeforeCancellingTwiceTheCloseBoxNever) {
  {
    ScenarioDialog dialog(&log);
    key(ak::keys::kEscape);
    EXPECT_FALSE(dialog.DoModal(nullptr, L"Esc", false));
    // Escape asks twice, and the second question, marked as closing, comes only after the first
    // was granted. The test with refuseCancel shows the sequence stopping after the first.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"0 before cancel", "0 before cancel closing", "0 OnCancel"}));
    EXPECT_EQ(dialog.GetResult(), 2);
  }
  // The log belongs to the fixture and gathers lines across dialogs, so it is emptied between the
  // runs. The stamps stay at 0 because no wait has moved the clock.
  log.lines.clear();
  {
    ScenarioDialog dialog(&log);
    user().closeBox();
    EXPECT_FALSE(dialog.DoModal(nullptr, L"Close", false));
    EXPECT_EQ(log.lines, std::vector<std::string>{"0 OnCancel"});
    // 0 rather than the 2 of Escape, although both end in OnCancel and both make DoModal return
    // false.
    EXPECT_EQ(dialog.GetResult(), 0);
  }
}

TEST_F(DialogScenario, TheOKAndCancelButtonsCloseTheDialog) {
  // One button press and what it should lead to. The Cancel button is expected to log the same
  // three lines as Escape, and the OK button the same line as Return.
  struct Case {
    ak::Point at;
    bool result;
    std::vector<std::string> log;
  };
  for (const Case& c : {Case{kOK, true, {"0 OnOK"}},
                        Case{kCancel, false, {"0 before cancel", "0 before cancel closing", "0 OnCancel"}}}) {
    log.lines.clear();
    // A new dialog for each case, so that neither the result nor the focus of the previous run
    // carries over.
    ScenarioDialog dialog(&log);
    clickAt(c.at);
    EXPECT_EQ(dialog.DoModal(nullptr, L"Buttons", false), c.result);
    EXPECT_EQ(log.lines, c.log);
  }
}

TEST_F(DialogScenario, ARefusedCancelAndASwallowedReturnLeaveTheDialogOpen) {
  // Both flags are set before DoModal, since the queued keys are handled inside it.
  ScenarioDialog dialog(&log);
  dialog.refuseCancel = true;
  dialog.swallowReturn = true;
  key(ak::keys::kEscape);
  key(ak::keys::kReturn);
  user().closeBox();
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Stay", false));
  // The refused Escape logs its first question and stops there, and the swallowed Return logs
  // nothing. The close box does not ask, so it still ends the run despite refuseCancel.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 before cancel", "0 OnCancel"}));
  EXPECT_EQ(dialog.GetResult(), 0);
}

TEST_F(DialogScenario, ReturnAndEscapeInAnEditFieldActOnTheirRelease) {
  ScenarioDialog dialog(&log);
  clickAt(kEdit2);
  // Down and up are queued 10 ms apart so that the stamp tells which of them acted: OnOK at 10
  // means the release, while 0 would mean the key-down.
  user().keyDown(ak::keys::kReturn);
  user().wait(std::chrono::milliseconds(10));
  user().keyUp(ak::keys::kReturn);
  EXPECT_TRUE(dialog.DoModal(nullptr, L"Field", false));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 focus edit2", "10 OnOK"}));
}

// The real text box: its field takes the key-down, and the release acts once.
TEST_F(DialogScenario, ReturnAndEscapeInATextBoxActOnceOnTheirRelease) {
  // Adds a CTextBox to the scenario's controls and counts how often the dialog is asked about OK.
  // A key handled on both its down and its up would show as two entries in m_ok.
  struct WithTextBox : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void DeclareDialog() override {
      ScenarioDialog::DeclareDialog();
      box = static_cast<CTextBox*>(AddElementSafe(new CTextBox(this, L"name")));
      // The order is top, left, bottom, right: 160 to 182 down and 20 to 200 across. The centre is
      // therefore x = 110, y = 171, the point clicked below to give the box the keys.
      CDRect r(160, 20, 182, 200);
      box->SetRect(&r);
    }
    // Records the call and then returns CGenericDialog's own answer, so counting does not change
    // whether the dialog closes.
    bool OnBeforeOK() override {
      m_ok.push_back(1);
      return CGenericDialog::OnBeforeOK();
    }
    CTextBox* box = nullptr;
    std::vector<int> m_ok;
  };
  // The rows depend on their order, because the clock is not reset between dialogs. The first run
  // ends at 10 ms, so the release in the second comes at 20.
  const struct {
    std::uint16_t key;
    bool result;
    std::vector<std::string> log;
  } table[] = {
      {ak::keys::kReturn, true, {"10 OnOK"}},  // the clock runs on: 10 ms later
      {ak::keys::kEscape, false, {"20 before cancel", "20 before cancel closing", "20 OnCancel"}},
  };
  for (auto const& c : table) {
    log.lines.clear();
    WithTextBox dialog(&log);
    clickAt({110, 171});
    user().keyDown(c.key).wait(std::chrono::milliseconds(10)).keyUp(c.key);  // then the run ends unanswered
    EXPECT_EQ(dialog.DoModal(nullptr, L"Text box", false), c.result) << c.key;
    EXPECT_EQ(log.lines, c.log) << c.key;
    // Exactly one question for Return, and none for Escape, which goes through the cancel path.
    EXPECT_EQ(dialog.m_ok.size(), c.result ? 1u : 0u) << c.key;
  }
}

TEST_F(DialogScenario, OKAndCancelAreLaidOutAgainstTheRightEdge) {
  // Replaces the scenario's declaration without calling it, so OK and Cancel are the only controls
  // added here and no other control can affect where they land.
  struct Sizing : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void DeclareDialog() override {
      AddOKButton();
      AddCancelButton();
      ArrangeActionButtons(nullptr, false);
    }
  } sizing(&log);
  user().closeBox();
  // The run is needed for its side effect: the buttons are created and arranged in DeclareDialog,
  // which DoModal calls. Its return value is of no interest here.
  sizing.DoModal(nullptr, L"Layout", false);  // the default 500 x 500 content
  ASSERT_NE(sizing.GetOKButton(), nullptr);
  const CDRect ok = *sizing.GetOKButton()->GetRect(), cancel = *sizing.GetCancelButton()->GetRect();
  // Counted from the right edge: 500 - 20 = 480 is OK's right and 480 - 90 = 390 its left. A gap
  // of 5 gives Cancel's right at 385, and 385 - 90 = 295 its left.
  EXPECT_EQ(ok.left, 390);
  EXPECT_EQ(ok.right, 480);
  EXPECT_EQ(cancel.left, 295);
  EXPECT_EQ(cancel.right, 385);
  EXPECT_TRUE(sizing.GetOKButton()->IsDefault());
}

// The screen has its menu bar on top and a dock at the left: the visible
// frame is {70, 0, 1370, 875} (bottom-up).
TEST_F(DialogScenario, SizeAndReopeningPlaceTheWindowInsideTheVisibleFrame) {
  ak::Screen screen = backend->screens().front();
  screen.visibleFrame = {70, 0, 1370, 875};
  backend->setScreens({screen});
  CGenericDialogGlobalsInternal::m_hasLastScreenRect = false;  // no dialog closed before
  // Width and height are those of the content, while the expected frame is the whole window with
  // its 22 high title bar. 400 x 220 becomes 400 x 242, at x = 70 + (1370 - 400) / 2 = 555 and y =
  // (875 - 242) / 2 = 316, rounded down from 316.5.
  struct Case {
    int width, height, minWidth, minHeight;
    std::optional<ak::Point> reopenAt;  // MoveToLastOpenPos after sizing
    ak::Rect frame;
  };
  // With the minimum, the window is larger than the visible frame and hangs over on both sides: x
  // = 70 + (1370 - 1500) / 2 = 5 and y = (875 - 922) / 2 = -23.5, cut to -23. When reopened, the
  // top edge is 558 + 242 = 800, which is 875 - 75.
  const Case table[] = {
      {400, 220, 0, 0, {}, {555, 316, 400, 242}},         // centred in the visible frame
      {2000, 2000, 0, 0, {}, {70, 0, 1370, 875}},         // fills it, never under the menu bar
      {1300, 860, 0, 0, {}, {105, 0, 1300, 875}},         // the title bar counts in the height
      {2000, 2000, 1500, 900, {}, {5, -23, 1500, 922}},   // the minimum wins, still centred
      {400, 220, 0, 0, ak::Point{200, 100}, {200, 558, 400, 242}},   // top 75 below the visible top
      {400, 220, 0, 0, ak::Point{-5000, 100}, {555, 316, 400, 242}}, // on no screen: centred
  };
  for (Case const& c : table) {
    struct Placed : ScenarioDialog {
      using ScenarioDialog::ScenarioDialog;
      void DeclareDialog() override {
        // A zero minimum width means that the case sets no minimum. The limits are set before Size
        // so that they are known when the size is worked out.
        if (c->minWidth) SetMinMaxInfo(c->minWidth, c->minHeight, 0, 0);
        Size(c->width, c->height, true);
        if (c->reopenAt) MoveToLastOpenPos(int(c->reopenAt->x), int(c->reopenAt->y));
      }
      Case const* c = nullptr;
    } dialog(&log);
    // The inherited constructors do not take the case, so it is set here. It must be in place
    // before DoModal, because DeclareDialog reads through the pointer.
    dialog.c = &c;
    user().closeBox();
    dialog.DoModal(nullptr, L"Placed", true);
    const ak::Rect f = dialog.GetWindowHandle()->frame();
    // The four numbers are compared as one string, so a failure shows both complete frames instead
    // of a single coordinate.
    EXPECT_EQ(fmt::format("{},{},{},{}", f.x, f.y, f.width, f.height),
              fmt::format("{},{},{},{}", c.frame.x, c.frame.y, c.frame.width, c.frame.height))
        << c.width << "x" << c.height;
  }
}

// The action buttons live in the action-button group (the main group by
// default); laid out in a rectangle, their band starts below its caption.
TEST_F(DialogScenario, ActionButtonsInTheirGroupAreArrangedBelowItsCaption) {
  // Runs with the main group alone or with a second, titled group that takes over the action
  // buttons. The flag has to be set before DoModal, which calls DeclareDialog.
  struct Grouped : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void DeclareDialog() override {
      AddMainGroup();
      if (withTitledGroup) {
        titled = AddGroup(L"Actions");  // caption 26 high
        // Top 100, left 0, bottom 200, right 400.
        CDRect at(100, 0, 200, 400);
        titled->SetRect(&at);
      }
      // Added last, so that GetActionButtonGroup already answers with the titled group when there
      // is one. Declared earlier, the button would go into the main group.
      AddOKButton();
    }
    CGenericContainer* GetActionButtonGroup() override { return titled ? titled : CGenericDialog::GetActionButtonGroup(); }
    bool withTitledGroup = false;
    CFilterParamGroup* titled = nullptr;
  };
  {
    // First the default: with no titled group, the override falls back to the dialog's answer, and
    // OK's parent is the main group itself.
    Grouped plain(&log);
    user().closeBox();
    plain.DoModal(nullptr, L"Grouped", false);
    ASSERT_NE(plain.GetMainGroup(), nullptr);
    EXPECT_EQ(plain.GetActionButtonGroup(), plain.GetMainGroup());
    EXPECT_EQ(plain.GetOKButton()->GetParentControl(), plain.GetMainGroup());
  }
  Grouped dialog(&log);
  dialog.withTitledGroup = true;
  user().closeBox();
  dialog.DoModal(nullptr, L"Grouped", false);
  ASSERT_EQ(dialog.titled->GetCaptionHeight(), 26);
  CDRect offsets(4, 10, 60, -10);  // top, left, bottom, right added to the group's edges
  dialog.AlignDialogControls(AlignOverlay, 0, &offsets, false);
  // The band: the group's rect (as the dialog laid it out) with the offsets,
  // its top below the caption; OK (90 wide) against its right edge.
  const CDRect g = *dialog.titled->GetRect(), ok = *dialog.GetOKButton()->GetRect();
  // The offset of 4 and the caption of 26 add up, so OK starts at least 30 below the group's top.
  // The bounds use the group's current rectangle rather than the one set in DeclareDialog, since
  // the dialog may have laid it out anew.
  EXPECT_GE(ok.top, g.top + 4 + 26) << rectText(g) << " " << rectText(ok);
  EXPECT_LE(ok.bottom, g.bottom + 60) << rectText(g) << " " << rectText(ok);
  // The right offset is negative and pulls the edge in by 10. OK keeps its width of 90, so the
  // alignment moves the button sideways without stretching it.
  EXPECT_EQ(ok.right, g.right - 10) << rectText(g) << " " << rectText(ok);
  EXPECT_EQ(ok.right - ok.left, 90);
}

TEST_F(DialogScenario, TheTitleIsTheViewsCharactersOnly) {
  ScenarioDialog dialog(&log);
  // The view covers the first 7 of 10 characters. Code that ignored the view's length would take
  // in the X characters and then read past the end of the array.
  const wchar_t buffer[] = {L'O', L'p', L't', L'i', L'o', L'n', L's', L'X', L'X', L'X'};  // no terminator
  user().closeBox();
  dialog.DoModal(nullptr, std::wstring_view(buffer, 7), false);
  EXPECT_EQ(dialog.GetWindowHandle()->title(), "Options");
}

TEST_F(DialogScenario, AMoveIsCheckedForItsScreen500msAfterTheFirstMoveOfABurst) {
  // Both screens start as copies of the same one, and the right one is then shifted by 1440. An x
  // of 1600 or 1620 therefore lies on display 2, while the window first opens on display 1.
  ak::Screen left = backend->screens().front(), right = left;
  left.displayId = 1;
  right.frame.x = right.visibleFrame.x = 1440;
  right.displayId = 2;
  backend->setScreens({left, right});
  // A colour-managed control that logs the display it is told about. The number is read inside the
  // callback, so the line shows what the control sees at that moment.
  struct Managed : CGenericControl {
    Managed(CGenericControl* parent, ScenarioLog* log) : CGenericControl(parent, nullptr), log(log) {}
    bool IsColorManaged() override { return true; }
    void OnMonitorChanged() override { log->add("monitor " + std::to_string(GetMonitor())); }
    ScenarioLog* log;
  };
  struct Moving : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void DeclareDialog() override {
      auto* c = AddElementSafe(new Managed(this, log));
      CDRect r(10, 10, 30, 30);
      c->SetRect(&r);
    }
    ScenarioLog* log = nullptr;
  } dialog(&log);
  // Set before DoModal, because DeclareDialog hands this pointer on to the control it creates.
  dialog.log = &log;
  const ak::Point onRight{1600, 300}, onRight2{1620, 300};
  // The moves are at 0 and 300 ms and the close at 300 + 600 = 900. The check at 500 counts from
  // the first move; if the second move restarted the wait, the line would be stamped 800.
  user().moveWindow(onRight).wait(std::chrono::milliseconds(300)).moveWindow(onRight2);
  user().wait(std::chrono::milliseconds(600)).closeBox();
  dialog.DoModal(nullptr, L"Moving", false);
  // The first paint reads the left screen; the check at 500 ms the right one.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 monitor 1", "500 monitor 2", "900 OnCancel"}));
}

TEST_F(DialogScenario, SessionValuesAreReadAsCopiesOrInPlaceAndAPresetChangeUpdatesThePreview) {
  CApplication* app = CApplicationGlobalsInternal::app.get();
  // A reference to the session's own list, so the value added below is the one the dialog finds.
  CValueList& current = *app->GetSession()->GetCurrent();
  CValue grain;
  grain.SetId(0x7777);
  grain.SetMaxValue(100);
  grain.SetInt(42);
  current.push_back(grain);
  // Records the arguments of every preview request instead of acting on it, so that both their
  // number and their values can be compared.
  struct Previewing : TestDialogFull {
    void PostUpdatePreview(int which, bool a, bool b) override { calls.push_back({which, a, b}); }
    std::vector<std::tuple<int, bool, bool>> calls;
  } dialog;
  dialog.SetDialogApplication(app);
  EXPECT_EQ(dialog.FGetFilterValue(0x7777).GetInt(), 42);
  CValue* inPlace = dialog.FGetFilterValueMutable(0x7777);
  // The same address as the session's entry, so the write of 7 below changes the session directly,
  // with no step to store it back.
  ASSERT_EQ(inPlace, current.FindValue(0x7777));
  inPlace->SetInt(7);
  CValue copy = dialog.FGetFilterValue(0x7777);
  copy.SetInt(9);  // a copy: the session keeps 7
  EXPECT_EQ(current.FindValue(0x7777)->GetInt(), 7);
  EXPECT_EQ(dialog.FGetFilterValueMutable(0x7778), nullptr);
  EXPECT_EQ(dialog.FGetFilterValue(0x7778).GetId(), 0);  // none: an empty value
  // This dialog was never given an application, so there is no session to search. The lookup
  // answers null for an id that the bound dialog does find.
  TestDialogFull unbound;
  EXPECT_EQ(unbound.FGetFilterValueMutable(0x7777), nullptr);

  dialog.FilterPresetChanged();
  // One preset change leads to exactly one preview request, with these arguments.
  EXPECT_EQ(dialog.calls, (std::vector<std::tuple<int, bool, bool>>{{0, false, true}}));
}

namespace {

// Records the application menu's commands as they reach the application.
class MenuApp : public CVideoApplication {
 public:
  // Only the pointer is kept, so the log has to outlive the application that is installed
  // globally.
  explicit MenuApp(ScenarioLog* log) : CVideoApplication(VT_NS::dc::manager::Settings{}), m_log(log) {}
  void ShowAbout(bool main) override { m_log->add(main ? "about main" : "about"); }
  void ShowPreferences() override { m_log->add("preferences"); }
  void ShowHelp() override { m_log->add("help"); }
  void About() override { m_log->add("application about"); }

 private:
  ScenarioLog* m_log;
};

}  // namespace

// Command-comma, Command-? and Command-Q reach the menu targets while the
// main window is key; Option held starts the reset mode and its release
// stops it.
TEST_F(DialogScenario, MenuKeyEquivalentsAndTheOptionKeyReachTheDialogAndTheApplication) {
  // The new application is installed before its pointer is read. A pointer taken earlier would
  // refer to the application that this assignment destroys.
  CApplicationGlobalsInternal::app = std::make_unique<MenuApp>(&log);
  CApplication* app = CApplicationGlobalsInternal::app.get();
  struct Main : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void StartResetMode() override { log->add("reset mode"); }
    void StopResetMode() override { log->add("reset mode off"); }
    ScenarioLog* log = nullptr;
  };
  // Queues a key-down and a key-up, both with Command held. Further modifiers, such as the Shift
  // used for the question mark, are added through the last argument.
  auto command = [this](std::uint16_t code, std::u32string chars, std::uint32_t more = 0) {
    user().keyDown(code, chars, ak::kCommandKey | more).keyUp(code, chars, ak::kCommandKey | more);
  };
  {
    Main dialog(&log);
    dialog.log = &log;
    app->SetMainWindow(&dialog);
    command(43, U",");
    command(44, U"?", ak::kShiftKey);
    user().keyDown(ak::keys::kOption, {}, ak::kOptionKey).keyUp(ak::keys::kOption);
    command(12, U"q");  // the main window closes: a cancel
    EXPECT_FALSE(dialog.DoModal(nullptr, L"Main", false));
    // The dialog goes out of scope at the end of this block, so the application must let go of it
    // first or it would keep a pointer to a destroyed window.
    app->SetMainWindow(nullptr);
  }
  // Stopping the reset mode also follows every loss of activation.
  std::vector<std::string> seen;
  // The number of stop lines depends on how often the window loses activation. They are taken out
  // before the exact comparison and checked on their own afterwards.
  for (auto const& l : log.lines)
    if (l != "0 reset mode off") seen.push_back(l);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 preferences", "0 help", "0 reset mode", "0 OnCancel"}));
  // Preferences, help and the start of the reset mode fill indexes 0 to 2 at the earliest, so the
  // search for a stop begins at index 3.
  EXPECT_NE(std::find(log.lines.begin() + 3, log.lines.end(), "0 reset mode off"), log.lines.end());

  log.lines.clear();
  {
    // The application has no main window at this point. The same two key combinations log neither
    // preferences nor a cancel of their own, and the one OnCancel comes from the end of the
    // script.
    ScenarioDialog other(&log);  // not the main window: its menu items are disabled
    command(43, U",");
    command(12, U"q");
    EXPECT_FALSE(other.DoModal(nullptr, L"Other", false));  // the script runs dry
    EXPECT_EQ(log.lines, std::vector<std::string>{"0 OnCancel"});
  }
}

TEST(ToolkitDialog, TheRegistryRefusesA513thControl) {
  std::vector<std::unique_ptr<CBlankControl>> controls;
  CDialogControlCollection registry;
  // The vector owns the controls and the registry is handed plain pointers. The vector is declared
  // first, so the controls are destroyed after the registry.
  for (int i = 0; i < 513; ++i) controls.push_back(std::make_unique<CBlankControl>(nullptr, nullptr));
  // AddControl returns the index it used, counting from 0, so 512 controls take indexes 0 to 511
  // and the next one gets -1.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(registry.AddControl(controls[size_t(i)].get()), i);
  EXPECT_EQ(registry.AddControl(controls[512].get()), -1);
  EXPECT_EQ(registry.GetControlCount(), 512);
  EXPECT_EQ(registry.GetControl(511), controls[511].get());
  // One past the last index answers null, so a caller can probe an index without checking the
  // count first.
  EXPECT_EQ(registry.GetControl(512), nullptr);
}

TEST(ToolkitDialog, ActionAndFunctionButtonsOnAFullDialogAreRefusedNotDereferenced) {
  TestDialogFull dialog;
  // Adds blank controls until AddElementSafe answers null, so the test does not depend on knowing
  // how many a dialog can hold.
  while (dialog.AddElementSafe(new CBlankControl(&dialog, nullptr))) {
  }
  // Taken once the dialog is full and compared again at the end, to show that the four refused
  // buttons left no partly added child behind.
  const int children = dialog.GetElementsCount();
  EXPECT_EQ(dialog.AddOKButton(), nullptr);
  EXPECT_EQ(dialog.AddCancelButton(), nullptr);
  EXPECT_EQ(dialog.AddActionButton<CPushButton>(L"More"), nullptr);
  EXPECT_EQ(dialog.AddFunctionButton<CPushButton>(L"Reset"), nullptr);
  // The refused OK button must not be remembered either, or later layout code would find a button
  // that is no child of the dialog.
  EXPECT_EQ(dialog.GetOKButton(), nullptr);
  EXPECT_EQ(dialog.GetElementsCount(), children);
}

namespace {

// Logs the mouse calls the bridge makes.
struct Tracked : CGenericControl {
  Tracked(CGenericControl* parent, ScenarioLog* log) : CGenericControl(parent, nullptr), log(log) {}
  bool HasMouseEvents() override { return true; }
  void OnMouseDown(CDPoint* p) override { log->add(fmt::format("down {},{}", p->x, p->y)); }
  void OnMouseTrack(CDPoint* p) override { log->add(fmt::format("track {},{}", p->x, p->y)); }
  void OnMouseUp(CDPoint* p) override { log->add(fmt::format("up {},{}", p->x, p->y)); }
  void OnMouseDblClick(CDPoint* p) override { log->add(fmt::format("double {},{}", p->x, p->y)); }
  void OnMouseWheel(CDPoint*, int delta) override { log->add(fmt::format("wheel {}", delta)); }
  void OnMouseHWheel(CDPoint*, int delta) override { log->add(fmt::format("hwheel {}", delta)); }
  void OnMouseEnter() override { log->add("enter"); }
  void OnMouseLeave() override { log->add("leave"); }
  // The chosen menu item arrives here by its id. The bridge test below sees 0 when the menu is
  // dismissed or the chosen item is disabled.
  bool OnAction(CGenericControl*, CDPoint*, int id) override {
    log->add(fmt::format("menu {}", id));
    return true;
  }
  // Asked by item id while the menu is prepared: 21 (Grid) shows a check mark, and 22 (Undo) is
  // the one item that is disabled.
  bool GetPopupMenuItemChecked(int id) override { return id == 21; }
  bool GetPopupMenuItemEnabled(int id) override { return id != 22; }
  ScenarioLog* log;
};

struct ViewMenu : CContextMenuProvider {
  void FillMenu(CContextMenu* menu) override {
    CContextMenu zoom;
    zoom.AddItem(const_cast<wchar_t*>(L"Fit"), 31, 0, 0, nullptr);
    // In the bridge test this item's key arrives as a plus sign, although it is given as an equals
    // sign. The Z of Undo arrives as a lower-case z with the Command modifier.
    zoom.AddItem(const_cast<wchar_t*>(L"100 %"), 32, 4, '=', nullptr);
    menu->AddItem(const_cast<wchar_t*>(L"Grid"), 21, 0, 0, nullptr);
    menu->AddItem(const_cast<wchar_t*>(L"Undo"), 22, 4, 'Z', nullptr);
    menu->AddSeparator();
    menu->AddSubMenu(const_cast<wchar_t*>(L"Zoom"), &zoom);  // `zoom` goes when this returns
  }
};

struct MouseDialog : ScenarioDialog {
  using ScenarioDialog::ScenarioDialog;
  void DeclareDialog() override {
    tracked = static_cast<Tracked*>(AddElementSafe(new Tracked(this, log)));
    // Top 20, left 10, bottom 60, right 110. The control logs points relative to this corner, so a
    // click at {15, 25} in the window is logged as 5,5.
    CDRect r(20, 10, 60, 110);
    tracked->SetRect(&r);
    auto* menu = new ViewMenu;
    menu->AddRef();
    tracked->SetContextMenuProvider(menu);
  }
  Tracked* tracked = nullptr;
  ScenarioLog* log = nullptr;
};

}  // namespace

// Points far outside the window reach a tracking control at the ends of
// its coordinates' range (NaN as 0), never wrapped round to the other side.
TEST_F(DialogScenario, PointsBeyondTheCoordinateRangeReachTheControlClamped) {
  MouseDialog dialog(&log);
  dialog.log = &log;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  user().mouseDown({15, 25}, 1).mouseDrag({1e308, nan}).mouseDrag({3e9, -3e9}).mouseUp({15, 25});
  user().closeBox();
  dialog.DoModal(nullptr, L"Mouse", false);
  // The press itself brings a first track at 5,5. The huge x arrives as exactly 2147483647, not 10
  // less for the control's left edge, and the NaN as 0 rather than -20, so the limits apply to the
  // control's own coordinates.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 down 5,5", "0 track 5,5", "0 track 2147483647,0",
                                                 "0 track 2147483647,-2147483648", "0 up 5,5", "0 OnCancel"}));
}

TEST_F(DialogScenario, TheBridgeHandsMouseWheelAndMenuEventsToTheControl) {
  MouseDialog dialog(&log);
  dialog.log = &log;
  user().mouseMove({15, 25}).mouseMove({300, 300});                      // enter, leave
  user().mouseDown({15, 25}, 1).mouseDrag({400, 25}).mouseUp({400, 25});  // drag outside: still tracked
  user().mouseDown({15, 25}, 2).mouseUp({15, 25}, 2);                     // the second click of a double
  // The vertical -2.4 reaches the control as the whole number -2, and the horizontal 0.6 produces
  // no hwheel line at all.
  user().scrollWheel({15, 25}, 0.6, -2.4);
  user().rightMouseDown({20, 30});
  user().rightMouseDown({20, 30});
  user().rightMouseDown({20, 30});
  user().closeBox();
  // Menu answers are used up in the order in which the menus open, one for each right click. They
  // can therefore be queued after the close box without being played after it.
  user().chooseMenuItem({"Zoom", "100 %"}).chooseMenuItem({"Undo"}).dismissMenu();
  dialog.DoModal(nullptr, L"Mouse", false);
  // While the button is held, x = 400 is logged as 400 - 10 = 390, well outside the control's
  // width of 100. A second click logs double in place of down, yet its release still logs up.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 enter", "0 leave", "0 down 5,5", "0 track 5,5", "0 track 390,5",
                                                 "0 up 390,5", "0 double 5,5", "0 up 5,5", "0 wheel -2", "0 menu 32",
                                                 "0 menu 0", "0 menu 0", "0 OnCancel"}));
  ASSERT_EQ(backend->menus().size(), 3u);
  const ak::MenuRequest& shown = backend->menus()[0];
  EXPECT_EQ(shown.window, dialog.GetWindowHandle());
  // The menu's location is in window coordinates, just as clicked. Relative to the control it
  // would be 10,10.
  EXPECT_EQ(shown.location.x, 20);
  EXPECT_EQ(shown.location.y, 30);
  // Four entries in the order of FillMenu: Grid, Undo, the separator and Zoom. The count is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(shown.items.size(), 4u);
  EXPECT_TRUE(shown.items[0].checked);
  EXPECT_FALSE(shown.items[1].enabled);
  EXPECT_EQ(shown.items[1].keyEquivalent, "z");
  EXPECT_EQ(shown.items[1].modifierMask, ak::kCommandKey);
  EXPECT_TRUE(shown.items[2].separator);
  ASSERT_EQ(shown.items[3].submenu.size(), 2u) << "the sub-menu outlives the menu it was copied from";
  EXPECT_EQ(shown.items[3].submenu[1].keyEquivalent, "+");
}

TEST(ToolkitContextMenuItems, FirstOfTwoSameIdsChangesAndAnEmptyMenuAnswersZero) {
  // This test runs without the dialog fixture, so it installs a headless backend itself before any
  // menu is shown.
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  CContextMenu menu;
  // A menu with no items answers 0 straight away, the same value as a dismissed one, so callers
  // need only one test for nothing chosen.
  EXPECT_EQ(menu.ShowMenu(nullptr, nullptr), 0);
  menu.AddItem(const_cast<wchar_t*>(L"One"), 5, 0, 0, nullptr);
  menu.AddItem(const_cast<wchar_t*>(L"Two"), 5, 0, 0, nullptr);
  // Both items have id 5. Each of the three changes stops at the first match, which leaves the
  // second item as it was added.
  menu.CheckItem(5, true);
  menu.EnableItem(5, false);
  menu.SetItemText(5, L"First");
  const auto& items = *menu.PlatformMenu();
  EXPECT_TRUE(items[0].checked && !items[0].enabled && items[0].title == "First");
  EXPECT_TRUE(!items[1].checked && items[1].enabled && items[1].title == "Two");
  // GetItemID takes a position, not an id. Position 1 is the second item, and position 2, one past
  // the end, answers 0.
  EXPECT_EQ(menu.GetItemID(1), 5);
  EXPECT_EQ(menu.GetItemID(2), 0);
  menu.RemoveAll();
  EXPECT_EQ(menu.GetItemCount(), 0);
  // Destroying a menu that is already empty is allowed, and the object still answers afterwards as
  // an empty menu.
  menu.DestroyMenu();
  EXPECT_EQ(menu.GetItemCount(), 0);
  EXPECT_EQ(menu.ShowMenu(nullptr, nullptr), 0);
}

TEST(ToolkitBridge, UIUsesNestAndTheLastEndDeletesTheProxy) {
  // The count is shared by the whole process, so every earlier user must have ended its use. The
  // assertion stops the test here if one has not.
  ASSERT_EQ(CCocoaUI::count, 0);
  EXPECT_EQ(CCocoaUI::Begin(), 1);
  CCommonUIProxy* proxy = CCocoaUI::proxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(CCocoaUI::Begin(), 2);
  EXPECT_EQ(CCocoaUI::End(), 1);
  // Ending the inner use must leave the same proxy in place, since the outer use may still hold a
  // pointer to it.
  EXPECT_EQ(CCocoaUI::proxy, proxy);
  EXPECT_EQ(CCocoaUI::End(), 0);
  EXPECT_EQ(CCocoaUI::proxy, nullptr);
}
