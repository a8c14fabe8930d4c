// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/param_buttons.h"

#include <algorithm>
#include <vector>

#include "toolkit/dialog.h"
#include "toolkit/draw.h"
#include "toolkit/drop_down.h"
#include "toolkit/mac_dc.h"
#include "toolkit/static_widgets.h"

// Implements dialog controls that edit an integer bound either to a CValue or to a plain int: a
// button base, check boxes, radio buttons and drop-downs. Check box clicks, and wheel and key
// steps in a drop-down, store the number with SetInt and then call OnValueChanged, which asks the
// owning dialog for a new preview. That order matters, because SetInt raises the m_changed flag
// that OnValueChanged reads and clears. A radio button is a check box in radio mode whose click
// also refreshes its neighbours, and a drop-down leaves its list to a box that it owns.
VT_NAMESPACE_BEGIN

// ---- parameter button ----

CFilterParameterButton::CFilterParameterButton(CGenericControl* parent, const wchar_t* text, CValue* value,
                                               ValueFormat format)
    : CGenericButton(parent, text), CValueHolder(value, format) {
  std::wstring tip;
  // The tip may come back empty; the button's own text then stands in for it.
  ConstructToolTip(tip);
  SetToolTip(tip.empty() ? GetText() : tip.c_str());
}

CFilterParameterButton::CFilterParameterButton(CGenericControl* parent, const wchar_t* text, int* target,
                                               ValueFormat format)
    : CGenericButton(parent, text), CValueHolder(target, format) {
  SetToolTip(GetText());
}

CFilterParameterButton::~CFilterParameterButton() = default;

// Raises m_changed so that the next OnValueChanged posts a preview even if the number equals the
// last one notified.
void CFilterParameterButton::SetInt(int v) {
  CValueHolder::SetInt(v);
  m_changed = true;
}

// Posts a preview if the number differs from the last one seen here or SetInt ran since. The
// number is recorded even when m_updateDialog is off, so a change made meanwhile is not reported
// later on its own account.
void CFilterParameterButton::OnValueChanged() {
  const int now = GetInt();
  if (m_updateDialog && (now != m_lastNotified || m_changed))
    if (CGenericDialog* dialog = GetDialog()) dialog->PostUpdatePreview(0, IsInstantUpdate(), true);
  m_lastNotified = now;
  m_changed = false;
}

// ---- check box ----

CFilterCheckbox::CFilterCheckbox(CGenericControl* parent, const wchar_t* text, CValue* value)
    : CFilterParameterButton(parent, text, value, ValueFormat(0)) {
  SetHeight(16);
  SetShadowedText(true);
}

CFilterCheckbox::CFilterCheckbox(CGenericControl* parent, const wchar_t* text, int* target)
    : CFilterParameterButton(parent, text, target, ValueFormat(0)) {
  SetHeight(16);
  SetShadowedText(true);
}

CFilterCheckbox::~CFilterCheckbox() = default;

void CFilterCheckbox::OnClicked(CDPoint* point) {
  if (!IsEnabled()) return;
  const int v = GetInt();
  // A radio button that is already checked stays checked: the click reaches the base class, but no
  // value is set and no preview is asked for.
  if (m_radioMode && v == m_checkedValue) {
    CGenericButton::OnClicked(point);
    return;
  }
  // Outside radio mode 1 becomes 0 and anything else becomes 1, so a mixed (negative) value turns
  // into a checked one. The new value is in place before the base class handles the click.
  SetInt(m_radioMode ? m_checkedValue : (v == 1 ? 0 : 1));
  OnValueChanged();
  CGenericButton::OnClicked(point);
}

int CFilterCheckbox::boxSize() {
  const CDFont f = GetFont();
  return (f == 7 || f == 8 || f == 9) ? 12 : 14;
}

// Centres a square of side s vertically at the left edge of r. CDRect takes top, left, bottom,
// right: with r from 0 to 16 and s = 12 the top is (16 - 12) / 2 = 2 and the bottom 14.
CDRect CFilterCheckbox::boxRect(CDRect const& r, int s) {
  const int top = r.top + (r.bottom - r.top - s) / 2;
  return CDRect(top, r.left, top + s, r.left + s);
}

void CFilterCheckbox::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  r.left += 1;
  const int s = boxSize();
  CDRect box = boxRect(r, s);
  const bool enabled = IsEnabled();
  dc->DrawRect(&box, dc->GetBlackColor());
  CDRect fill(box.top + 1, box.left + 1, box.bottom - 1, box.right - 1);
  const CDColor white = dc->GetRealWhiteColor();
  dc->FillRect(&fill, enabled ? white : dc->Darken3DColor(white));
  const int v = GetInt();
  if (v > 0) {
    const CDRect i(box.top + 2, box.left + 2, box.bottom - 2, box.right - 2);
    const CDColor mark = enabled ? dc->GetBlackColor() : dc->Get3DDarkColor();
    // The tick is two strokes at 45 degrees, down from p1 to p2 and up to p3. For s = 12 with the
    // box at top 2, left 1, the inner rect runs from 3 to 11 across and 4 to 12 down, which gives
    // p1 (3, 8), p2 (5, 10) and p3 (10, 5).
    CDPoint p1(i.left, i.top + (s - 3) / 2);
    CDPoint p2(i.left + (i.bottom - 2 - p1.y), i.bottom - 2);
    CDPoint p3(i.right - 1, p2.y - (i.right - 1 - p2.x));
    // Offsets for three passes over the tick that thicken it: as computed, with the ends drawn in
    // and the corner raised by one pixel, and moved down by one pixel.
    const CDPoint shifts[3][3] = {{{0, 0}, {0, 0}, {0, 0}}, {{1, 0}, {0, -1}, {-1, 0}}, {{0, 1}, {0, 1}, {0, 1}}};
    for (auto const& d : shifts) {
      CDPoint a(p1.x + d[0].x, p1.y + d[0].y), b(p2.x + d[1].x, p2.y + d[1].y), c(p3.x + d[2].x, p3.y + d[2].y);
      dc->DrawLine(&a, &b, mark);
      dc->DrawLine(&b, &c, mark);
    }
  } else if (v < 0) {
    // A negative value is the mixed state, drawn as a filled square inside the box instead of a
    // tick.
    CDRect mixed(box.top + 3, box.left + 3, box.bottom - 3, box.right - 3);
    dc->FillRect(&mixed, enabled ? dc->Get3DDarkColor() : dc->Get3DShadowColor());
  }
  r.left = box.left + s + 5;
  const CDColor text = enabled ? dc->Lighten3DColor(dc->GetTextColor()) : dc->GetInactiveTextColor();
  const bool shadow = IsShadowedText() && enabled;
  dc->DrawTextAlign(GetText(), GetFont(), &r, text, 0, shadow, dc->GetTextShadowColor(), false, 0);
  dc->EndDraw();
}

// ---- radio button ----

CFilterRadioButton::CFilterRadioButton(CGenericControl* parent, const wchar_t* text, CValue* value)
    : CFilterCheckbox(parent, text, value) {
  SetRadioMode(true);
}

CFilterRadioButton::CFilterRadioButton(CGenericControl* parent, const wchar_t* text, int* target)
    : CFilterCheckbox(parent, text, target) {
  SetRadioMode(true);
}

CFilterRadioButton::~CFilterRadioButton() = default;

// The group is refreshed even if the check box handler returned early, since that return ends only
// the inner call.
void CFilterRadioButton::OnClicked(CDPoint* point) {
  CFilterCheckbox::OnClicked(point);
  UpdateRadioGroup();
}

// Finds the last element at or before this one that begins a group, then updates the elements from
// there up to and including the next one that begins a group. Without a parent or a beginning
// nothing is refreshed.
void CFilterRadioButton::UpdateRadioGroup() {
  CGenericControl* parent = GetParentControl();
  if (!parent) return;
  CGenericControl* begin = nullptr;
  for (CGenericControl* e = parent->GetFirstElement(); e; e = e->GetNextElement()) {
    if (e->IsGroupBegin()) begin = e;
    if (e == this) break;
  }
  if (!begin) return;
  for (CGenericControl* e = begin; e; e = e->GetNextElement()) {
    e->UpdateControl();
    if (e != begin && e->IsGroupBegin()) break;
  }
}

void CFilterRadioButton::OnDraw(ControlDraw* dc) {
  if (!dc) return;
  // Styles 3 and 4 look like ordinary buttons, so the base class draws them without a circle.
  if (GetStyle() == 3 || GetStyle() == 4) {
    CGenericButton::OnDraw(dc);
    return;
  }
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
  r.left += 1;
  const int s = boxSize();
  CDRect circle = boxRect(r, s);
  const bool enabled = IsEnabled(), hot = IsHot();
  dc->DrawEllipse(&circle, dc->GetBlackColor());
  CDRect fill(circle.top + 1, circle.left + 1, circle.bottom - 1, circle.right - 1);
  const CDColor white = dc->GetRealWhiteColor();
  dc->FillEllipse(&fill, !enabled ? dc->Darken3DColor(white) : hot ? dc->Lighten3DColor(white) : white, false, false);
  if (IsChecked()) {
    CDRect dot(circle.top + 3, circle.left + 3, circle.bottom - 3, circle.right - 3);
    dc->FillEllipse(&dot, enabled ? dc->GetBlackColor() : dc->Get3DDarkColor(), false, false);
  }
  r.left = circle.left + s + 5;
  const CDColor text =
      !enabled ? dc->GetInactiveTextColor() : hot ? dc->Lighten3DColor(dc->GetTextColor()) : dc->GetTextColor();
  dc->DrawTextAlign(GetText(), GetFont(), &r, text, 0, false, 0, false, 0);
  dc->EndDraw();
}

// ---- drop-down ----

CFilterDropDown::CFilterDropDown(CGenericControl* parent, const wchar_t* text, CValue* value, CValueDropDownBox* box)
    : CFilterParameterButton(parent, text, value, ValueFormat(-1)), m_box(box) {
  setUp(value);
}

CFilterDropDown::CFilterDropDown(CGenericControl* parent, const wchar_t* text, CValue* value)
    : CFilterParameterButton(parent, text, value, ValueFormat(-1)) {
  m_box = new CValueDropDownBox(this, this);
  setUp(value);
}

// Does not go through setUp: the label is created even for an empty text, and the list starts
// without entries, as a plain int has none to offer.
CFilterDropDown::CFilterDropDown(CGenericControl* parent, const wchar_t* text, int* target)
    : CFilterParameterButton(parent, text, target, ValueFormat(0)) {
  SetHeight(23);
  m_label = new CLabel(this);
  m_box = new CValueDropDownBox(this, this);
}

// The box is deleted here even when the caller passed it to the constructor, so the caller must
// not delete it as well.
CFilterDropDown::~CFilterDropDown() {
  delete m_box;
  delete m_label;
}

// Creates a label only for a non-empty text and fills the list only from a value of enum format;
// for other values the entries have to come through AddEntry.
void CFilterDropDown::setUp(CValue* value) {
  SetHeight(23);
  const wchar_t* text = GetText();
  if (text && *text) m_label = new CLabel(this);
  if (!m_box) return;
  m_box->SetRoundedStyle(GetRoundedStyle());
  if (value && value->GetFormat() == ValueFormatEnum)
    for (std::wstring const& entry : value->GetEnumEntries()) m_box->AddEntry(entry.c_str());
}

// Splits the area between label and box in coordinates relative to this control. A rect 200 wide
// and 23 high with a label width of 80 gives the label 0 to 80 and the box 80 to 200.
void CFilterDropDown::SetRect(CDRect* rect) {
  if (!rect) return;
  CFilterParameterButton::SetRect(rect);
  const int H = rect->bottom - rect->top, W = rect->right - rect->left;
  if (m_label) {
    CDRect label(0, 0, H, m_labelWidth);
    m_label->SetRect(&label);
  }
  if (m_box) {
    m_box->SetMargin(GetMargin());
    CDRect box(0, m_labelWidth, H, W);
    m_box->SetRect(&box);
  }
}

void CFilterDropDown::SetTextAlign(CDTextAlign align) {
  // A label that follows its host's alignment is pinned to it first.
  if (m_label) m_label->SetTextAlign(m_label->GetTextAlign());
  CFilterParameterButton::SetTextAlign(align);
}

void CFilterDropDown::SetLabelTextAlign(CDTextAlign align) {
  if (m_label) m_label->SetTextAlign(align);
}

void CFilterDropDown::SetLabelWidth(int width) {
  m_labelWidth = width;
  // Applies the current rect again, because the split between label and box is worked out in
  // SetRect.
  CDRect r = *GetRect();
  SetRect(&r);
}

bool CFilterDropDown::AddEntry(const wchar_t* text, unsigned value, bool shown) {
  return m_box && m_box->AddEntry(text, value, shown);
}
bool CFilterDropDown::AddEntry(const wchar_t* text) { return m_box && m_box->AddEntry(text); }
void CFilterDropDown::AddSeparator() {
  if (m_box) m_box->AddSeparator();
}
void CFilterDropDown::RemoveAll() {
  if (m_box) m_box->RemoveAll();
}
void CFilterDropDown::SelectEntry(unsigned value) {
  if (m_box) m_box->SelectEntry(value);
}
#if defined(VT_INSTALLER_BUILD)
void CFilterDropDown::EnableEntry(unsigned value, bool enable) {
  if (m_box) m_box->EnableEntry(value, enable);
}
#endif
int CFilterDropDown::GetEntriesCount() { return m_box ? m_box->GetEntriesCount() : 0; }

void CFilterDropDown::OnClicked(CDPoint* point) {
  if (m_box && m_box->HitTest(point)) {
    m_box->OnClicked(point);
    SetMouseOver(false, false);
    RedrawControl(true, false);
    // The box has dealt with the click by now, so this compares the resulting value with the last
    // one notified.
    OnValueChanged();
  }
  CGenericButton::OnClicked(point);
}

void CFilterDropDown::stepTo(int value) {
  // The upper bound is raised to the minimum if it lies below it, as std::clamp is undefined for
  // reversed bounds. With a range of 0 to 4, a request for 5 gives 4 and one for -1 gives 0.
  SetInt(std::clamp(value, GetMinValue(), std::max(GetMinValue(), GetMaxValue())));
  OnValueChanged();
}

// A positive delta moves towards the minimum, a negative one towards the maximum.
void CFilterDropDown::OnMouseWheel(CDPoint*, int delta) {
  const int step = delta > 0 ? -1 : delta < 0 ? 1 : 0;
  stepTo(GetInt() + step);
}

// Returns true for the four keys that move the value, even at the end of the range, and false for
// others so that the caller can tell they were not used.
bool CFilterDropDown::OnKeyDown(int key, int) {
  switch (key) {
    case 125: stepTo(GetInt() + 1); return true;
    case 126: stepTo(GetInt() - 1); return true;
    case 115: stepTo(GetMinValue()); return true;
    case 119: stepTo(GetMaxValue()); return true;
    default: return false;
  }
}

void CFilterDropDown::OnDraw(ControlDraw* base) {
  CDRect r;
  MacControlDC* dc = BeginFilledDraw(base, &r);
  if (!dc) return;
  if (m_box) {
    // The style is copied at each draw, so a change of this control's style reaches the box with
    // the next repaint. Box and label share the context and must be drawn before EndDraw.
    m_box->SetStyle(GetStyle());
    m_box->OnDraw(dc);
  }
  if (m_label) m_label->OnDraw(dc);
  dc->EndDraw();
}

VT_NAMESPACE_END
