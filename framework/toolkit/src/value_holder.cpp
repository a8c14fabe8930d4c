// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/value_holder.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "toolkit/draw.h"

// Connects integer values to the controls that show them. CValueHolder offers one way to get and
// set a number, held either in a CValue, separately for each face when a face ID is set, or in an
// int elsewhere. CFilterParameterControl creates and deletes a label, shows and enables it along
// with itself, and copies its own number into the value in ReadControl. The labels pass on mouse
// events: double clicks to a target and, in CParamLabel, hovering to the owning control.
VT_NAMESPACE_BEGIN

// ---- CValueHolder ----

CValueHolder::CValueHolder(CValue* value, ValueFormat format) : m_value(value), m_format(format) {
  // Format -1 asks for the value's own format; without a value it becomes 0.
  if (int(m_format) == -1) m_format = value ? value->GetFormat() : ValueFormat(0);
}

CValueHolder::CValueHolder(int* target, ValueFormat format) : m_target(target), m_format(format) {
  if (int(m_format) == -1) m_format = ValueFormat(0);
}

int CValueHolder::GetInt() {
  CValue* value = GetValue();
  if (!value) return m_target ? *m_target : 0;
  const long long face = GetFaceID();
  if (face == -1) return value->GetInt();
  // EnsureMappedInt has to come before the mapped read. A face ID of -1 bypasses the map and uses
  // the number common to all faces.
  value->EnsureMappedInt(face);
  return value->GetMappedInt(face);
}

// Mirrors GetInt, so a number is read back from where it was written. With neither a value nor a
// target the write is dropped.
void CValueHolder::SetInt(int v) {
  CValue* value = GetValue();
  if (!value) {
    if (m_target) *m_target = v;
    return;
  }
  const long long face = GetFaceID();
  if (face == -1)
    value->SetInt(v);
  else
    value->GetMap()[face] = v;
}

int CValueHolder::GetMaxValue() { return GetValue() ? GetValue()->GetMaxValue() : GetDataMaxValue(); }
int CValueHolder::GetMinValue() { return GetValue() ? GetValue()->GetMinValue() : GetDataMinValue(); }

void CValueHolder::ConstructToolTip(std::wstring& text) {
  text.clear();
  CValue* value = GetValue();
  if (!value) return;
  const std::wstring& name = value->GetText();
  // Limits are shown in steps: 0 to 20 with step 5 reads "(0...100)". The step is held as long
  // long, so the products are computed in 64 bits.
  const long long scale = value->GetStep();
  const long long lo = GetMinValue() * scale, hi = GetMaxValue() * scale;
  const int format = int(GetFormat());
  // The percent test comes first, so a percent value with maximum 1 still shows its range, while
  // other values with that maximum show only the name.
  if (format == 1 || format == 3)
    text = fmt::format(L"{} ({}%...{}%)", name, lo, hi);
  else if (GetMaxValue() == 1)
    text = name;
  else
    text = fmt::format(L"{} ({}...{})", name, lo, hi);
}

// ---- CFilterLabel ----

CFilterLabel::CFilterLabel(CGenericControl* parent, const wchar_t* text) : CGenericControl(parent, text) {
  SetHeight(18);
  SetToolTip(text);
}

void CFilterLabel::SetText(const wchar_t* text) {
  CGenericControl::SetText(text);
  RedrawControl(true, false);
}

void CFilterLabel::OnMouseDblClick(CDPoint* point) {
  if (m_dblClickTarget) m_dblClickTarget->OnMouseDblClick(point);
}

void CFilterLabel::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  const CDColor colour = IsEnabled() ? dc->GetTextColor() : dc->GetInactiveTextColor();
  r.top -= 1;
  r.bottom -= 1;
  dc->DrawTextAlign(GetText(), GetFont(), &r, colour, GetTextAlign(), false, 0, IsMultiline(), 0);
  dc->EndDraw();
}

// ---- CParamLabel ----

CParamLabel::CParamLabel(CGenericControl* parent, const wchar_t* text, CFilterParameterControl* owner)
    : CFilterLabel(parent, text), m_owner(owner) {}

void CParamLabel::OnMouseMove(CDPoint* point) {
  if (m_owner) m_owner->OnMouseMove(point);
}
void CParamLabel::OnMouseLeave() {
  if (m_owner) m_owner->OnMouseLeave();
}
void CParamLabel::OnMouseEnter() {
  if (m_owner) m_owner->OnMouseEnter();
}

// ---- CFilterParameterControl ----

CFilterParameterControl::CFilterParameterControl(CGenericControl* container, const wchar_t* text, CValue* value)
    : CGenericControl(container, nullptr) {
  auto* label = new CParamLabel(container, text, this);
  // The qualified call skips CFilterLabel::SetText and its redraw during construction. The name is
  // used only if the given text is empty.
  if (!label->GetText()[0] && value) label->CGenericControl::SetText((value->GetName() + L":").c_str());
  m_label = label;
  CGenericControl::SetText(text);
  m_data = value;
  if (!value) return;
  // Percent counts 1 and a negative minimum adds 2, which makes CValueEditBox put a plus before
  // positive numbers: a percent value from -100 gets format 3.
  int format = value->GetFormat() == 1 ? 1 : 0;
  if (value->GetMinValue() < 0) format += 2;
  m_format = ValueFormat(format);
  SetMinValue(value->GetMinValue());
  SetMaxValue(value->GetMaxValue());
  SetValueStep(value->GetStep());
  const long long scale = value->GetStep();
  const long long lo = value->GetMinValue() * scale, hi = value->GetMaxValue() * scale;
  std::wstring tip;
  if (value->GetFormat() == 0 && value->GetMaxValue() != 1)
    tip = fmt::format(L"{} ({}...{})", value->GetDescription(), lo, hi);
  else if (value->GetFormat() == 1)
    tip = fmt::format(L"{} ({}%...{}%)", value->GetDescription(), lo, hi);
  else
    tip = value->GetDescription();
  SetToolTip(tip.c_str());
  m_label->SetToolTip(tip.c_str());
  m_boundValue = value;
}

// Takes the format as given and sets neither range nor tooltip from the value. Its label is a
// plain CFilterLabel, so hovering over it is not passed to this control.
CFilterParameterControl::CFilterParameterControl(CGenericControl* container, const wchar_t* text, CValue* value,
                                                 ValueFormat format)
    : CGenericControl(container, text), m_data(value), m_label(new CFilterLabel(container, text)), m_format(format) {}

CFilterParameterControl::~CFilterParameterControl() {
  delete m_label;
  m_label = nullptr;
}

// m_dataPtr is followed on each call, so a change of the pointer it refers to takes effect at
// once. If that pointer is null the result is null, with no fallback to m_data.
CValue* CFilterParameterControl::GetData() { return m_dataPtr ? *m_dataPtr : m_data; }

void CFilterParameterControl::ShowControl(bool show) {
  // CanShow can veto showing but never hiding; the label gets the combined state, so the two
  // cannot disagree. EnableControl works the same way with CanEnable.
  const bool state = show && CanShow();
  CGenericControl::ShowControl(state);
  if (HasLabel() && m_label) m_label->ShowControl(state);
}

void CFilterParameterControl::EnableControl(bool enable) {
  const bool state = enable && CanEnable();
  CGenericControl::EnableControl(state);
  if (HasLabel() && m_label) m_label->EnableControl(state);
}

void CFilterParameterControl::CreateControl(bool update) {
  // The check keeps a label that already exists from being created a second time.
  if (HasLabel() && m_label && !m_label->IsControlCreated()) m_label->CreateControl(update);
  CGenericControl::CreateControl(update);
}

void CFilterParameterControl::ReadControl() {
  if (CValue* value = GetData()) value->SetInt(GetControlValue());
}

VT_NAMESPACE_END
