// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Drop-downs. The value drop-down box is a value component that shows the
// entry of a list of labelled values that matches the bound integer, with
// an arrow, and opens the list as a pop-up menu (menu item id = value + 1,
// so values from 0xFFFE up are refused: they would give no usable id).
//
// The generic drop-down is a container with a square arrow button (the
// face button) and a modeless pop-up dialog that holds a list (a tree) and
// opens below the control, or above it when it only fits there; the combo
// drop-down adds a caption button that shows the current choice. The face
// and caption buttons and the name label are children of the drop-down's
// parent, which owns them.
//
// Main thread only.

#include <string>
#include <vector>

#if defined(VT_INSTALLER_BUILD)
#include <set>
#endif

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/components.h"
#include "toolkit/dialog.h"
#include "toolkit/tree.h"

VT_NAMESPACE_BEGIN

class CFilterLabel;
class CFilterParamGroup;
class CGenericDropDown;

class CValueDropDownBox : public CValueComponent {
 public:
  static constexpr unsigned kSeparator = 0xFFFF;

  CValueDropDownBox(CGenericButton* host, CValueHolder* holder);
  virtual ~CValueDropDownBox() = default;

  virtual int GetStyle() const { return m_style; }
  virtual int* GetStylePtr() { return &m_style; }
  virtual void SetStyle(int style) { m_style = style; }
  virtual int GetMargin() const { return m_margin; }
  virtual int* GetMarginPtr() { return &m_margin; }
  virtual void SetMargin(int margin) { m_margin = margin; }
  // False (nothing added) for a value from 0xFFFE up other than the
  // separator's 0xFFFF, which adds a separator.
  virtual bool AddEntry(const wchar_t* text, unsigned value, bool shown);
  // The value is the number of entries so far.
  virtual bool AddEntry(const wchar_t* text);
  virtual void AddSeparator();
  virtual void RemoveAll();
  // Selects by value, not by index.
  virtual void SelectEntry(unsigned value) { SetInt(static_cast<int>(value)); }
#if defined(VT_INSTALLER_BUILD)
  // A disabled entry is listed but cannot be chosen; RemoveAll keeps the set.
  virtual void EnableEntry(unsigned value, bool enable);
#endif
  virtual int GetEntriesCount() { return static_cast<int>(m_texts.size()); }
  // The value of entry min(index, count - 1); 0 without entries.
  virtual unsigned GetValueFromSelection(int index);
  // The first entry whose value is the bound integer; 0 when none is.
  virtual int GetSelection();
  virtual std::wstring GetSelectionText();
  // Shows the entries as a menu below the box; a choice sets the value.
  virtual void ShowDropDown();

  void OnDraw(MacControlDC* dc) override;
  void OnClicked(CDPoint*) { ShowDropDown(); }

  CDRoundedStyle GetRoundedStyle() const { return m_roundedStyle; }
  void SetRoundedStyle(CDRoundedStyle style) { m_roundedStyle = style; }
  CGenericButton* GetHost() { return static_cast<CGenericButton*>(m_control); }

 private:
  int m_style = 0;
  int m_margin = 0;
  std::vector<std::wstring> m_texts;
  std::vector<unsigned> m_values;
  std::vector<bool> m_shown;
  CDRoundedStyle m_roundedStyle = 7;
#if defined(VT_INSTALLER_BUILD)
  std::set<unsigned> m_disabled;
#endif
};

// A button of a generic drop-down: its mouse and keys go to the drop-down,
// which hears when the button goes.
class CDropDownPartButton : public CPushButton {
 public:
  CDropDownPartButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner);
  ~CDropDownPartButton() override;

  void SetRect(CDRect*) override {}
  bool CanHaveFocus() override { return true; }
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  void OnMouseWheel(CDPoint* point, int delta) override;
  void OnClicked(CDPoint* point) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnKeyUp(int key, int modifiers) override;

  CGenericDropDown* GetOwner() const { return m_owner; }
  // The owner is going away first (its parent refused it, say): the button
  // stays with the parent and does nothing from now on.
  void DetachOwner() { m_owner = nullptr; }

 protected:
  CGenericDropDown* m_owner;
};

// The square arrow button at the right end of a generic drop-down.
class CMenuButton : public CDropDownPartButton {
 public:
  CMenuButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner);

  // A square of the drop-down's height at its right end.
  void Align();
  void OnDraw(ControlDraw* dc) override;
};

// The caption button of a combo drop-down: two spaces and the selected
// item's name, or the default text.
class CSelectionButton : public CDropDownPartButton {
 public:
  CSelectionButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner);

  virtual std::wstring GetDefaultText() { return m_defaultText; }
  virtual std::wstring* GetDefaultTextPtr() { return &m_defaultText; }
  virtual void SetDefaultText(std::wstring text) { m_defaultText = std::move(text); }

  void Align();
  void Refresh();
  void OnDraw(ControlDraw* dc) override;

 private:
  std::wstring m_defaultText;
};

class CGenericDropDownTreeControl : public CTreeControl {
 public:
  CGenericDropDownTreeControl(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner);
  ~CGenericDropDownTreeControl() override;
  // Tells the owner; a final choice closes the pop-up.
  void OnSelectionChange(bool final) override;
  void OnExpand() override;

 private:
  CGenericDropDown* m_owner;
};

// The pop-up list: a modeless, borderless dialog over the owner's dialog.
class CGenericDropDownDlg : public CGenericDialog {
 public:
  CGenericDropDownDlg();
  ~CGenericDropDownDlg() override;

  void SetRect(CDRect* rect) override;
  void CreateControl(bool update) override;
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  bool OnKeyDown(int key, int modifiers) override;
  void DeclareDialog() override;
  void ReAllign() override;
  void OnActivate(bool active) override;
  virtual bool HasBackground() { return false; }

  CGenericDropDownTreeControl* GetList() const { return m_list; }
  CGenericDropDown* GetOwner() const { return m_owner; }
  void SetOwner(CGenericDropDown* owner) { m_owner = owner; }

 private:
  CGenericDropDownTreeControl* m_list = nullptr;
  CGenericDropDown* m_owner = nullptr;
};

// Scales of the pop-up's list size; 1 in every build.
extern float gXScale;
extern float gYScale;

class CGenericDropDown : public CGenericContainer {
 public:
  // `dialog` null: the parent's dialog. A non-empty text gives a name label.
  CGenericDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog = nullptr);
  ~CGenericDropDown() override;

  virtual void CreateUpperControls(CFilterParamGroup*) {}
  virtual void CreateLowerControls(CFilterParamGroup*) {}
  virtual void Reload() {}
  virtual void ShowDropDown(bool show);
  // Sizes the pop-up to its list within the screen's work area and places
  // it below the control, or above when it only fits there.
  virtual void AdjustDropDown(bool reposition, bool resetLeft);
  virtual void OnSelectionChange(CTreeItem* item, bool final) {}
  virtual int GetNameLinesCount() { return 2; }
  virtual int GetDescLinesCount() { return 3; }
  // The area left of the face button.
  virtual void GetClientRect(CDRect* rect);

  void SetRect(CDRect* rect) override;
  void CreateControl(bool update) override;
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  bool IsMouseOver() override;
  void OnMouseUp(CDPoint* point) override;
  void OnMouseWheel(CDPoint* point, int delta) override;
  void OnClicked(CDPoint* point) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnKeyUp(int key, int modifiers) override;

  void SetLabelWidth(int width);
  int GetLabelWidth() const { return m_labelWidth; }
  void SetMaxDropDownWidth(int width) { m_maxWidth = width; }
  void SetMaxDropDownHeight(int height) { m_maxHeight = height; }
  bool IsDropDownClosed() const { return m_closed; }
  bool IsDropDownHiding() const { return m_hiding; }
  bool GetSuppressClick() const { return m_suppressClick; }
  void SetSuppressClick(bool suppress) { m_suppressClick = suppress; }
  CGenericDropDownDlg* GetDropDownDialog() { return &m_popup; }
  CGenericDropDownTreeControl* GetList() { return m_popup.GetList(); }
  CMenuButton* GetFaceButton() const { return m_faceButton; }
  CFilterLabel* GetNameLabel() const { return m_nameLabel; }
  CGenericDialog* GetParentDialog() const { return m_parentDialog; }
  // A button of the drop-down that its parent destroys first.
  virtual void ButtonGone(CGenericControl* button);

 protected:
  CGenericDropDownDlg m_popup;
  int m_maxWidth = 0;
  int m_maxHeight = 2000;
  CMenuButton* m_faceButton = nullptr;
  CFilterLabel* m_nameLabel = nullptr;
  int m_labelWidth = 85;
  bool m_suppressClick = false;
  CGenericDialog* m_parentDialog;
  bool m_closed = true;
  bool m_hiding = false;
  bool m_popupCreated = false;
  CDRect m_fullRect;  // as last given to SetRect, the label's part included
};

class CComboDropDown : public CGenericDropDown {
 public:
  CComboDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog = nullptr);
  ~CComboDropDown() override;

  void SetRect(CDRect* rect) override;
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  void SetFocus() override;
  bool IsMouseOver() override;
  void OnSelectionChange(CTreeItem* item, bool final) override;

  CSelectionButton* GetSelectionButton() const { return m_selection; }
  void ButtonGone(CGenericControl* button) override;

 private:
  CSelectionButton* m_selection = nullptr;
};

VT_NAMESPACE_END
