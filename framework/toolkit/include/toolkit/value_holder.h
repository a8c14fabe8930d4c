// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The binding of a widget to one integer setting (a CValue of the value
// model, or a plain int of the caller's), the plain text label, the label of
// a parameter row and the abstract labelled parameter row.
//
// Helpers made with another control as parent (a row's label, a slider's
// label and track, a tree's editor) are never linked into that parent's
// list of children: the object that makes one deletes it, and no other
// does. Main thread only.

#include <string>

#include "foundation/namespace.h"
#include "foundation/value.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

class CValueHolder {
 public:
  CValueHolder() = default;
  // A format of -1 takes the value's own format (0 without a value).
  CValueHolder(CValue* value, ValueFormat format);
  CValueHolder(int* target, ValueFormat format);
  // Owns neither the value nor the integer.
  virtual ~CValueHolder() = default;

  virtual int GetDataMinValue() { return m_dataMin; }
  virtual int* GetDataMinValuePtr() { return &m_dataMin; }
  virtual void SetDataMinValue(int v) { m_dataMin = v; }
  virtual int GetDataMaxValue() { return m_dataMax; }
  virtual int* GetDataMaxValuePtr() { return &m_dataMax; }
  virtual void SetDataMaxValue(int v) { m_dataMax = v; }
  virtual long long GetFaceID() { return m_faceId; }
  virtual long long* GetFaceIDPtr() { return &m_faceId; }
  virtual void SetFaceID(long long id) { m_faceId = id; }

  virtual CValue* GetValue() { return m_value; }
  virtual void SetValue(CValue* value) { m_value = value; }
  // Face id -1: the value's current integer; another face id: its map entry
  // (seeded from the plain value). Without a value: the integer, or 0.
  virtual int GetInt();
  // Never clamps.
  virtual void SetInt(int v);
  virtual int GetMaxValue();
  virtual int GetMinValue();
  virtual void SetFormat(ValueFormat format) { m_format = format; }
  virtual ValueFormat GetFormat() { return m_format; }
  virtual void OnValueChanged() {}
  virtual void OnValueChanging() {}
  // "name (lo...hi)", "name (lo%...hi%)" or the name alone for an on/off
  // value; empty without a value.
  virtual void ConstructToolTip(std::wstring& text);

  int* GetIntTarget() const { return m_target; }

 protected:
  CValue* m_value = nullptr;
  int* m_target = nullptr;
  ValueFormat m_format = ValueFormat(0);
  int m_dataMin = 0;
  int m_dataMax = 0;
  long long m_faceId = -1;
};

class CFilterLabel : public CGenericControl {
 public:
  CFilterLabel(CGenericControl* parent, const wchar_t* text);

  int GetPlatformControlType() override { return 1; }
  void OnMouseDblClick(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;

  virtual bool IsMultiline() { return m_multiline; }
  virtual void SetMultiline(bool multiline) { m_multiline = multiline; }

  void SetText(const wchar_t* text);
  void SetDoubleClickTarget(CGenericControl* target) { m_dblClickTarget = target; }
  CGenericControl* GetDoubleClickTarget() const { return m_dblClickTarget; }

 private:
  bool m_multiline = true;
  CGenericControl* m_dblClickTarget = nullptr;
};

class CFilterParameterControl;

class CParamLabel : public CFilterLabel {
 public:
  CParamLabel(CGenericControl* parent, const wchar_t* text, CFilterParameterControl* owner);

  bool HasMouseEvents() override { return true; }
  void OnMouseMove(CDPoint* point) override;
  void OnMouseLeave() override;
  void OnMouseEnter() override;

  CFilterParameterControl* GetOwner() const { return m_owner; }

 private:
  CFilterParameterControl* m_owner;
};

class CFilterParameterControl : public CGenericControl {
 public:
  CFilterParameterControl(CGenericControl* container, const wchar_t* text, CValue* value);
  CFilterParameterControl(CGenericControl* container, const wchar_t* text, CValue* value, ValueFormat format);
  // Deletes the label, then the row.
  ~CFilterParameterControl() override;

  void CreateControl(bool update) override;
  void UpdateControl() override {}
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  bool IsParamControl() override { return true; }

  virtual bool HasLabel() { return true; }
  virtual CValue* GetData();
  virtual void SetData(CValue* value) { m_data = value; }
  virtual void SetDataPtr(CValue** pointer) { m_dataPtr = pointer; }
  virtual void SetFormat(ValueFormat format) { m_format = format; }
  virtual ValueFormat GetFormat() { return m_format; }
  virtual int GetMinValue() { return m_min; }
  virtual void SetMinValue(int v) { m_min = v; }
  virtual int GetMaxValue() { return m_max; }
  virtual void SetMaxValue(int v) { m_max = v; }
  virtual int GetValueStep() { return m_step; }
  virtual void SetValueStep(int v) { m_step = v; }
  // The integer the platform control shows.
  virtual int GetControlValue() = 0;
  virtual void SetValue(int) {}

  // Stores the shown integer into the setting.
  void ReadControl();
  CFilterLabel* GetLabel() const { return m_label; }
  CValue* GetBoundValue() const { return m_boundValue; }

 private:
  CValue* m_data = nullptr;
  CValue** m_dataPtr = nullptr;
  int m_max = 0, m_min = 0, m_step = 0;
  CFilterLabel* m_label = nullptr;
  ValueFormat m_format = ValueFormat(0);
  CValue* m_boundValue = nullptr;
};

VT_NAMESPACE_END
