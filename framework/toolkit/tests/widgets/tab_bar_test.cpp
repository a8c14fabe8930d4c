// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Tab strips and the tab bar: tab layout from the title widths, pages that
// switch by scripted clicks, close crosses, scrolling, tool tips that
// follow the mouse, titles the bar keeps, and folding inside the highest
// page.

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "../dialog_scenario.h"
#include "../recording_dc.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/tab_bar.h"

using namespace tktest;

namespace {

// The title's width and height, measured on their own.
std::pair<int, int> titleSize(CTabBar& bar, const wchar_t* text) {
  int w = 0, h = 0;
  MacControlDC::GetTextSize(&bar, text, bar.GetFont(), w, h, false);
  return {w, h};
}

// Logs the index of a reported close press and removes nothing, so the tabs keep their indices and
// a test can tell a completed press from an abandoned one.
class CrossBar : public CTabBar {
 public:
  using CTabBar::CTabBar;
  void OnCloseButtonPressed(int index) override { closed.push_back(index); }
  std::vector<int> closed;
};

// A bar at the top of the dialog with three tabs, each with a page holding
// one probe; clicks and notifications are logged.
class TabsDialog : public CGenericDialog {
 public:
  // The log and the user are borrowed, so both must outlive the dialog; the test passes the
  // fixture's own.
  TabsDialog(ScenarioLog* log, ak::ScriptedUser* user) : CGenericDialog(nullptr), m_log(log), m_user(user) {}
  void DeclareDialog() override {
    bar = static_cast<CTabBar*>(AddElementSafe(new CTabBar(this)));
    bar->SetTabGroupHeight(120);
    for (const wchar_t* title : {L"General", L"Logging", L"About"}) {
      // The arguments are the title, a second title, the tool tip and whether the tab gets a page.
      // The page is needed here because the probe goes into it, and one probe per tab keeps
      // probes[i] in step with tab i.
      CTabStrip* tab = bar->AddTab(title, nullptr, title, true);
      probes.push_back(static_cast<Probe*>(tab->GetPage()->AddElementSafe(new Probe(tab->GetPage()))));
    }
    // CDRect takes top, left, bottom, right. The bar fills y 0 to 35 and the page container the
    // 120 below it, 35 to 155, matching the height set above.
    CDRect br(0, 0, 35, 320), gr(35, 0, 155, 320);
    bar->SetRect(&br);
    bar->GetTabGroup()->SetRect(&gr);
    // Selecting from code adds nothing to the log: the expected lines in the test begin with the
    // first click.
    bar->SelectTab(0);
    Size(320, 200, true);
  }
  // Laid out by a first drawing; the clicks go to the tabs' centres.
  void OnShowDialog() override {
    GetWindowHandle()->orderFront();
    GetWindowHandle()->displayIfNeeded();
    auto centre = [&](int i) {
      CDRect const& t = *bar->GetTab(i)->GetRect();
      return ak::Point{(t.left + t.right) / 2.0, (t.top + t.bottom) / 2.0};
    };
    // The 10 ms wait after a click separates the log entries in time: three clicks are stamped 0,
    // 10 and 20.
    for (int i : clicks) m_user->mouseDown(centre(i)).mouseUp(centre(i)).wait(std::chrono::milliseconds(10));
    // Queued after the clicks, this ends the modal loop, and DoModal then returns false.
    m_user->closeBox();
  }
  // Logs the index as it stands during the call, so "process 1" also proves that the selection
  // changed before the dialog was told.
  void ProcessControls(bool) override { m_log->add("process " + std::to_string(bar->GetSelectIndex())); }
  void AddToUndo(bool, CTabStrip*) override { m_log->add("undo"); }
  std::vector<bool> pagesShown() {
    std::vector<bool> out;
    // Both must be visible: a page that is shown while its probe stays hidden counts as not shown.
    for (int i = 0; i < 3; ++i) out.push_back(bar->GetTab(i)->GetPage()->IsVisible() && probes[i]->IsVisible());
    return out;
  }

  CTabBar* bar = nullptr;
  std::vector<Probe*> probes;
  std::vector<int> clicks;

 private:
  ScenarioLog* m_log;
  ak::ScriptedUser* m_user;
};

}  // namespace

TEST(ToolkitTabBar, TabsAreLaidOutFromTheirTitleWidths) {
  TestDialog dialog;
  auto* bar = static_cast<CTabBar*>(dialog.AddElementSafe(new CTabBar(&dialog)));
  EXPECT_EQ(bar->GetHeight(), 35);
  const wchar_t* titles[] = {L"Look", L"Film grain", L"Halation"};
  for (const wchar_t* t : titles) ASSERT_NE(bar->AddTab(t, nullptr, nullptr, false), nullptr);
  // Asks for a height of 60. The bar stays 35 high, and the rectangle asked for remains readable
  // through GetKeptRect.
  CDRect r(0, 0, 60, 400);
  bar->SetRect(&r);
  EXPECT_EQ(rectText(*bar->GetRect()), "0,0,35,400");  // the bar's own height
  EXPECT_EQ(rectText(bar->GetKeptRect()), "0,0,60,400");
  RecordingDC dc(bar);
  // Drawing is what lays out the tabs, so it has to run before their rectangles are read, and
  // again after the tab height changes.
  bar->OnDraw(&dc);
  // width = text + 2 + tab height / 2, height = tab height - 2, 3 apart from x = 6
  int x = 6;
  for (int i = 0; i < 3; ++i) {
    // The 16 is half the tab height of 32. A title 40 wide gives a tab of 40 + 2 + 16 = 58, from x
    // 6 to 64, and the next tab starts at 67.
    const int w = titleSize(*bar, titles[i]).first + 2 + 16;
    EXPECT_EQ(rectText(*bar->GetTab(i)->GetRect()), rectText(CDRect(35 - 30, x, 35, x + w))) << i;
    x += w + 3;
  }
  bar->SetTabHeight(0);  // text height + 6
  bar->OnDraw(&dc);
  // With a text height of 14, the tab height becomes 20 and the drawn tab 18.
  const int t = titleSize(*bar, titles[0]).second + 6;
  EXPECT_EQ(bar->GetTab(0)->GetRect()->bottom - bar->GetTab(0)->GetRect()->top, t - 2);
}

TEST_F(DialogScenario, ClickedTabsShowTheirPagesAndTellTheDialog) {
  TabsDialog dialog(&log, &user());
  // Tab 1 is clicked twice to show that a repeated click still sends both notifications.
  dialog.clicks = {1, 1, 2};
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Tabs", false));
  EXPECT_EQ(dialog.bar->GetSelectIndex(), 2);
  EXPECT_EQ(dialog.pagesShown(), (std::vector<bool>{false, false, true}));
  // A click on the selected tab selects it again.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 process 1", "0 undo", "10 process 1", "10 undo", "20 process 2",
                                                 "20 undo"}));
}

TEST(ToolkitTabBar, SelectingShowsOnlyThatPageAndRefusesOutsideIndices) {
  TestDialog dialog;
  auto* bar = static_cast<CTabBar*>(dialog.AddElementSafe(new CTabBar(&dialog)));
  // The height is given before any tab exists and must still reach the page container; the later
  // call with 200 resizes the container that is already there.
  bar->SetTabGroupHeight(370);
  std::vector<CFilterParamGroup*> pages;
  for (const wchar_t* t : {L"A", L"B", L"C"}) pages.push_back(bar->AddTab(t, nullptr, nullptr, true)->GetPage());
  ASSERT_NE(bar->GetTabGroup(), nullptr);
  EXPECT_EQ(bar->GetTabGroup()->GetHeight(), 370);
  EXPECT_EQ(bar->GetTabGroup()->GetParentControl(), &dialog);  // beside the bar
  // The container holds one page per tab and nothing else.
  EXPECT_EQ(bar->GetTabGroup()->GetElementsCount(), 3);
  bar->SetTabGroupHeight(200);
  EXPECT_EQ(bar->GetTabGroup()->GetHeight(), 200);
  ASSERT_TRUE(bar->SelectTab(1));
  EXPECT_FALSE(pages[0]->IsVisible());
  EXPECT_TRUE(pages[1]->IsVisible());
  EXPECT_FALSE(pages[2]->IsVisible());
  // Creating the controls or showing the page container again (as an
  // unfolding group around it does) keeps the other pages hidden.
  dialog.CreateControl(true);
  bar->GetTabGroup()->ShowControl(true);
  EXPECT_EQ((std::vector<bool>{pages[0]->IsVisible(), pages[1]->IsVisible(), pages[2]->IsVisible()}),
            (std::vector<bool>{false, true, false}));
  // -1 and 3 lie just outside the three tabs. A refusal returns false and leaves both the index
  // and the visible page alone.
  for (int bad : {-1, 3}) EXPECT_FALSE(bar->SelectTab(bad)) << bad;
  EXPECT_EQ(bar->GetSelectIndex(), 1);
  EXPECT_TRUE(pages[1]->IsVisible());
  // Hiding the bar takes the selected page with it, although the page container is the bar's
  // sibling and not its child.
  bar->ShowControl(false);
  EXPECT_FALSE(pages[1]->IsVisible());
  bar->ShowControl(true);  // the bar and the selected tab's page only
  EXPECT_EQ((std::vector<bool>{pages[0]->IsVisible(), pages[1]->IsVisible(), pages[2]->IsVisible()}),
            (std::vector<bool>{false, true, false}));
  // The index now says 2 while page 1 is still the one on screen. Code that wants the pages to
  // switch has to call SelectTab.
  bar->SetSelectIndex(2);  // records only
  EXPECT_TRUE(pages[1]->IsVisible());
  EXPECT_FALSE(pages[2]->IsVisible());
}

TEST(ToolkitTabBar, TheBarKeepsItsOwnCopyOfTheSecondTitle) {
  TestDialog dialog;
  CTabBar bar(&dialog);
  wchar_t second[16];
  std::wcscpy(second, L"Grain (ISO)");
  bar.AddTab(L"Grain", second, L"", false);
  bar.AddTab(L"Plain", nullptr, L"", false);
  // Reuses the caller's buffer after AddTab. If the bar had kept the pointer, the second title
  // would now read "overwritten".
  std::wcscpy(second, L"overwritten");
  // The flag chooses the second title. A tab without one, or an index past the end, gives an empty
  // string instead of null or the first title.
  EXPECT_STREQ(bar.GetTabText(0, true), L"Grain (ISO)");
  EXPECT_STREQ(bar.GetTabText(0, false), L"Grain");
  EXPECT_STREQ(bar.GetTabText(1, true), L"");
  EXPECT_STREQ(bar.GetTabText(5, false), L"");
}

TEST(ToolkitTabBar, ARefusedTabIsDestroyedAndLeavesNoPage) {
  TestDialog dialog;
  auto* bar = static_cast<CTabBar*>(dialog.AddElementSafe(new CTabBar(&dialog)));
  // AddTab returns null once the bar takes no more tabs. The loop counts the successes; 1000 is no
  // limit of the bar, it just ends the loop should a refusal never come.
  int added = 0;
  while (bar->AddTab(L"T", nullptr, nullptr, true)) ASSERT_LT(++added, 1000);
  EXPECT_EQ(bar->GetTabCount(), added);
  // Equal counts show that the refused tab left no page behind in the container.
  EXPECT_EQ(bar->GetTabGroup()->GetElementsCount(), added);
}

TEST(ToolkitTabBar, OnlyTheSelectedTabShowsACrossWhenTheTabsDoNotFit) {
  TestDialog dialog;
  auto* bar = static_cast<CrossBar*>(dialog.AddElementSafe(new CrossBar(&dialog)));
  bar->SetCloseButton(true);
  for (const wchar_t* t : {L"First clip", L"Second clip"}) bar->AddTab(t, nullptr, nullptr, false);
  // The selected tab is the one that keeps its cross when space runs out, so the second tab is
  // selected before the narrow layout.
  bar->SelectTab(1);
  CDRect narrow(0, 0, 35, 120);
  bar->SetRect(&narrow);
  RecordingDC dc(bar);
  bar->OnDraw(&dc);
  EXPECT_FALSE(bar->GetTab(0)->GetCloseButton()->IsVisible());
  ASSERT_TRUE(bar->GetTab(1)->GetCloseButton()->IsVisible());
  // The selected tab is 15 wider for its cross; no "+ 2" with close buttons.
  const int w1 = titleSize(*bar, L"Second clip").first + 16 + 15;
  EXPECT_EQ(bar->GetTab(1)->GetRect()->right - bar->GetTab(1)->GetRect()->left, w1);

  CDRect cross = *bar->GetTab(1)->GetCloseButton()->GetRect();
  // The off point lies above the tabs, whose tops are at y 5 in a bar 35 high.
  CDPoint on((cross.left + cross.right) / 2, (cross.top + cross.bottom) / 2), off(2, 2);
  bar->OnMouseDown(&on);
  // A press counts when it is released on the same cross. Letting go elsewhere reports nothing,
  // yet must clear the pressed state.
  bar->OnMouseUp(&off);  // released elsewhere
  EXPECT_TRUE(bar->closed.empty());
  EXPECT_FALSE(bar->GetTab(1)->GetCloseButton()->IsPressed());
  bar->OnMouseDown(&on);
  EXPECT_EQ(bar->GetSelectIndex(), 1);  // the press on a cross selects nothing
  bar->OnMouseUp(&on);
  EXPECT_EQ(bar->closed, (std::vector<int>{1}));

  CDRect wide(0, 0, 35, 600);  // both fit: a cross on every tab
  bar->SetRect(&wide);
  bar->OnDraw(&dc);
  EXPECT_TRUE(bar->GetTab(0)->GetCloseButton()->IsVisible());
  EXPECT_TRUE(bar->GetTab(1)->GetCloseButton()->IsVisible());
}

TEST(ToolkitTabBar, ScrollingStepsByFiftyAndStopsAtZero) {
  // Either direction moves by 50, and a result below zero becomes 0: 30 to the left would be -20,
  // -60 to the right would be -10. From 0 to the right gives 50 even though this bar has no tabs,
  // so their width sets no limit here.
  const struct {
    int offset;
    bool left;
    int after;
  } table[] = {{30, true, 0}, {50, true, 0}, {120, true, 70}, {0, false, 50}, {-49, false, 1}, {-60, false, 0}};
  TestDialog dialog;
  CTabBar bar(&dialog);
  for (auto c : table) {
    // The setter stores negative offsets as given; otherwise -49 could not end at 1.
    bar.SetScrollOffset(c.offset);
    c.left ? bar.ScrollLeft() : bar.ScrollRight();
    EXPECT_EQ(bar.GetScrollOffset(), c.after) << c.offset << (c.left ? " left" : " right");
  }
}

TEST(ToolkitTabBar, ToolTipsFollowTheMouseAcrossTabsAndHitTestsUseTheOffset) {
  TestDialog dialog;
  auto* bar = static_cast<CTabBar*>(dialog.AddElementSafe(new CTabBar(&dialog)));
  // The bar's own tip is the fallback wherever no tab is under the mouse.
  bar->SetToolTip(L"Pages");
  bar->AddTab(L"Look", nullptr, L"The film look", false);
  bar->AddTab(L"Grain", nullptr, L"Grain by stock", false);
  CDRect r(0, 0, 35, 400);
  bar->SetRect(&r);
  RecordingDC dc(bar);
  bar->OnDraw(&dc);
  CDRect t0 = *bar->GetTab(0)->GetRect(), t1 = *bar->GetTab(1)->GetRect();
  // The qualified call goes past the bar's own GetToolTip, which looks up a point, and reads the
  // tip that the last OnMouseMove stored.
  auto shown = [&] { return std::wstring(bar->CGenericControl::GetToolTip(nullptr)); };
  // The first two points sit on opposite corners of their tabs, so the edges count as inside. The
  // third is 5 past the last tab's right edge.
  CDPoint in0(t0.left, t0.bottom), in1(t1.right, t1.top), outside(t1.right + 5, t1.top + 5);
  bar->OnMouseMove(&in0);
  EXPECT_EQ(shown(), L"The film look");
  bar->OnMouseMove(&in1);
  EXPECT_EQ(shown(), L"Grain by stock");
  CDRect tipRect;
  bar->GetToolTipRect(&in1, &tipRect);
  EXPECT_EQ(tipRect, t1);
  bar->OnMouseMove(&outside);
  EXPECT_EQ(shown(), L"Pages");
  bar->GetToolTipRect(&outside, &tipRect);
  // Away from the tabs, the tip belongs to the bar's whole rectangle.
  EXPECT_EQ(tipRect, r);

  bar->SetScrollOffset(10);  // tabs drawn 10 further left
  // Hit tests add the offset to x. The first point gives t1.left - 10 + 10, the tab's left edge;
  // the second gives t1.right - 9 + 10, one past its right edge.
  CDPoint shiftedStart(t1.left - 10, t1.top), oldStart(t1.right - 9, t1.top);
  // Given a point, GetToolTip looks up the tab at once, with no mouse move before it.
  EXPECT_STREQ(bar->GetToolTip(&shiftedStart), L"Grain by stock");
  EXPECT_STREQ(bar->GetToolTip(&oldStart), L"Pages");
}

TEST(ToolkitTabBar, FoldingLooksInTheHighestPage) {
  TestDialog dialog;
  auto* outer = static_cast<CFilterParamGroup*>(dialog.AddElementSafe(new CFilterParamGroup(&dialog, L"Outer")));
  CTabBar* bar = outer->AddTabBar();
  ASSERT_NE(bar, nullptr);
  CFilterParamGroup* low = bar->AddTab(L"Low", nullptr, nullptr, true)->GetPage();
  CFilterParamGroup* high = bar->AddTab(L"High", nullptr, nullptr, true)->GetPage();
  // Filled page by page: 0 and 1 are the low page's sections, 2 and 3 the high page's.
  std::vector<CFilterParamGroup*> folds;
  for (CFilterParamGroup* page : {low, high}) {
    for (int i = 0; i < 2; ++i) {
      CFilterParamGroup* g = page->AddGroup(L"Section");
      g->SetExpandable(true);
      g->SetHeight(40);
      folds.push_back(g);
    }
  }
  // Without this group both pages would be equally high. It is never made expandable, so folding
  // passes over it and takes folds[3], although it is the page's last child.
  high->AddGroup(L"Extra")->SetHeight(80);  // the higher page
  // The outer group's last child is the tab group; the bar before it folds
  // the highest page's last expandable group.
  EXPECT_TRUE(outer->CollapsLastChildGroup(false));
  EXPECT_FALSE(folds[3]->IsExpanded());
  for (int i : {0, 1, 2}) EXPECT_TRUE(folds[i]->IsExpanded()) << i;
  // Returns false although folds[2] is still open, so a null argument folds nothing.
  EXPECT_FALSE(bar->CollapsLastChildGroup(nullptr));
}
