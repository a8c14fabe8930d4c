// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Value binding, parameter rows, slider tracks and scroll bars, and the
// simple widgets: labels, text fields, rich text, progress and the
// generic slider.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/appkit.h"
#include "platform/appkit_widgets.h"
#include "platform/runloop.h"
#include "../recording_dc.h"
#include "toolkit/button.h"
#include "toolkit/components.h"
#include "toolkit/mac_dc.h"
#include "toolkit/static_widgets.h"
#include "toolkit/value_holder.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
namespace fs = std::filesystem;

namespace {

CValue makeValue(int min, int max, int value, int step = 1, ValueFormat format = ValueFormat(0)) {
  // The texts differ on purpose, so a test can tell which one a widget took: the row's label uses
  // "Grain", the holder's tip "Grain amount" and the row's tip "Amount of grain".
  CValue v(7, L"Grain", L"Grain amount", L"Amount of grain", min, max, value, step, 100, format, 0, -1, -1, L"",
           false);
  return v;
}

// A host with a view at the window's origin, so draw coordinates are local.
struct Host {
  ak::Window window{{100, 100, 400, 300}, ak::kTitled};
  TestDialog dialog;
  CGenericControl* control;
  explicit Host(CDRect r = CDRect(0, 0, 40, 300)) {
    // Window, parent and rectangle are all in place before CreateControl makes the view. The
    // default rectangle, in the order top, left, bottom, right, is 40 high and 300 wide.
    dialog.SetWindowHandle(&window);
    control = dialog.AddElementSafe(new CGenericControl(&dialog, L"host"));
    control->SetRect(&r);
    control->CreateControl(false);
  }
};

}  // namespace

// ---- value holder ----

TEST(ToolkitValueHolder, ReadsAndWritesThroughValueFaceOrInteger) {
  // A holder bound to nothing reads as 0 and drops writes, so widgets can use it without checking
  // first.
  CValueHolder none;
  EXPECT_EQ(none.GetInt(), 0);
  none.SetInt(5);  // ignored
  EXPECT_EQ(none.GetInt(), 0);

  int plain = 3;
  // With -1 the holder asks its source for the format. A plain integer has none and gives 0; the
  // percent value below gives 1.
  CValueHolder onInt(&plain, ValueFormat(-1));
  EXPECT_EQ(onInt.GetFormat(), 0);
  onInt.SetInt(-9);
  EXPECT_EQ(plain, -9);

  CValue v = makeValue(0, 100, 12, 1, ValueFormatPercent);
  CValueHolder holder(&v, ValueFormat(-1));
  EXPECT_EQ(holder.GetFormat(), 1);
  // Choosing a face creates its entry in the value's map, starting from the plain value under key
  // -1. From then on reads and writes go to that entry alone.
  holder.SetFaceID(4);
  EXPECT_EQ(holder.GetInt(), 12);  // entry seeded from the plain value
  EXPECT_EQ(v.GetMap().count(4), 1u);
  holder.SetInt(40);
  EXPECT_EQ(v.GetMap().at(4), 40);
  EXPECT_EQ(v.GetMap().at(-1), 12);  // plain value untouched
  // Returns to the plain value. The limits are only reported by the holder: 500 is stored although
  // the maximum is 100.
  holder.SetFaceID(-1);
  holder.SetInt(500);  // never clamps
  EXPECT_EQ(v.GetInt(), 500);
  EXPECT_EQ(holder.GetMaxValue(), 100);
  // An integer has no limits of its own, so the holder keeps them.
  onInt.SetDataMinValue(-4);
  onInt.SetDataMaxValue(9);
  EXPECT_EQ(onInt.GetMinValue(), -4);
  EXPECT_EQ(onInt.GetMaxValue(), 9);
}

TEST(ToolkitValueHolder, ToolTipsByFormat) {
  // Percent formats multiply the limits by the step: 0..1 with step 100 reads 0%...100%, and 0..10
  // with step 2 reads 0%...20%. A 0..1 range with step 1 gets no range text.
  struct Case {
    int min, max, step, format;
    const wchar_t* expected;
  } cases[] = {
      {0, 1, 1, 0, L"Grain amount"},
      {0, 1, 100, 1, L"Grain amount (0%...100%)"},
      {-50, 50, 1, 0, L"Grain amount (-50...50)"},
      {0, 10, 2, 3, L"Grain amount (0%...20%)"},
  };
  for (auto const& c : cases) {
    CValue v = makeValue(c.min, c.max, 0, c.step, ValueFormat(c.format));
    CValueHolder h(&v, ValueFormat(-1));
    // The stale text shows that the result replaces what was in the string, and that a holder
    // without a value clears it.
    std::wstring tip = L"stale";
    h.ConstructToolTip(tip);
    EXPECT_EQ(tip, c.expected);
  }
  CValueHolder none;
  std::wstring tip = L"stale";
  none.ConstructToolTip(tip);
  EXPECT_TRUE(tip.empty());
}

// ---- parameter rows ----

namespace {
// A row whose widget state is a plain number: ReadControl asks GetControlValue for it and stores
// the answer in the bound value.
class Row : public CFilterParameterControl {
 public:
  using CFilterParameterControl::CFilterParameterControl;
  int GetControlValue() override { return shown; }
  int shown = 0;
  int moves = 0;
  void OnMouseMove(CDPoint*) override { ++moves; }
};
}  // namespace

TEST(ToolkitParameterRow, LabelFormatLimitsAndToolTip) {
  TestDialog dialog;
  CValue v = makeValue(-50, 50, 5, 1);
  // With an empty text the label takes the value's name and adds a colon; a text given by the
  // caller, as with "Amount" further down, is used unchanged.
  Row row(&dialog, L"", &v);
  EXPECT_STREQ(row.GetLabel()->GetText(), L"Grain:");
  // The value was made with format 0, but its minimum is negative, so the row switches to format
  // 2. The percent row below keeps its format 1.
  EXPECT_EQ(row.GetFormat(), 2);
  EXPECT_EQ(row.GetMinValue(), -50);
  EXPECT_EQ(row.GetMaxValue(), 50);
  EXPECT_STREQ(row.GetToolTip(nullptr), L"Amount of grain (-50...50)");
  EXPECT_STREQ(row.GetLabel()->GetToolTip(nullptr), L"Amount of grain (-50...50)");
  CDPoint p(1, 1);
  row.GetLabel()->OnMouseMove(&p);  // hovering the label is hovering the row
  EXPECT_EQ(row.moves, 1);
  row.shown = 33;
  row.ReadControl();
  EXPECT_EQ(v.GetInt(), 33);

  CValue other = makeValue(0, 10, 0);
  CValue* through = &other;
  // Takes the address of a pointer, not the value itself; GetData then yields what that pointer
  // points to.
  row.SetDataPtr(&through);
  EXPECT_EQ(row.GetData(), &other);

  CValue pct = makeValue(0, 1, 0, 100, ValueFormatPercent);
  Row named(&dialog, L"Amount", &pct);
  EXPECT_STREQ(named.GetLabel()->GetText(), L"Amount");
  EXPECT_EQ(named.GetFormat(), 1);
  EXPECT_STREQ(named.GetToolTip(nullptr), L"Amount of grain (0%...100%)");
}

TEST(ToolkitParameterRow, HidingTheRowHidesItsLabelAndCanShowWins) {
  TestDialog dialog;
  CValue v = makeValue(0, 10, 0);
  Row row(&dialog, L"A", &v);
  row.ShowControl(false);
  EXPECT_FALSE(row.GetLabel()->IsVisible());
  // Once showing is not permitted, ShowControl(true) has no effect on the row or its label.
  row.SetCanShow(false);
  row.ShowControl(true);
  EXPECT_FALSE(row.IsVisible());
  EXPECT_FALSE(row.GetLabel()->IsVisible());
  row.EnableControl(false);
  EXPECT_FALSE(row.GetLabel()->IsEnabled());
}

// Helpers made with another control as parent are not linked into its
// list; their owner deletes them once (run under ASan for double frees and
// leaks).
TEST(ToolkitOwnership, HelpersAreDeletedByTheirOwnerOnly) {
  TestDialog dialog;
  auto* container = dialog.AddElementSafe(new CGenericContainer(&dialog, L"c"));
  CValue v = makeValue(0, 10, 0);
  // The container is the row's parent but does not list it, so it will not delete it either. The
  // same goes for the slider's own label and track and for the close button, which is why the
  // count is checked after each one.
  auto* row = new Row(container, L"A", &v);
  EXPECT_EQ(container->GetElementsCount(), 0);
  auto* slider = new CGenericSlider(container, L"S", 0, true);
  EXPECT_EQ(slider->GetElementsCount(), 0);
  auto* close = new CTabCloseButton(container, nullptr);
  EXPECT_EQ(container->GetElementsCount(), 0);
  // Deleted by hand while the container is still alive; the dialog frees the container later and
  // must find none of these in its list.
  delete row;
  delete slider;
  delete close;
  EXPECT_EQ(container->GetElementsCount(), 0);
}

// ---- slider tracks ----

TEST(ToolkitSliderBar, ValuePositionMappingPressAndDrag) {
  Host host(CDRect(0, 0, 20, 200));
  CValue v = makeValue(0, 100, 50);
  CValueHolder holder(&v, ValueFormat(-1));
  CSliderBar bar(host.control, &holder);
  CDRect r(0, 0, 20, 200);
  bar.SetRect(&r);
  EXPECT_EQ(bar.GetThumbPos(), 100);

  struct Case {
    // On a track 200 wide with a range of 100, two pixels make one unit and halves round up: 101
    // is 50.5 and gives 51, 1 gives 1, 3 gives 2. Positions beyond either end are held at the
    // limits.
    int x, value;
  } table[] = {{0, 0}, {-30, 0}, {101, 51}, {200, 100}, {260, 100}, {1, 1}, {3, 2}};
  for (auto const& c : table) EXPECT_EQ(bar.GetValueFromPos(c.x), c.value) << c.x;

  v.SetInt(20);  // thumb at 40; a press beside it jumps, 50.5 rounds up
  CDPoint press(101, 10);
  bar.OnMouseDown(&press);
  EXPECT_EQ(v.GetInt(), 51);

  // The thumb is now at 100, and a press on it only remembers the distance to its centre. The drag
  // to 113 subtracts those 3 pixels, and 110 of 200 is 55.
  v.SetInt(50);
  CDPoint onThumb(103, 10);  // 3 right of the centre: no change
  bar.OnMouseDown(&onThumb);
  EXPECT_EQ(v.GetInt(), 50);
  EXPECT_EQ(bar.GetDragOffset(), 3);
  CDPoint dragged(113, 10);  // as if the press had been on the centre
  bar.OnMouseTrack(&dragged);
  EXPECT_EQ(v.GetInt(), 55);
  bar.OnMouseUp(&dragged);
  EXPECT_EQ(bar.GetDragOffset(), 0);

  // The clickable area reaches 4 pixels past the track's end, so the thumb can still be caught at
  // the minimum.
  CDPoint inside(-4, 5), outside(-5, 5);
  EXPECT_TRUE(bar.HitTest(&inside));
  EXPECT_FALSE(bar.HitTest(&outside));
}

TEST(ToolkitSliderBar, EmptyRangeOrWidthMapsToTheMinimum) {
  Host host;
  // With equal limits the range is 0 and cannot be divided by. The thumb rests at the start of the
  // track, 10, or 17 on the touch track with its inset of 7, and any position gives the minimum.
  CValue v = makeValue(30, 30, 30);
  CValueHolder holder(&v, ValueFormat(-1));
  CSliderBar bar(host.control, &holder);
  CDRect r(0, 10, 20, 210);
  bar.SetRect(&r);
  EXPECT_EQ(bar.GetThumbPos(), 10);
  EXPECT_EQ(bar.GetValueFromPos(150), 30);
  CSliderBarTouch touch(host.control, &holder);
  touch.SetRect(&r);
  EXPECT_EQ(touch.GetThumbPos(), 17);
  EXPECT_EQ(touch.GetValueFromPos(150), 30);
  CDRect empty(0, 10, 20, 10);
  bar.SetRect(&empty);
  // The range is made real again so that the zero width alone has to be handled.
  v.SetMaxValue(60);
  EXPECT_EQ(bar.GetValueFromPos(50), 30);
}

TEST(ToolkitSliderBar, TouchTrackTravelsInsideTheBarEnds) {
  Host host;
  CValue v = makeValue(0, 100, 0);
  CValueHolder holder(&v, ValueFormat(-1));
  CSliderBarTouch bar(host.control, &holder);
  // 7 pixels are kept free at both ends, so of 114 the thumb's centre travels 100, from 7 to 107.
  // Position 57 is 50 along it and gives 50; positions inside the margins or beyond them give the
  // limits.
  CDRect r(0, 0, 20, 114);
  bar.SetRect(&r);
  EXPECT_EQ(bar.GetThumbWidth(), 18);
  EXPECT_EQ(bar.GetSliderWidth(), 100);
  EXPECT_EQ(bar.GetThumbPos(), 7);
  v.SetInt(100);
  EXPECT_EQ(bar.GetThumbPos(), 107);
  EXPECT_EQ(bar.GetValueFromPos(57), 50);
  EXPECT_EQ(bar.GetValueFromPos(0), 0);
  EXPECT_EQ(bar.GetValueFromPos(500), 100);
}

// ---- scroll bar ----

namespace {
// A vertical bar, 17 wide, over a value from 0 to 200 whose step serves as the page size. The bar
// refers to the holder and the holder to the value, so the declaration order matters.
struct ScrollFixture {
  Host host{CDRect(0, 0, 250, 300)};
  CValue value = makeValue(0, 200, 0, 100);
  CValueHolder holder{&value, ValueFormat(-1)};
  CScrollBar bar{host.control, &holder, false};
  explicit ScrollFixture(int length = 200) {
    CDRect r(0, 0, length, 17);
    bar.SetRect(&r);
  }
  CDRect rects[5];
  // Slot 0 receives the back arrow, 1 the forward arrow, 3 the trough after the thumb and 4 the
  // thumb.
  void get() { bar.GetRects(rects[0], rects[1], rects[2], rects[3], rects[4]); }
};
}  // namespace

TEST(ToolkitScrollBar, PartsOfALongAndAShortBar) {
  // Both arrows sit at the far end, 17 each, leaving 166 of 200 for the trough. The thumb's share
  // is the bar's length over length plus maximum, 200 / 400, so it is 83 long and has 83 left to
  // travel.
  ScrollFixture f;
  f.get();
  EXPECT_EQ(rectText(f.rects[1]), "183,0,200,17");  // forward arrow at the end
  EXPECT_EQ(rectText(f.rects[0]), "166,0,183,17");
  EXPECT_EQ(rectText(f.rects[4]), "0,0,83,17");     // thumb 166 × 200 / 400
  EXPECT_EQ(rectText(f.rects[3]), "83,0,166,17");
  f.value.SetInt(200);
  f.get();
  EXPECT_EQ(rectText(f.rects[4]), "83,0,166,17");  // travel 83

  // Under 34 units two full arrows do not fit: they share the length, 15 each of 30, and the thumb
  // is empty.
  ScrollFixture shortBar(30);
  shortBar.get();
  EXPECT_EQ(rectText(shortBar.rects[1]), "15,0,30,17");
  EXPECT_EQ(rectText(shortBar.rects[0]), "0,0,15,17");
  EXPECT_EQ(rectText(shortBar.rects[4]), "0,0,0,0");
}

TEST(ToolkitScrollBar, ArrowAndPageStepsAndThumbDrag) {
  struct Case {
    // The coordinates follow from the layout above: 183 to 200 is the forward arrow, 166 to 183
    // the back arrow, 83 to 166 the trough after a thumb at the start. An arrow moves a quarter of
    // the page but at least 1, since 3 / 4 is 0 in integers; 190 + 25 would be 215 and stops at
    // 200.
    int page, start, y, expected;
  } table[] = {
      {100, 100, 190, 125},  // forward arrow: a quarter page
      {100, 100, 170, 75},   // back arrow
      {3, 100, 190, 101},    // small pages step by 1
      {100, 0, 120, 100},    // page forward
      {100, 190, 190, 200},  // clamped at the maximum
  };
  for (auto const& c : table) {
    // A new bar for each row, so neither the value nor a running press carries over.
    ScrollFixture f;
    f.value.SetStep(c.page);
    f.value.SetInt(c.start);
    CDPoint p(8, c.y);
    f.bar.OnMouseDown(&p);
    EXPECT_EQ(f.value.GetInt(), c.expected) << c.page << " " << c.y;
    f.bar.OnMouseUp(&p);
    EXPECT_FALSE(f.bar.IsMouseTrack());
  }
  ScrollFixture f;
  CDPoint grab(8, 10);
  f.bar.OnMouseDown(&grab);
  EXPECT_TRUE(f.bar.IsMouseTrack());
  // Grabbing the thumb starts tracking without changing the value; only the movement from the grab
  // point counts.
  EXPECT_EQ(f.value.GetInt(), 0);
  CDPoint to(8, 51);  // 41 of 83 travel
  f.bar.OnMouseTrack(&to);
  // Integer arithmetic, rounded down: 8200 / 83 gives 98.
  EXPECT_EQ(f.value.GetInt(), 200 * 41 / 83);
  CDPoint past(8, 400);
  f.bar.OnMouseTrack(&past);
  EXPECT_EQ(f.value.GetInt(), 200);
  f.bar.OnMouseUp(&past);
}

TEST(ToolkitScrollBar, ZeroMaximumNeitherReactsNorDivides) {
  ScrollFixture f;
  f.value.SetMaxValue(0);
  f.get();  // no division by the maximum
  // With nothing to scroll, the thumb fills the whole trough, 166 × 200 / 200.
  EXPECT_EQ(rectText(f.rects[4]), "0,0,166,17");
  CDPoint p(8, 190);
  f.bar.OnMouseDown(&p);
  EXPECT_FALSE(f.bar.IsMouseTrack());
  EXPECT_EQ(f.value.GetInt(), 0);
  // The maximum is valid for the press and drops to 0 before the drag. Tracking therefore has to
  // check it again and cannot rely on the check made when the button went down.
  f.value.SetMaxValue(200);
  CDPoint grab(8, 10);
  f.bar.OnMouseDown(&grab);
  f.value.SetMaxValue(0);  // range gone while dragging
  CDPoint to(8, 60);
  f.bar.OnMouseTrack(&to);
  EXPECT_EQ(f.value.GetInt(), 0);
}

TEST(ToolkitScrollBar, HoldingAnArrowRepeatsAtFiveHundredThenEveryHundredMs) {
  auto loop = vtplatform::runloop::RunLoop::current();
  auto clock = std::make_shared<vtplatform::runloop::ManualClock>();
  // The manual clock is installed before the bar is pressed, so its repeat delays are exact. The
  // inner block destroys the bar before the clock is taken away again.
  loop->set_clock(clock);
  {
    ScrollFixture f;
    f.value.SetStep(4);  // arrow step 1
    f.value.SetInt(10);
    CDPoint p(8, 190);
    f.bar.OnMouseDown(&p);
    // The first step comes with the press itself. The next follows after 500 ms, and then 300 ms
    // more bring three steps, from 12 to 15.
    EXPECT_EQ(f.value.GetInt(), 11);
    loop->run_for(std::chrono::milliseconds(499));
    EXPECT_EQ(f.value.GetInt(), 11);
    loop->run_for(std::chrono::milliseconds(1));
    EXPECT_EQ(f.value.GetInt(), 12);
    loop->run_for(std::chrono::milliseconds(300));
    EXPECT_EQ(f.value.GetInt(), 15);
    f.bar.OnMouseUp(&p);
    // Long enough for several more repeats, so an unchanged value shows that the release stopped
    // them.
    loop->run_for(std::chrono::milliseconds(500));
    EXPECT_EQ(f.value.GetInt(), 15);
  }
  loop->set_clock(nullptr);
}

TEST(ToolkitScrollBar, ArrowTrianglesForEveryAngle) {
  // The tip lies towards larger x at 0, larger y at 90, smaller x at 180 and smaller y at 270. The
  // shape is centred on the halved size, rounded down: a width of 17 gives 8, so base and tip are
  // at 6 and 10; a width of 15 gives 7, so 5 and 9.
  struct Case {
    int w, h, angle;
    CDPoint first, second, third;
  } table[] = {
      {17, 17, 0, {6, 4}, {6, 12}, {10, 8}},      {17, 17, 180, {10, 4}, {10, 12}, {6, 8}},
      {17, 17, 90, {4, 6}, {12, 6}, {8, 10}},     {17, 17, 270, {4, 10}, {12, 10}, {8, 6}},
      {15, 17, 0, {5, 4}, {5, 12}, {9, 8}},       {17, 15, 270, {4, 9}, {12, 9}, {8, 5}},
  };
  for (auto const& c : table) {
    CDPoint pts[4];
    CScrollBar::ArrowPoints(c.w, c.h, c.angle, pts);
    EXPECT_EQ(pts[0], c.first) << c.w << "x" << c.h << " " << c.angle;
    EXPECT_EQ(pts[1], c.second) << c.angle;
    EXPECT_EQ(pts[2], c.third) << c.angle;
    // The fourth point repeats the first and closes the outline.
    EXPECT_EQ(pts[3], pts[0]);
  }
}

// ---- labels, text fields, rich text, progress, generic slider ----

TEST(ToolkitLabel, FollowsItsHostUntilGivenTextAndAlignment) {
  CGenericControl host(nullptr, L"Host text");
  host.SetTextAlign(2);
  // The label keeps no copy at first: it answers with its host's text and alignment until it is
  // given its own.
  CLabel label(&host);
  EXPECT_STREQ(label.GetText(), L"Host text");
  EXPECT_EQ(label.GetTextAlign(), 2);
  label.SetText(L"Own");
  label.SetTextAlign(1);
  EXPECT_STREQ(label.GetText(), L"Own");
  EXPECT_EQ(label.GetTextAlign(), 1);
  // A null text removes the label's own one, and the host's shows through again.
  label.SetText(nullptr);
  EXPECT_STREQ(label.GetText(), L"Host text");
  // Without a host there is nothing to fall back on, so the text is null and the font 0.
  CLabel orphan(nullptr);
  EXPECT_EQ(orphan.GetText(), nullptr);
  EXPECT_EQ(orphan.GetFont(), 0);
}

TEST(ToolkitTextBox, BoundedCopiesCountBytesAndStateBeforeCreation) {
  Host host;
  auto* box = static_cast<CTextBox*>(host.dialog.AddElementSafe(new CTextBox(&host.dialog, L"")));
  wchar_t untouched[4] = {L'x', L'x', L'x', 0};
  box->GetControlText(untouched, sizeof untouched);  // no field yet
  EXPECT_STREQ(untouched, L"xxx");
  // Set while no field exists; the control has to remember it and apply it when CreateControl
  // makes the field.
  box->SetReadOnly(true);
  CDRect r(10, 10, 32, 200);
  box->SetRect(&r);
  box->CreateControl(false);
  auto* field = dynamic_cast<ak::TextField*>(box->GetControlHandle());
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->isEditable());
  const std::wstring hundred(100, L'a');
  box->SetText(hundred.c_str());
  // The size counts bytes: a buffer of 64 characters is passed as 256, and
  // nothing past it is written.
  const struct {
    // The byte count is rounded down to whole characters and one of them is the terminator: 256
    // bytes are 64 characters and carry 63, 255 bytes are 63 and carry 62. Room for a single
    // character holds just the terminator, and less than that holds nothing.
    int size;
    std::size_t copied;
  } table[] = {{256, 63}, {255, 62}, {int(sizeof(wchar_t)), 0}, {1, 0}, {0, 0}};
  for (auto c : table) {
    // Larger than any size passed and filled with a marker, so a write past the stated size is
    // visible in the buffer itself.
    std::vector<wchar_t> guarded(128, L'#');
    box->GetControlText(guarded.data(), c.size);
    const std::size_t chars = std::size_t(c.size) / sizeof(wchar_t);
    if (chars > 0) EXPECT_EQ(std::wstring(guarded.data()), std::wstring(c.copied, L'a')) << c.size;
    for (std::size_t i = std::max<std::size_t>(chars, 1); i < guarded.size(); ++i)
      ASSERT_EQ(guarded[i], L'#') << c.size << " wrote past the buffer at " << i;
  }
  std::wstring whole;
  // The string version has no limit and returns the full hundred characters.
  box->GetControlText(whole);
  EXPECT_EQ(whole, hundred);

  wchar_t target[8];
  std::fill(std::begin(target), std::end(target), L'#');
  box->ReadControl();  // no buffer yet: nothing
  EXPECT_EQ(target[0], L'#');
  // 8 characters are 32 bytes. ReadControl passes 31, which is 7 whole characters, so six and the
  // terminator arrive and the last place is not used.
  box->SetBuffer(target, sizeof target);
  box->SetText(L"hello world");
  box->ReadControl();  // the length less one byte: six characters and the zero
  EXPECT_STREQ(target, L"hello ");
}

TEST(ToolkitTextBox, PasswordTextIsNeitherDrawnNorCopied) {
  Host host;
  auto* box = static_cast<CTextBox*>(host.dialog.AddElementSafe(new CTextBox(&host.dialog, L"s3cret")));
  box->SetPasswdStyle(true);
  CDRect r(10, 10, 32, 200);
  box->SetRect(&r);
  box->CreateControl(false);
  auto* field = dynamic_cast<ak::TextField*>(box->GetControlHandle());
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isSecure());
  // One bullet per character, so the length is shown but not the text.
  EXPECT_EQ(field->displayedText(), std::u32string(6, U'\u2022'));
  auto& backend = ak::Application::shared().backend();
  // A known clipboard text makes it possible to see that the refused copy left the clipboard
  // untouched.
  backend.setPasteboardText(u"before");
  field->setSelectedRange({0, 6});
  EXPECT_FALSE(field->copySelection());
  EXPECT_EQ(backend.pasteboardText(), std::optional<std::u16string>(u"before"));
  // Turning the style off affects the field already created, and its selection is still there, so
  // the same copy now succeeds.
  box->SetPasswdStyle(false);
  EXPECT_TRUE(field->copySelection());
  EXPECT_EQ(backend.pasteboardText(), std::optional<std::u16string>(u"s3cret"));
  std::wstring read;
  box->GetControlText(read);  // the owner still reads its password
  EXPECT_EQ(read, L"s3cret");
}

TEST(ToolkitRichText, ParserReadsGroupsWordsAndEscapes) {
  struct Case {
    const char* rtf;
    std::u32string text;
  } table[] = {
      {R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}{\colortbl;\red0\green0\blue0;}Hello\par World})",
       U"Hello\nWorld"},
      {R"({\rtf1 caf\'e9 \'80 10\u8364?\u-4064?})", U"caf\u00e9 \u20ac 10\u20ac\uf020"},
      {R"({\rtf1\uc2 a\u916\'c4\'81b})", U"a\u0394b"},
      {R"({\rtf1 x{\*\generator Writer 1;}{\*\unknown skipped}y\line z\tab w})", U"xy\nz\tw"},
      {R"({\rtf1 \{braces\}\\ and\~nbsp})", U"{braces}\\ and\u00a0nbsp"},
      {R"({\rtf1 \u55357?\u56832?})", U"\U0001F600"},
      {R"({\rtf1 cut {\b off)", U"cut off"},  // damaged: what could be read
      {R"({\rtf1\'4)", U""},
  };
  for (auto const& c : table) EXPECT_EQ(ak::ParseRtf(c.rtf).plainText(), c.text) << c.rtf;

  // Sizes are in half points, so \fs20 is 10, and \plain returns to 12, dropping the \fs36 before
  // it. Closing a group restores the style from before it, which ends bold and italic. One space
  // after a control word belongs to the word, so only the second one before "after" is text.
  auto styled = ak::ParseRtf(R"({\rtf1\fs20 plain {\b bold \i both}\i0  after\par\fs36\plain big})");
  ASSERT_EQ(styled.paragraphs.size(), 2u);
  auto const& first = styled.paragraphs[0];
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0], (ak::TextRun{U"plain ", false, false, 10}));
  EXPECT_EQ(first[1], (ak::TextRun{U"bold ", true, false, 10}));
  EXPECT_EQ(first[2], (ak::TextRun{U"both", true, true, 10}));
  EXPECT_EQ(first[3], (ak::TextRun{U" after", false, false, 10}));
  EXPECT_EQ(styled.paragraphs[1][0], (ak::TextRun{U"big", false, false, 12}));
}

// What follows the document's group is not the document; a surrogate joins
// only the one right beside it, and one alone shows as U+FFFD where it stood.
TEST(ToolkitRichText, ParserEndsWithTheDocumentAndKeepsLoneSurrogatesInPlace) {
  struct Case {
    const char* rtf;
    std::u32string text;
  } table[] = {
      {R"({\rtf1 kept}trailing text)", U"kept"},
      {R"({\rtf1 first}{\rtf1 second})", U"first"},
      {R"({\rtf1 {\b inner} outer}after)", U"inner outer"},
      {R"({\rtf1 a\u55357?b\u56832?c})", U"a\ufffdb\ufffdc"},
      {R"({\rtf1 a\u55357?\par b})", U"a\ufffd\nb"},
      {R"({\rtf1 a\u55357?})", U"a\ufffd"},
      {R"({\rtf1 \u55357?\u55357?\u56832?})", U"\ufffd\U0001F600"},
      {R"({\rtf1\uc0 \u55357\u56832 x})", U"\U0001F600x"},
      {R"({\rtf1 \u-10179\'3f\u-8704\'3f})", U"\U0001F600"},
  };
  for (auto const& c : table) EXPECT_EQ(ak::ParseRtf(c.rtf).plainText(), c.text) << c.rtf;
}

TEST(ToolkitRichText, ShowResourceLoadsAbsoluteOrBundlePathsAndMissingIsEmpty) {
  Host host;
  auto* edit = static_cast<CRichEdit*>(host.dialog.AddElementSafe(new CRichEdit(&host.dialog, L"")));
  const fs::path dir = fs::temp_directory_path() / "vt_richtext_test";
  fs::create_directories(dir);
  const fs::path file = dir / "about.rtf";
  std::ofstream(file) << R"({\rtf1\ansi Absolute\par text})";
  // There is no view to fill yet, so the control keeps the path and loads the file when
  // CreateControl runs.
  edit->ShowResource(file.c_str());  // before the view exists: remembered
  CDRect r(0, 0, 100, 200);
  edit->SetRect(&r);
  edit->CreateControl(false);
  // The control's handle is the scroll view; the text view is the document inside it. Text wraps
  // to the control's width less the scroller.
  auto* scroll = dynamic_cast<ak::ScrollView*>(edit->GetControlHandle());
  ASSERT_NE(scroll, nullptr);
  auto* view = dynamic_cast<ak::RichTextView*>(scroll->documentView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->text().plainText(), U"Absolute\ntext");
  EXPECT_EQ(view->containerWidth(), 200 - ak::ScrollView::kScrollerWidth);

  // A bare name is looked up in the bundle, an absolute path is used directly.
  edit->ShowResource("licence.rtf");  // the test bundle's Resources
  EXPECT_EQ(view->text().plainText(), U"Bundled licence text");
  // A file that cannot be found empties the view, so the previous document does not stay on show.
  edit->ShowResource((dir / "missing.rtf").c_str());
  EXPECT_TRUE(view->text().empty());
  fs::remove_all(dir);
}

TEST(ToolkitProgress, FixedHeightRangeAndValueAppliedAtCreation) {
  Host host;
  auto* bar = static_cast<CGenericProgress*>(host.dialog.AddElementSafe(new CGenericProgress(&host.dialog, nullptr)));
  CDRect r(10, 10, 50, 210);
  // The rectangle asks for a height of 40, but the control holds its height at 14.
  bar->SetRect(&r);
  EXPECT_EQ(bar->GetRect()->bottom - bar->GetRect()->top, 14);
  // Range and value are set before the indicator exists and must be applied when it is created: 50
  // of 200 is a fraction of 0.25.
  bar->SetRange(0, 200);
  bar->SetValue(50);
  host.window.makeKeyAndOrderFront();
  bar->CreateControl(false);
  auto* view = dynamic_cast<ak::ProgressIndicator*>(bar->GetControlHandle());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->maxValue(), 200);
  EXPECT_DOUBLE_EQ(view->fraction(), 0.25);
  EXPECT_FALSE(view->usesThreadedAnimation());
  // Counted around SetValue without running the loop, so the redraw has to happen inside the call.
  // A long task that never returns to the loop can still show progress that way.
  const int displays = host.window.displayCount();
  bar->SetValue(100);
  EXPECT_GT(host.window.displayCount(), displays);  // shown at once
  // An empty range would divide by zero; the fraction is 0 instead.
  bar->SetRange(5, 5);
  EXPECT_EQ(view->fraction(), 0);
}

TEST(ToolkitGenericSlider, LayoutValueAndNotification) {
  // Records the notifications, so the test can tell changes made with the mouse from those made in
  // code.
  struct Slider : CGenericSlider {
    using CGenericSlider::CGenericSlider;
    std::vector<int> seen;
    void OnValueChanged(int v) override { seen.push_back(v); }
  };
  Host host;
  Slider slider(&host.dialog, L"Strength", 0, true);
  int w = 0, h = 0;
  // The label's height depends on the font, so the expected rectangles are computed from the
  // measured text: the label takes h + 12 at the top and the track starts below it, 8 in from
  // either side.
  MacControlDC::GetTextSize(&slider, L"Strength", slider.GetFont(), w, h, false);
  CDRect r(0, 0, 60, 216);
  slider.SetRect(&r);
  EXPECT_EQ(rectText(*slider.GetLabel()->GetRect()), fmt::format("0,8,{},216", h + 12));
  EXPECT_EQ(rectText(*slider.GetTrack()->GetRect()), fmt::format("{},8,60,208", h + 12));
  slider.SetLimits(0, 200);
  // Press at 108, less the track's start at 8, is 100 of 200 pixels, half of the 0..200 range.
  CDPoint p(108, 50);  // track from x 8 to 208: the middle
  slider.OnMouseDown(&p);
  EXPECT_EQ(slider.GetSliderValue().GetInt(), 100);
  ASSERT_EQ(slider.seen.size(), 1u);
  EXPECT_EQ(slider.seen[0], 100);
  slider.SetValue(30);
  EXPECT_EQ(slider.GetSliderValue().GetInt(), 30);
  EXPECT_EQ(slider.seen.size(), 1u);  // setting from code does not notify

  // With the label on the left, 50 is the width set aside for it: the track starts there and uses
  // the full height.
  Slider left(&host.dialog, L"S", 50, false);
  left.SetRect(&r);
  EXPECT_EQ(rectText(*left.GetTrack()->GetRect()), "0,50,60,208");
}

TEST(ToolkitTextBox, TheFocusedFieldEditsTypedKeysAndTheControlFollows) {
  Host host;
  host.window.makeKeyAndOrderFront();
  auto* box = static_cast<CTextBox*>(host.dialog.AddElementSafe(new CTextBox(&host.dialog, L"ab")));
  CDRect r(10, 10, 32, 200);
  box->SetRect(&r);
  box->CreateControl(false);
  // Gives the control the focus, which makes its field the first responder; delivered keys go
  // there.
  box->SetFocus();
  auto* field = dynamic_cast<ak::TextField*>(box->GetControlHandle());
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->isFirstResponder());
  field->setSelectedRange({2, 0});
  // Delivers a key press straight to the application, without the scripted user's queue, so its
  // effect can be checked on the next line.
  auto key = [](std::uint16_t code, std::u32string chars, std::uint32_t mods = 0) {
    ak::Event e;
    e.type = ak::EventType::KeyDown;
    e.keyCode = code;
    e.characters = std::move(chars);
    e.modifiers = mods;
    ak::Application::shared().deliver(e);
  };
  key(8, U"c");
  key(ak::keys::kLeft, {});
  // The text was "abc" with the caret moved back to 2, so the character removed is the "b" and not
  // the "c". The control's text follows without a call to ReadControl.
  key(ak::keys::kDelete, {});  // removes the "b" before the caret
  EXPECT_EQ(field->stringValue(), U"ac");
  EXPECT_STREQ(box->GetText(), L"ac");
  field->setSelectedRange({0, 2});
  // The inserted text comes from the event's characters, not from the key code.
  key(0, U"\u00e9");  // typed text replaces the selection
  EXPECT_STREQ(box->GetText(), L"\u00e9");
  // Takes effect on the live field: typing is refused and the text stays as it was.
  box->SetReadOnly(true);
  key(0, U"x");
  EXPECT_STREQ(box->GetText(), L"\u00e9");
}
