// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Parameter buttons: a button bound to a setting value that reports its
// changes to the dialog; the check box (toggles, or selects its checked
// value in radio mode, with a mixed state below 0), the radio button, which
// refreshes its group (from the element that begins it to the first element
// that begins the next), the image check box drawn as a plain button, and
// the drop-down: a name label and a value drop-down box whose menu picks
// the value (the wheel and the arrow keys step it within its limits).

#include <string>

#include "foundation/namespace.h"
#include "toolkit/button.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

class CFilterParameterButton : public CGenericButton, public CValueHolder {
 public:
  CFilterParameterButton(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format);
  CFilterParameterButton(CGenericControl* parent, const wchar_t* text, int* target, ValueFormat format);
  ~CFilterParameterButton() override;

  bool IsParamControl() override { return true; }
  virtual bool IsInstantUpdate() { return m_instantUpdate; }
  virtual void SetInstantUpdate(bool v) { m_instantUpdate = v; }
  virtual bool GetUpdateDialog() { return m_updateDialog; }
  virtual bool* GetUpdateDialogPtr() { return &m_updateDialog; }
  virtual void SetUpdateDialog(bool v) { m_updateDialog = v; }
  // Reports to the dialog when the integer differs from the last report or
  // SetInt ran since.
  void OnValueChanged() override;
  void SetInt(int v) override;

 private:
  int m_lastNotified = 0xEFFF;
  bool m_changed = true;
  bool m_instantUpdate = false;
  bool m_updateDialog = true;
};

class CFilterCheckbox : public CFilterParameterButton {
 public:
  CFilterCheckbox(CGenericControl* parent, const wchar_t* text, CValue* value);
  CFilterCheckbox(CGenericControl* parent, const wchar_t* text, int* target);
  ~CFilterCheckbox() override;

  void OnClicked(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;
  bool IsChecked() override { return GetInt() == m_checkedValue; }
  virtual bool IsRadioMode() { return m_radioMode; }
  virtual void SetRadioMode(bool v) { m_radioMode = v; }
  virtual int GetCheckedValue() { return m_checkedValue; }
  virtual int* GetCheckedValuePtr() { return &m_checkedValue; }
  virtual void SetCheckedValue(int v) { m_checkedValue = v; }

 protected:
  // The box's side and rectangle in `r` (whose left has moved in by one).
  int boxSize();
  CDRect boxRect(CDRect const& r, int s);

 private:
  bool m_radioMode = false;
  int m_checkedValue = 1;
};

class CFilterRadioButton : public CFilterCheckbox {
 public:
  CFilterRadioButton(CGenericControl* parent, const wchar_t* text, CValue* value);
  CFilterRadioButton(CGenericControl* parent, const wchar_t* text, int* target);
  ~CFilterRadioButton() override;

  void OnClicked(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;
  void UpdateRadioGroup();
};

class CImageCheckbox : public CFilterCheckbox {
 public:
  using CFilterCheckbox::CFilterCheckbox;
  void OnDraw(ControlDraw* dc) override { CGenericButton::OnDraw(dc); }
};

class CLabel;
class CValueDropDownBox;

class CFilterDropDown : public CFilterParameterButton {
 public:
  // Uses `box` (may be null), bound by the caller; the drop-down owns it.
  CFilterDropDown(CGenericControl* parent, const wchar_t* text, CValue* value, CValueDropDownBox* box);
  // A box bound to the drop-down's own value; an enumerated value's entries
  // are listed in order.
  CFilterDropDown(CGenericControl* parent, const wchar_t* text, CValue* value);
  // Always a name label; no entries.
  CFilterDropDown(CGenericControl* parent, const wchar_t* text, int* target);
  ~CFilterDropDown() override;

  void SetRect(CDRect* rect) override;
  // The list box draws with the alignment; the name label keeps its own.
  void SetTextAlign(CDTextAlign align) override;
  void OnMouseWheel(CDPoint* point, int delta) override;
  void OnClicked(CDPoint* point) override;
  bool OnKeyDown(int key, int modifiers) override;
  void OnDraw(ControlDraw* dc) override;
  int GetStyle() override { return m_dropStyle; }
  int* GetStylePtr() override { return &m_dropStyle; }
  void SetStyle(int style) override { m_dropStyle = style; }

  // Forwarded to the list box; without one they do nothing (count 0).
  virtual bool AddEntry(const wchar_t* text, unsigned value, bool shown);
  virtual bool AddEntry(const wchar_t* text);
  virtual void AddSeparator();
  virtual void RemoveAll();
  virtual void SelectEntry(unsigned value);
#if defined(VT_INSTALLER_BUILD)
  virtual void EnableEntry(unsigned value, bool enable);
#endif
  virtual int GetEntriesCount();
  virtual void Reload() {}
  virtual void UpdateSelection() {}
  virtual void SetLabelWidth(int width);
  virtual void SetLabelTextAlign(CDTextAlign align);

  CValueDropDownBox* GetListBox() const { return m_box; }
  CLabel* GetNameLabel() const { return m_label; }
  int GetLabelWidth() const { return m_labelWidth; }

 private:
  void setUp(CValue* value);
  // Writes `value`, kept within the limits, and reports it.
  void stepTo(int value);

  int m_dropStyle = 0;
  CValueDropDownBox* m_box = nullptr;
  int m_labelWidth = 80;
  CLabel* m_label = nullptr;
};

VT_NAMESPACE_END
