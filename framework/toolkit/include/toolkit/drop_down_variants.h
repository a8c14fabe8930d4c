// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Three kinds of generic drop-down. The edit drop-down's selection area is
// a text box whose text filters the list by prefix (ignoring case) while
// the user types; hiding the list always restores every item in its order.
// The spin drop-down puts a previous and a next button in the selection
// area; the tab drop-down is a spin drop-down over a tab bar: its list is
// the tab titles and its buttons scroll the tabs. Like the face button,
// the text box and the spin buttons are children of the drop-down's parent.
//
// Main thread only.

#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/drop_down.h"
#include "toolkit/static_widgets.h"

VT_NAMESPACE_BEGIN

class CEditDropDown;
class CSpinDropDown;
class CTabBar;

class CEditDropDownTextBox : public CTextBox {
 public:
  CEditDropDownTextBox(CGenericControl* parent, const wchar_t* text, CEditDropDown* owner);
  ~CEditDropDownTextBox() override;

  // The owner's client area, one pixel lower and one narrower on the right.
  void Align();
  void SetRect(CDRect*) override {}
  bool OnKeyDown(int key, int modifiers) override;
  // Refilters the list after every key.
  bool OnKeyUp(int key, int modifiers) override;
  void OnFocus(bool focus) override;
  void OnDialogClick(CDPoint* point) override;

  CEditDropDown* GetOwner() const { return m_owner; }
  void DetachOwner() { m_owner = nullptr; }

 private:
  CEditDropDown* m_owner;
};

class CEditDropDown : public CGenericDropDown {
 public:
  CEditDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog = nullptr);
  ~CEditDropDown() override;

  void SetRect(CDRect* rect) override;
  // The text box's text.
  void SetText(const wchar_t* text) override;
  const wchar_t* GetText() override;
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  void SetFocus() override;
  void ShowDropDown(bool show) override;
  // With both true the list shows the matching items only; nothing
  // matching closes it.
  void ShowDropDown(bool show, bool filter);
  void OnSelectionChange(CTreeItem* item, bool final) override;
  void ButtonGone(CGenericControl* button) override;

  // Keeps every item and lists those that start with the text box's text
  // (ignoring case); false when none does.
  bool FilterItems();
  void UnfilterItems();
  int GetNumberOfEntries();
  std::wstring GetEntry(int index);
  void RemoveAll();
  void AddEntry(const wchar_t* text);
  // By character codes, upper case first.
  void SortAll();
  // The caller's buffer of `size` bytes that ReadControl fills with the
  // text box's text, as CTextBox::SetBuffer does.
  void SetBuffer(wchar_t* buffer, int size);
  void ReadControl();

  CEditDropDownTextBox* GetTextBox() const { return m_textBox; }
  bool IsFiltered() const { return m_filtered; }
  void SetFiltered(bool filtered) { m_filtered = filtered; }
  bool IsNavigating() const { return m_navigating; }
  void SetNavigating(bool navigating) { m_navigating = navigating; }

 private:
  void clearSelection(bool notifyFirst);
  CEditDropDownTextBox* m_textBox = nullptr;
  bool m_navigating = false;
  wchar_t* m_buffer = nullptr;
  int m_bufferSize = 0;
  bool m_filtered = false;
  std::vector<std::wstring> m_allItems;
};

class CSpinDropDownButton : public CMenuButton {
 public:
  CSpinDropDownButton(CGenericControl* parent, const wchar_t* text, CSpinDropDown* owner, bool next);
  ~CSpinDropDownButton() override;

  // The previous button takes the left half of the owner's client area,
  // the next button the right half.
  void Align();
  // A step: the owner's Next or Previous when there is one.
  void OnPress();
  void SetRect(CDRect*) override {}
  bool CanHaveFocus() override { return false; }
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override { CGenericButton::OnMouseUp(point); }
  void OnMouseWheel(CDPoint*, int) override {}
  void OnClicked(CDPoint* point) override;
  bool OnKeyDown(int, int) override { return false; }
  bool OnKeyUp(int, int) override { return false; }
  void OnDraw(ControlDraw* dc) override;

  bool IsNext() const { return m_next; }

 private:
  CSpinDropDown* spinOwner();
  bool m_next;
};

class CSpinDropDown : public CGenericDropDown {
 public:
  CSpinDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog = nullptr);
  ~CSpinDropDown() override;

  virtual void Next() = 0;
  virtual void Previous() = 0;
  virtual bool HasNext() = 0;
  virtual bool HasPrevious() = 0;
  virtual bool HasMenu() { return HasNext() || HasPrevious(); }

  void SetRect(CDRect* rect) override;
  void UpdateControl() override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  void ButtonGone(CGenericControl* button) override;

  // Enables each button by what it can do now and redraws it.
  void Refresh();
  void SetStyle(int style);
  void SetImagePadding(int padding);

  CSpinDropDownButton* GetNextButton() const { return m_nextButton; }
  CSpinDropDownButton* GetPreviousButton() const { return m_previousButton; }

 protected:
  CSpinDropDownButton* m_nextButton = nullptr;
  CSpinDropDownButton* m_previousButton = nullptr;
};

class CTabDropDown : public CSpinDropDown {
 public:
  CTabDropDown(CGenericControl* parent, const wchar_t* text, CTabBar* bar, CGenericDialog* dialog = nullptr);
  ~CTabDropDown() override;

  // The list: one item per tab, the selected tab's item selected.
  void Reload() override;
  // A chosen item selects its tab.
  void OnSelectionChange(CTreeItem* item, bool final) override;
  void Next() override;
  void Previous() override;
  bool HasNext() override;
  bool HasPrevious() override;
  void UpdateSelection();

  CTabBar* GetTabBar() const { return m_bar; }

 private:
  CTreeItem* itemOfTab(int index);
  CTabBar* m_bar;
};

VT_NAMESPACE_END
