// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit.h"
#include "recording_dc.h"
#include "toolkit/context_menu.h"
#include "toolkit/control.h"
#include "toolkit/dialog.h"

using namespace tktest;
namespace ak = vtplatform::appkit;

namespace {

// The children's texts in list order.
std::wstring order(CGenericControl& parent) {
  std::wstring out;
  // GetElement answers null one past the last child, which ends the loop, so an empty parent gives
  // an empty string.
  for (int i = 0; CGenericControl* c = parent.GetElement(i); ++i) out += c->GetText();
  return out;
}

// A parent with children named "a", "b", "c", ...
void fill(CGenericControl& parent, int count) {
  for (int i = 0; i < count; ++i) {
    // The letters start over after 26 children: in a list of 41, child 26 is "a" again, so a text
    // identifies a child only in short lists.
    const wchar_t name[2] = {static_cast<wchar_t>(L'a' + i % 26), 0};
    // A fatal assertion returns from this helper only. The calling test carries on with fewer
    // children than it asked for, so the printed index tells where filling stopped.
    ASSERT_NE(parent.AddElementSafe(new CGenericControl(&parent, name)), nullptr) << i;
  }
}

}  // namespace

// ---- child limits ----

TEST(ToolkitChildren, AddTakesFortyOneChildrenAndSafeDestroysTheRefusedOne) {
  CGenericContainer parent(nullptr, nullptr);
  // The reported maximum is one below what AddElement takes: a parent holding 40 children still
  // accepts one more and refuses only at 41.
  EXPECT_EQ(parent.GetMaxElementsCount(), 40);
  fill(parent, 41);
  EXPECT_EQ(parent.GetElementsCount(), 41);
  int destroyed = 0;
  auto* extra = new Probe(&parent, &destroyed);
  // A plain AddElement that refuses leaves the child with the caller, as the zero deletions show.
  // The same pointer can therefore go to AddElementSafe next, which deletes what it cannot add.
  // After that call `extra` dangles and must not be used.
  EXPECT_FALSE(parent.AddElement(extra));
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(parent.AddElementSafe(extra), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(parent.GetElementsCount(), 41);
  EXPECT_FALSE(parent.AddElement(nullptr));
}

// Inserting stops one child earlier than adding: the 40th child can still be inserted, the 41st
// can only be appended. Both insert positions are tried, a null neighbour for the accepted child
// and a real one for the refused child.
TEST(ToolkitChildren, InsertRefusesAtFortyChildren) {
  CGenericContainer parent(nullptr, nullptr);
  fill(parent, 39);
  EXPECT_NE(parent.InsertElementSafe(nullptr, new CGenericControl(&parent, L"x")), nullptr);
  EXPECT_EQ(parent.GetElementsCount(), 40);
  int destroyed = 0;
  // The null result is the only sign of the refusal, because the new Probe is already deleted when
  // the call returns.
  EXPECT_EQ(parent.InsertElementSafe(parent.GetElement(3), new Probe(&parent, &destroyed)), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(parent.GetElementsCount(), 40);
  EXPECT_TRUE(parent.AddElement(new CGenericControl(&parent, L"y")));  // Add still has room
}

// ---- insert, remove, destroy ----

TEST(ToolkitChildren, InsertPlacesTheChildInFrontOfItsNeighbour) {
  // Each row inserts "x" into a fresh list "abc" and compares the whole order afterwards, so a
  // child lost or linked twice would show as well as a wrong position.
  struct Case {
    const char* name;
    int before;  // index of the `before` child; -1 null, 9 a control outside the list
    const wchar_t* result;
  };
  const Case cases[] = {
      {"null before", -1, L"xabc"},
      {"before the first child", 0, L"xabc"},  // used to append
      {"before the second", 1, L"axbc"},
      {"before the last", 2, L"abxc"},
      {"not in the list", 9, L"abcx"},
  };
  for (Case const& c : cases) {
    CGenericContainer parent(nullptr, nullptr);
    fill(parent, 3);
    CGenericControl stranger(nullptr, L"s");
    // The stranger is a valid control that is not among the parent's children. InsertElement does
    // not refuse it but falls back to appending, giving "abcx", whereas a null neighbour means the
    // front of the list.
    CGenericControl* before = c.before == -1 ? nullptr : c.before == 9 ? &stranger : parent.GetElement(c.before);
    ASSERT_TRUE(parent.InsertElement(before, new CGenericControl(&parent, L"x"))) << c.name;
    EXPECT_EQ(order(parent), c.result) << c.name;
  }
  // With no children there is no head to put "x" in front of, so the inserted child must become
  // the head itself.
  CGenericContainer empty(nullptr, nullptr);
  EXPECT_TRUE(empty.InsertElement(nullptr, new CGenericControl(&empty, L"x")));
  EXPECT_EQ(order(empty), L"x");
}

TEST(ToolkitChildren, RemoveGetAndDeleteByIndex) {
  CGenericContainer parent(nullptr, nullptr);
  EXPECT_EQ(parent.GetElement(0), nullptr);
  fill(parent, 1);
  // RemoveElement unlinks the child without deleting it and hands ownership to the caller, hence
  // the unique_ptr. DeleteElement further down unlinks and destroys in one step.
  std::unique_ptr<CGenericControl> only(parent.RemoveElement(0));
  ASSERT_TRUE(only);
  // The removed child must lose its link to the next sibling, because destroying a control also
  // destroys the siblings still linked behind it.
  EXPECT_EQ(only->GetNextElement(), nullptr);
  EXPECT_EQ(parent.GetElementsCount(), 0);
  EXPECT_EQ(parent.GetFirstElement(), nullptr);

  fill(parent, 4);  // a b c d
  // Both ends of the index range are tried: with four children 4 is the first index past the end,
  // and -1 lies before the start. Getting and removing answer null for either and leave the list
  // as it is.
  EXPECT_EQ(parent.GetElement(4), nullptr);
  EXPECT_EQ(parent.GetElement(-1), nullptr);
  EXPECT_EQ(parent.RemoveElement(4), nullptr);
  EXPECT_EQ(parent.RemoveElement(-1), nullptr);
  std::unique_ptr<CGenericControl> middle(parent.RemoveElement(2));
  EXPECT_STREQ(middle->GetText(), L"c");
  // "c" stood in front of "d". Had it kept that link, destroying `middle` would also destroy "d",
  // which the parent still holds.
  EXPECT_EQ(middle->GetNextElement(), nullptr);
  EXPECT_EQ(order(parent), L"abd");
  EXPECT_TRUE(parent.DeleteElement(0));
  EXPECT_EQ(order(parent), L"bd");
  // Two children are left, so index 2 is just past the end: the call answers false and removes
  // nothing.
  EXPECT_FALSE(parent.DeleteElement(2));
  EXPECT_EQ(order(parent), L"bd");
}

// The sibling list is owned through its links: a control's destructor takes down whatever is still
// chained behind it. Code that deletes a single child has to unlink it first, as RemoveElement and
// DeleteElement do.
TEST(ToolkitChildren, DestroyingALinkedChildTakesItsFollowingSiblings) {
  CGenericContainer parent(nullptr, nullptr);
  int destroyed = 0;
  for (int i = 0; i < 3; ++i) parent.AddElementSafe(new Probe(&parent, &destroyed));
  CGenericControl* first = parent.GetFirstElement();
  // Clearing the head leaves the three children chained to one another but no longer reachable
  // from the parent. Without this the parent would keep a pointer to freed children and meet it
  // again in its own destructor.
  parent.SetFirstElement(nullptr);  // the head link only
  delete first;
  EXPECT_EQ(destroyed, 3);
}

// ---- actions ----

namespace {
// Records each action it is offered and gives a fixed answer: true takes the action, false lets it
// climb to the next parent.
struct Handler : CControlActionHandler {
  bool answer;
  std::vector<std::pair<CGenericControl*, int>> seen;
  explicit Handler(bool a) : answer(a) {}
  bool OnAction(CGenericControl* control, CDPoint*, int id) override {
    seen.push_back({control, id});
    return answer;
  }
};
}  // namespace

// An action starts at the button and climbs through the group to the dialog until a handler
// answers true. When none does, the dialog itself still answers true, so the caller sees success
// in every row and only the handlers' records tell the rows apart.
TEST(ToolkitActions, RoutingClimbsUntilAHandlerTakesItOrTheRootAnswers) {
  TestDialog dialog;
  auto* group = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
  auto* button = group->AddElementSafe(new CGenericControl(group, L"OK"));
  // These handlers are declared after the dialog and so are destroyed before it, while the
  // controls hold plain pointers to them. That is why the test clears all three pointers at its
  // end.
  Handler declines(false), takes(true), root(false);

  struct Case {
    const char* name;
    CControlActionHandler* onButton;
    CControlActionHandler* onGroup;
    CControlActionHandler* onDialog;
    // How often each handler is expected to be asked. In the second row the button's handler
    // declines and the group's takes, giving 1, 1, 0. In the last row the action passes the group,
    // which has no handler, and reaches the dialog's, giving 1, 0, 1.
    size_t declinesSeen, takesSeen, rootSeen;
  };
  const Case cases[] = {
      {"no handlers: the dialog answers", nullptr, nullptr, nullptr, 0, 0, 0},
      {"a declining handler passes it on", &declines, &takes, nullptr, 1, 1, 0},
      {"a taking handler stops it", &takes, nullptr, &root, 0, 1, 0},
      {"declined all the way up", &declines, nullptr, &root, 1, 0, 1},
  };
  for (Case const& c : cases) {
    // The handlers are shared by all rows, so their records are emptied first; otherwise the
    // counts would add up from row to row.
    declines.seen.clear(), takes.seen.clear(), root.seen.clear();
    button->SetActionHandler(c.onButton);
    group->SetActionHandler(c.onGroup);
    dialog.SetActionHandler(c.onDialog);
    EXPECT_TRUE(button->OnAction(button, nullptr, 17)) << c.name;
    EXPECT_EQ(declines.seen.size(), c.declinesSeen) << c.name;
    EXPECT_EQ(takes.seen.size(), c.takesSeen) << c.name;
    EXPECT_EQ(root.seen.size(), c.rootSeen) << c.name;
    for (auto* h : {&declines, &takes, &root})
      for (auto const& [control, id] : h->seen) {
        EXPECT_EQ(control, button) << c.name;  // the firing control stays first
        EXPECT_EQ(id, 17);
      }
  }
  // Detaches the handlers while they still exist, since the controls outlive them.
  button->SetActionHandler(nullptr);
  group->SetActionHandler(nullptr);
  dialog.SetActionHandler(nullptr);
}

// ---- registry, relations ----

TEST(ToolkitRegistry, CreationRegistersChildrenBeforeTheirContainers) {
  TestDialog dialog;
  auto* a = dialog.AddElementSafe(new CGenericContainer(&dialog, L"A"));
  auto* a1 = a->AddElementSafe(new CGenericControl(a, L"a1"));
  auto* b = a->AddElementSafe(new CGenericContainer(a, L"B"));
  auto* b1 = b->AddElementSafe(new CGenericControl(b, L"b1"));
  auto* a2 = a->AddElementSafe(new CGenericControl(a, L"a2"));
  // The blank control is a child like the others but is missing from the expected list: creation
  // does not register it.
  a->AddElementSafe(new CBlankControl(a, L"blank"));
  auto* c = dialog.AddElementSafe(new CGenericControl(&dialog, L"c"));
  dialog.CreateControl(true);
  CDialogControlCollection& reg = dialog.GetControlCollection();
  // Registration is depth first with the container after its children: a1, then b1 before b, a2,
  // then a itself, c, and the dialog last. Anything that walks the registry by index meets a child
  // before its container.
  const std::vector<CGenericControl*> expected = {a1, b1, b, a2, a, c, &dialog};
  ASSERT_EQ(reg.GetControlCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < reg.GetControlCount(); ++i) EXPECT_EQ(reg.GetControl(i), expected[size_t(i)]) << i;

  EXPECT_EQ(b1->GetDialog(), &dialog);
  // b1 sits in B, which sits in A, yet GetParent names the dialog. It differs from the container a
  // control was added to, so it cannot be used to find the siblings' list.
  EXPECT_EQ(b1->GetParent(), &dialog);  // no created ancestor in between
  EXPECT_EQ(CGenericControl(nullptr, nullptr).GetDialog(), nullptr);
  EXPECT_TRUE(CGenericDialog::IsValidDialog(&dialog));

  // A deleted control leaves the registry.
  EXPECT_TRUE(a->DeleteElement(1));  // B with b1
  // Deleting B removes two entries, B and the b1 inside it, so seven become five. `b` and `b1`
  // dangle from here on and are only compared with the remaining entries, not followed.
  EXPECT_EQ(reg.GetControlCount(), 5);
  for (int i = 0; i < reg.GetControlCount(); ++i) {
    EXPECT_NE(reg.GetControl(i), b);
    EXPECT_NE(reg.GetControl(i), b1);
  }
}

// The collection is a plain ordered list that accepts the same control more than once. AddControl
// answers the index it used, or -1 when the list is full.
TEST(ToolkitRegistry, TheCollectionHoldsFiveHundredTwelveAndRemovesFirstOccurrences) {
  CDialogControlCollection reg;
  CGenericControl x(nullptr, nullptr), y(nullptr, nullptr);
  EXPECT_EQ(reg.AddControl(&x), 0);
  EXPECT_EQ(reg.AddControl(&y), 1);
  EXPECT_EQ(reg.AddControl(&x), 2);
  // From x, y, x the first x goes and the rest move down, leaving y, x. The second entry for x
  // survives, so a control registered twice has to be removed twice.
  reg.RemoveControl(&x);
  EXPECT_EQ(reg.GetControlCount(), 2);
  EXPECT_EQ(reg.GetControl(0), &y);
  EXPECT_EQ(reg.GetControl(1), &x);
  EXPECT_EQ(reg.GetControl(2), nullptr);
  while (reg.GetControlCount() < CDialogControlCollection::kCapacity) reg.AddControl(&y);
  // Filling up with repeated y entries reaches the capacity of 512 without 512 controls. The
  // refused add changes nothing, as the count after it shows.
  EXPECT_EQ(reg.AddControl(&x), -1);
  EXPECT_EQ(reg.GetControlCount(), 512);
}

// ---- layout ----

namespace {

// A control with a fixed size and padding for AlignControls to place. Width comes first in the
// constructor, whereas the rectangles in these tests read top, left, bottom, right.
struct Sized : CGenericControl {
  Sized(CGenericControl* parent, int w, int h, int padding = 0) : CGenericControl(parent, nullptr) {
    SetWidth(w);
    SetHeight(h);
    SetPadding(padding);
  }
};

// Returns a copy, so a rectangle taken before a layout call does not change along with the
// control.
CDRect rectOf(CGenericControl* c) { return *c->GetRect(); }

}  // namespace

// Directions 0 and 3 stack downwards and use the horizontal alignment, 1 and 4 run sideways and
// use the vertical one, 2 uses both, and 5 gives the child the whole area. For a column with
// AlignNear, left is 2 + 3 = 5 and right 5 + 30 = 35; with AlignFar, right is 200 - 2 - 7 = 191
// and left 161. Centring ignores the side paddings: (200 - 30) / 2 = 85.
TEST(ToolkitLayout, EveryDirectionAndAlignmentOfOneChild) {
  struct Case {
    int direction;
    ControlAlign h, v;
    CDRect expected;
  };
  // Child 30 × 20, padding 2, side paddings left 3, top 5, right 7,
  // bottom 11, margin 9 (kept for callers, not used), in {0, 0, 100, 200}.
  const Case cases[] = {
      {0, AlignFill, AlignFill, {0, 2, 20, 198}},
      {0, AlignNear, AlignFill, {0, 5, 20, 35}},
      {0, AlignFar, AlignFill, {0, 161, 20, 191}},
      {0, AlignCenter, AlignFill, {0, 85, 20, 115}},
      {0, AlignFillSides, AlignFill, {0, 5, 20, 191}},
      {0, ControlAlign(5), AlignFill, {0, 0, 20, 200}},
      {1, AlignFill, AlignFill, {2, 0, 98, 30}},
      {1, AlignFill, AlignNear, {7, 0, 27, 30}},
      {1, AlignFill, AlignFar, {67, 0, 87, 30}},
      {1, AlignFill, AlignCenter, {40, 0, 60, 30}},
      {1, AlignFill, AlignFillSides, {7, 0, 87, 30}},
      {1, AlignNone, AlignNear, {7, 0, 27, 30}},  // 99 across a row is not looked at
      {2, AlignNear, AlignFar, {67, 5, 87, 35}},
      {2, AlignCenter, AlignCenter, {40, 85, 60, 115}},
      {3, AlignNear, AlignFill, {80, 5, 100, 35}},
      {4, AlignFill, AlignNear, {7, 170, 27, 200}},
      {5, AlignNear, AlignNear, {0, 0, 100, 200}},
  };
  for (Case const& c : cases) {
    CGenericContainer box(nullptr, nullptr);
    auto* child = box.AddElementSafe(new Sized(&box, 30, 20, 2));
    child->SetLeftPadding(3), child->SetTopPadding(5), child->SetRightPadding(7), child->SetBottomPadding(11);
    child->SetMargin(9);
    child->SetHAlign(c.h);
    child->SetVAlign(c.v);
    CDRect area(0, 0, 100, 200);
    // The fourth argument is null here, which makes the call move the children. Given a rectangle
    // there, it only measures. The fifth can name the children to lay out, null meaning all of
    // them.
    box.AlignControls(&area, AlignDirection(c.direction), 4, nullptr, nullptr, false);
    EXPECT_EQ(rectText(rectOf(child)), rectText(c.expected)) << "direction " << c.direction << " h " << c.h << " v " << c.v;
  }
}

// The spacing separates neighbours and is not added at the outer edge. Directions 3 and 4 push the
// whole stack to the far side: heights 20 + 4 + 20 make 44, so the first child starts at 100 - 44
// = 56 and the second ends exactly at 100.
TEST(ToolkitLayout, StacksAddSpacingAfterEveryChildInTheirOrder) {
  struct Case {
    int direction;
    bool reverse;
    CDRect first, second;
  };
  const Case cases[] = {
      {0, false, {0, 2, 20, 198}, {24, 2, 44, 198}},
      {3, false, {56, 2, 76, 198}, {80, 2, 100, 198}},
      {0, true, {24, 2, 44, 198}, {0, 2, 20, 198}},
      {1, false, {2, 0, 98, 30}, {2, 34, 98, 74}},
      {4, false, {2, 126, 98, 156}, {2, 160, 98, 200}},
      {4, true, {2, 170, 98, 200}, {2, 126, 98, 166}},
  };
  for (Case const& c : cases) {
    CGenericContainer box(nullptr, nullptr);
    auto* first = box.AddElementSafe(new Sized(&box, 30, 20, 2));
    auto* second = box.AddElementSafe(new Sized(&box, 40, 20, 2));
    CDRect area(0, 0, 100, 200);
    // Reversing swaps the places along the stack, not the list: the second child is then laid out
    // first. In direction 4 it takes 126 to 166, and the first follows after the spacing at 170 to
    // 200.
    box.AlignControls(&area, AlignDirection(c.direction), 4, nullptr, nullptr, c.reverse);
    EXPECT_EQ(rectText(rectOf(first)), rectText(c.first)) << c.direction << (c.reverse ? " reversed" : "");
    EXPECT_EQ(rectText(rectOf(second)), rectText(c.second)) << c.direction << (c.reverse ? " reversed" : "");
  }
}

TEST(ToolkitLayout, SkippedChildrenTakeNoRoomAndMeasuringMovesNothing) {
  CGenericContainer box(nullptr, nullptr);
  auto* a = box.AddElementSafe(new Sized(&box, 30, 20));
  auto* b = box.AddElementSafe(new Sized(&box, 30, 20));
  auto* c = box.AddElementSafe(new Sized(&box, 30, 20));
  const CDRect untouched(1, 2, 3, 4);
  CDRect area(0, 0, 100, 200);

  // An odd rectangle no layout here would produce, so an unchanged value proves that the child was
  // passed over. SetRect takes a non-const pointer, hence the cast.
  for (auto* x : {a, b, c}) x->SetRect(const_cast<CDRect*>(&untouched));
  a->SetHAlign(AlignNone);  // out of a column
  b->SetFreeze(true);       // out of every direction
  box.AlignControls(&area, AlignColumn, 4, nullptr, nullptr, false);
  EXPECT_EQ(rectOf(a), untouched);
  EXPECT_EQ(rectOf(b), untouched);
  // The third child starts at 0 although two others precede it: a skipped child uses up neither
  // its height nor the spacing of 4.
  EXPECT_EQ(rectText(rectOf(c)), "0,0,20,200");
  // In a row the horizontal alignment has no say, so `a` takes part again and fills 0 to 30. The
  // frozen `b` is still skipped, which is why `c` starts at 30 and not at 60.
  box.AlignControls(&area, AlignRow, 0, nullptr, nullptr, false);
  EXPECT_EQ(rectText(rectOf(a)), "0,0,100,30");
  EXPECT_EQ(rectText(rectOf(c)), "0,30,100,60");

  std::vector<CGenericControl*> onlyC = {c}, none;
  // The row layout has just moved `a`, so the marker rectangle is put back before the next check.
  a->SetRect(const_cast<CDRect*>(&untouched));
  // An empty list is not the same as a null one: it selects no child, while null selects them all.
  box.AlignControls(&area, AlignOverlay, 0, nullptr, &none, false);
  EXPECT_EQ(rectOf(a), untouched);
  CDRect bounds;
  // Measuring one child of height 20 from the bottom gives 100 - 20 = 80 as its top; the spacing
  // of 5 has no effect with a single child.
  box.AlignControls(&area, AlignColumnBottom, 5, &bounds, &onlyC, false);
  EXPECT_EQ(rectText(bounds), "80,0,100,200");
  EXPECT_EQ(rectText(rectOf(c)), "0,30,100,60");  // measured, not moved
  box.AlignControls(&area, AlignColumn, 0, &bounds, &none, false);
  // With nothing to measure, the bounds keep inverted extremes, top and left at 32767 and bottom
  // and right at -32767. A caller must expect this before taking a width or height from the
  // result.
  EXPECT_EQ(rectText(bounds), "32767,32767,-32767,-32767");
  CGenericContainer empty(nullptr, nullptr);
  empty.AlignControls(&area, AlignColumn, 0, &bounds, nullptr, false);
  EXPECT_EQ(rectText(bounds), "32767,32767,-32767,-32767");
}

// The offset is (room - size - padding) / 2 in integer arithmetic. Here (20 - 11 - 0) / 2 is 4,
// and a child wider than its area gets a negative offset and sticks out on both sides.
TEST(ToolkitLayout, CentringTruncatesTowardZero) {
  CGenericContainer box(nullptr, nullptr);
  auto* child = box.AddElementSafe(new Sized(&box, 11, 5));
  child->SetHAlign(AlignCenter);
  CDRect area(0, 0, 10, 20);
  box.AlignControls(&area, AlignColumn, 0, nullptr, nullptr, false);
  EXPECT_EQ(child->GetRect()->left, 4);
  CDRect narrow(0, 0, 10, 4);  // (4 - 11 - 0) / 2 is -3, not -4
  box.AlignControls(&narrow, AlignColumn, 0, nullptr, nullptr, false);
  EXPECT_EQ(child->GetRect()->left, -3);
}

// ---- geometry, freeze, show ----

TEST(ToolkitGeometry, MovingSizingAndHitTesting) {
  CGenericControl c(nullptr, nullptr);
  CDRect r(5, 7, 15, 27);
  c.SetRect(&r);
  // Moving keeps the size, 20 wide and 10 high, and sizing keeps the top left corner. Both take
  // the horizontal value first, so (10, 20) becomes top 20, left 10.
  c.SetPosition(10, 20);
  EXPECT_EQ(rectText(*c.GetRect()), "20,10,30,30");
  c.SetSize(4, 6);
  EXPECT_EQ(rectText(*c.GetRect()), "20,10,26,14");
  // The right and bottom edges count as inside: the control spans 10 to 14 across and 20 to 26
  // down, and the corner (14, 26) still hits. Two controls that share an edge therefore both claim
  // a point on it.
  for (CDPoint p : {CDPoint(10, 20), CDPoint(14, 20), CDPoint(10, 26), CDPoint(14, 26)}) EXPECT_TRUE(c.HitTest(&p));
  for (CDPoint p : {CDPoint(9, 20), CDPoint(15, 21), CDPoint(11, 27), CDPoint(11, 19)}) EXPECT_FALSE(c.HitTest(&p));
  c.SetText(L"Grain");
  EXPECT_EQ(c.GetTextWidth(), 30);
  // A null text is stored as an empty string, so readers get a valid pointer back and a width of
  // 0.
  c.SetText(nullptr);
  EXPECT_STREQ(c.GetText(), L"");
  EXPECT_EQ(c.GetTextWidth(), 0);
}

TEST(ToolkitGeometry, FreezingASubtreeHoldsItsViewsUntilUnfrozen) {
  // The window is declared before the dialog that points to it, so it is destroyed after the
  // dialog.
  ak::Window window({0, 0, 300, 200}, ak::kTitled);
  TestDialog dialog;
  dialog.SetWindowHandle(&window);
  auto* group = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
  auto* child = group->AddElementSafe(new CGenericControl(group, nullptr));
  CDRect start(0, 0, 10, 10);
  child->SetRect(&start);
  dialog.CreateControl(true);
  ASSERT_TRUE(child->IsControlCreated());
  EXPECT_EQ(child->GetParent(), &dialog);

  // Freezing a container reaches its children but not the dialog above it. SetRect still stores
  // the new rectangle in a frozen child; only its view keeps the old place, so GetRect and
  // GetBoundsRect differ until the views are brought up to date.
  group->SetFreeze(true);
  EXPECT_TRUE(child->IsFrozen());
  EXPECT_FALSE(dialog.IsFrozen());
  CDRect moved(20, 30, 40, 60);
  child->SetRect(&moved);
  EXPECT_EQ(rectText(*child->GetRect()), "20,30,40,60");
  CDRect bounds;
  child->GetBoundsRect(&bounds);
  EXPECT_EQ(rectText(bounds), "0,0,10,10");  // the view stayed
  // With false, unfreezing does not apply the stored rectangle, so the view stays at 0,0,10,10
  // although the child is no longer frozen.
  group->UnFreeze(false);
  EXPECT_FALSE(child->IsFrozen());
  child->GetBoundsRect(&bounds);
  EXPECT_EQ(rectText(bounds), "0,0,10,10");
  // The second round ends with true, which moves the view to the stored rectangle.
  group->SetFreeze(true);
  child->SetRect(&moved);
  group->UnFreeze(true);
  child->GetBoundsRect(&bounds);
  EXPECT_EQ(rectText(bounds), "20,30,40,60");
  // The drawing and local rectangles have the view's size but start at 0,0: 20 to 40 down and 30
  // to 60 across become 20 high and 30 wide.
  child->GetDrawRect(&bounds);
  EXPECT_EQ(rectText(bounds), "0,0,20,30");
  child->GetLocalRect(&bounds);
  EXPECT_EQ(rectText(bounds), "0,0,20,30");
}

TEST(ToolkitGeometry, ShowEnableAndCanShowFollowTheTree) {
  ak::Window window({0, 0, 300, 200}, ak::kTitled);
  TestDialog dialog;
  dialog.SetWindowHandle(&window);
  auto* group = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
  auto* child = group->AddElementSafe(new CGenericControl(group, nullptr));
  dialog.CreateControl(true);
  // Hiding the group also marks the child and its own view as hidden, so code that asks only the
  // child gets the right answer.
  group->ShowControl(false);
  EXPECT_FALSE(child->IsVisible());
  EXPECT_TRUE(child->GetControlHandle()->isHidden());
  group->ShowControlIfVisible();  // hidden: nothing at all
  EXPECT_FALSE(child->IsVisible());
  group->ShowControl(true);
  EXPECT_FALSE(child->GetControlHandle()->isHidden());

  group->EnableControl(false);
  EXPECT_FALSE(child->IsEnabled());
  EXPECT_FALSE(child->GetControlHandle()->isEnabled());
  // The enabled flag and the permission to be enabled are separate. Enabling the group sets the
  // child's flag, so IsEnabled answers true, but the view stays disabled while the permission is
  // missing.
  child->SetCanEnable(false);
  group->EnableControl(true);
  EXPECT_TRUE(child->IsEnabled());
  EXPECT_FALSE(child->GetControlHandle()->isEnabled());  // cannot be enabled

  dialog.SetCanShow(false);
  EXPECT_FALSE(child->CanShow());
  dialog.SetCanShow(true);
  // The qualified name calls the base method directly and leaves the child's own flag alone. The
  // child's false answer therefore comes from asking its ancestors, while the dialog above the
  // group is unaffected.
  group->CGenericControl::SetCanShow(false);  // the group's own flag only
  EXPECT_FALSE(child->CanShow());
  EXPECT_TRUE(dialog.CanShow());
}

// ---- focus ----

TEST(ToolkitFocus, TheFocusMovesAndTheFormerHolderHearsOfIt) {
  // The dialog keeps one focused control. Taking the focus tells the new holder true and the
  // former one false, and the Probes record those calls in order.
  TestDialog dialog;
  auto* first = static_cast<Probe*>(dialog.AddElementSafe(new Probe(&dialog)));
  auto* second = static_cast<Probe*>(dialog.AddElementSafe(new Probe(&dialog)));
  auto* third = static_cast<Probe*>(dialog.AddElementSafe(new Probe(&dialog)));
  dialog.CreateControl(true);
  EXPECT_EQ(dialog.GetFocusControl(), nullptr);

  second->SetFocus();
  EXPECT_TRUE(second->HasFocus());
  EXPECT_EQ(second->focusCalls, std::vector<bool>{true});
  third->SetFocus();
  EXPECT_EQ(second->focusCalls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(second->HasFocus());
  EXPECT_EQ(dialog.GetFocusControl(), third);

  // GetFocusControl checks the holder each time it is asked, so hiding or disabling it makes the
  // answer null without another control taking over.
  third->ShowControl(false);  // the holder must be visible and enabled
  EXPECT_EQ(dialog.GetFocusControl(), nullptr);
  third->ShowControl(true);
  third->EnableControl(false);
  EXPECT_EQ(dialog.GetFocusControl(), nullptr);

  dialog.SetFocus();  // the dialog takes it: third hears of it
  // One false in total: hiding, showing and disabling the control did not each send a notice of
  // their own.
  EXPECT_EQ(third->focusCalls, (std::vector<bool>{true, false}));
  first->SetFocus();  // from the dialog: nobody to tell
  EXPECT_EQ(first->focusCalls, std::vector<bool>{true});
  EXPECT_EQ(dialog.GetFocusControl(), first);

  first->StartTracking();
  EXPECT_TRUE(first->IsTracking());
  EXPECT_EQ(dialog.GetTrackControl(), first);
  first->StopTracking();
  EXPECT_FALSE(first->IsTracking());
  // `first` is child 0 and holds the focus. Its deletion must also clear the dialog's record of
  // it, or the next focus change would notify a freed control.
  EXPECT_TRUE(dialog.DeleteElement(0));  // the focused control goes
  EXPECT_EQ(dialog.GetFocusedControl(), nullptr);
}

TEST(ToolkitFocus, AdvancingWrapsBothWaysAndSkipsWhatCannotTakeIt) {
  struct Focusable : Probe {
    using Probe::Probe;
    // AdvanceFocus moves among controls that answer true here, so the Probes have to say so to be
    // candidates.
    bool CanHaveFocus() override { return true; }
  };
  TestDialog dialog;
  // The fifth control is disabled and so must be stepped over at the wrap: backward from a (0)
  // passes e and lands on d (3), forward from d passes e and lands on a. With nothing focused,
  // going forward starts at a.
  std::vector<Probe*> c;  // a, b, c, d, and e disabled
  for (int i = 0; i < 5; ++i) c.push_back(static_cast<Probe*>(dialog.AddElementSafe(new Focusable(&dialog))));
  dialog.CreateControl(true);
  c[4]->EnableControl(false);
  const struct {
    int from;  // -1: nothing focused
    bool backward;
    int to;
  } table[] = {{-1, false, 0}, {1, false, 2}, {1, true, 0}, {0, true, 3}, {3, false, 0}, {2, true, 1}};
  for (auto t : table) {
    // Each row sets its own starting point, because the previous row left the focus somewhere.
    // Giving it to the dialog stands for no control being focused.
    if (t.from >= 0)
      c[t.from]->SetFocus();
    else
      dialog.SetFocus();
    dialog.AdvanceFocus(t.backward);
    EXPECT_EQ(dialog.GetFocusControl(), c[t.to]) << t.from << (t.backward ? " backward" : " forward");
  }
}

// ---- tool tips ----

TEST(ToolkitToolTips, StoredTextReachesTheViewWhateverThePoint) {
  ak::Window window({0, 0, 300, 200}, ak::kTitled);
  TestDialog dialog;
  dialog.SetWindowHandle(&window);
  auto* c = dialog.AddElementSafe(new CGenericControl(&dialog, nullptr));
  // There is no view yet, so the text is only stored here and CreateControl has to pass it on. The
  // percent signs must come through unchanged, and the accented letter arrives in the view as two
  // UTF-8 bytes.
  c->SetToolTip(L"Grain size (0%...100%) \u00e9");  // before the view exists
  CDRect r(1, 2, 3, 4);
  c->SetRect(&r);
  dialog.CreateControl(true);
  EXPECT_EQ(c->GetControlHandle()->toolTip(), "Grain size (0%...100%) \xc3\xa9");
  // A point far outside the control: the stored text and the control's whole rectangle are
  // returned all the same.
  CDPoint anywhere(1000, -5);
  EXPECT_STREQ(c->GetToolTip(&anywhere), L"Grain size (0%...100%) \u00e9");
  CDRect tipRect;
  c->GetToolTipRect(&anywhere, &tipRect);
  EXPECT_EQ(tipRect, r);
  // Null clears the tip in both places, the stored text and the view that already exists.
  c->SetToolTip(nullptr);
  EXPECT_STREQ(c->GetToolTip(&anywhere), L"");
  EXPECT_EQ(c->GetControlHandle()->toolTip(), "");
  EXPECT_FALSE(c->HasCustomToolTip());
}

// ---- cursors ----

TEST(ToolkitCursors, EachNamedCursorAndItsId) {
  auto& app = ak::Application::shared();
  // A new backend starts with an empty record of cursors, which the count at the end relies on.
  // The application takes ownership and returns a reference, so the raw pointer is good only until
  // another backend is set.
  auto* backend = &static_cast<ak::HeadlessBackend&>(app.setBackend(std::make_unique<ak::HeadlessBackend>()));
  using K = ak::Cursor::Kind;
  struct Case {
    const char* name;
    // A pointer to the member function under test, so that one loop can call every setter on the
    // same control.
    void (CGenericControl::*set)();
    int id;            // the control's cursor id afterwards
    K kind;            // what the application shows
    const char* file;  // the picture of a custom cursor
  };
  const Case cases[] = {
      {"finger", &CGenericControl::SetFingerCursor, 0, K::PointingHand, nullptr},
      {"pan", &CGenericControl::SetPanCursor, 0, K::OpenHand, nullptr},
      {"move", &CGenericControl::SetMoveCursor, 0, K::OpenHand, nullptr},
      {"drag", &CGenericControl::SetDragCursor, 0, K::ClosedHand, nullptr},
      {"select", &CGenericControl::SetSelectCursor, 0, K::Crosshair, nullptr},
      {"zoom in", &CGenericControl::SetZoomInCursor, 133, K::Picture, "cursor133.png"},
      {"zoom out", &CGenericControl::SetZoomOutCursor, 134, K::Picture, "cursor134.png"},
      {"zoom none", &CGenericControl::SetZoomNoCursor, 136, K::Picture, "cursor136.png"},
      {"size EW", &CGenericControl::SetSizeEWCursor, 0, K::ResizeLeftRight, nullptr},
      {"size NS", &CGenericControl::SetSizeNSCursor, 0, K::ResizeUpDown, nullptr},
      {"picker", &CGenericControl::SetPickerCursor, 139, K::Picture, "cursor139.png"},
      {"picker plus", &CGenericControl::SetPickerPlusCursor, 140, K::Picture, "cursor140.png"},
      {"picker none", &CGenericControl::SetPickerNoneCursor, 141, K::Picture, "cursor141.png"},
      {"arrow", &CGenericControl::SetArrowCursor, 0, K::Arrow, nullptr},
      {"wait", &CGenericControl::SetWaitCursor, 0, K::Arrow, nullptr},
      {"I-beam", &CGenericControl::SetIBeamCursor, 0, K::IBeam, nullptr},
  };
  // One control runs through all rows, so a row with id 0 after a picture cursor also checks that
  // the id is reset: "zoom none" leaves 136, and "size EW" must bring it back to 0.
  CGenericControl c(nullptr, nullptr);
  for (Case const& k : cases) {
    (c.*k.set)();
    EXPECT_EQ(c.GetCursorID(), k.id) << k.name;
    EXPECT_EQ(app.currentCursor().kind(), k.kind) << k.name;
    if (k.file) {
      EXPECT_EQ(app.currentCursor().source().filename(), k.file) << k.name;
      // The picker pictures, ids 139 to 141, have their hot spot at y 15; the zoom pictures have
      // it at 0.
      const bool picker = k.id >= 139;
      EXPECT_EQ(app.currentCursor().hotSpot().y, picker ? 15 : 0) << k.name;
    }
  }
  // One recorded cursor per row: each setter shows its cursor exactly once.
  EXPECT_EQ(backend->cursors().size(), std::size(cases));
}

// The control keeps the last picture cursor it loaded and reuses it for the same id. The backend
// records every cursor shown, so the indexes below follow the calls: 0 and 1 are cursor 133, 2 is
// the arrow, 3 is 133 again, 4 is system cursor 128, and 5 is 133 loaded anew.
TEST(ToolkitCursors, ACustomCursorStaysUntilASystemCursorIsSetThroughItsId) {
  auto& app = ak::Application::shared();
  auto* backend = &static_cast<ak::HeadlessBackend&>(app.setBackend(std::make_unique<ak::HeadlessBackend>()));
  CGenericControl c(nullptr, nullptr);
  c.SetCursor(133);
  c.SetCursor(133);
  ASSERT_EQ(backend->cursors().size(), 2u);
  EXPECT_EQ(backend->cursors()[0].picture(), backend->cursors()[1].picture());  // loaded once
  c.SetArrowCursor();  // leaves the kept cursor alone
  c.SetCursor(133);
  EXPECT_EQ(backend->cursors()[3].picture(), backend->cursors()[0].picture());
  c.SetCursor(128);  // a system cursor through SetCursor releases it
  c.SetCursor(133);
  // The picture itself is compared, not its file name, which would be the same: a difference shows
  // that the file was loaded a second time.
  EXPECT_NE(backend->cursors()[5].picture(), backend->cursors()[0].picture());

  // A picture that is not there: the kept cursor stays and is shown.
  c.SetCursor(4242);
  // The id already names the missing cursor although the picture shown is still the one of 133, so
  // the id alone does not tell what is on screen.
  EXPECT_EQ(c.GetCursorID(), 4242);
  EXPECT_EQ(app.currentCursor().source().filename(), "cursor133.png");
  // Releases the kept cursor, so that the next call has nothing to fall back on; it then leaves
  // the id at 0 and shows no cursor.
  c.SetCursor(128);
  const size_t shown = backend->cursors().size();
  c.SetCursor(4242);  // none kept now: nothing changes
  EXPECT_EQ(c.GetCursorID(), 0);
  EXPECT_EQ(backend->cursors().size(), shown);
}

// ---- context menu ----

namespace {
// Counts its own deletions.
struct Provider : CContextMenuProvider {
  explicit Provider(int* deleted) : deleted(deleted) {}
  ~Provider() override { ++*deleted; }
  void FillMenu(CContextMenu* menu) override {
    menu->AddItem(const_cast<wchar_t*>(L"Reset"), 5, 0, 0, nullptr);
    menu->AddItem(const_cast<wchar_t*>(L"Keep"), 6, 0, 0, nullptr);
  }
  // Points to a counter in the test, which must outlive the provider because the destructor writes
  // to it.
  int* deleted;
};
struct MenuControl : CGenericControl {
  using CGenericControl::CGenericControl;
  std::vector<int> actions;
  // The control has the last word on the provider's items just before they are shown. A null text
  // keeps the provider's title, so item 5 appears as "Reset All" while item 6 stays "Keep".
  bool GetPopupMenuItemEnabled(int id) override { return id != 5 || resetEnabled; }
  bool GetPopupMenuItemChecked(int id) override { return id == 6; }
  const wchar_t* GetPopupMenuItemText(int id) override { return id == 5 ? L"Reset All" : nullptr; }
  bool OnAction(CGenericControl* c, CDPoint* p, int id) override {
    actions.push_back(id);
    return true;
  }
  bool resetEnabled = true;
};
}  // namespace

TEST(ToolkitContextMenu, ItemsAreAdjustedShownAndTheChoiceActedOn) {
  auto& app = ak::Application::shared();
  auto* backend = &static_cast<ak::HeadlessBackend&>(app.setBackend(std::make_unique<ak::HeadlessBackend>()));
  TestDialog dialog;
  auto* c = static_cast<MenuControl*>(dialog.AddElementSafe(new MenuControl(&dialog, nullptr)));
  int deleted = 0;
  auto* provider = new Provider(&deleted);
  // Takes the one reference that the control then owns. SetContextMenuProvider adds none of its
  // own: the count is still 1 afterwards, and replacing the provider deletes it.
  provider->AddRef();
  CDPoint at(3, 4);
  c->OnRMouseDown(&at);  // no provider: nothing
  EXPECT_TRUE(c->actions.empty());
  EXPECT_TRUE(backend->menus().empty());

  c->SetContextMenuProvider(provider);
  // The choice has to be queued before the click, because OnRMouseDown shows the menu and acts on
  // the answer before it returns.
  backend->user().chooseMenuItem({"Keep"});
  c->OnRMouseDown(&at);
  ASSERT_EQ(backend->menus().size(), 1u);
  const auto& shown = backend->menus()[0].items;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Reset All");
  EXPECT_FALSE(shown[0].checked);
  EXPECT_TRUE(shown[1].checked);
  EXPECT_EQ(c->actions, std::vector<int>{6});
  EXPECT_TRUE(c->HasFocus());

  // A disabled item cannot be chosen; a dismissed menu answers 0.
  c->resetEnabled = false;
  // Both ways of choosing nothing still reach OnAction, with id 0, so a handler has to expect that
  // value as "no item".
  backend->user().chooseMenuItem({"Reset All"});
  c->OnRMouseDown(&at);
  backend->user().dismissMenu();
  c->OnRMouseDown(&at);
  EXPECT_EQ(c->actions, (std::vector<int>{6, 0, 0}));

  // The same provider again changes nothing: it was released and deleted
  // here once, leaving the control with a dangling pointer.
  c->SetContextMenuProvider(provider);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(provider->GetRefCount(), 1);
  // Shows that the provider still fills a menu after having been set twice.
  backend->user().chooseMenuItem({"Keep"});
  c->OnRMouseDown(&at);
  EXPECT_EQ(c->actions.back(), 6);

  auto* next = new Provider(&deleted);
  next->AddRef();
  // Replacing the provider releases the former one, and `provider` dangles from here on.
  c->SetContextMenuProvider(next);
  EXPECT_EQ(deleted, 1) << "the former provider's last reference went";
  // Deleting the control releases the provider it still holds, which brings the count of deletions
  // to 2.
  EXPECT_TRUE(dialog.DeleteElement(0));
  EXPECT_EQ(deleted, 2);
}
