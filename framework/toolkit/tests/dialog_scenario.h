// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A dialog with two edit fields and every kind of button, run modally in
// the headless backend with the run loop on a manual clock, so that the
// scripted user's waits move the time the repeat and move timers see.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/video_application.h"
#include "platform/appkit.h"
#include "platform/runloop.h"
#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/draw.h"

namespace tktest {

#if !defined(VT_INSTALLER_BUILD)
using namespace VT_NS;
#endif
namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;

// The log the scenario writes: "<ms> <what>" lines.
struct ScenarioLog {
  // Shared with the run loop, and null until the fixture's SetUp assigns it. A line added before
  // that would follow a null pointer.
  std::shared_ptr<rl::ManualClock> clock;
  std::vector<std::string> lines;
  void add(std::string const& what) {
    // Counts from the clock's own epoch. The clock is moved by hand, so the same script gives the
    // same times on every run.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    lines.push_back(std::to_string(ms) + " " + what);
  }
};

// A one-line edit field (a platform text field).
class EditField : public CGenericControl {
 public:
  // The name is for the log only. The control's text starts out null and is left to what is typed.
  EditField(CGenericControl* parent, const wchar_t* name, ScenarioLog* log)
      : CGenericControl(parent, nullptr), m_name(name), m_log(log) {}
  int GetPlatformControlType() override { return 2; }
  bool CanHaveFocus() override { return true; }
  void OnFocus(bool focus) override {
    // Converts character by character, which holds for plain ASCII names such as "edit1". Losing
    // the focus is not logged.
    if (focus) m_log->add("focus " + std::string(m_name.begin(), m_name.end()));
  }
  void OnDraw(ControlDraw* dc) override {
    CDRect r;
    GetDrawRect(&r);
    dc->FillRect(&r, dc->GetRealWhiteColor());
    dc->DrawRect(&r, dc->Get3DDarkColor());
    // The text is inset by 4 on the left and right, so it does not touch the frame drawn just
    // before.
    CDRect text(r.top, r.left + 4, r.bottom, r.right - 4);
    dc->DrawTextAlign(GetText(), 3, &text, dc->GetBlackColor(), 0, false, 0, false, 0);
  }

 private:
  std::wstring m_name;
  ScenarioLog* m_log;
};

// A push button whose press handling is logged (it repeats while held).
class RepeatButton : public CPushButton {
 public:
  RepeatButton(CGenericControl* parent, const wchar_t* text, ScenarioLog* log)
      : CPushButton(parent, text), m_log(log) {
    SetTimerRepeatable(true);
  }
  void OnMouseDown(CDPoint* point) override {
    // A real press carries a point; the repeat timer calls the same method with null, which is how
    // the two are told apart.
    m_log->add(point ? "press" : "repeat");
    // Presses and repeats are counted together: with disableAfter 3, one press and two repeats
    // disable the button. The default -1 never matches a count that goes up from 0. Disabling
    // comes first, so the base class handles this press with the button already disabled.
    if (++presses == disableAfter) EnableControl(false);
    CPushButton::OnMouseDown(point);
  }
  void OnMouseUp(CDPoint* point) override {
    m_log->add("release");
    CPushButton::OnMouseUp(point);
  }
  int presses = 0;
  int disableAfter = -1;

 private:
  ScenarioLog* m_log;
};

class ScenarioDialog : public CGenericDialog {
 public:
  explicit ScenarioDialog(ScenarioLog* log) : CGenericDialog(nullptr), m_log(log) {}

  // Builds the controls and fills the member pointers, which are null before this runs. Ownership
  // goes to the dialog, so the pointers are good only while it lives.
  void DeclareDialog() override {
    edit1 = add(new EditField(this, L"edit1", m_log), CDRect(20, 20, 42, 200));
    edit2 = add(new EditField(this, L"edit2", m_log), CDRect(52, 20, 74, 200));
    push = add(new CPushButton(this, L"Apply"), CDRect(90, 20, 112, 110));
    push->SetActionID(8);
    repeat = add(new RepeatButton(this, L"More", m_log), CDRect(90, 120, 112, 210));
    repeat->SetActionID(9);
    rounded = add(new CPushButton(this, L"Rounded"), CDRect(90, 220, 112, 320));
    rounded->SetStyle(4);
    rounded->SetActionID(10);
    flat = add(new CPushButton(this, L"Flat"), CDRect(122, 20, 144, 110));
    flat->SetStyle(1);
    round = add(new CPushButton(this, L""), CDRect(122, 120, 144, 142));
    round->SetStyle(3);
    image = add(new CImagePushButton(this), CDRect(122, 160, 147, 185));
    image->SetImageID(901);
    close = add(new CTabCloseButton(this, nullptr), CDRect(122, 200, 140, 218));
    close->SetHot(true);
    AddOKButton();
    AddCancelButton();
    Size(400, 220, true);
    ArrangeActionButtons(nullptr, false);
  }
  bool OnAction(CGenericControl*, CDPoint*, int actionId) override {
    m_log->add("action " + std::to_string(actionId));
    return true;
  }
  bool OnBeforeCancel(bool closing) override {
    m_log->add(closing ? "before cancel closing" : "before cancel");
    // A refusal answers at once and does not ask the base class; the attempt has been logged by
    // then either way.
    return refuseCancel ? false : CGenericDialog::OnBeforeCancel(closing);
  }
  void OnOK() override { m_log->add("OnOK"); }
  void OnCancel() override { m_log->add("OnCancel"); }
  bool ProcessKeyDown(bool command, bool, bool, int character) override {
    // Answers true only for 36 and only while the flag is set; any other key is reported as not
    // handled.
    return swallowReturn && character == 36;
  }

  // The centre of a control, in content coordinates.
  static ak::Point centre(CGenericControl* c) {
    CDRect const& r = *c->GetRect();
    // Dividing by 2.0 keeps halves: the image button, 122 to 147 down and 160 to 185 across, has
    // its centre at (172.5, 134.5).
    return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0};
  }

  EditField* edit1 = nullptr;
  EditField* edit2 = nullptr;
  CPushButton* push = nullptr;
  RepeatButton* repeat = nullptr;
  CPushButton* rounded = nullptr;
  CPushButton* flat = nullptr;
  CPushButton* round = nullptr;
  CImagePushButton* image = nullptr;
  CTabCloseButton* close = nullptr;
  bool refuseCancel = false;
  bool swallowReturn = false;

 private:
  template <class T>
  T* add(T* control, CDRect rect) {
    // A refused control is already deleted and comes back as null, so the null check guards
    // SetRect and the member stays null.
    auto* added = static_cast<T*>(AddElementSafe(control));
    if (added) added->SetRect(&rect);
    return added;
  }
  ScenarioLog* m_log;
};

class DialogScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    log.clock = std::make_shared<rl::ManualClock>();
    // The run loop and the log share one clock, so logged times match those the timers see.
    rl::RunLoop::current()->set_clock(log.clock);
#if !defined(VT_INSTALLER_BUILD)
    // The application object is set up completely before it is published in the global.
    auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    app->InitAllParams();
    CApplicationGlobalsInternal::app = std::move(app);
#endif
  }
  void TearDown() override {
    // Takes the manual clock off the run loop, which outlasts this test, so that the next one does
    // not inherit it.
    rl::RunLoop::current()->set_clock(nullptr);
#if !defined(VT_INSTALLER_BUILD)
    CApplicationGlobalsInternal::app.reset();
#endif
  }
  ak::ScriptedUser& user() { return backend->user(); }
  void clickAt(ak::Point p) { user().mouseDown(p).mouseUp(p); }
  void key(std::uint16_t code, std::u32string chars = {}, std::uint32_t mods = 0) {
    // The same code, characters and modifiers go into both halves, so no key is left held down.
    user().keyDown(code, chars, mods).keyUp(code, chars, mods);
  }

  ak::HeadlessBackend* backend = nullptr;
  ScenarioLog log;
};

}  // namespace tktest
