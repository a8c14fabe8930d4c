// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A row of tabs along the top of a page area. Each tab (CTabStrip) carries
// its title, a second title, its tool tip, an optional page and a close
// cross; the pages are parameter groups stacked in one tab group that the
// bar creates next to itself in its parent, and only the selected tab's
// page is shown. The bar lays its tabs out and paints them when it draws,
// shows close crosses on request, keeps a horizontal scroll offset for rows
// wider than itself and lets each tab's tool tip follow the mouse.
//
// Main thread only.

#include <string>

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

class CFilterParamGroup;
class CTabBar;
class MacControlDC;

class CTabStrip : public CGenericControl {
 public:
  // The second title is copied; null stands for the empty text.
  CTabStrip(CTabBar* bar, const wchar_t* title, const wchar_t* secondTitle);
  ~CTabStrip() override;

  int GetPlatformControlType() override { return 0; }
  void CreateControl(bool) override {}
  // These act on the page; a tab without one does nothing.
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;

  const wchar_t* GetSecondTitle() const { return m_secondTitle.c_str(); }
  CFilterParamGroup* GetPage() const { return m_page; }
  void SetPage(CFilterParamGroup* page) { m_page = page; }
  CTabCloseButton* GetCloseButton() { return &m_closeButton; }

 private:
  std::wstring m_secondTitle;
  CFilterParamGroup* m_page = nullptr;  // owned by the tab group
  CTabCloseButton m_closeButton;
};

class CTabBar : public CGenericContainer {
 public:
  explicit CTabBar(CGenericControl* parent);
  ~CTabBar() override;

  virtual bool GetCloseButton() const { return m_closeButtons; }
  virtual bool* GetCloseButtonPtr() { return &m_closeButtons; }
  virtual void SetCloseButton(bool on) { m_closeButtons = on; }
  virtual bool GetTopBorder() const { return m_topBorder; }
  virtual bool* GetTopBorderPtr() { return &m_topBorder; }
  virtual void SetTopBorder(bool on) { m_topBorder = on; }
  virtual CFilterParamGroup* GetTabGroup() { return m_tabGroup; }
  virtual void SetTabGroup(CFilterParamGroup* group) { m_tabGroup = group; }
  virtual void OnCloseButtonPressed(int index) {}
  virtual void DrawTab(ControlDraw* dc, CTabStrip* tab, const wchar_t* title, CDRect* rect, bool selected, int index);
  // The page container, created in the bar's parent on first use; null
  // when the parent refuses it.
  virtual CFilterParamGroup* CreateTabGroup();
  virtual void SetTabGroupHeight(int height);
  // Null when the bar refuses the tab (the tab is destroyed).
  virtual CTabStrip* AddTab(const wchar_t* title, const wchar_t* secondTitle, const wchar_t* toolTip, bool withPage);
  // False for an index outside the tabs.
  virtual bool SelectTab(int index);
  // The empty text for an index outside the tabs.
  virtual const wchar_t* GetTabText(int index, bool second);
  virtual int GetSelectIndex() { return m_selected; }
  virtual void SetSelectIndex(int index) { m_selected = index; }
  // Scrolls tab `index` into view; only while auto-scroll is on.
  virtual void EnsureVisible(int index, bool redraw);
  using CGenericControl::EnsureVisible;
  virtual bool CollapseHighestTabGroup();
  virtual bool CollapsLastChildGroup(CTabStrip* tab);

  int GetPlatformControlType() override { return 15; }
  // The bar's view is the bar's height high; the rectangle it keeps (for
  // tool tips) is `rect` as given.
  void SetRect(CDRect* rect) override;
  void SetToolTip(const wchar_t* text) override;
  const wchar_t* GetToolTip(CDPoint* point) override;
  void GetToolTipRect(CDPoint* point, CDRect* rect) override;
  void CreateControl(bool update) override;
  void ShowControl(bool show) override;
  bool HasMouseEvents() override { return true; }
  void OnMouseMove(CDPoint* point) override;
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  void OnRMouseDown(CDPoint* point) override;
  void OnMouseLeave() override;
  void OnMouseEnter() override {}
  void OnDraw(ControlDraw* dc) override;

  // The tab's size for `text` (measured with `dc`, or on a context of the
  // bar's own when null); answers the tab height in use.
  int GetTabSize(MacControlDC* dc, CTabStrip* tab, const wchar_t* text, int& width, int& height);
  CTabCloseButton* GetCloseButtonByPoint(CDPoint* point, int* index);
  void ScrollLeft();
  void ScrollRight();

  int GetTabCount();
  CTabStrip* GetTab(int index);
  int GetScrollOffset() const { return m_offset; }
  void SetScrollOffset(int offset) { m_offset = offset; }
  bool CanScrollLeft() const { return m_canScrollLeft; }
  bool CanScrollRight() const { return m_canScrollRight; }
  bool GetAutoScroll() const { return m_autoScroll; }
  void SetAutoScroll(bool on) { m_autoScroll = on; }
  int GetLeftMargin() const { return m_leftMargin; }
  void SetLeftMargin(int margin) { m_leftMargin = margin; }
  int GetTabHeight() const { return m_tabHeight; }
  void SetTabHeight(int height) { m_tabHeight = height; }
  int GetTabGroupHeight() const { return m_tabGroupHeight; }
  CDRect GetKeptRect() const { return m_keptRect; }

 private:
  // Index of the tab hit at `point`, -1 for none.
  int tabAt(CDPoint* point);
  int measureTitle(MacControlDC* dc, const wchar_t* text, int& width, int& height);

  bool m_closeButtons = false;
  bool m_topBorder = true;
  CFilterParamGroup* m_tabGroup = nullptr;
  int m_offset = 0;
  bool m_canScrollLeft = false, m_canScrollRight = false;
  bool m_autoScroll = false;
  int m_selected = 0;
  int m_leftMargin = 6;
  int m_tabHeight = 32;
  int m_tabGroupHeight = 0;
  bool m_ensureVisiblePending = false;
  CDRect m_keptRect;
  std::wstring m_ownToolTip;
};

VT_NAMESPACE_END
