// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Drop-downs: the value box's entries and its menu (values that would give
// no usable item id are refused), the parameter drop-down bound to a
// setting value, and the generic drop-down's pop-up list driven by the
// scripted user: opening, keys, choosing, closing and where it opens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dialog_scenario.h"
#include "../recording_dc.h"
#include "toolkit/drop_down.h"
#include "toolkit/param_buttons.h"
#include "toolkit/static_widgets.h"

using namespace tktest;

namespace {

// Checks the two kinds of drop-down: the value box, which shows a menu through the backend, and
// the generic one, which opens a pop-up window with a list. The value box tests call the controls
// directly and read back the menu that the headless backend recorded. The pop-up tests run a modal
// dialog whose script queues input for the scripted user, and then compare a log of openings,
// selections and closings. ReportingDialog counts the change reports that a control sends to its
// dialog.
class ReportingDialog : public TestDialog {
 public:
  void PostUpdatePreview(int, bool, bool) override { ++reports; }
  int reports = 0;
};

struct Shown {
  std::string title;
  int tag;
  bool separator, checked;
  friend bool operator==(Shown const&, Shown const&) = default;
};
// Used in failure messages: a ticked entry prints as "High#3*", a plain one as "Low#1" and a
// separator as "----".
std::ostream& operator<<(std::ostream& os, Shown const& s) {
  return os << (s.separator ? std::string("----") : s.title + "#" + std::to_string(s.tag) + (s.checked ? "*" : ""));
}

// The items of the last menu the backend was asked to show.
std::vector<Shown> lastMenu(ak::HeadlessBackend& backend) {
  // Separators are reduced to an empty title and tag 0, so the expected lists do not depend on
  // what the menu stores for them. With no menu shown yet the result is empty.
  std::vector<Shown> out;
  if (backend.menus().empty()) return out;
  for (auto const& item : backend.menus().back().items)
    out.push_back({item.separator ? "" : item.title, item.separator ? 0 : item.tag, item.separator, item.checked});
  return out;
}

class ValueDropDown : public ::testing::Test {
 protected:
  // A new backend for each test, so its list of menus starts empty. The pointer is borrowed and
  // holds only while that backend stays installed.
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  // A click inside the list box of a drop-down laid out at 200 x 23.
  void click(CFilterDropDown& d) {
    // The list box starts at x 80, after the name label's place, so x 150 falls inside it. The
    // reply to the menu must be queued before this call, because the click opens the menu.
    CDRect r(0, 0, 23, 200);
    d.SetRect(&r);
    CDPoint p(150, 10);
    d.OnClicked(&p);
  }
  ak::HeadlessBackend* backend = nullptr;
};

}  // namespace

TEST_F(ValueDropDown, MenuListsTheEntriesChecksTheValueAndSetsTheChoice) {
  ReportingDialog dialog;
  int v = 2;
  CFilterDropDown drop(&dialog, L"Mode", &v);
  drop.AddEntry(L"Low", 0, true);
  drop.AddSeparator();
  drop.AddEntry(L"High");  // the third entry: value 2
  // The separator counts as an entry and takes an index, which is why "High" gets the value 2 and
  // not 1.
  EXPECT_EQ(drop.GetEntriesCount(), 3);
  EXPECT_EQ(drop.GetListBox()->GetSelectionText(), L"High");
  EXPECT_EQ(drop.GetListBox()->GetValueFromSelection(7), 2u);  // past the end: the last

  backend->user().chooseMenuItem({"Low"});
  click(drop);
  // A tag is the value plus one: 0 gives 1 and 2 gives 3. The tick is on "High" because the menu
  // was built while v was still 2.
  EXPECT_EQ(lastMenu(*backend), (std::vector<Shown>{{"Low", 1, false, false}, {"", 0, true, false},
                                                    {"High", 3, false, true}}));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dialog.reports, 1);

  backend->user().dismissMenu();
  click(drop);
  EXPECT_EQ(v, 0);  // a dismissed menu changes nothing
  EXPECT_EQ(dialog.reports, 1);
}

// The selection is an index into all entries, hidden ones included, while the menu lists only the
// visible ones. With v at 5 the selection is the hidden entry, so the menu shows "Film" alone and
// without a tick.
TEST_F(ValueDropDown, HiddenEntriesUnmatchedValuesAndNewEntries) {
  TestDialog dialog;
  int v = 5;
  CFilterDropDown drop(&dialog, L"", &v);
  drop.AddEntry(L"Film", 3, true);
  drop.AddEntry(L"Secret", 5, false);
  EXPECT_EQ(drop.GetListBox()->GetSelection(), 1);  // hidden, yet the selection
  backend->user().dismissMenu();
  click(drop);
  EXPECT_EQ(lastMenu(*backend), (std::vector<Shown>{{"Film", 4, false, false}}));

  // The drop-down holds the address of v, so a direct write shows up at the next query with no
  // further call.
  v = 9;  // matches no entry: the first entry's text, nothing checked
  EXPECT_EQ(drop.GetListBox()->GetSelection(), 0);
  EXPECT_EQ(drop.GetListBox()->GetSelectionText(), L"Film");
  drop.RemoveAll();
  EXPECT_EQ(drop.GetListBox()->GetSelectionText(), L"");
  EXPECT_EQ(drop.GetListBox()->GetValueFromSelection(0), 0u);
  // Values given by position start again at 0 after RemoveAll, so these two get 0 and 1. v is
  // still 9 when the menu opens, and nothing is ticked.
  drop.AddEntry(L"Video");
  drop.AddEntry(L"Data");
  backend->user().chooseMenuItem({"Data"});
  click(drop);
  EXPECT_EQ(lastMenu(*backend), (std::vector<Shown>{{"Video", 1, false, false}, {"Data", 2, false, false}}));
  EXPECT_EQ(v, 1);
}

TEST_F(ValueDropDown, ValuesWithoutAUsableMenuIdAreRefused) {
  TestDialog dialog;
  int v = 0;
  CFilterDropDown drop(&dialog, L"", &v);
  // The tag is the value plus one and the highest accepted tag is 0xFFFE. So 0xFFFD just fits,
  // 0xFFFE would need 0xFFFF and is refused, and 0xFFFFFFFF plus one would wrap round to 0. 0xFFFF
  // is taken, but as a separator.
  const struct {
    unsigned value;
    bool taken;
  } table[] = {{0xFFFD, true}, {0xFFFE, false}, {0xFFFF, true} /* a separator */, {0x10000, false},
               {0x7FFFFFFF, false}, {0xFFFFFFFF, false}};
  // Follows the entries that should have been accepted, so a refused value must leave the list as
  // it was. It ends at 2, the separator included.
  int count = 0;
  for (auto c : table) {
    EXPECT_EQ(drop.AddEntry(L"Item", c.value, true), c.taken) << std::hex << c.value;
    if (c.taken) ++count;
    EXPECT_EQ(drop.GetEntriesCount(), count) << std::hex << c.value;
  }
  backend->user().chooseMenuItem({"Item"});
  click(drop);
  EXPECT_EQ(lastMenu(*backend), (std::vector<Shown>{{"Item", 0xFFFE, false, false}, {"", 0, true, false}}));
  EXPECT_EQ(v, 0xFFFD);
}

TEST(ToolkitFilterDropDown, EnumeratedValuesLabelsAndLayout) {
  TestDialog dialog;
  // An enumeration from 0 to 2 that stands at 1, which makes the second name, "Ektar", the
  // selection.
  CValue value(1, L"Stock", L"Stock", L"Stock", 0, 2, 1, 1, 1, ValueFormatEnum, 0, -1, -1, L"", false);
  for (const wchar_t* e : {L"Portra", L"Ektar", L"Velvia"}) value.AddEnumEntry(e);
  CFilterDropDown named(&dialog, L"Stock", &value);
  EXPECT_EQ(named.GetHeight(), 23);
  EXPECT_EQ(named.GetEntriesCount(), 3);
  EXPECT_EQ(named.GetListBox()->GetSelectionText(), L"Ektar");
  ASSERT_NE(named.GetNameLabel(), nullptr);
  named.SetMargin(3);
  // The rectangle is 23 high and 200 wide. The parts are placed relative to the drop-down and not
  // to the dialog, so the list box ends at 200 and not at 220.
  CDRect r(10, 20, 33, 220);
  named.SetRect(&r);
  EXPECT_EQ(rectText(*named.GetNameLabel()->GetRect()), "0,0,23,80");
  EXPECT_EQ(rectText(*named.GetListBox()->GetRect()), "0,80,23,200");
  EXPECT_EQ(named.GetListBox()->GetMargin(), 3);
  // Lays the parts out again at once, with no new SetRect.
  named.SetLabelWidth(60);
  EXPECT_EQ(rectText(*named.GetListBox()->GetRect()), "0,60,23,200");

  const CDTextAlign labelAlign = named.GetNameLabel()->GetTextAlign();
  // The text alignment belongs to the list box. The label keeps its own until SetLabelTextAlign is
  // called.
  named.SetTextAlign(2);
  EXPECT_EQ(named.GetTextAlign(), 2);
  EXPECT_EQ(named.GetNameLabel()->GetTextAlign(), labelAlign);
  named.SetLabelTextAlign(1);
  EXPECT_EQ(named.GetNameLabel()->GetTextAlign(), 1);

  CFilterDropDown unnamed(&dialog, L"", &value);
  EXPECT_EQ(unnamed.GetNameLabel(), nullptr);
  // No label exists here, yet its 80 stay reserved, so boxes with and without a label line up.
  unnamed.SetRect(&r);
  EXPECT_EQ(unnamed.GetListBox()->GetRect()->left, 80);
  int plain = 0;
  CFilterDropDown fromInt(&dialog, L"", &plain);
  EXPECT_EQ(fromInt.GetEntriesCount(), 0);
  EXPECT_NE(fromInt.GetNameLabel(), nullptr);
}

TEST(ToolkitFilterDropDown, WheelAndKeysStepWithinTheLimitsAndAlwaysReport) {
  // A row with key 0 tests the wheel, the others a key. Key 125 goes to the next entry, 126 to the
  // previous one, 115 to the first and 119 to the last. A positive wheel delta moves towards the
  // first entry. Steps beyond either end stop there: from 1, a delta of 3 gives 0 and -3 gives 2.
  const struct {
    int start, key, delta, after;
  } table[] = {{2, 125, 0, 2},  {0, 125, 0, 1}, {0, 126, 0, 0}, {2, 115, 0, 0}, {0, 119, 0, 2},
               {1, 0, 3, 0},    {1, 0, -3, 2},  {2, 0, -1, 2},  {1, 0, 0, 1}};
  for (auto c : table) {
    ReportingDialog dialog;
    CValue value(1, L"Stock", L"Stock", L"Stock", 0, 2, c.start, 1, 1, ValueFormatEnum, 0, -1, -1, L"", false);
    CFilterDropDown drop(&dialog, L"Stock", &value);
    if (c.key)
      EXPECT_TRUE(drop.OnKeyDown(c.key, 0));
    else
      drop.OnMouseWheel(nullptr, c.delta);
    EXPECT_EQ(value.GetInt(), c.after) << c.start << " key " << c.key << " wheel " << c.delta;
    // One report comes even when the value did not move, as with key 125 at the last entry or a
    // delta of 0.
    EXPECT_EQ(dialog.reports, 1) << c.start << " key " << c.key << " wheel " << c.delta;
    // A key the drop-down has no use for returns false, so the caller can tell that it was not
    // handled.
    EXPECT_FALSE(drop.OnKeyDown(124, 0));
  }
}

namespace {

// A dialog with a combo drop-down of three colours; the scripted user's
// steps are queued once the pop-up window exists.
class ComboDialog : public CGenericDialog {
 public:
  ComboDialog(ScenarioLog* log, ak::ScriptedUser* user) : CGenericDialog(nullptr), m_log(log), m_user(user) {}
  void DeclareDialog() override {
    // The dialog takes over the new control. The member is a borrowed pointer for the scripts and
    // checks.
    combo = static_cast<Combo*>(AddElementSafe(new Combo(this, m_log)));
    combo->SetHeight(22);
    CDRect r(40, 20, 62, 220);
    combo->SetRect(&r);
    Size(300, 200, true);
  }
  // The script runs from here because it needs the laid-out controls and the pop-up's window. It
  // is called without a check, so each test sets it before DoModal.
  void OnShowDialog() override { script(*this); }
  // A plain function pointer takes only lambdas without captures. Scripts get their data from the
  // dialog or from static variables.
  void (*script)(ComboDialog&) = nullptr;

  class Combo : public CComboDropDown {
   public:
    Combo(CGenericControl* parent, ScenarioLog* log) : CComboDropDown(parent, L""), m_log(log) {}
    // Fills the list only while it is empty, so a repeated call does not double the colours.
    void Reload() override {
      if (GetList()->GetRoot()->GetSize() == 0)
        for (const wchar_t* c : {L"Red", L"Green", L"Blue"}) GetList()->GetRoot()->Add(c, nullptr);
    }
    // The base class acts first, then the choice is logged. Copying the text character by
    // character into a narrow string is right for these ASCII names only.
    void OnSelectionChange(CTreeItem* item, bool final) override {
      CComboDropDown::OnSelectionChange(item, final);
      m_log->add("select " + (item ? std::string(item->text.begin(), item->text.end()) : "none") +
                 (final ? " final" : ""));
    }
    // Compares the state before and after the base call and logs only a real change, so closing a
    // list that is already closed leaves no line.
    void ShowDropDown(bool show) override {
      const bool was = IsDropDownClosed();
      CComboDropDown::ShowDropDown(show);
      if (was != IsDropDownClosed()) m_log->add(show ? "open" : "close");
    }

   private:
    ScenarioLog* m_log;
  };

  // The button's rectangle is in dialog coordinates. For the combo at 40, 20, 62, 220 the button
  // is the square from x 198 to 220, so the centre is x 209, y 51.
  ak::Point face() const {
    CDRect const& f = *combo->GetFaceButton()->GetRect();
    return {(f.left + f.right) / 2.0, (f.top + f.bottom) / 2.0};
  }
  // Input meant for the open list has to be addressed to this window and not to the dialog's.
  ak::Window* popup() { return combo->GetDropDownDialog()->GetWindowHandle(); }

  Combo* combo = nullptr;
  ScenarioLog* m_log;
  ak::ScriptedUser* m_user;
};

}  // namespace

TEST_F(DialogScenario, TheListOpensChoosesByKeysAndClicksAndClosesWithoutEndingTheDialog) {
  ComboDialog dialog(&log, &user());
  dialog.script = [](ComboDialog& d) {
    ak::ScriptedUser& u = *d.m_user;
    const ak::Point face = d.face();
    u.mouseMove(face).click(face);                                         // opens
    // The keys move the selection without making it final, and the list stays open.
    u.keyDown(ak::keys::kDown, {}, 0, d.popup()).keyUp(ak::keys::kDown, {}, 0, d.popup());  // Red
    u.keyDown(ak::keys::kDown, {}, 0, d.popup()).keyUp(ak::keys::kDown, {}, 0, d.popup());  // Green
    // The click on the button while the list is open must do one thing only: close it. If it also
    // reopened the list, the log would have an "open" at 10.
    u.wait(std::chrono::milliseconds(10)).click(face);                      // closes, does not reopen
    u.wait(std::chrono::milliseconds(10)).mouseMove({5, 5}).click(face);    // opens again
    // In the pop-up's own coordinates: 1 of padding, two lines of 20 and half a line give y 51,
    // the middle of the third line.
    u.click({30, 1 + 2 * 20 + 10}, 1, 0, d.popup());                        // Blue's line
    u.wait(std::chrono::milliseconds(10)).click(face);
    // The first Escape goes to the open list alone. Only the second reaches the dialog, which ends
    // with result 2.
    u.keyDown(ak::keys::kEscape).keyUp(ak::keys::kEscape);  // the open list closes
    u.keyDown(ak::keys::kEscape).keyUp(ak::keys::kEscape);  // now the dialog's own Escape
  };
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Colours", false));
  EXPECT_EQ(dialog.GetResult(), 2);
  // The number before each entry is the scripted time in milliseconds, which grows by the 10 of
  // each wait. Only the clicked line is logged as final.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 open", "0 select Red", "0 select Green", "10 close", "20 open",
                                                 "20 select Blue final", "20 close", "30 open", "30 close"}));
  EXPECT_EQ(std::wstring(dialog.combo->GetSelectionButton()->GetText()), L"  Blue");
  EXPECT_EQ(dialog.GetOpenDropDown(), nullptr);
  EXPECT_FALSE(dialog.GetDropDownShown());
}

TEST_F(DialogScenario, AClickOnNoControlClosesTheListAndReturnWhileItIsOpenKeepsTheDialog) {
  ComboDialog dialog(&log, &user());
  dialog.script = [](ComboDialog& d) {
    ak::ScriptedUser& u = *d.m_user;
    // The empty point lies inside the 300 by 200 dialog, to the right of the combo, which ends at
    // 220, and below it.
    const ak::Point face = d.face(), empty{290, 190};
    u.mouseMove(face).click(face);                              // opens
    u.wait(std::chrono::milliseconds(10)).mouseMove(empty).click(empty);  // closes
    u.wait(std::chrono::milliseconds(10)).mouseMove(face).click(face);    // opens again
    // With the list open, Return must not end the dialog with result 1, so the close box is still
    // needed to leave it.
    u.keyDown(ak::keys::kReturn).keyUp(ak::keys::kReturn);      // not the dialog's OK
    u.wait(std::chrono::milliseconds(10)).closeBox();
  };
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Colours", false));
  EXPECT_NE(dialog.GetResult(), 1);
  // Guards the range below. Only the first three lines are compared, so the test leaves open what
  // Return itself adds to the log.
  ASSERT_GE(log.lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 3),
            (std::vector<std::string>{"0 open", "10 close", "20 open"}));
  EXPECT_TRUE(dialog.combo->IsDropDownClosed());
}

TEST_F(DialogScenario, ThePopUpOpensBelowUnlessItOnlyFitsAbove) {
  struct Case {
    int windowTop;  // of the owner's content, top-down on the 900-high screen
    bool above;
  };
  for (Case c : {Case{100, false}, Case{760, true}}) {
    ComboDialog dialog(&log, &user());
    // Static because the script cannot capture. They outlive one pass of the loop, so the window
    // position is assigned and the list of rectangles cleared each time.
    static int top;
    static std::vector<CDRect> placed;
    static CDRect screenRect;
    static int listWidth;
    top = c.windowTop;
    placed.clear();
    dialog.script = [](ComboDialog& d) {
      // The origin is the lower left corner and y grows upwards, so this puts the window's upper
      // edge the given distance below the top of the screen.
      d.GetWindowHandle()->setFrameOrigin({300, 900 - top - d.GetWindowHandle()->frame().height});
      // Added to the three colours already in the list, which makes it too long for either side of
      // the control.
      for (int i = 0; i < 50; ++i) d.combo->GetList()->GetRoot()->Add(L"Stock", nullptr);
      d.combo->GetScreenRect(&screenRect);
      d.combo->ShowDropDown(true);
      // The rectangle and the list width are copied while the pop-up is open, before it is closed
      // again below.
      placed.push_back(*d.combo->GetDropDownDialog()->GetRect());
      listWidth = d.combo->GetList()->GetFullWidth();
      d.combo->ShowDropDown(false);
      d.m_user->closeBox();
    };
    dialog.DoModal(nullptr, L"Colours", false);
    // Stops here if the script never ran, since the next lines read the first rectangle.
    ASSERT_EQ(placed.size(), 1u);
    const CDRect p = placed[0], s = screenRect;
    const int workTop = 25, workBottom = 900;
    // The larger of the spaces above and below the control. In the second case the control's top
    // is at 800 or lower down the screen, so at least 775 are free above it and at most 78 below.
    const int room = std::max(s.top - workTop, workBottom - s.bottom);
    const int width = s.right - s.left - 2;  // less the list's padding on both sides
    // 53 lines of 20 do not fit in the room: the height is the room, the
    // list is laid out narrower by a scroll bar's 17 and the pop-up keeps
    // the control's width.
    EXPECT_EQ(p.bottom - p.top, room) << c.windowTop;
    // For the control's width of 200 the list would have 198, and the scroll bar leaves it 181.
    // The pop-up itself stays at 200.
    EXPECT_EQ(listWidth, width - 17) << c.windowTop;
    EXPECT_EQ(p.right - p.left, width + 2) << c.windowTop;
    EXPECT_EQ(p.left, s.left);
    if (c.above)
      EXPECT_EQ(p.bottom, s.top) << c.windowTop;
    else
      EXPECT_EQ(p.top, s.bottom) << c.windowTop;
  }
}

TEST(ToolkitGenericDropDown, ButtonsLeftByARefusedDropDownDoNothing) {
  TestDialog dialog;
  while (dialog.GetElementsCount() < 39) dialog.AddElementSafe(new Probe(&dialog));
  // The face and caption buttons take the last two places; the drop-down
  // itself is refused and destroyed.
  EXPECT_EQ(dialog.AddElementSafe(new CComboDropDown(&dialog, L"")), nullptr);
  // 39 probes and the two buttons. The refused drop-down takes no place, but its buttons remain
  // and outlive it.
  ASSERT_EQ(dialog.GetElementsCount(), 41);
  auto* face = dynamic_cast<CMenuButton*>(dialog.GetElement(39));
  auto* caption = dynamic_cast<CSelectionButton*>(dialog.GetElement(40));
  ASSERT_NE(face, nullptr);
  ASSERT_NE(caption, nullptr);
  // The owner has been cleared, and the handlers called next depend on that: a pointer kept to the
  // destroyed drop-down would be followed there.
  EXPECT_EQ(face->GetOwner(), nullptr);
  CDPoint p(1, 1);
  face->OnClicked(&p);
  face->OnMouseWheel(&p, 1);
  EXPECT_FALSE(face->OnKeyDown(125, 0));
  caption->OnClicked(&p);
  caption->Refresh();
  // The caption puts two spaces before the selected text. With no owner to ask, only they are
  // left.
  EXPECT_EQ(std::wstring(caption->GetText()), L"  ");
}

TEST(ToolkitGenericDropDown, LabelAndFaceButtonLayout) {
  TestDialog dialog;
  auto* drop = static_cast<CComboDropDown*>(dialog.AddElementSafe(new CComboDropDown(&dialog, L"Look")));
  ASSERT_NE(drop->GetNameLabel(), nullptr);
  CDRect r(10, 10, 32, 310);
  drop->SetRect(&r);
  // The label takes the first 85 of the width, and the drop-down's own rectangle begins after it
  // at 95. Here the parts are in the dialog's coordinates, unlike those of the value box.
  EXPECT_EQ(rectText(*drop->GetNameLabel()->GetRect()), "10,10,32,95");
  EXPECT_EQ(rectText(*drop->GetRect()), "10,95,32,310");
  EXPECT_EQ(rectText(*drop->GetFaceButton()->GetRect()), "10,288,32,310");  // a square at the right end
  EXPECT_EQ(rectText(*drop->GetSelectionButton()->GetRect()), "10,95,32,288");
  drop->SetLabelWidth(60);  // from the rectangle given, label included
  EXPECT_EQ(rectText(*drop->GetNameLabel()->GetRect()), "10,10,32,70");
  EXPECT_EQ(rectText(*drop->GetRect()), "10,70,32,310");
  // The same width again must change nothing. Counting from the already shortened rectangle would
  // move the left edge from 70 to 130.
  drop->SetLabelWidth(60);
  EXPECT_EQ(rectText(*drop->GetRect()), "10,70,32,310");

  CComboDropDown unnamed(&dialog, L"");
  EXPECT_EQ(unnamed.GetNameLabel(), nullptr);
  unnamed.SetRect(&r);
  EXPECT_EQ(rectText(*unnamed.GetRect()), "10,10,32,310");
}

// The close box is used while the list is still open. The "close" line shows that the ending
// dialog shuts the list itself, and afterwards it no longer refers to an open drop-down.
TEST_F(DialogScenario, ADialogThatEndsWithItsListOpenClosesTheList) {
  ComboDialog dialog(&log, &user());
  dialog.script = [](ComboDialog& d) {
    d.m_user->mouseMove(d.face()).click(d.face()).wait(std::chrono::milliseconds(10)).closeBox();
  };
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Colours", false));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 open", "10 close"}));
  EXPECT_TRUE(dialog.combo->IsDropDownClosed());
  EXPECT_EQ(dialog.GetOpenDropDown(), nullptr);
}

namespace {

class StockDialog : public CGenericDialog {
 public:
  // The names are added here so that they are in place before DeclareDialog builds the drop-down
  // on this value.
  StockDialog() : CGenericDialog(nullptr) {
    for (const wchar_t* e : {L"Portra", L"Ektar", L"Velvia"}) stock.AddEnumEntry(e);
  }
  void DeclareDialog() override {
    drop = static_cast<CFilterDropDown*>(AddElementSafe(new CFilterDropDown(this, L"Stock", &stock)));
    CDRect r(30, 20, 53, 260);
    drop->SetRect(&r);
    Size(300, 120, true);
  }
  // Records the value at the moment of each report, so the vector shows both how often and in what
  // order it changed.
  void PostUpdatePreview(int, bool, bool) override { reports.push_back(stock.GetInt()); }
  CValue stock{1, L"Stock", L"Stock", L"Stock", 0, 2, 0, 1, 1, ValueFormatEnum, 0, -1, -1, L"", false};
  CFilterDropDown* drop = nullptr;
  std::vector<int> reports;
};

}  // namespace

TEST_F(DialogScenario, TheParameterDropDownAppliesTheChosenEntryAndTheWheel) {
  StockDialog dialog;
  // The drop-down runs from x 20 to 260 with 80 for its label, so the list box begins at 100: x
  // 200 is in the box and x 40 on the label.
  const ak::Point box{200, 41}, label{40, 41};
  user().chooseMenuItem({"Velvia"});
  clickAt(box);                        // the menu: Velvia
  clickAt(label);                      // the name label: no menu
  user().scrollWheel(box, 0, 1);       // up: the previous entry
  user().scrollWheel(box, 0, 1);
  user().scrollWheel(box, 0, 1);       // stays at the first
  user().closeBox();
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Film", false));
  // 2 comes from the menu, then the wheel gives 1 and 0. The last turn cannot go lower, but it
  // still reports, hence the second 0.
  EXPECT_EQ(dialog.reports, (std::vector<int>{2, 1, 0, 0}));
  EXPECT_EQ(dialog.stock.GetInt(), 0);
  // One menu only: the click on the label opened none, and neither did the wheel.
  ASSERT_EQ(backend->menus().size(), 1u);
  EXPECT_EQ(backend->menus()[0].items.size(), 3u);
  // Below the box's left edge, in the window's content.
  EXPECT_EQ(backend->menus()[0].location.x, 20 + 80);
  EXPECT_EQ(backend->menus()[0].location.y, 30 + 23);
}
