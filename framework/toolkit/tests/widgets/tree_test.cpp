// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The scrollable view and the tree: ranges, positions, routing of the
// mouse, keys, wheel, expansion, in-place editing and removal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../recording_dc.h"
#include "platform/appkit.h"
#include "toolkit/mac_dc.h"
#include "toolkit/scrollable_view.h"
#include "toolkit/tree.h"

using namespace tktest;
namespace ak = vtplatform::appkit;

namespace {

// Exercises the scrollable view and the tree by calling their handlers directly with points, key
// codes and wheel steps, then reading back positions, selections and rectangles. View and Tree
// override the notification hooks to log what reaches them, and TreeFixture builds a small tree in
// a view five lines high. GetExpanded returns the visible lines and also lays the tree out, so a
// test that adds items calls it before reading the scroll range. Modifier keys are held in the
// shared application object, so a test that presses one has to release it with press(0).
class View : public CScrollableView {
 public:
  using CScrollableView::CScrollableView;
  void MouseDown(CDPoint* p, CDPoint* s) override { downs.push_back({*p, *s}); }
  std::vector<std::pair<CDPoint, CDPoint>> downs;
};

// Holds a key or modifier down the way the event layer records it.
void press(std::uint32_t modifiers) {
  ak::Event e;
  // The mouse move is merely a carrier for the modifier bits; a value of 0 releases them.
  e.type = ak::EventType::MouseMoved;
  e.modifiers = modifiers;
  ak::Application::shared().deliver(e);
}

}  // namespace

TEST(ToolkitScrollableView, RangesBarsAndPositions) {
  TestDialog dialog;
  View view(&dialog, L"");
  // Top, left, bottom, right: the view is 300 high and 200 wide. SetFullSize and the points below
  // take the horizontal value first.
  CDRect r(0, 0, 300, 200);
  view.SetRect(&r);
  view.SetFullSize(100, 250);  // shorter than the view
  EXPECT_EQ(view.GetVerticalValue().GetMaxValue(), 0);
  // A bar that is not needed gets an empty rectangle and takes no room from the client size.
  EXPECT_EQ(rectText(*view.GetVerticalBar().GetRect()), "0,0,0,0");
  EXPECT_EQ(view.GetClientSize(), CDPoint(200, 300));

  view.SetFullSize(100, 1000);
  // The vertical bar takes 17 of the 200, and the range is the hidden part, 1000 - 300 = 700.
  EXPECT_EQ(view.GetClientSize(), CDPoint(183, 300));
  EXPECT_EQ(view.GetVerticalValue().GetMaxValue(), 700);
  EXPECT_EQ(view.GetVerticalValue().GetStep(), 300);  // the bar's page
  EXPECT_EQ(rectText(*view.GetVerticalBar().GetRect()), "0,183,300,200");
  EXPECT_EQ(rectText(*view.GetHorizontalBar().GetRect()), "0,0,0,0");

  // Positions are clamped into the range at both ends: -5 becomes 0 and 10000 becomes 700.
  view.SetPos(-5, 10000);
  EXPECT_EQ(view.GetPos(), CDPoint(0, 700));
  view.SetPos(40, 650);
  EXPECT_EQ(view.GetPos(), CDPoint(0, 650));  // never scrolls sideways
  // Shrinking the content to 400 cuts the range to 100 and pulls the position back from 650. The
  // width of 5000 opens no horizontal range.
  view.SetFullSize(5000, 400);
  EXPECT_EQ(view.GetVerticalValue().GetMaxValue(), 100);
  EXPECT_EQ(view.GetPos(), CDPoint(0, 100));
  EXPECT_EQ(view.GetHorizontalValue().GetMaxValue(), 0);
}

TEST(ToolkitScrollableView, ContentGetsScrollPointsAndTheBarItsPresses) {
  TestDialog dialog;
  View view(&dialog, L"");
  CDRect r(20, 10, 320, 210);  // not created: the draw rect is the rect
  view.SetRect(&r);
  view.SetFullSize(100, 1000);
  view.SetPos(0, 120);
  // The second logged point is relative to the content: x is 50 - 10 = 40, y is 40 - 20 + 120 =
  // 140.
  CDPoint p(50, 40);
  view.OnMouseDown(&p);
  ASSERT_EQ(view.downs.size(), 1u);
  EXPECT_EQ(view.downs[0].second, CDPoint(40, 140));
  // 190 is right of the content edge at 183, and 295 of 300 is at the bar's lower end.
  CDPoint onBar(10 + 190, 20 + 295);  // the vertical bar's forward arrow
  view.OnMouseDown(&onBar);
  EXPECT_EQ(view.downs.size(), 1u);
  // A quarter of the page of 300 is 75, so the position goes from 120 to 195.
  EXPECT_EQ(view.GetPos(), CDPoint(0, 195));  // a quarter page
  view.OnMouseUp(&onBar);
  EXPECT_FALSE(view.GetVerticalBar().IsMouseTrack());

  View unscrolled(&dialog, L"");  // no bars: its top-left pixel is content too
  CDRect own(0, 0, 300, 200);
  unscrolled.SetRect(&own);
  unscrolled.SetFullSize(100, 100);
  // Hidden bars have the rectangle 0,0,0,0, and this point is exactly its corner, so a plain hit
  // test could give them the press.
  CDPoint corner(0, 0);
  unscrolled.OnMouseDown(&corner);
  ASSERT_EQ(unscrolled.downs.size(), 1u) << "an empty bar took the press";
  EXPECT_EQ(unscrolled.downs[0].second, CDPoint(0, 0));
}

namespace {

// Logs each selection change together with its final flag, counts expansions and double clicks,
// and lets a test refuse an edit through acceptEdits.
class Tree : public CTreeControl {
 public:
  Tree(CGenericControl* parent) : CTreeControl(parent, L"", true, false) {}
  // Reads the selection inside the notification, so the tree must have stored the new one before
  // it calls.
  void OnSelectionChange(bool final) override { changes.push_back({GetSelection(), final}); }
  void OnExpand() override { ++expands; }
  void OnDoubleClick() override { ++doubles; }
  bool OnEditItem(int) override { return acceptEdits; }
  std::vector<std::pair<CTreeItem*, bool>> changes;
  int expands = 0, doubles = 0;
  bool acceptEdits = true;
};

// The window is declared before the dialog, so it is destroyed after it. The tree and item
// pointers are borrowed from the dialog and the tree.
struct TreeFixture {
  ak::Window window{{100, 100, 300, 300}, ak::kTitled};
  TestDialog dialog;
  Tree* tree;
  CTreeItem *a, *a1, *a2, *b, *c;
  TreeFixture() {
    // The application object is shared between tests, so a fixture gives it a headless backend of
    // its own.
    ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
    dialog.SetWindowHandle(&window);
    tree = static_cast<Tree*>(dialog.AddElementSafe(new Tree(&dialog)));
    CDRect r(0, 0, 100, 200);  // five lines of 20
    tree->SetRect(&r);
    a = tree->GetRoot()->Add(L"Alpha", nullptr);
    a1 = a->Add(L"Alpha one", nullptr);
    a2 = a->Add(L"Alpha two", nullptr);
    b = tree->GetRoot()->Add(L"Beta", nullptr);
    c = tree->GetRoot()->Add(L"Gamma", nullptr);
  }
  std::vector<std::wstring> lines() {
    std::vector<std::wstring> out;
    // Two spaces per depth: the top items have depth 0, so "Alpha one" at depth 1 reads "  Alpha
    // one".
    for (auto const& l : tree->GetExpanded()) out.push_back(std::wstring(l.depth * 2, L' ') + l.item->text);
    return out;
  }
  // Sends no press first, because the tree acts on the release.
  void release(int x, int y) {
    CDPoint p(x, y);
    tree->OnMouseUp(&p);
  }
};

}  // namespace

TEST(ToolkitTree, ItemsFindAndExpandedLines) {
  TreeFixture f;
  EXPECT_EQ(f.lines(), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
  f.a->SetExpanded(true);
  EXPECT_EQ(f.lines(), (std::vector<std::wstring>{L"Alpha", L"  Alpha one", L"  Alpha two", L"Beta", L"Gamma"}));
  // The fifth line starts at 4 × 20 = 80, which makes the full height 100.
  EXPECT_EQ(f.tree->GetExpanded()[4].y, 80);
  EXPECT_EQ(f.tree->GetFullHeight(), 100);
  EXPECT_EQ(f.a->GetItem(1), f.a2);
  EXPECT_EQ(f.a->GetItem(2), nullptr);
  EXPECT_EQ(f.a->GetItem(-1), nullptr);
  // Matches both "Alpha two" and "Beta", so the result shows the order of the search.
  struct Named : CTreeItemFinder {
    bool Matches(CTreeItem* i) override { return i->text.find(L"two") != std::wstring::npos || i->text == L"Beta"; }
  } finder;
  EXPECT_EQ(f.tree->GetRoot()->Find(&finder), f.a2);  // pre-order: Alpha's children before Beta
  // Both -1 and 1 count as checked. With the flag set, the parent is left out and a2 alone comes
  // back.
  f.a2->checkState = -1;
  f.a->checkState = 1;
  std::vector<CTreeItem*> checked;
  f.tree->GetRoot()->FindChecked(checked, false);
  EXPECT_EQ(checked, (std::vector<CTreeItem*>{f.a, f.a2}));
  checked.clear();
  f.tree->GetRoot()->FindChecked(checked, true);
  EXPECT_EQ(checked, std::vector<CTreeItem*>{f.a2});
}

TEST(ToolkitTree, KeysMoveTheSelectionSkippingUnselectableLines) {
  TreeFixture f;
  f.a->selectable = false;
  struct Case {
    int key;
    CTreeItem* expected;
  };
  // 115 goes to the first selectable line, 119 to the last, 126 up and 125 down. With Alpha
  // unselectable, 115 lands on Beta, and 126 from there stays put.
  const Case table[] = {{115, f.b}, {126, f.b}, {125, f.c}, {125, f.c}, {126, f.b}, {126, f.b}, {119, f.c}};
  for (auto const& k : table) {
    // The key counts as handled even when the selection has nowhere to go.
    EXPECT_TRUE(f.tree->OnKeyDown(k.key, 0));
    EXPECT_EQ(f.tree->GetSelection(), k.expected) << k.key;
  }
  f.c->selectable = false;
  f.tree->OnKeyDown(119, 0);  // End before unselectable last lines
  EXPECT_EQ(f.tree->GetSelection(), f.b);
  EXPECT_FALSE(f.tree->OnKeyDown(36, 0));
  // Guards the back() on the next line, which needs a non-empty list.
  EXPECT_FALSE(f.tree->changes.empty());
  EXPECT_FALSE(f.tree->changes.back().second);  // keys report a non-final change
}

TEST(ToolkitTree, ExpandAndCollapseByKeysExpanderAndDoubleClick) {
  TreeFixture f;
  f.tree->SetSelection(f.a, false, false);
  f.tree->OnKeyDown(124, 0);
  EXPECT_TRUE(f.a->IsExpanded());
  EXPECT_EQ(f.lines().size(), 5u);
  f.tree->OnKeyDown(123, 0);
  EXPECT_FALSE(f.a->IsExpanded());
  // OnExpand is called for folding as well as unfolding, hence two.
  EXPECT_EQ(f.tree->expands, 2);
  f.release(5, 5);  // Alpha's expander: acts as a double click
  EXPECT_TRUE(f.a->IsExpanded());
  EXPECT_EQ(f.tree->doubles, 1);
  // Alpha is open now, so y 25 falls on "Alpha one", the line from 20 to 40.
  f.release(5, 25);  // a leaf's expander column selects it
  EXPECT_EQ(f.tree->GetSelection(), f.a1);
  EXPECT_EQ(f.tree->changes.back(), std::make_pair(f.a1, true));
  CDPoint onText(60, 3);
  f.tree->OnMouseDblClick(&onText);
  EXPECT_FALSE(f.a->IsExpanded());
  EXPECT_EQ(f.tree->doubles, 2);
}

TEST(ToolkitTree, ClicksSelectCommandClickDeselectsEmptySpaceClears) {
  TreeFixture f;
  f.release(80, 25);
  EXPECT_EQ(f.tree->GetSelection(), f.b);
  press(ak::kCommandKey);
  // Command-clicking the selected line clears the selection and reports it as final; the click on
  // empty space further down clears it with a non-final change.
  f.release(80, 25);
  press(0);
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
  EXPECT_EQ(f.tree->changes.back(), std::make_pair(static_cast<CTreeItem*>(nullptr), true));
  f.release(80, 25);
  // The three lines end at y 60. Beta was selected again just before, so there is something to
  // clear.
  f.release(80, 90);  // below the last line
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
  EXPECT_EQ(f.tree->changes.back(), std::make_pair(static_cast<CTreeItem*>(nullptr), false));
}

TEST(ToolkitTree, WheelScrollsOrSelectsAndTheViewFollowsTheSelection) {
  TreeFixture f;
  for (int i = 0; i < 10; ++i) f.tree->GetRoot()->Add(L"More", nullptr);  // 13 lines: 260 high in 100
  f.tree->GetExpanded();  // laid out as a paint would
  EXPECT_EQ(f.tree->GetVerticalValue().GetMaxValue(), 160);
  CDPoint p(10, 10);
  // A step of -1 scrolls 16 down. Three steps back would go past the top, so the position stops at
  // 0.
  f.tree->OnMouseWheel(&p, -1);
  EXPECT_EQ(f.tree->GetPos().y, 16);
  f.tree->OnMouseWheel(&p, 3);
  EXPECT_EQ(f.tree->GetPos().y, 0);
  f.tree->OnMouseWheel(&p, 0);
  EXPECT_EQ(f.tree->GetPos().y, 0);
  // Shift turns the wheel from scrolling to selecting, and with no selection yet the first line is
  // taken.
  press(ak::kShiftKey);
  f.tree->OnMouseWheel(&p, -1);
  press(0);
  EXPECT_EQ(f.tree->GetSelection(), f.a);
  // Selects without a modifier, and moves one line although the step is -2: two lines would have
  // reached Gamma.
  f.tree->OnMouseHWheel(&p, -2);
  EXPECT_EQ(f.tree->GetSelection(), f.b);
  f.tree->OnKeyDown(119, 0);  // End: scrolled so the last line's bottom meets the view's
  EXPECT_EQ(f.tree->GetPos().y, 160);
  f.tree->OnKeyDown(115, 0);
  EXPECT_EQ(f.tree->GetPos().y, 0);
  for (int i = 0; i < 5; ++i) f.tree->OnKeyDown(ak::keys::kDown, 0);  // the sixth line, 100 to 120
  EXPECT_EQ(f.tree->GetPos().y, 20) << "just far enough for the line's bottom";
}

TEST(ToolkitTree, HoverSetsTheToolTipOnlyWhenItChanges) {
  TreeFixture f;
  CDPoint overBeta(60, 25), overNothing(60, 90);
  f.tree->OnMouseMove(&overBeta);
  EXPECT_EQ(f.tree->GetHoverItem(), f.b);
  EXPECT_STREQ(f.tree->GetToolTip(nullptr), L"Beta");
  f.tree->OnMouseMove(&overNothing);
  EXPECT_STREQ(f.tree->GetToolTip(nullptr), L"");
  CDRect tip;
  // The point is looked up anew, although the mouse was last over nothing. The result is Beta's
  // line across the full width.
  f.tree->GetToolTipRect(&overBeta, &tip);
  EXPECT_EQ(rectText(tip), "20,0,40,200");
}

TEST(ToolkitTree, RemovingOrClearingDropsASelectionInsideTheRemovedPart) {
  TreeFixture f;
  f.a->SetExpanded(true);
  f.tree->SetSelection(f.a2, false, false);
  f.tree->GetRoot()->Remove(f.b);  // elsewhere: kept
  EXPECT_EQ(f.tree->GetSelection(), f.a2);
  // The selection is a2, a child of the removed item, so a test for the removed item alone would
  // miss it.
  f.tree->GetRoot()->Remove(f.a);  // the selection's ancestor
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
  f.tree->SetSelection(f.c, false, false);
  CDPoint over(60, 5);
  // Gamma is the only line left and has moved to the top, so y 5 hovers over it. Clear must then
  // drop the hover item along with the selection.
  f.tree->OnMouseMove(&over);
  f.tree->GetRoot()->Clear();
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
  EXPECT_EQ(f.tree->GetHoverItem(), nullptr);
  EXPECT_TRUE(f.tree->GetExpanded().empty());
  f.tree->OnKeyDown(125, 0);  // nothing left to select
  EXPECT_EQ(f.tree->GetSelection(), nullptr);
}

TEST(ToolkitTree, InPlaceEditCommitsCancelsAndRefuses) {
  TreeFixture f;
  f.dialog.CreateControl(false);
  EXPECT_FALSE(f.tree->StartEditItem(0));  // no selection
  f.tree->SetSelection(f.b, false, false);
  ASSERT_TRUE(f.tree->StartEditItem(0));
  EXPECT_FALSE(f.tree->StartEditItem(0));  // already editing
  CTreeControlEditBox* editor = f.tree->GetEditor();
  EXPECT_TRUE(editor->IsVisible());
  // The editor covers Beta's line from 20 to 40 and starts at x 24.
  EXPECT_EQ(rectText(*editor->GetRect()), "20,24,40,200");
  std::wstring shown;
  editor->GetControlText(shown);
  EXPECT_EQ(shown, L"Beta");
  editor->SetText(L"Bravo");
  EXPECT_TRUE(editor->OnKeyDown(53, 0));  // Escape: nothing written
  EXPECT_EQ(f.b->text, L"Beta");
  EXPECT_FALSE(editor->IsVisible());

  // From here the hook refuses, so the commit below is turned down.
  f.tree->acceptEdits = false;
  f.tree->StartEditItem(0);
  editor->SetText(L"Bravo");
  EXPECT_FALSE(editor->OnKeyDown(36, 0));  // plain Return stays with the field
  press(ak::kCommandKey);
  // Handled, although the edit itself is refused.
  EXPECT_TRUE(editor->OnKeyDown(36, 0));
  press(0);
  EXPECT_EQ(f.b->text, L"Beta");  // refused: old text back, still editing
  EXPECT_TRUE(editor->IsVisible());
  // Field 0 is the item's text and 1 its description; -1 means that no edit is running.
  EXPECT_EQ(f.tree->GetEditingField(), 0);
  f.tree->acceptEdits = true;
  // The editor still holds "Bravo" from before the refusal, so the same text is accepted this
  // time.
  f.tree->SetFocus();  // the editor loses the focus: the edit is committed
  EXPECT_EQ(f.b->text, L"Bravo");
  EXPECT_FALSE(editor->IsVisible());
  EXPECT_EQ(f.tree->GetEditingField(), -1);

  // A key event delivered through the application goes to the key window, so the window has to
  // become key first.
  f.window.makeKeyAndOrderFront();
  f.tree->StartEditItem(0);  // Escape typed into the field reaches the editor
  ak::Event escape;
  escape.type = ak::EventType::KeyDown;
  escape.keyCode = ak::keys::kEscape;
  ak::Application::shared().deliver(escape);
  EXPECT_FALSE(editor->IsVisible());
  EXPECT_EQ(f.b->text, L"Bravo");

  f.b->description = L"About";
  f.tree->StartEditItem(1);  // the description's editor is 60 high
  EXPECT_EQ(editor->GetRect()->bottom - editor->GetRect()->top, 60);
  // The item is removed under a running edit, so ending it afterwards has no item to write to and
  // must still hide the editor.
  f.tree->GetRoot()->Remove(f.b);  // the edited item goes away
  f.tree->EndEditItem(false);
  EXPECT_FALSE(editor->IsVisible());
}

TEST(ToolkitTree, WrappedDescriptionsGrowTheirLinesAndTallContentNarrows) {
  TreeFixture f;
  f.b->description = L"A description long enough to wrap over more than one line in this narrow view";
  int w = 180 - 28, h = 0;
  auto const& lines = f.tree->GetExpanded();
  MacControlDC::GetTextSize(f.tree, f.b->description.c_str(), 7, w, h, true);
  // Alpha is folded, so the second line is Beta.
  const int beta = lines[1].bottom - lines[1].y;
  // More than a plain line of 20 with 4 to spare, so the description really added height; Alpha's
  // line stays at 20.
  EXPECT_GT(beta, 20 + 4);
  EXPECT_EQ(lines[0].bottom - lines[0].y, 20);
  // Past a height of 100 the vertical bar appears and takes 17 of the 200. A Beta line of 70 would
  // give 20 + 70 + 20 = 110, so 183. The test accepts either width, since the wrapped height
  // depends on the font.
  EXPECT_EQ(f.tree->GetFullWidth(), f.tree->GetFullHeight() > 100 ? 183 : 200);
}
