// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/tab_bar.h"

#include <vector>

#include "toolkit/dialog.h"
#include "toolkit/draw.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"

// Draws a row of tabs and switches between their pages. The tabs are child elements of the bar,
// but the pages lie in an overlay group that the bar adds to its own parent, so SelectTab must
// hide all pages before it shows one. OnDraw computes the tab rectangles, which hit testing, tool
// tips and scrolling then read, so these depend on a previous draw. Those rectangles are stored
// without the scroll offset, and code that needs screen positions subtracts m_offset. Bar and page
// group point at each other, and whichever dies first clears the other's pointer.
VT_NAMESPACE_BEGIN

namespace {

// Added to the width of a tab that shows its close button, and taken off the title's space again
// in DrawTab.
constexpr int kCrossWidth = 15;
// Distance by which one scroll action moves the row; EnsureVisible moves in the same steps.
constexpr int kScrollStep = 50;

}  // namespace

// The page container: showing it shows the selected tab's page alone, so
// that a dialog shown or a group unfolded around it never lays every page
// over the others.
class CTabBarPageGroup : public CFilterParamGroup {
 public:
  CTabBarPageGroup(CGenericControl* parent, CTabBar* bar) : CFilterParamGroup(parent, L""), m_bar(bar) {}
  ~CTabBarPageGroup() override {
    // The group is going away first, so the bar must forget it; CreateTabGroup can then make a new
    // one.
    if (m_bar) m_bar->SetTabGroup(nullptr);
  }
  void ShowControl(bool show) override {
    // Once the bar is gone there is no selection to follow, and the container acts as a plain
    // group.
    if (!m_bar) {
      CFilterParamGroup::ShowControl(show);
      return;
    }
    // Names CGenericControl on purpose to step past the CFilterParamGroup version; the pages are
    // handled one by one below.
    CGenericControl::ShowControl(show);
    CTabStrip* selected = m_bar->GetTab(m_bar->GetSelectIndex());
    // Stays null if no tab is selected or the selected one has no page, and then all pages are
    // hidden.
    CFilterParamGroup* shown = selected ? selected->GetPage() : nullptr;
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->ShowControl(show && e == shown);
  }
  // Called by the bar's destructor, so that the group's destructor does not call into a dead bar.
  void Detach() { m_bar = nullptr; }

 private:
  CTabBar* m_bar;
};

// ---- tab ----

CTabStrip::CTabStrip(CTabBar* bar, const wchar_t* title, const wchar_t* secondTitle)
    : CGenericControl(bar, title), m_secondTitle(secondTitle ? secondTitle : L""), m_closeButton(bar, this) {}

CTabStrip::~CTabStrip() = default;

void CTabStrip::UpdateControl() {
  if (m_page) m_page->UpdateControl();
}

// Affects the page alone. The tab's title is painted by the bar and does not depend on this call.
void CTabStrip::ShowControl(bool show) {
  if (m_page) m_page->ShowControl(show);
}

void CTabStrip::EnableControl(bool enable) {
  if (m_page) m_page->EnableControl(enable);
}

// ---- bar: tabs and pages ----

CTabBar::CTabBar(CGenericControl* parent) : CGenericContainer(parent, L"") { SetHeight(35); }

CTabBar::~CTabBar() {
  // The cast is needed because SetTabGroup may have stored a group of another type, which has no
  // link back to cut.
  if (auto* group = dynamic_cast<CTabBarPageGroup*>(m_tabGroup)) group->Detach();
}

int CTabBar::GetTabCount() {
  int n = 0;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
    if (dynamic_cast<CTabStrip*>(e)) ++n;
  return n;
}

// The index counts tabs and skips other elements: in the list tab, other, tab, index 1 is the
// second tab. An index out of range gives null.
CTabStrip* CTabBar::GetTab(int index) {
  if (index < 0) return nullptr;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
    if (auto* tab = dynamic_cast<CTabStrip*>(e))
      if (index-- == 0) return tab;
  return nullptr;
}

// Made on first need and reused afterwards. It becomes a child of the bar's parent, so a bar
// without a parent gets no pages.
CFilterParamGroup* CTabBar::CreateTabGroup() {
  if (m_tabGroup) return m_tabGroup;
  CGenericControl* parent = GetParentControl();
  if (!parent) return nullptr;
  auto* group = static_cast<CFilterParamGroup*>(parent->AddElementSafe(new CTabBarPageGroup(parent, this)));
  if (!group) return nullptr;
  group->SetPadding(0);
  group->SetBorder(false);
  // Pages lie on top of one another, which is why no more than one may be visible.
  group->SetDirection(AlignOverlay);
  // The height may have been set before the group existed; SetTabGroupHeight keeps it for this
  // moment.
  group->SetHeight(m_tabGroupHeight);
  m_tabGroup = group;
  return group;
}

void CTabBar::SetTabGroupHeight(int height) {
  m_tabGroupHeight = height;
  if (m_tabGroup) m_tabGroup->SetHeight(height);
}

CTabStrip* CTabBar::AddTab(const wchar_t* title, const wchar_t* secondTitle, const wchar_t* toolTip, bool withPage) {
  auto* tab = new CTabStrip(this, title, secondTitle);
  tab->SetToolTip(toolTip);
  // The bar takes the tab before its page is made, so that a refused tab
  // leaves no page behind.
  if (!AddElement(tab)) {
    // A refused tab was not taken over by the bar, so it still belongs to this method.
    delete tab;
    return nullptr;
  }
  // The tab is returned even if no group or page could be made, so callers must be ready for a tab
  // without a page. The new tab is not selected here.
  if (withPage)
    if (CFilterParamGroup* group = CreateTabGroup())
      if (CFilterParamGroup* page = group->AddGroup(L"")) {
        page->SetHAlign(AlignFillSides);
        page->SetVAlign(AlignNear);
        page->SetBorder(false);
        page->SetPadding(0);
        tab->SetPage(page);
      }
  return tab;
}

bool CTabBar::SelectTab(int index) {
  CTabStrip* chosen = GetTab(index);
  // Checked before any page is hidden, so a bad index leaves the current selection and page as
  // they were.
  if (!chosen) return false;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
    if (auto* tab = dynamic_cast<CTabStrip*>(e))
      if (tab->GetPage()) tab->GetPage()->ShowControl(false);
  m_selected = index;
  if (CFilterParamGroup* page = chosen->GetPage()) {
    page->ShowControl(true);
    page->RedrawControl(true, false);
  }
  // Scrolling waits for the next OnDraw, because the tab rectangles it depends on are computed
  // there.
  m_ensureVisiblePending = true;
  return true;
}

const wchar_t* CTabBar::GetTabText(int index, bool second) {
  CTabStrip* tab = GetTab(index);
  if (!tab) return L"";
  return second ? tab->GetSecondTitle() : tab->GetText();
}

bool CTabBar::CollapseHighestTabGroup() {
  CTabStrip* highest = nullptr;
  int best = 0;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) {
    auto* tab = dynamic_cast<CTabStrip*>(e);
    if (!tab) break;
    if (!tab->GetPage()) continue;
    const int h = tab->GetPage()->CalculateControlHeight();
    // The strict comparison lets the first of several equally high pages win. If no page is found,
    // highest stays null and the result is false.
    if (!highest || h > best) {
      highest = tab;
      best = h;
    }
  }
  return CollapsLastChildGroup(highest);
}

bool CTabBar::CollapsLastChildGroup(CTabStrip* tab) {
  if (!tab || !tab->GetPage()) return false;
  return tab->GetPage()->CollapsLastChildGroup(false);
}

// ---- bar: geometry, scrolling and tool tips ----

void CTabBar::SetRect(CDRect* rect) {
  if (!rect) return;
  // Keeps the rectangle as requested, since the one placed below has the bar's own height: with
  // top 10, bottom 200 and height 35 the bar covers 10 to 45. CreateControl and GetToolTipRect use
  // the kept one.
  m_keptRect = *rect;
  CDRect placed(rect->top, rect->left, rect->top + GetHeight(), rect->right);
  CGenericControl::SetRect(&placed);
}

void CTabBar::CreateControl(bool update) {
  CGenericContainer::CreateControl(update);  // registers the bar
  CreatePlatformControl();
  // A copy, because SetRect overwrites m_keptRect.
  CDRect kept = m_keptRect;
  SetRect(&kept);
}

// Hiding reaches every element, and through the tabs their pages. Showing brings back the selected
// tab's page alone.
void CTabBar::ShowControl(bool show) {
  CGenericControl::ShowControl(show);
  if (!show) {
    for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) e->ShowControl(false);
    return;
  }
  if (CTabStrip* tab = GetTab(m_selected)) tab->ShowControl(true);
}

// Works with or without a draw context. Returns the tab height, which is m_tabHeight if set and
// otherwise the text height plus 6, so 22 for a text height of 16.
int CTabBar::measureTitle(MacControlDC* dc, const wchar_t* text, int& width, int& height) {
  width = height = 0;
  if (dc)
    dc->GetTextSize(text, GetFont(), width, height, false);
  else
    MacControlDC::GetTextSize(this, text, GetFont(), width, height, false);
  return m_tabHeight != 0 ? m_tabHeight : height + 6;
}

// Turns the measured title into the size of its tab. A title of 60 by 16 without close buttons
// gives t = 22, width 60 + 2 + 11 = 73 and height 20. The height handed back is the tab's, no
// longer the text's.
int CTabBar::GetTabSize(MacControlDC* dc, CTabStrip*, const wchar_t* text, int& width, int& height) {
  const int t = measureTitle(dc, text, width, height);
  if (!m_closeButtons) width += 2;
  width += t / 2;
  height = t - 2;
  return t;
}

// Scrolls in steps until the tab lies inside the bar. With a bar 300 wide, a tab from 320 to 400
// and offset 0, the offset goes to 50 and then 100. The left edge is treated last, so it wins if a
// tab is wider than the bar.
void CTabBar::EnsureVisible(int index, bool redraw) {
  if (!m_autoScroll) return;
  CTabStrip* tab = GetTab(index);
  if (!tab) return;
  const CDRect L(0, 0, GetRect()->bottom - GetRect()->top, GetRect()->right - GetRect()->left);
  const CDRect t = *tab->GetRect();
  const int was = m_offset;
  while (L.right < t.right - m_offset) m_offset += kScrollStep;
  while (t.left - m_offset < L.left) m_offset -= kScrollStep;
  if (m_offset < 0) m_offset = 0;
  // OnDraw passes false for redraw, as it is already painting when it calls this.
  if (m_offset != was && redraw) RedrawControl(true, false);
}

void CTabBar::ScrollLeft() {
  // Stops at 0: an offset of 120 becomes 70, and 30 becomes 0.
  m_offset = m_offset <= kScrollStep ? 0 : m_offset - kScrollStep;
  RedrawControl(true, false);
}

void CTabBar::ScrollRight() {
  m_offset = m_offset < -(kScrollStep - 1) ? 0 : m_offset + kScrollStep;
  RedrawControl(true, false);
}

// Returns the tab index under the point, or -1. Both edges count as hits, which cannot match two
// tabs because OnDraw leaves a gap of 3 between them.
int CTabBar::tabAt(CDPoint* p) {
  if (!p) return -1;
  int i = 0;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) {
    auto* tab = dynamic_cast<CTabStrip*>(e);
    if (!tab) continue;
    CDRect const& t = *tab->GetRect();
    if (t.left - m_offset <= p->x && p->x <= t.right - m_offset && t.top <= p->y && p->y <= t.bottom) return i;
    ++i;
  }
  return -1;
}

CTabCloseButton* CTabBar::GetCloseButtonByPoint(CDPoint* point, int* index) {
  int i = 0;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement()) {
    auto* tab = dynamic_cast<CTabStrip*>(e);
    if (!tab) continue;
    CTabCloseButton* cross = tab->GetCloseButton();
    // No offset is subtracted here, since DrawTab stores the button's rectangle in scrolled
    // position. Hidden buttons are skipped because theirs may be out of date.
    if (cross->IsVisible() && cross->HitTest(point)) {
      // Written only on a hit; otherwise the caller's value remains.
      if (index) *index = i;
      return cross;
    }
    ++i;
  }
  return nullptr;
}

void CTabBar::SetToolTip(const wchar_t* text) {
  // The bar keeps its own text apart because OnMouseMove overwrites the base's tool tip with that
  // of the tab under the pointer.
  m_ownToolTip = text ? text : L"";
  CGenericControl::SetToolTip(text);
}

const wchar_t* CTabBar::GetToolTip(CDPoint* point) {
  // With no tab under the point tabAt gives -1, for which GetTab returns null, and the bar's own
  // text is used.
  if (CTabStrip* tab = GetTab(tabAt(point))) return tab->GetToolTip(nullptr);
  return m_ownToolTip.c_str();
}

void CTabBar::GetToolTipRect(CDPoint* point, CDRect* rect) {
  if (!rect) return;
  if (CTabStrip* tab = GetTab(tabAt(point)))
    *rect = *tab->GetRect();
  else
    *rect = m_keptRect;
}

// ---- bar: mouse ----

void CTabBar::OnMouseDown(CDPoint* point) {
  SetFocus();
  // The close button is tried before the tab, so pressing it does not select the tab it sits on.
  if (m_closeButtons)
    if (CTabCloseButton* cross = GetCloseButtonByPoint(point, nullptr)) {
      cross->SetPressed(true);
      cross->OnMouseDown(point);
      RedrawControl(true, false);
      return;
    }
  const int hit = tabAt(point);
  // A click on a tab, even the selected one, lets the dialog process its controls and record an
  // undo step.
  if (hit >= 0 && SelectTab(hit)) {
    RedrawControl(true, false);
    if (CGenericDialog* dialog = GetDialog()) {
      dialog->ProcessControls(true);
      dialog->AddToUndo(true, nullptr);
    }
  }
}

void CTabBar::OnMouseUp(CDPoint* point) {
  if (m_closeButtons) {
    int index = -1;
    // The button must have been pressed before; a release over one that was not falls through to
    // the clean-up below.
    if (CTabCloseButton* cross = GetCloseButtonByPoint(point, &index); cross && cross->IsPressed()) {
      cross->SetPressed(false);
      cross->OnMouseUp(point);
      RedrawControl(true, false);
      if (cross->IsClicked()) {
        // Cleared before the callback, since the button is a member of its tab and would vanish
        // with it if the handler deleted the tab. Do not touch the button after the callback.
        cross->SetClicked(false);
        OnCloseButtonPressed(index);
        RedrawControl(true, false);
      }
      return;
    }
    // Drops the pressed state of a button when the mouse is released away from it.
    OnMouseLeave();
  }
  CGenericControl::OnMouseUp(point);
}

void CTabBar::OnMouseMove(CDPoint* point) {
  if (m_closeButtons) {
    if (CTabCloseButton* cross = GetCloseButtonByPoint(point, nullptr)) {
      cross->SetHot(true);
      cross->OnMouseMove(point);
      RedrawControl(true, false);
      return;
    }
    OnMouseLeave();
  }
  const wchar_t* tip = GetToolTip(point);
  // Compared by content, so that moving within one tab does not set the same tool tip again and
  // again.
  if (std::wstring(tip) != CGenericControl::GetToolTip(nullptr)) {
    const std::wstring copy = tip;  // the base's own text may be replaced
    CGenericControl::SetToolTip(copy.c_str());
  }
}

void CTabBar::OnMouseLeave() {
  bool changed = false;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
    if (auto* tab = dynamic_cast<CTabStrip*>(e)) {
      CTabCloseButton* cross = tab->GetCloseButton();
      if (cross->IsPressed() || cross->IsHot()) {
        cross->SetPressed(false);
        cross->SetHot(false);
        changed = true;
      }
    }
  // OnMouseMove calls this for moves off the buttons, so it redraws only if some state was really
  // cleared.
  if (changed) RedrawControl(true, false);
}

void CTabBar::OnRMouseDown(CDPoint* point) {
  // A right click first acts like a left click, so the tab under it is selected before the base
  // handles the event.
  OnMouseDown(point);
  CGenericControl::OnRMouseDown(point);
}

// ---- bar: drawing ----

void CTabBar::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  // Null for another kind of draw context; titles are then measured without one.
  auto* mac = dynamic_cast<MacControlDC*>(dc);
  dc->BeginDraw();
  CDRect R;
  GetDrawRect(&R);
  // Keeps tabs that are scrolled partly out from painting beyond the bar.
  dc->SetClipRect(&R);
  CDRect band(R.top, R.left, R.bottom - 1, R.right);
  dc->FillRect(&band, dc->GetTabBgColor());
  if (m_topBorder) {
    CDPoint a(R.left, R.top), b(R.right, R.top);
    dc->DrawLine(&a, &b, dc->Darken3DColor(dc->GetTabBgColor()));
  }
  std::vector<CTabStrip*> tabs;
  for (CGenericControl* e = GetFirstElement(); e; e = e->GetNextElement())
    if (auto* tab = dynamic_cast<CTabStrip*>(e)) tabs.push_back(tab);
  if (tabs.empty()) {
    // BeginDraw has already run, so this early return needs its own EndDraw.
    dc->EndDraw();
    return;
  }
  const int count = static_cast<int>(tabs.size());
  bool allFit = false;
  // Decides whether all tabs have room for a close button; if not, only the selected tab shows
  // one, and a single tab has none. Two titles of width 60 with t = 22 and no margin need 2 * (60
  // + 11 + 17) = 176.
  if (m_closeButtons && count >= 2) {
    int total = m_leftMargin;
    for (CTabStrip* tab : tabs) {
      int w = 0, h = 0;
      const int t = measureTitle(mac, tab->GetText(), w, h);
      total += w + t / 2 + 17;
    }
    allFit = total <= GetRect()->right - GetRect()->left;
  }
  int x = R.left + m_leftMargin;
  for (int i = 0; i < count; ++i) {
    CTabStrip* tab = tabs[static_cast<size_t>(i)];
    const bool cross = m_closeButtons && count >= 2 && (allFit || i == m_selected);
    // Sets the visibility that DrawTab and GetCloseButtonByPoint read afterwards.
    tab->GetCloseButton()->CGenericControl::ShowControl(cross);
    int w = 0, h = 0;
    GetTabSize(mac, tab, tab->GetText(), w, h);
    if (cross) w += kCrossWidth;
    // Tabs stand on the bottom edge of the bar, and the stored position leaves out the scroll
    // offset.
    CDRect r(R.bottom - h, x, R.bottom, x + w);
    tab->SetRect(&r);
    x += w + 3;
  }
  // The rectangles are up to date from here on, so a scroll requested by SelectTab can be worked
  // out before anything is painted.
  if (m_ensureVisiblePending && GetTab(m_selected)) EnsureVisible(m_selected, false);
  m_ensureVisiblePending = false;
  for (int i = count - 1; i >= 0; --i) {
    CTabStrip* tab = tabs[static_cast<size_t>(i)];
    DrawTab(dc, tab, tab->GetText(), tab->GetRect(), i == m_selected, i);
  }
  CDPoint a(R.left, R.bottom - 1), b(R.right, R.bottom - 1);
  dc->DrawLine(&a, &b, dc->Get3DLightColor());
  if (IsEnabled()) {
    CDPoint c(R.left, R.bottom - 2), d(R.right, R.bottom - 2);
    dc->DrawLine(&c, &d, dc->Get3DDarkColor());
  }
  // Painted again over the bottom lines, so that the selected tab covers them and looks joined to
  // its page.
  if (CTabStrip* selected = GetTab(m_selected))
    DrawTab(dc, selected, selected->GetText(), selected->GetRect(), true, m_selected);
  dc->EndDraw();
}

void CTabBar::DrawTab(ControlDraw* dc, CTabStrip* tab, const wchar_t* title, CDRect* rect, bool selected, int index) {
  if (!dc || !tab || !rect) return;
  const CDRect t = *rect;
  const int f = m_offset;
  const bool enabled = IsEnabled();
  CDRect body(t.top, t.left - f, t.bottom, t.right - f);
  CGenericControl* parent = GetParentControl();
  dc->FillRect(&body, parent ? parent->GetBackgroundColor(dc) : GetBackgroundColor(dc));
  // Joins six points with five lines and leaves the bottom open.
  auto outline = [&](CDPoint const* pts, CDColor colour) {
    for (int i = 0; i + 1 < 6; ++i) {
      CDPoint a = pts[i], b = pts[i + 1];
      dc->DrawLine(&a, &b, colour);
    }
  };
  // Runs up the left side, across the top and down the right side, with each upper corner cut by
  // one pixel.
  const CDPoint pts[6] = {{t.left - f, t.bottom - 1},  {t.left - f, t.top},     {t.left - f + 1, t.top - 1},
                          {t.right - f - 1, t.top - 1}, {t.right - f, t.top},    {t.right - f, t.bottom - 1}};
  outline(pts, selected ? dc->Get3DLightColor() : dc->Get3DDarkColor());
  const bool lifted = selected && enabled;
  if (lifted) {
    // A second outline one pixel further out makes the selected tab of an enabled bar stand out.
    const CDPoint outer[6] = {{pts[0].x - 1, pts[0].y - 1}, {pts[1].x - 1, pts[1].y - 1}, {pts[2].x - 1, pts[2].y - 1},
                              {pts[3].x + 1, pts[3].y - 1}, {pts[4].x + 1, pts[4].y - 1}, {pts[5].x + 1, pts[5].y - 1}};
    outline(outer, dc->Get3DDarkColor());
  }
  CTabCloseButton* cross = tab->GetCloseButton();
  const bool crossShown = cross->IsVisible();
  CDRect T(t.top + 1, t.left - f + 2 + (m_closeButtons ? 3 : 0), t.bottom, t.right - f);
  if (crossShown) T.right -= kCrossWidth;
  // Shifts the title up and left by one to match the raised look. The close button, placed from
  // this rectangle below, moves with it.
  if (lifted) T = CDRect(t.top, T.left - 1, t.bottom - 1, T.right - 1);
  const CDColor colour = enabled ? dc->GetTextColor() : dc->GetInactiveTextColor();
  dc->DrawTextAlign(title, GetFont(), &T, colour, 1, lifted, dc->GetTextShadowColor(), false, 0);
  if (crossShown) {
    // Fills the strip taken off the title. As the rectangle includes the scroll offset, it matches
    // mouse points directly.
    CDRect c(T.top, T.right, T.bottom, T.right + kCrossWidth);
    cross->SetRect(&c);
    cross->CGenericButton::OnDraw(dc);
  }
  // The last tab decides whether there is more to scroll to. With its right edge at 400, an offset
  // of 50 and a bar 300 wide, 350 exceeds 300 and scrolling right is possible.
  if (index == GetTabCount() - 1) {
    m_canScrollLeft = m_offset != 0;
    m_canScrollRight = t.right - f > GetRect()->right - GetRect()->left;
  }
}

VT_NAMESPACE_END
