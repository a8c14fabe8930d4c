// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/param_sliders.h"

#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"

VT_NAMESPACE_BEGIN

namespace {
constexpr int kUp = 126, kDown = 125;
}

// ---- track bar ----

CFilterTrackBar::CFilterTrackBar(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format)
    : CFilterParameterButton(parent, text, value, format) {
  SetHeight(21);
}

CFilterTrackBar::CFilterTrackBar(CGenericControl* parent, const wchar_t* text, int* target, const wchar_t* toolTip,
                                 int min, int max, int, ValueFormat format)
    : CFilterParameterButton(parent, text, target, format) {
  SetDataMinValue(min);
  SetDataMaxValue(max);
  SetToolTip(toolTip ? toolTip : L"");
  SetHeight(21);
}

CFilterTrackBar::~CFilterTrackBar() = default;

bool CFilterTrackBar::GetPopupMenuItemEnabled(int id) {
  CGenericDialog* dialog = GetDialog();
  if (id == 104) return dialog && dialog->CanUndo();
  if (id == 105) return dialog && dialog->CanRedo();
  return true;
}

void CFilterTrackBar::ChangeValueBy(int delta) {
  long long v = static_cast<long long>(GetInt()) + delta;
  if (v < GetMinValue()) v = GetMinValue();
  if (v > GetMaxValue()) v = GetMaxValue();
  SetInt(static_cast<int>(v));
}

void CFilterTrackBar::ResetValue() {
  const int min = GetMinValue();
  SetInt(min > 0 ? min : 0);
  SetFocus();
}

void CFilterTrackBar::OnMouseDblClick(CDPoint*) {
  if (!IsEnabled()) return;
  SetChanging(false);
  ResetValue();
  OnValueChanged();
  UpdateControl();
}

void CFilterTrackBar::OnMouseWheel(CDPoint*, int delta) {
  if (!IsEnabled()) return;
  const int sign = delta > 0 ? 1 : delta < 0 ? -1 : 0;
  ChangeValueBy(IsShiftPressed() ? sign * 10 : sign);
  OnValueChanged();
}

void CFilterTrackBar::OnMouseHWheel(CDPoint*, int delta) {
  if (!IsEnabled()) return;
  ChangeValueBy(delta > 0 ? 10 : delta < 0 ? -10 : 0);
  OnValueChanged();
}

bool CFilterTrackBar::OnKeyDown(int key, int modifiers) {
  if (!IsEnabled() || (key != kUp && key != kDown)) return false;
  const int step = key == kUp ? 1 : -1;
  ChangeValueBy((modifiers & 1) ? step * 10 : step);
  OnValueChanged();
  return true;
}

// ---- slider ----

CFilterSlider::CFilterSlider(CGenericControl* parent, const wchar_t* text, CValue* value)
    : CFilterTrackBar(parent, text, value, ValueFormat(0)) {
  init();
}

CFilterSlider::CFilterSlider(CGenericControl* parent, const wchar_t* text, CValue* value, ValueFormat format)
    : CFilterTrackBar(parent, text, value, format) {
  init();
}

CFilterSlider::CFilterSlider(CGenericControl* parent, const wchar_t* text, int* target, const wchar_t* toolTip,
                             int min, int max, int unused, ValueFormat format)
    : CFilterTrackBar(parent, text, target, toolTip, min, max, unused, format) {
  init();
}

void CFilterSlider::init() {
  SetHeight(26);
  m_nameLabel = new CLabel(this);
  const int format = static_cast<int>(GetFormat());
  if (format == 1 || format == 3) {
    m_unitLabel = new CLabel(this);
    m_unitLabel->SetText(L"%");
  }
  m_editBox = new CValueEditBox(this, this);
  m_bar = new CSliderBarTouch(this, this);
}

CFilterSlider::~CFilterSlider() {
  delete m_nameLabel;
  delete m_unitLabel;
  delete m_bar;
  delete m_editBox;
}

void CFilterSlider::layoutRow(int width, int rowHeight, int valueWidth, bool wide) {
  const int boxRight = width - 19, boxLeft = boxRight - valueWidth;
  CDRect bar(0, m_labelWidth, rowHeight, boxLeft - 7);
  m_bar->SetRect(&bar);
  CDRect name(0, 0, rowHeight, m_labelWidth);
  m_nameLabel->SetRect(&name);
  CDRect box(0, boxLeft, rowHeight, boxRight);
  m_editBox->SetRect(&box);
  if (m_unitLabel) {
    CDRect unit(0, wide ? width - 14 : width - 12, rowHeight, wide ? width + 2 : width);
    m_unitLabel->SetRect(&unit);
  }
}

void CFilterSlider::SetRect(CDRect* rect) {
  if (!rect) return;
  CFilterTrackBar::SetRect(rect);
  layoutRow(rect->right - rect->left, rect->bottom - rect->top, m_valueWidth, m_wideFormat);
}

void CFilterSlider::ShowControl(bool show) { CFilterTrackBar::ShowControl(show); }

void CFilterSlider::EnableControl(bool enable) { CFilterTrackBar::EnableControl(enable && CanEnable()); }

bool CFilterSlider::mouseAllowed() { return CanEnable() && CanShow() && IsEnabled(); }

void CFilterSlider::OnMouseDown(CDPoint* point) {
  if (!point || !mouseAllowed()) return;
  const int before = GetInt();
  SetFocus();
  if (m_bar->HitTest(point)) {
    m_bar->OnMouseDown(point);
    m_tracking = true;
    RedrawControl(true, false);
  }
  if (m_editBox->HitTest(point)) {
    m_editBox->OnMouseDown(point);
    RedrawControl(true, false);
  }
  if (GetInt() != before) OnValueChanged();
}

void CFilterSlider::OnMouseTrack(CDPoint* point) {
  if (!point || !mouseAllowed()) return;
  const int before = GetInt();
  if (m_tracking) {
    m_bar->OnMouseTrack(point);
    RedrawControl(true, false);
  }
  if (m_editBox->HitTest(point)) m_editBox->OnMouseTrack(point);
  if (GetInt() != before) OnValueChanged();
}

void CFilterSlider::OnMouseUp(CDPoint* point) {
  if (!point || !mouseAllowed()) return;
  const int before = GetInt();
  if (m_tracking || m_bar->HitTest(point)) {
    m_tracking = false;
    m_bar->OnMouseUp(point);
    RedrawControl(true, false);
  }
  if (m_editBox->HitTest(point)) {
    m_editBox->OnMouseUp(point);
    RedrawControl(true, false);
  }
  if (GetInt() != before) OnValueChanged();
}

bool CFilterSlider::OnKeyDown(int key, int modifiers) {
  // A disabled slider keeps the focus it had but takes no keys.
  if (!IsEnabled()) return CGenericControl::OnKeyDown(key, modifiers);
  if (CFilterTrackBar::OnKeyDown(key, modifiers)) return true;
  if (m_editBox) {
    const int before = GetInt();
    if (m_editBox->OnKeyDown(key)) {
      if (GetInt() == before)
        RedrawControl(true, false);
      else
        OnValueChanged();
      return true;
    }
  }
  return CGenericControl::OnKeyDown(key, modifiers);
}

bool CFilterSlider::OnSetCursor(CDPoint* point) {
  if (point && m_editBox->HitTest(point) && m_editBox->OnSetCursor(point)) return true;
  SetArrowCursor();
  return true;
}

void CFilterSlider::drawParts(MacControlDC* dc) {
  m_bar->OnDraw(dc);
  m_nameLabel->OnDraw(dc);
  m_editBox->SetAuto(IsAuto());
  m_editBox->OnDraw(dc);
  if (m_unitLabel) m_unitLabel->OnDraw(dc);
}

void CFilterSlider::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  drawParts(dynamic_cast<MacControlDC*>(dc));
  dc->EndDraw();
}

// ---- slider with a text line ----

CFilterSliderWithText::CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, CValue* value)
    : CFilterSlider(parent, text, value) {
  init();
}

CFilterSliderWithText::CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, CValue* value,
                                             ValueFormat format)
    : CFilterSlider(parent, text, value, format) {
  init();
}

CFilterSliderWithText::CFilterSliderWithText(CGenericControl* parent, const wchar_t* text, int* target,
                                             const wchar_t* toolTip, int min, int max, int unused, ValueFormat format)
    : CFilterSlider(parent, text, target, toolTip, min, max, unused, format) {
  init();
}

void CFilterSliderWithText::init() {
  m_textLabel = new CLabel(this);
  m_textLabel->SetTextAlign(0);
  SetFont(7);
  SetHeight(44);
  SetAuto(true);
}

CFilterSliderWithText::~CFilterSliderWithText() { delete m_textLabel; }

void CFilterSliderWithText::SetRect(CDRect* rect) {
  if (!rect) return;
  CFilterTrackBar::SetRect(rect);
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  layoutRow(width, 26, 40, false);
  CDRect text(26, labelWidth(), height, GetSliderBar()->GetRect()->right);
  m_textLabel->SetRect(&text);
}

void CFilterSliderWithText::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  auto* mac = dynamic_cast<MacControlDC*>(dc);
  drawParts(mac);
  UpdateTextLabel();
  m_textLabel->OnDraw(mac);
  dc->EndDraw();
}

VT_NAMESPACE_END
