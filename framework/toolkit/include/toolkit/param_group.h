// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Parameter groups: a titled, optionally framed block that lays its children
// out vertically, horizontally or freely, carries small image buttons in its
// caption and, when expandable, folds down to its caption 200 ms after a
// click on its arrow (or a double click on its caption). Expandable groups
// take bits 0 to 30 of the collapsed-groups preference 'prCg' in the order
// their controls are created; a set bit starts the group folded. A bit is
// never handed out while a live group holds it; once no group holds one,
// the next group takes bit 0 again.

#include "foundation/namespace.h"
#include "foundation/timer.h"
#include "toolkit/button.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

class CFilterParamGroup;
class CTabBar;

// The container of a group's caption controls (the group's first child).
class CFilterParamGroupCaption : public CGenericContainer {
 public:
  CFilterParamGroupCaption(CGenericControl* parent, const wchar_t* text);
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  virtual AlignDirection GetDirection() { return m_direction; }
  virtual AlignDirection* GetDirectionPtr() { return &m_direction; }
  virtual void SetDirection(AlignDirection direction) { m_direction = direction; }

 private:
  AlignDirection m_direction = static_cast<AlignDirection>(4);
};

// A pending fold or unfold of its group.
class CFilterParamGroupTimer : public vt::util::CTimer {
 public:
  explicit CFilterParamGroupTimer(CFilterParamGroup* group) : m_group(group) {}
  void OnTimer() override;

 private:
  CFilterParamGroup* m_group;
};

class CFilterParamGroup : public CGenericContainer {
 public:
  // A non-empty title gives the group a caption group.
  CFilterParamGroup(CGenericControl* parent, const wchar_t* title);
  ~CFilterParamGroup() override;

  int GetPlatformControlType() override { return 8; }
  void SetRect(CDRect* rect) override;
  void CreateControl(bool update) override;
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  void RedrawControl(bool all, bool now) override;
  int CalculateControlHeight() override;
  int CalculateControlWidth() override;
  bool HasMouseEvents() override { return true; }
  void SetPopupMenuResourceID(int) override {}
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  void OnMouseUp(CDPoint* point) override;
  void OnMouseDblClick(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;
  void OnEraseBackground(ControlDraw* dc) override;

  virtual int GetBorderStyle() { return m_borderStyle; }
  virtual int* GetBorderStylePtr() { return &m_borderStyle; }
  virtual void SetBorderStyle(int v) { m_borderStyle = v; }
  virtual int GetBorderRadius() { return m_borderRadius; }
  virtual int* GetBorderRadiusPtr() { return &m_borderRadius; }
  virtual void SetBorderRadius(int v) { m_borderRadius = v; }
  virtual int GetFirstElementPos() { return m_firstElementPos; }
  virtual int* GetFirstElementPosPtr() { return &m_firstElementPos; }
  virtual void SetFirstElementPos(int v) { m_firstElementPos = v; }
  virtual int GetElementPadding() { return m_elementPadding; }
  virtual int* GetElementPaddingPtr() { return &m_elementPadding; }
  virtual void SetElementPadding(int v) { m_elementPadding = v; }
  virtual int GetBorderPadding() { return m_borderPadding; }
  virtual int* GetBorderPaddingPtr() { return &m_borderPadding; }
  virtual void SetBorderPadding(int v) { m_borderPadding = v; }
  virtual int GetBorderButtomPadding() { return m_borderBottomPadding; }
  virtual int* GetBorderButtomPaddingPtr() { return &m_borderBottomPadding; }
  virtual void SetBorderButtomPadding(int v) { m_borderBottomPadding = v; }
  virtual AlignDirection GetDirection() { return m_direction; }
  virtual AlignDirection* GetDirectionPtr() { return &m_direction; }
  virtual void SetDirection(AlignDirection v) { m_direction = v; }
  virtual bool GetAlwaysDrawElements() { return m_alwaysDrawElements; }
  virtual bool* GetAlwaysDrawElementsPtr() { return &m_alwaysDrawElements; }
  virtual void SetAlwaysDrawElements(bool v) { m_alwaysDrawElements = v; }
  virtual CFilterParamGroupCaption* GetCaptionGroup() { return m_caption; }
  virtual void SetCaptionGroup(CGenericContainer* caption);
  virtual bool IsExpandable() { return m_expandable; }
  virtual void SetExpandable(bool v) { m_expandable = v; }
  virtual bool IsFrame() { return m_frame; }
  virtual void SetFrame(bool v) { m_frame = v; }
  virtual bool IsCurrent() { return m_current; }
  virtual void SetCurrent(bool v) { m_current = v; }
#if defined(VT_INSTALLER_BUILD)
  // Set: SetRect lays out the caption only, not the children.
  virtual bool IsNoAutoAlign() { return m_noAutoAlign; }
  virtual void SetNoAutoAlign(bool v) { m_noAutoAlign = v; }
#endif
  virtual CGenericControl* GetGroupControl() { return nullptr; }
  // A 17 × 17 image button in the caption; null for a group without one.
  virtual CImagePushButton* AddButton(int actionId, int imageId, int disabledImageId, wchar_t* toolTip);
  virtual CDColor GetBGColor();
  virtual CDColor GetTitleColor();
  // Null (and the control deleted) when the group has no caption or the
  // caption refuses it.
  virtual CGenericControl* AddCaptionControl(CGenericControl* control);
  virtual int GetCaptionHeight();

  void SetCaptionDirection(AlignDirection direction);
  AlignDirection GetCaptionDirection();
  void SetBorder(bool v) { m_border = v; }
  bool HasBorder() const { return m_border; }
  void SetInvisibleBorder(bool v) { m_invisibleBorder = v; }
  bool HasInvisibleBorder() const { return m_invisibleBorder; }
  bool IsVertical() const { return m_direction == AlignColumn; }
  bool IsHorizontal() const { return m_direction == AlignRow; }
  bool IsFreeform() const { return m_direction == AlignOverlay; }
  void SetRadioGroup(bool v) { m_radioGroup = v; }
  bool IsRadioGroup() const { return m_radioGroup; }
  void SetOverlappingControls(bool v) { m_overlapping = v; }
  bool IsOverlappingControls() const { return m_overlapping; }
  bool HasMenu() const { return false; }
  // A child group with the title; null when this group refuses it.
  CFilterParamGroup* AddGroup(const wchar_t* title);
  // A tab bar in this group; null when this group refuses it.
  CTabBar* AddTabBar();
  // Sets the flag on this group and every enclosing group.
  void SetForceRealign(bool force);
  bool IsForceRealign() const { return m_forceRealign; }
  // Folds the last expandable, not current child group (deep: searching
  // inside child groups first); a tab bar folds in its highest page. False
  // when nothing was folded.
  bool CollapsLastChildGroup(bool deep);
  void Expand(bool expand);
  void RestoreExpandedState();

  bool IsExpanded() const { return m_expanded; }
  bool IsExpandPending() const { return m_timer != nullptr; }
  int GetPreferenceBit() const { return m_prefBit; }
  CDRect GetExpanderRect() const { return m_expanderRect; }
  // Bits of 'prCg' held by live groups.
  static unsigned HeldPreferenceBits() { return s_heldBits; }

  // The next bit that no group has owned yet in this process.
  static int m_nextExpandedPrefIndex;

 private:
  void releaseBit();
  void repaintViewsAbove();
  void measure(CDRect* area, CDRect* bounds);
  int bottomPadding() const { return m_borderBottomPadding == -1 ? m_borderPadding : m_borderBottomPadding; }
  bool isMainGroup();

  static unsigned s_heldBits;

  int m_borderStyle = 0;
  int m_borderRadius = 0;
  int m_firstElementPos = 0;
  int m_elementPadding = 2;
  int m_borderPadding = 5;
  int m_borderBottomPadding = -1;
  AlignDirection m_direction = AlignColumn;
  bool m_alwaysDrawElements = false;
  CFilterParamGroupCaption* m_caption = nullptr;
  bool m_expandable = false;
  bool m_frame = true;
  bool m_current = false;
  bool m_border = true;
  bool m_invisibleBorder = false;
  bool m_radioGroup = false;
  bool m_overlapping = false;
  bool m_expanded = true;
  int m_prefBit = -1;
  CDRect m_expanderRect;
  bool m_forceRealign = false;
  CFilterParamGroupTimer* m_timer = nullptr;
#if defined(VT_INSTALLER_BUILD)
  bool m_noAutoAlign = false;
#endif
};

VT_NAMESPACE_END
