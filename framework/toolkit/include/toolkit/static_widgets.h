// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The simple widgets: a themed picture box, a caption component, the
// platform text field, a read-only RTF viewer, the platform progress bar
// and a labelled slider with a value of its own. Platform widgets keep
// their state until their view exists and apply it at creation.
//
// Text lengths and buffer capacities are counted in characters
// everywhere. A password field never draws its text nor gives it to the
// clipboard. Main thread only.

#include <string>

#include "foundation/namespace.h"
#include "foundation/value.h"
#include "toolkit/button.h"
#include "toolkit/components.h"
#include "toolkit/control.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

class CStaticBox : public CGenericControl {
 public:
  CStaticBox(CGenericControl* parent, int unused, int value, int imageId);
  CStaticBox(CGenericControl* parent, const wchar_t* text);
  ~CStaticBox() override = default;

  int GetPlatformControlType() override { return 14; }
  bool HasMouseEvents() override { return true; }
  void OnMouseMove(CDPoint*) override {}
  void OnMouseLeave() override {}
  void OnMouseEnter() override {}
  void OnDraw(ControlDraw* dc) override;
  // Reports OnAction(this, null, 0).
  void OnValueChanged();

  int GetImageID() const { return m_imageId; }
  int GetValue() const { return m_value; }

 private:
  int m_unused = 0;
  int m_value = 0;
  bool m_flag1 = false, m_flag2 = false;
  int m_imageId = 0;
  long long m_extra = 0;
};

class CLabel final : public CControlComponent {
 public:
  explicit CLabel(CGenericControl* host) : CControlComponent(host) {}
  ~CLabel() = default;

  virtual void SetText(const wchar_t* text) { m_text = text ? text : L""; }
  virtual void SetTextAlign(CDTextAlign align) { m_align = align; }
  void OnDraw(MacControlDC* dc) override;
  // The host's text while empty.
  const wchar_t* GetText() override;
  // The host's alignment while -1.
  CDTextAlign GetTextAlign() override;

 private:
  std::wstring m_text;
  CDTextAlign m_align = -1;
};

class CTextBox : public CGenericControl {
 public:
  CTextBox(CGenericControl* parent, const wchar_t* text);
  ~CTextBox() override;

  virtual bool IsPasswdStyle() { return m_password; }
  virtual void SetPasswdStyle(bool password);
  virtual bool IsMultiline() { return m_multiline; }
  virtual void SetMultiline(bool multiline) { m_multiline = multiline; }
  virtual bool IsReadOnly() { return m_readOnly; }
  virtual void SetReadOnly(bool readOnly);
  // `size` counts bytes: clears the whole characters that fit in it and
  // copies as many as fit less one, so the text is always terminated; a
  // size below one character writes nothing. Nothing before the field exists.
  virtual void GetControlText(wchar_t* buffer, int size);
  // The caller's buffer of `size` bytes that ReadControl fills (with
  // GetControlText(buffer, size − 1)).
  virtual void SetBuffer(wchar_t* buffer, int size);
  virtual wchar_t* GetBuffer() { return m_buffer; }

  int GetPlatformControlType() override { return 2; }
  void CreatePlatformControl() override;
  bool IsCustomDrawControl() override { return false; }
  void SetFocus() override;
  bool CanHaveFocus() override { return true; }
  bool HasMouseEvents() override { return true; }
  void SetText(const wchar_t* text) override;

  // The string becomes the field's text; unchanged before the field exists.
  void GetControlText(std::wstring& text);
  void ReadControl();

 private:
  bool m_password = false;
  bool m_multiline = true;
  bool m_readOnly = false;
  wchar_t* m_buffer = nullptr;
  int m_bufferLength = 0;
};

class CRichEdit : public CGenericControl {
 public:
  CRichEdit(CGenericControl* parent, const wchar_t* text);
  ~CRichEdit() override = default;

  int GetPlatformControlType() override { return 22; }
  void CreatePlatformControl() override;
  bool IsCustomDrawControl() override { return false; }
  void SetRect(CDRect* rect) override;

  // An absolute path as it is; otherwise a file of the bundle's Resources.
  void ShowResource(const char* name);
  std::string const& GetResourceName() const { return m_resource; }

 private:
  std::string m_resource;
};

class CGenericProgress : public CGenericControl {
 public:
  CGenericProgress(CGenericControl* parent, wchar_t* text);
  ~CGenericProgress() override = default;

  int GetPlatformControlType() override { return 20; }
  void CreatePlatformControl() override;
  bool IsCustomDrawControl() override { return false; }
  // A fixed height of 14.
  void SetRect(CDRect* rect) override;

  void SetRange(int min, int max);
  // Shown at once.
  void SetValue(int value);
  int GetValue() const { return m_value; }

 private:
  void apply();
  int m_value = 0, m_min = 0, m_max = 0;
};

class CGenericSlider;

class CGenericSliderValueHolder : public CValueHolder {
 public:
  CGenericSliderValueHolder(CValue* value, CGenericSlider* slider) : CValueHolder(value, ValueFormat(0)), m_slider(slider) {}
  ~CGenericSliderValueHolder() override = default;
  // Stores, then tells the slider.
  void SetInt(int v) override;

 private:
  CGenericSlider* m_slider;
};

class CGenericSlider : public CGenericButton {
 public:
  CGenericSlider(CGenericControl* parent, const wchar_t* text, int labelSize, bool labelAbove);
  // Deletes the label and the track.
  ~CGenericSlider() override;

  virtual void OnValueChanged(int value) {}

  void SetRect(CDRect* rect) override;
  // Lays the label and the track out again in the view's coordinates.
  void CreateControl(bool update) override;
  void SetFont(CDFont font) override;
  void EnableControl(bool enable) override;
  void OnMouseTrack(CDPoint* point) override;
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;

  void SetValue(int value);
  void SetLimits(int min, int max);
  CValue& GetSliderValue() { return m_value; }
  CFilterLabel* GetLabel() const { return m_label; }
  CSliderBar* GetTrack() const { return m_track; }

 private:
  CFilterLabel* m_label;
  int m_labelSize;
  CSliderBar* m_track = nullptr;
  CValue m_value;
  CGenericSliderValueHolder m_holder;
  bool m_labelAbove;
};

VT_NAMESPACE_END
