// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Parameter track bars and sliders: steps of the keys and the wheel within
// the limits, resets, the row layout, mouse edits of the bar, and a dialog
// driven by the scripted user.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dialog_scenario.h"
#include "../recording_dc.h"
#include "toolkit/param_sliders.h"

using namespace tktest;

namespace {

// These are the macOS virtual key codes of the up and down arrows.
constexpr int kUp = 126, kDown = 125;

// Counts the preview updates its widgets ask for, and lets a test switch undo and redo on or off
// to see the popup menu follow.
class ReportingDialog : public TestDialog {
 public:
  void PostUpdatePreview(int, bool, bool) override { ++reports; }
  bool CanUndo() override { return undo; }
  bool CanRedo() override { return redo; }
  int reports = 0;
  bool undo = true, redo = true;
};

enum class Ev { Key, ShiftKey, Wheel, HWheel };

}  // namespace

TEST(ToolkitTrackBar, KeysAndWheelStepWithinTheLimits) {
  // A plain arrow key moves by 1 and one with Shift by 10, so -45 would reach -55 and stops at
  // -50. The vertical wheel looks at the sign of the delta alone, while the horizontal one moves 5
  // per unit: 5 + 2 * 5 = 15.
  const struct {
    int start, min, max;
    Ev ev;
    int arg;  // key code or wheel delta
    bool handled;
    int after;
  } table[] = {
      {5, 0, 10, Ev::Key, kUp, true, 6},
      {5, 0, 10, Ev::Key, kDown, true, 4},
      {5, 0, 10, Ev::ShiftKey, kUp, true, 10},      // 15 clamped
      {5, -50, 50, Ev::ShiftKey, kDown, true, -5},
      {-45, -50, 50, Ev::ShiftKey, kDown, true, -50},
      {10, 0, 10, Ev::Key, kUp, true, 10},          // at the maximum
      {5, 0, 10, Ev::Key, 123, false, 5},           // left arrow: not a step key
      {5, 0, 10, Ev::Wheel, 3, true, 6},            // one step whatever the delta
      {5, 0, 10, Ev::Wheel, -7, true, 4},
      {5, 0, 10, Ev::Wheel, 0, true, 5},
      {5, 0, 100, Ev::HWheel, 2, true, 15},
      {5, 0, 100, Ev::HWheel, -1, true, 0},         // -5 clamped
  };
  for (auto const& c : table) {
    ReportingDialog dialog;
    int v = c.start;
    CFilterTrackBar bar(&dialog, L"Amount", &v, L"tip", c.min, c.max, 0, ValueFormat(0));
    EXPECT_EQ(bar.GetHeight(), 21);
    // The wheel handlers' results are not read, so this stays true in their rows, as the table has
    // it.
    bool handled = true;
    CDPoint p(0, 0);
    switch (c.ev) {
      case Ev::Key: handled = bar.OnKeyDown(c.arg, 0); break;
      case Ev::ShiftKey: handled = bar.OnKeyDown(c.arg, 1); break;
      case Ev::Wheel: bar.OnMouseWheel(&p, c.arg); break;
      case Ev::HWheel: bar.OnMouseHWheel(&p, c.arg); break;
    }
    EXPECT_EQ(handled, c.handled) << c.start << " " << c.arg;
    EXPECT_EQ(v, c.after) << c.start << " " << c.arg;
    // A handled event reports once even if the value stays put, as with a wheel delta of 0 or a
    // key at the maximum. An unhandled key reports nothing.
    EXPECT_EQ(dialog.reports, c.handled ? 1 : 0) << c.start << " " << c.arg;
  }
}

TEST(ToolkitTrackBar, AStepAtTheMaximumStillReports) {
  ReportingDialog dialog;
  // Starting at 9, the first wheel step reaches 10, and the second one and the key push against
  // the limit.
  int v = 9;
  CFilterTrackBar bar(&dialog, L"Amount", &v, L"", 0, 10, 0, ValueFormat(0));
  CDPoint p(0, 0);
  bar.OnMouseWheel(&p, 1);
  bar.OnMouseWheel(&p, 1);
  bar.OnKeyDown(kUp, 0);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(dialog.reports, 3);  // SetInt marks the value changed even when it stays
  // Reporting uses up the changed mark, so a further call with no write in between stays silent.
  bar.OnValueChanged();          // nothing written since
  EXPECT_EQ(dialog.reports, 3);
}

TEST(ToolkitTrackBar, DoubleClickResetsAndMenuFollowsTheDialog) {
  // The reset goes to 0, or to the nearest limit if 0 is out of range: in 5 to 50, a value of 40
  // becomes 5.
  const struct {
    int min, max, start, reset;
  } table[] = {{-100, 100, 40, 0}, {5, 50, 40, 5}, {0, 10, 7, 0}};
  for (auto const& c : table) {
    ReportingDialog dialog;
    int v = c.start;
    auto* bar = static_cast<CFilterTrackBar*>(
        dialog.AddElementSafe(new CFilterTrackBar(&dialog, L"Amount", &v, L"", c.min, c.max, 0, ValueFormat(0))));
    // The point is null, so the handler must reset and take the focus without reading it.
    bar->OnMouseDblClick(nullptr);
    EXPECT_EQ(v, c.reset) << c.min;
    EXPECT_EQ(dialog.reports, 1);
    EXPECT_EQ(dialog.GetFocusedControl(), bar);
  }
  ReportingDialog dialog;
  // The value is 120 in a range of 0 to 200. The reset brings 0, not the 20 passed after the
  // limits.
  CValue value(1, L"Grain", L"Grain", L"Grain amount", 0, 200, 20, 1, 1, ValueFormat(0), 0, -1, -1, L"", false);
  value.SetInt(120);
  CFilterTrackBar bar(&dialog, L"Grain", &value, ValueFormat(-1));
  bar.OnMouseDblClick(nullptr);
  EXPECT_EQ(value.GetInt(), 0);
  dialog.undo = false;
  // Item 104 follows CanUndo and 105 follows CanRedo, asked afresh at each call. Item 106 stays
  // enabled with both switched off.
  EXPECT_FALSE(bar.GetPopupMenuItemEnabled(104));
  EXPECT_TRUE(bar.GetPopupMenuItemEnabled(105));
  dialog.redo = false;
  EXPECT_FALSE(bar.GetPopupMenuItemEnabled(105));
  EXPECT_TRUE(bar.GetPopupMenuItemEnabled(106));
}

// A disabled widget that still holds the focus takes no keys, no wheel and
// no double click, and reports nothing.
TEST(ToolkitTrackBar, DisabledIgnoresKeysWheelAndDoubleClick) {
  ReportingDialog dialog;
  int t = 5, s = 5;
  auto* bar = static_cast<CFilterTrackBar*>(
      dialog.AddElementSafe(new CFilterTrackBar(&dialog, L"Bar", &t, L"", 0, 10, 0, ValueFormat(0))));
  auto* slider = static_cast<CFilterSlider*>(
      dialog.AddElementSafe(new CFilterSlider(&dialog, L"Slider", &s, L"", 0, 100, 0, ValueFormat(0))));
  CDRect r(0, 0, 26, 300);
  slider->SetRect(&r);
  // The focus is given while the slider is still enabled, and disabling must not take it away.
  // That is the state in which keys could still arrive.
  slider->SetFocus();
  bar->EnableControl(false);
  slider->EnableControl(false);
  // At x 100 the point is on the slider's bar, which spans 80 to 234, so an enabled slider would
  // have taken the press as an edit.
  CDPoint p(100, 10);
  for (CFilterTrackBar* w : {bar, static_cast<CFilterTrackBar*>(slider)}) {
    EXPECT_FALSE(w->OnKeyDown(kUp, 0));
    EXPECT_FALSE(w->OnKeyDown(kDown, 1));
    w->OnMouseWheel(&p, 1);
    w->OnMouseHWheel(&p, -1);
    w->OnMouseDblClick(&p);
  }
  EXPECT_FALSE(slider->OnKeyDown(26, 0));  // a digit for the field
  slider->OnMouseDown(&p);
  slider->OnMouseUp(&p);
  EXPECT_EQ(t, 5);
  EXPECT_EQ(s, 5);
  EXPECT_EQ(dialog.reports, 0);
  // An enabled bar takes the focus on a double click. The slider still having it shows that the
  // disabled bar did not.
  EXPECT_EQ(dialog.GetFocusedControl(), slider);

  slider->EnableControl(true);
  // The same key works as soon as the slider is enabled, so the refusals above came from its being
  // disabled and not from a lost focus.
  EXPECT_TRUE(slider->OnKeyDown(kUp, 0));
  EXPECT_EQ(s, 6);
  slider->SetCanEnable(false);
  slider->EnableControl(true);  // cannot be enabled: stays disabled
  EXPECT_FALSE(slider->IsEnabled());
}

TEST(ToolkitSlider, RowLayoutByFormatAndWidths) {
  // The row is laid out from the right: 12 for the unit, a gap of 7, the field, another gap of 7,
  // and the bar fills what is left up to the label. With 300 wide and a field of 40 the bar ends
  // at 300 - 12 - 7 - 40 - 7 = 234. The unit's space is kept even when there is no unit label. The
  // wide format starts the unit 5 after the field and makes it 16 wide.
  const struct {
    int format;
    bool wide;
    int labelWidth, valueWidth, width;
    const char *name, *bar, *box, *unit;  // top,left,bottom,right; "" = none
  } table[] = {
      {0, false, 80, 40, 300, "0,0,26,80", "0,80,26,234", "0,241,26,281", ""},
      {2, false, 80, 40, 300, "0,0,26,80", "0,80,26,234", "0,241,26,281", ""},
      {1, false, 80, 40, 300, "0,0,26,80", "0,80,26,234", "0,241,26,281", "0,288,26,300"},
      {3, true, 80, 40, 300, "0,0,26,80", "0,80,26,234", "0,241,26,281", "0,286,26,302"},
      {1, false, 100, 60, 400, "0,0,26,100", "0,100,26,314", "0,321,26,381", "0,388,26,400"},
  };
  for (auto const& c : table) {
    TestDialog dialog;
    int v = 0;
    CFilterSlider slider(&dialog, L"Grain", &v, L"", 0, 100, 0, ValueFormat(c.format));
    EXPECT_EQ(slider.GetHeight(), 26);
    EXPECT_TRUE(slider.CanHaveFocus());
    slider.SetWideFormat(c.wide);
    slider.SetLabelWidth(c.labelWidth);
    slider.SetValueWidth(c.valueWidth);
    // The slider is placed away from the origin on purpose: the expected rectangles start at 0,0
    // because children are positioned relative to it.
    CDRect r(10, 20, 36, 20 + c.width);
    slider.SetRect(&r);
    EXPECT_EQ(rectText(*slider.GetNameLabel()->GetRect()), c.name) << c.format;
    EXPECT_EQ(rectText(*slider.GetSliderBar()->GetRect()), c.bar) << c.format;
    EXPECT_EQ(rectText(*slider.GetEditBox()->GetRect()), c.box) << c.format;
    if (*c.unit) {
      ASSERT_NE(slider.GetUnitLabel(), nullptr) << c.format;
      EXPECT_EQ(rectText(*slider.GetUnitLabel()->GetRect()), c.unit) << c.format;
      EXPECT_EQ(std::wstring(slider.GetUnitLabel()->GetText()), L"%");
    } else {
      EXPECT_EQ(slider.GetUnitLabel(), nullptr) << c.format;
    }
    EXPECT_EQ(std::wstring(slider.GetNameLabel()->GetText()), L"Grain");
  }
  // A percentage value brings its format, and so the unit label.
  TestDialog dialog;
  CValue pct(1, L"Mix", L"Mix", L"Mix", 0, 100, 100, 1, 1, ValueFormat(1), 0, -1, -1, L"", false);
  // Format -1 means taking the one held by the value, here 1 with its percent sign. Leaving the
  // argument out, as below, does not: the same value then shows no unit.
  CFilterSlider fromValue(&dialog, L"Mix", &pct, ValueFormat(-1));
  EXPECT_NE(fromValue.GetUnitLabel(), nullptr);
  CFilterSlider plain(&dialog, L"Mix", &pct);  // format 0
  EXPECT_EQ(plain.GetUnitLabel(), nullptr);
}

namespace {
class CaptionedSlider : public CFilterSliderWithText {
 public:
  using CFilterSliderWithText::CFilterSliderWithText;
  // Writes the current value as the second row's text and counts the calls, so the test can see
  // when the widget asks for it.
  void UpdateTextLabel() override {
    ++updates;
    GetTextLabel()->SetText(std::to_wstring(GetInt()).c_str());
  }
  int updates = 0;
};
}  // namespace

TEST(ToolkitSlider, WithTextHasASecondRowUnderTheBar) {
  TestDialog dialog;
  int v = 3;
  CaptionedSlider slider(&dialog, L"Radius", &v, L"", 0, 10, 0, ValueFormat(1));
  // The usual row of 26 plus a text row of 18, which lies beneath the bar and is exactly as wide.
  EXPECT_EQ(slider.GetHeight(), 44);
  EXPECT_TRUE(slider.IsAuto());
  EXPECT_EQ(slider.GetFont(), 7);
  slider.SetValueWidth(70);  // the two-row form keeps a 40-wide field
  slider.SetWideFormat(true);
  CDRect r(0, 0, 44, 300);
  slider.SetRect(&r);
  EXPECT_EQ(rectText(*slider.GetSliderBar()->GetRect()), "0,80,26,234");
  EXPECT_EQ(rectText(*slider.GetEditBox()->GetRect()), "0,241,26,281");
  EXPECT_EQ(rectText(*slider.GetUnitLabel()->GetRect()), "0,288,26,300");
  EXPECT_EQ(rectText(*slider.GetTextLabel()->GetRect()), "26,80,44,234");
  RecordingDC dc(&slider);
  // Drawing is what refreshes the text: one draw makes one UpdateTextLabel call, and the label
  // then shows the 3 held in v.
  slider.OnDraw(&dc);
  EXPECT_EQ(slider.updates, 1);
  EXPECT_EQ(std::wstring(slider.GetTextLabel()->GetText()), L"3");
}

TEST(ToolkitSlider, MouseOnTheBarEditsAndReportsOncePerEvent) {
  ReportingDialog dialog;
  int v = 0;
  auto* slider = static_cast<CFilterSlider*>(
      dialog.AddElementSafe(new CFilterSlider(&dialog, L"Amount", &v, L"", 0, 100, 0, ValueFormat(0))));
  CDRect r(0, 0, 26, 300);
  slider->SetRect(&r);
  // The bar spans 80 to 234; its thumb travels 140 pixels from 87.
  CDPoint half(157, 13), end(227, 13), beyond(280, 13), field(250, 13);
  // x 157 is 70 of the 140 pixels the thumb travels, hence 50, and 227 is the full way, hence 100.
  // The press itself already edits, before there is a drag or a release.
  slider->OnMouseDown(&half);
  EXPECT_EQ(v, 50);
  EXPECT_TRUE(slider->IsTrackingBar());
  EXPECT_EQ(dialog.GetFocusedControl(), slider);
  EXPECT_EQ(dialog.reports, 1);
  slider->OnMouseTrack(&half);  // no change, no report
  EXPECT_EQ(dialog.reports, 1);
  slider->OnMouseTrack(&end);
  EXPECT_EQ(v, 100);
  // The drag belongs to the bar from press to release, so passing over the field neither moves the
  // caret there nor raises the value past 100. Neither this nor the release changes anything, so
  // the count stays at 2.
  slider->OnMouseTrack(&beyond);  // over the field while dragging: clamped
  EXPECT_EQ(v, 100);
  slider->OnMouseUp(&beyond);
  EXPECT_FALSE(slider->IsTrackingBar());
  EXPECT_EQ(dialog.reports, 2);

  slider->OnMouseDown(&field);  // the field takes the caret, the value stays
  EXPECT_FALSE(slider->IsTrackingBar());
  EXPECT_EQ(v, 100);
  EXPECT_EQ(dialog.reports, 2);
  slider->OnMouseUp(&field);
  // The field held "100" and loses its last digit. The shortened text is applied to the value with
  // the keystroke, without waiting for Enter or a loss of focus.
  EXPECT_TRUE(slider->OnKeyDown(51, 0));  // Delete in the field: "10"
  EXPECT_EQ(v, 10);
  EXPECT_EQ(dialog.reports, 3);
}

namespace {

class SliderDialog : public CGenericDialog {
 public:
  SliderDialog() : CGenericDialog(nullptr) {}
  // Rectangles are top, left, bottom, right, so both widgets start at x 10 and are 300 wide, the
  // slider from y 20 and the bar from y 60. The script's window coordinates depend on these
  // numbers.
  void DeclareDialog() override {
    slider = static_cast<CFilterSlider*>(
        AddElementSafe(new CFilterSlider(this, L"Amount", &amount, L"Amount", 0, 100, 0, ValueFormat(0))));
    CDRect sr(20, 10, 46, 310);
    slider->SetRect(&sr);
    bar = static_cast<CFilterTrackBar*>(
        AddElementSafe(new CFilterTrackBar(this, L"Bias", &bias, L"Bias", -20, 20, 0, ValueFormat(0))));
    CDRect br(60, 10, 81, 310);
    bar->SetRect(&br);
    Size(320, 120, true);
  }
  void PostUpdatePreview(int, bool, bool) override { ++reports; }
  // The bias starts off zero so that the reset by double click is a real change.
  int amount = 0, bias = 7, reports = 0;
  CFilterSlider* slider = nullptr;
  CFilterTrackBar* bar = nullptr;
};

}  // namespace

TEST_F(DialogScenario, SlidersFollowTheScriptedMouseWheelAndKeys) {
  // The events are queued first because DoModal does not return until the dialog closes. x 167 is
  // 70 of the thumb's 140 points, hence 50, and 181 is 84 of them, hence 60.
  SliderDialog dialog;
  // The slider sits at (10, 20): its bar's thumb travels from 97 to 237.
  user().mouseDown({167, 33}).mouseDrag({181, 33}).mouseUp({181, 33});  // 50, then 60
  user().scrollWheel({150, 33}, 0, 1);                                  // 61
  user().scrollWheel({150, 33}, 0, -1, ak::kShiftKey);                  // 51
  key(kUp);                                                              // 52
  key(kUp, {}, ak::kShiftKey);                                           // 62
  key(kDown);                                                            // 61
  user().scrollWheel({150, 70}, 0, 1);  // over the bar, but the focused slider takes it: 62
  // A click count of 2 makes this a double click. From here on the wheel goes to the bar, because
  // the focus has moved and not because the pointer is over it.
  user().mouseDown({150, 70}, 2).mouseUp({150, 70}, 2);  // the bar resets to 0 and takes the focus
  user().scrollWheel({150, 70}, 0, -1, ak::kShiftKey);  // -10
  user().closeBox();
  // The close box makes DoModal return false, yet both values keep their edits: the widgets write
  // straight into the dialog's integers.
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Sliders", false));
  EXPECT_EQ(dialog.amount, 62);
  EXPECT_EQ(dialog.bias, -10);
  // Two come from the press and the drag, six from the slider's wheel and key steps, one from the
  // bar's reset and one from its wheel step. Releasing the mouse adds none.
  EXPECT_EQ(dialog.reports, 10);  // one for each event that moved a value
}
