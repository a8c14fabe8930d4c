// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The numeric field driven by the scripted user's keys: digits through the
// keyboard layout, selection, the clipboard, limits and the caret blink.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../recording_dc.h"
#include "platform/appkit.h"
#include "platform/keylayout.h"
#include "platform/runloop.h"
#include "toolkit/mac_dc.h"
#include "toolkit/value_edit_box.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
using namespace std::chrono_literals;

namespace {

// The control that hosts the box and takes the focused dialog's keys.
class EditHost : public CGenericControl {
 public:
  // The host passes itself as the box's parent, and the box is a member, so it lives exactly as
  // long as the host.
  EditHost(CGenericControl* parent, CValueHolder* holder) : CGenericControl(parent, L""), box(this, holder) {}
  bool CanHaveFocus() override { return true; }
  bool OnKeyDown(int key, int) override {
    // The modifiers argument is not passed on. Shift and Command therefore have to reach the box
    // by another way than this call, which the selection and clipboard tests depend on.
    const bool handled = box.OnKeyDown(key);
    RedrawControl(true, false);
    return handled;
  }
  void RedrawControl(bool all, bool now) override {
    ++redraws;
    CGenericControl::RedrawControl(all, now);
  }
  void OnDraw(ControlDraw* dc) override { box.OnDraw(dynamic_cast<MacControlDC*>(dc)); }
  CValueEditBox box;
  int redraws = 0;
};

// Hands the window's key events to the dialog's focused control.
class KeyBridge : public ak::WindowDelegate {
 public:
  explicit KeyBridge(CGenericDialog* dialog) : m_dialog(dialog) {}
  bool windowKeyEvent(ak::Window&, ak::Event const& e) override {
    CGenericControl* c = m_dialog->GetFocusedControl();
    // Key releases, and keys while no control has the focus, are reported as not handled and leave
    // no entry in the list.
    if (e.type != ak::EventType::KeyDown || !c) return false;
    // The control's own answer is recorded, while the window is told true either way. That lets a
    // test see that the box declined a key.
    handled.push_back(c->OnKeyDown(e.keyCode, int(e.modifiers)));
    return true;
  }
  std::vector<bool> handled;

 private:
  CGenericDialog* m_dialog;
};

struct Key {
  std::uint16_t code;
  std::uint32_t modifiers = 0;
};

// Key codes of the U.S. layout.
constexpr std::uint16_t k0 = 29, k1 = 18, k2 = 19, k4 = 21, k5 = 23, k7 = 26, k9 = 25, kMinus = 27, kEqual = 24,
                        kPadPlus = 69, kC = 8, kX = 7, kV = 9;

// Runs one box in a focused dialog under a scripted keyboard and a manual clock. The members build
// on each other in declaration order: the bridge points at the dialog, the holder at the value,
// and the host, owned by the dialog, at the holder.
class EditBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    ak::SetCurrentKeyLayout(ak::KeyLayout::US());
    // Set before the host is created, because the first box creates the shared blink timer and its
    // periods must be counted on the manual clock.
    loop->set_clock(clock);
    dialog.SetWindowHandle(&window);
    window.setDelegate(&bridge);
    window.makeKeyAndOrderFront();
    host = static_cast<EditHost*>(dialog.AddElementSafe(new EditHost(&dialog, &holder)));
    CDRect r(10, 10, 32, 90);
    host->SetRect(&r);
    // The bridge sends keys to the focused control only, so without this no typed key would reach
    // the box.
    host->SetFocus();
  }
  void TearDown() override {
    // The window is declared before the bridge and so is destroyed after it; clearing the delegate
    // keeps it from holding a dangling pointer. The layout and the run loop's clock outlast the
    // fixture and are put back for later tests.
    window.setDelegate(nullptr);
    ak::SetCurrentKeyLayout(ak::KeyLayout::US());
    loop->set_clock(nullptr);
  }
  void type(std::vector<Key> const& keys) {
    // Queues a press and a release per key; nothing reaches the box until the loop below takes the
    // events and delivers them.
    for (Key k : keys) backend->user().keyDown(k.code, {}, k.modifiers).keyUp(k.code, {}, k.modifiers);
    while (auto e = backend->user().take()) ak::Application::shared().deliver(*e);
  }
  // Puts the box in a known state: limits, value, caret, and no selection, which an anchor of -1
  // stands for.
  void set(int min, int max, int v, int caret = 0) {
    value.SetMinValue(min);
    value.SetMaxValue(max);
    value.SetInt(v);
    host->box.SetCaret(caret);
    host->box.SetAnchor(-1);
  }
  std::wstring shown() {
    wchar_t buffer[20];
    host->box.GetValueText(buffer, 20);
    return buffer;
  }

  std::shared_ptr<vtplatform::runloop::RunLoop> loop = vtplatform::runloop::RunLoop::current();
  std::shared_ptr<vtplatform::runloop::ManualClock> clock = std::make_shared<vtplatform::runloop::ManualClock>();
  ak::HeadlessBackend* backend = nullptr;
  ak::Window window{{100, 100, 200, 100}, ak::kTitled};
  TestDialog dialog;
  KeyBridge bridge{&dialog};
  CValue value{1, L"v", L"v", L"v", 0, 100, 42, 1, 100, ValueFormat(0), 0, -1, -1, L"", false};
  // A format of -1 makes the holder use the value's own format until a test sets another.
  CValueHolder holder{&value, ValueFormat(-1)};
  EditHost* host = nullptr;
};

}  // namespace

TEST_F(EditBoxTest, TypingDeletingAndSignsAgainstTheLimits) {
  // An edit is kept only if the resulting text is a number within the limits; otherwise value and
  // caret both stay. In the 123 row, two shifted moves from the end select "23" and the 9 replaces
  // it, giving 19 with the caret at 2. A sign key changes the sign wherever the caret is and
  // leaves the caret index alone: 25 with caret 2 becomes -25, still with caret 2.
  struct Case {
    int min, max, value, caret;
    std::vector<Key> keys;
    int expected, caretAfter;
  } table[] = {
      {0, 100, 42, 2, {{k7}}, 42, 2},                  // 427 is out of range: nothing changes
      {0, 1000, 42, 1, {{k0}}, 402, 2},                // inserted after the 4
      {0, 100, 5, 1, {{51}}, 0, 0},                    // Delete: empty text parses as 0
      {0, 100, 5, 0, {{51}}, 5, 0},                    // nothing before the caret
      {0, 100, 5, 1, {{117}}, 5, 1},                   // nothing after the caret
      {-100, 100, 25, 2, {{kMinus}}, -25, 2},
      {-100, 100, -25, 0, {{kPadPlus}}, 25, 0},
      {-100, 100, -25, 0, {{kEqual, ak::kShiftKey}}, 25, 0},
      {-100, 100, -25, 0, {{kEqual}}, -25, 0},         // "=" alone is not handled
      {0, 1000, 123, 3, {{123, ak::kShiftKey}, {123, ak::kShiftKey}, {k9}}, 19, 2},
      {0, 10000, 123, 3, {{115}, {k5}}, 5123, 1},
      {0, 10000, 123, 0, {{119}, {k4}}, 1234, 4},
      {0, 100, 10, 2, {{kMinus}}, 10, 2},              // -10 is below the minimum
  };
  for (auto const& c : table) {
    set(c.min, c.max, c.value);
    host->box.SetCaret(c.caret);
    host->box.SetAnchor(-1);
    type(c.keys);
    EXPECT_EQ(value.GetInt(), c.expected) << c.value << " caret " << c.caret;
    EXPECT_EQ(host->box.GetCaret(), c.caretAfter) << c.value << " caret " << c.caret;
  }
  EXPECT_FALSE(bridge.handled.empty());
}

TEST_F(EditBoxTest, SignedFormatShowsAPlusThatCanBeDeleted) {
  holder.SetFormat(ValueFormat(2));
  set(-100, 100, 30);
  EXPECT_EQ(shown(), L"+30");
  // Removing the plus leaves "30", which is the same number. The display is rebuilt from the
  // value, so the plus comes back.
  type({{115}, {117}});  // Home, Forward Delete
  EXPECT_EQ(value.GetInt(), 30);
  EXPECT_EQ(shown(), L"+30");
  // Zero carries no plus even in the signed format, and format 4 shows it as an empty text.
  value.SetInt(0);
  EXPECT_EQ(shown(), L"0");
  holder.SetFormat(ValueFormat(4));
  EXPECT_EQ(shown(), L"");
}

TEST_F(EditBoxTest, DigitsComeThroughTheLayoutWithDeadKeysAndNotWithoutOne) {
  ak::KeyLayout layout;  // a layout whose "1" key is dead until a space
  // The "1" key produces nothing by itself and enters state 7; key 49 in that state yields "8".
  // The lookup has to finish the dead key this way to get a digit, so the key counts as an 8.
  layout.set(k1, false, {u"", 7});
  layout.set(49, false, {u"8"}, 7);
  layout.set(k2, false, {u"3"});
  ak::SetCurrentKeyLayout(layout);
  set(0, 100000, 5, 0);
  host->box.SetCaret(1);
  wchar_t ch = 0;
  EXPECT_TRUE(host->box.GetNumericCharacter(k1, ch));
  EXPECT_EQ(ch, L'8');
  // Starting after the 5, the two keys append 8 and then 3, giving 583.
  type({{k1}, {k2}});
  EXPECT_EQ(value.GetInt(), 583);
  EXPECT_FALSE(host->box.GetNumericCharacter(kC, ch));  // no digit key

  ak::SetCurrentKeyLayout(std::nullopt);  // no layout data: no key is numeric
  EXPECT_FALSE(host->box.GetNumericCharacter(k1, ch));
  // Cleared so that the list holds just the next key, which must come back as declined.
  bridge.handled.clear();
  type({{k1}});
  EXPECT_EQ(value.GetInt(), 583);
  EXPECT_EQ(bridge.handled, std::vector<bool>{false});
}

TEST_F(EditBoxTest, ClipboardCopyCutAndPasteOfAtMostTwentyCharacters) {
  set(0, 100000, 12345, 5);
  // Two shifted moves from the end select "45" and leave the caret at 3. Copying keeps the
  // selection, so the cut that follows removes the same two digits.
  type({{123, ak::kShiftKey}, {123, ak::kShiftKey}, {kC, ak::kCommandKey}});
  EXPECT_EQ(backend->pasteboardText(), std::optional<std::u16string>(u"45"));
  type({{kX, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 123);
  EXPECT_EQ(host->box.GetCaret(), 3);

  value.SetInt(12);
  host->box.SetCaret(2);
  host->box.SetAnchor(-1);
  backend->setPasteboardText(u"5000");
  type({{kV, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 12);  // 125000 is above the maximum
  EXPECT_EQ(host->box.GetCaret(), 2);
  value.SetMaxValue(1000000);
  // The same paste now fits under the raised maximum: "5000" after "12" gives 125000, and the
  // caret moves from 2 past the four pasted characters to 6.
  type({{kV, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 125000);
  EXPECT_EQ(host->box.GetCaret(), 6);

  value.SetMaxValue(2147483647);
  value.SetInt(1);
  host->box.SetCaret(1);
  // The limit applies to the whole text after the paste, not to the clipboard: the 1 already there
  // plus 20 zeros is one too many, although the number's maximum is no obstacle to the length
  // check.
  backend->setPasteboardText(std::u16string(20, u'0'));  // 21 characters in all: refused
  type({{kV, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 1);
  EXPECT_EQ(host->box.GetCaret(), 1);
  backend->setPasteboardText(std::u16string(19, u'9'));  // fits, but no 32-bit number
  type({{kV, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 1);
  // Pasted after the 1, the zeros become inner digits: 1000000007, which still fits a 32-bit
  // integer.
  backend->setPasteboardText(u"000000007");  // leading zeros vanish from the display
  type({{kV, ak::kCommandKey}});
  EXPECT_EQ(value.GetInt(), 1000000007);
  EXPECT_EQ(shown(), L"1000000007");
}

TEST_F(EditBoxTest, CaretBlinksEveryFiveHundredMsWhileFocusedAndKeysRestoreIt) {
  set(0, 100, 42, 2);
  ASSERT_TRUE(host->box.IsCaretVisible());
  // One millisecond short of a period, then the last one, to pin the switch at exactly 500. Here
  // the scripted user moves the time; further down the run loop does it directly.
  backend->user().wait(499ms);
  while (auto e = backend->user().take()) ak::Application::shared().deliver(*e);
  EXPECT_TRUE(host->box.IsCaretVisible());
  backend->user().wait(1ms);
  while (auto e = backend->user().take()) ak::Application::shared().deliver(*e);
  EXPECT_FALSE(host->box.IsCaretVisible());
  type({{124}});  // a key shows the caret at once
  EXPECT_TRUE(host->box.IsCaretVisible());
  loop->run_for(500ms);
  EXPECT_FALSE(host->box.IsCaretVisible());
  loop->run_for(500ms);
  EXPECT_TRUE(host->box.IsCaretVisible());
  dialog.SetFocusedControl(nullptr);  // without the focus nothing blinks
  // Three periods, an odd number: a caret that still blinked would end up hidden, so the check
  // cannot pass by coincidence.
  loop->run_for(1500ms);
  EXPECT_TRUE(host->box.IsCaretVisible());
}

TEST_F(EditBoxTest, MouseSelectionUsesTheDrawnBoundaries) {
  set(0, 1000, 123, 0);
  CDRect inside(0, 0, 22, 80);
  host->box.SetRect(&inside);
  // The boundary table is filled while drawing, so the host needs a view and the window a display
  // pass before GetBoundary means anything.
  host->CreateControl(false);
  window.displayIfNeeded();  // draws in editing mode and fills the table
  const int b0 = host->box.GetBoundary(0), b1 = host->box.GetBoundary(1), b2 = host->box.GetBoundary(2);
  ASSERT_LT(b0, b1);
  ASSERT_LT(b1, b2);
  EXPECT_EQ(host->box.GetBoundary(3), host->box.GetBoundary(7));  // the right edge after the text
  CDPoint before(b0 - 1, 5), inFirst(b0, 5), inSecond(b1 + 1, 5), past(500, 5);
  // The position is the number of boundaries at or left of x: one pixel before the first gives 0,
  // exactly on it gives 1, just past the second gives 2, and a point far to the right stops at the
  // text length, 3.
  EXPECT_EQ(host->box.CalcCurrentPos(before.x), 0);
  EXPECT_EQ(host->box.CalcCurrentPos(inFirst.x), 1);
  EXPECT_EQ(host->box.CalcCurrentPos(inSecond.x), 2);
  EXPECT_EQ(host->box.CalcCurrentPos(past.x), 3);
  // Pressing on the first boundary anchors at 1, and dragging past the end puts the caret at 3, so
  // the selection covers characters 1 and 2, "23".
  host->box.OnMouseDown(&inFirst);
  host->box.OnMouseTrack(&past);
  EXPECT_EQ(host->box.GetAnchor(), 1);
  EXPECT_EQ(host->box.GetCaret(), 3);
  wchar_t text[20] = L"123", selected[20];
  int from = 0, to = 0;
  ASSERT_TRUE(host->box.GetSelection(text, from, to, selected, false));
  EXPECT_STREQ(selected, L"23");
  host->box.OnMouseTrack(&inFirst);  // back on the anchor: no selection
  EXPECT_EQ(host->box.GetAnchor(), -1);
  host->box.OnMouseUp(&inFirst);
  // After the release a further track call must not move the caret, which stays at 1.
  host->box.OnMouseTrack(&past);  // not selecting any more
  EXPECT_EQ(host->box.GetCaret(), 1);
}

TEST(ToolkitEditBoxTimer, OneSharedTimerWhileBoxesExist) {
  CValueHolder holder;
  // Holds only if no box from an earlier test is still alive, since the timer is shared through
  // static members.
  ASSERT_EQ(CValueEditBoxTimer::self, nullptr);
  auto a = std::make_unique<CValueEditBox>(nullptr, &holder);
  CValueEditBoxTimer* first = CValueEditBoxTimer::self;
  ASSERT_NE(first, nullptr);
  auto b = std::make_unique<CValueEditBox>(nullptr, &holder);
  EXPECT_EQ(CValueEditBoxTimer::self, first);
  EXPECT_EQ(CValueEditBoxTimer::refCount, 2);
  // The first box's end only lowers the count; the last one's end deletes the timer and clears the
  // pointer.
  a.reset();
  b.reset();
  EXPECT_EQ(CValueEditBoxTimer::self, nullptr);
  EXPECT_EQ(CValueEditBoxTimer::refCount, 0);
  // A box made after the timer was deleted has to start a new one, and a non-zero id shows that it
  // is running. The box goes out of scope here and takes the timer with it.
  CValueEditBox c(nullptr, &holder);
  EXPECT_NE(CValueEditBoxTimer::self, nullptr);
  EXPECT_NE(CValueEditBoxTimer::self->GetTimerId(), 0);
}

TEST(ToolkitEditBoxTimer, SafeConcatenationWithinItsCapacity) {
  wchar_t buffer[8] = L"ab";
  EXPECT_EQ(wcscat_safe(buffer, 8, L"cde"), 0);
  EXPECT_STREQ(buffer, L"abcde");
  // On overflow the destination is emptied instead of being left with a truncated text, and the
  // result is 34, ERANGE.
  EXPECT_EQ(wcscat_safe(buffer, 7, L"fg"), 34);  // 5 + 2 + 1 characters do not fit in 7
  EXPECT_STREQ(buffer, L"");
  // The boundary case: 5 + 2 characters and the terminator fill the 8 places exactly. The calls
  // after it, with no capacity, no destination or no source, return 22, EINVAL.
  wchar_t exact[8] = L"abcde";
  EXPECT_EQ(wcscat_safe(exact, 8, L"fg"), 0);
  EXPECT_STREQ(exact, L"abcdefg");
  EXPECT_EQ(wcscat_safe(exact, 0, L"x"), 22);
  EXPECT_EQ(wcscat_safe(nullptr, 8, L"x"), 22);
  EXPECT_EQ(wcscat_safe(exact, 8, nullptr), 22);
}
