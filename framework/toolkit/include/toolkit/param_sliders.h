// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Parameter sliders for one bounded integer setting. The track bar is the
// keyboard, wheel and double-click behaviour every bounded parameter
// widget shares: the arrows and the wheel step by one (ten with Shift)
// within the limits, a double click resets. A disabled track bar takes
// none of them. The slider is the labelled row of the dialogs: a name
// label, a touch slider bar, a numeric field and, for percentage formats,
// a "%" label; everything its parts write goes through the parameter
// button's SetInt and is reported once per mouse or key event. Main
// thread only.

#include "foundation/namespace.h"
#include "toolkit/components.h"
#include "toolkit/param_buttons.h"
#include "toolkit/static_widgets.h"
#include "toolkit/value_edit_box.h"

VT_NAMESPACE_BEGIN

class CFilterTrackBar : public CFilterParameterButton {
 public:
  CFilterTrackBar(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format);
  // Bound to the plain integer with the limits given; `unused` is not used.
  CFilterTrackBar(CGenericControl* parent, const wchar_t* text, int* target, const wchar_t* toolTip, int min, int max,
                  int unused, ValueFormat format);
  ~CFilterTrackBar() override;

  // Items 104 and 105 (undo, redo) follow the dialog.
  bool GetPopupMenuItemEnabled(int id) override;
  void OnMouseDblClick(CDPoint* point) override;
  void OnMouseWheel(CDPoint* point, int delta) override;
  void OnMouseHWheel(CDPoint* point, int delta) override;
  // Up and down arrows (Shift in `modifiers` bit 0: ten steps).
  bool OnKeyDown(int key, int modifiers) override;

  // The current integer plus delta, clamped to the limits.
  virtual void ChangeValueBy(int delta);
  // The minimum when it is above 0, else 0; then takes the focus.
  virtual void ResetValue();
};

class CFilterSlider : public CFilterTrackBar {
 public:
  CFilterSlider(CGenericControl* parent, const wchar_t* text, CValue* value);
  CFilterSlider(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format);
  CFilterSlider(CGenericControl* parent, const wchar_t* text, int* target, const wchar_t* toolTip, int min, int max,
                int unused, ValueFormat format);
  ~CFilterSlider() override;

  void SetRect(CDRect* rect) override;
  void ShowControl(bool show) override;
  void EnableControl(bool enable) override;
  bool CanHaveFocus() override { return true; }
  void OnMouseTrack(CDPoint* point) override;
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  bool OnKeyDown(int key, int modifiers) override;
  bool OnSetCursor(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;

  virtual bool IsAuto() { return m_auto; }
  virtual void SetAuto(bool on) { m_auto = on; }
  virtual bool IsWideFormat() { return m_wideFormat; }
  virtual void SetWideFormat(bool on) { m_wideFormat = on; }
  // Take effect at the next SetRect.
  virtual void SetLabelWidth(int width) { m_labelWidth = width; }
  virtual void SetValueWidth(int width) { m_valueWidth = width; }

  void SetImageResourceID(int id) { SetImageID(id); }
  void SetGradientMode(eGradientMode mode) { m_bar->SetGradientMode(mode); }
  eGradientMode GetGradientMode() { return m_bar->GetGradientMode(); }
  void SetGradientColors(CDColor a, CDColor b, CDColor c) { m_bar->SetGradientColors(a, b, c); }
  // a, white, c.
  void SetGradientColors(CDColor a, CDColor c) { m_bar->SetGradientColors(a, 0xFFFFFF, c); }

  CLabel* GetNameLabel() const { return m_nameLabel; }
  CLabel* GetUnitLabel() const { return m_unitLabel; }
  CValueEditBox* GetEditBox() const { return m_editBox; }
  CSliderBarTouch* GetSliderBar() const { return m_bar; }
  bool IsTrackingBar() const { return m_tracking; }

 protected:
  int labelWidth() const { return m_labelWidth; }
  // The bar, name label, edit box and unit label in a top row `rowHeight`
  // high and `width` wide.
  void layoutRow(int width, int rowHeight, int valueWidth, bool wide);
  void drawParts(MacControlDC* dc);

 private:
  void init();
  bool mouseAllowed();
  bool m_auto = false;
  bool m_wideFormat = false;
  bool m_tracking = false;
  int m_labelWidth = 80;
  int m_valueWidth = 40;
  CLabel* m_nameLabel = nullptr;
  CLabel* m_unitLabel = nullptr;
  CValueEditBox* m_editBox = nullptr;
  CSliderBarTouch* m_bar = nullptr;
};

// Two rows: the slider on top (26 high, a 40-wide field) and a text line
// under the bar that a derived class fills in UpdateTextLabel. Starts in
// the automatic state.
class CFilterSliderWithText : public CFilterSlider {
 public:
  CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, CValue* value);
  CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format);
  CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, int* target, const wchar_t* toolTip, int min,
                        int max, int unused, ValueFormat format);
  ~CFilterSliderWithText() override;

  void SetRect(CDRect* rect) override;
  void OnDraw(ControlDraw* dc) override;
  // Called before the text label is drawn.
  virtual void UpdateTextLabel() = 0;

  CLabel* GetTextLabel() const { return m_textLabel; }

 private:
  void init();
  CLabel* m_textLabel = nullptr;
};

VT_NAMESPACE_END
