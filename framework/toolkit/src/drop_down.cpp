// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/drop_down.h"

#include <algorithm>
#include <cwctype>

#include "toolkit/context_menu.h"
#include "toolkit/mac_dc.h"
#include "toolkit/param_group.h"
#include "toolkit/value_holder.h"

// Implements two kinds of drop-down. The value box keeps its entries in parallel lists, paints
// itself and offers the choice through a context menu. The generic drop-down instead opens a
// pop-up dialog holding a tree list, and its buttons are children of the parent that forward their
// input to it. Opening goes from a button click through ShowDropDown to AdjustDropDown, which
// sizes and places the pop-up; a final selection, a closing key or loss of activation leads back
// to ShowDropDown(false). The closed, hiding and suppress-click flags keep these paths from
// triggering each other.
VT_NAMESPACE_BEGIN

float gXScale = 1.0f;
// Like gXScale, multiplies the measured list size in AdjustDropDown before padding is added; 1
// leaves it unchanged.
float gYScale = 1.0f;

namespace {

// The highest value whose menu item id (value + 1) is usable: 0 means "no
// choice" and 0xFFFF is refused as a choice.
constexpr unsigned kLastMenuValue = 0xFFFD;

// Width set aside for the scroll bar when the list is taller than the pop-up may be.
constexpr int kScrollBarWidth = 17;

// Converts one character at a time, so the length stays the same; the result depends on the C
// locale.
std::wstring upper(std::wstring const& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

}  // namespace

// ---- value drop-down box ----

CValueDropDownBox::CValueDropDownBox(CGenericButton* host, CValueHolder* holder) : CValueComponent(host, holder) {}

// The three vectors share one index and must grow together. A value whose menu id would be
// unusable is refused before anything is stored, apart from the separator's own value. Null text
// is stored as empty.
bool CValueDropDownBox::AddEntry(const wchar_t* text, unsigned value, bool shown) {
  if (value > kLastMenuValue && value != kSeparator) return false;
  m_texts.emplace_back(text ? text : L"");
  m_values.push_back(value);
  m_shown.push_back(shown);
  return true;
}

bool CValueDropDownBox::AddEntry(const wchar_t* text) {
  // The value is the entry's position, counting separators and hidden entries: after two entries
  // and a separator the next one gets 3. Values given explicitly are not checked for a clash.
  const unsigned next = static_cast<unsigned>(m_texts.size());
  if (next == kSeparator) return false;  // the next value would be the separator's
  return AddEntry(text, next, true);
}

void CValueDropDownBox::AddSeparator() { AddEntry(L"", kSeparator, true); }

void CValueDropDownBox::RemoveAll() {
  m_texts.clear();
  m_values.clear();
  m_shown.clear();
}

#if defined(VT_INSTALLER_BUILD)
// Keyed by value and not by position, so it can be called before the entry is added. RemoveAll
// leaves the set alone.
void CValueDropDownBox::EnableEntry(unsigned value, bool enable) {
  if (enable)
    m_disabled.erase(value);
  else
    m_disabled.insert(value);
}
#endif

// An index outside the list is moved to the nearest end: -1 gives the first value and a large
// index the last. An empty list gives 0.
unsigned CValueDropDownBox::GetValueFromSelection(int index) {
  if (m_values.empty()) return 0;
  const int last = static_cast<int>(m_values.size()) - 1;
  return m_values[static_cast<size_t>(std::clamp(index, 0, last))];
}

// Returns the first entry with the current value. A value not in the list also gives 0, so the
// caller cannot tell that case from the first entry.
int CValueDropDownBox::GetSelection() {
  const unsigned v = static_cast<unsigned>(GetInt());
  for (size_t i = 0; i < m_values.size(); ++i)
    if (m_values[i] == v) return static_cast<int>(i);
  return 0;
}

std::wstring CValueDropDownBox::GetSelectionText() {
  if (m_texts.empty()) return L"";
  return m_texts[static_cast<size_t>(GetSelection())];
}

// Menu ids are the values plus one, because the menu's answer 0 means that nothing was chosen.
// Value 4 is added and ticked as id 5, and picking it stores 5 - 1 = 4.
void CValueDropDownBox::ShowDropDown() {
  CDRect d;
  GetDrawRect(&d);
  CDPoint p(d.left, d.bottom);
  CContextMenu menu;
  for (size_t i = 0; i < m_texts.size(); ++i) {
    if (!m_shown[i]) continue;
    // An entry with empty text also appears as a separator, whatever its value, and so cannot be
    // picked.
    if (m_values[i] == kSeparator || m_texts[i].empty()) {
      menu.AddSeparator();
      continue;
    }
    const int id = static_cast<int>(m_values[i] + 1);
    menu.AddItem(m_texts[i].c_str(), id, 0, 0, nullptr);
#if defined(VT_INSTALLER_BUILD)
    if (m_disabled.count(m_values[i])) menu.EnableItem(id, false);
#endif
  }
  menu.CheckItem(GetInt() + 1, true);
  const int r = menu.ShowMenu(m_control, &p);
  if (r > 0 && r != static_cast<int>(kSeparator)) SetInt(r - 1);
}

void CValueDropDownBox::OnDraw(MacControlDC* dc) {
  CGenericButton* host = GetHost();
  if (!dc || !host) return;
  dc->BeginDraw();
  CDRect d;
  GetDrawRect(&d);
  const CDRect R(d.top + m_margin, d.left + m_margin, d.bottom - m_margin, d.right - m_margin);
  // Here a is the width of the arrow part, normally the full height so that the part is square,
  // and k scales the arrow. The three fonts tested below get a fixed width of 15 and a half-size
  // arrow.
  int a = R.bottom - R.top, k = 2;
  const CDFont font = GetFont();
  if (m_roundedStyle == 0 && (font == 7 || font == 8 || font == 9)) {
    a = 15;
    k = 1;
  }
  CDRect T(R.top, R.left, R.bottom, R.right - a);
  const int arrowLeft = T.right;
  // Text alignment 0 starts the text part a quarter of its height further right: 5 pixels for a
  // height of 20.
  if (GetTextAlign() == 0) T.left += (T.bottom - T.top) / 4;
  CDColor bg = host->GetBackgroundColor(dc);
  const bool enabled = host->IsEnabled(), hot = host->IsHot(), pressed = host->IsPressed(), focused = host->HasFocus();
  // Takes the rectangle by value, so drawing cannot alter T or A. At rest it is a plain fill with
  // a lighter outline; hover or press uses the normal button look.
  auto flat = [&](CDRect box) {
    if (hot || pressed) {
      dc->DrawButton(&box, enabled, hot, pressed, false, false, &bg, 0, nullptr);
    } else {
      dc->FillRect(&box, bg);
      dc->DrawRect(&box, dc->Lighten3DColor(bg));
    }
  };
  if (m_style == 1) {
    flat(T);
  } else if (m_style == 4) {
    // Position of the divider between text and arrow as a fraction of the width: with width 120
    // and a = 20 it is 1 - 20 / 120, which puts the line about 100 pixels in, at arrowLeft. The
    // max keeps an empty rectangle from dividing by zero.
    const float f = 1.0f - static_cast<float>(a) / static_cast<float>(std::max(1, R.right - R.left));
    CDColor black = 0x000000;
    dc->EnableShadow(1, -1, 3, &black);
    CDRect body = R;
    dc->DrawSeparatedRoundedButton(&body, {f}, false, enabled, hot, pressed, false, focused, 4, m_roundedStyle, &bg,
                                   nullptr);
    dc->DisableShadow();
  } else {
    dc->DrawButton(&T, enabled, hot, pressed, false, focused, &bg, m_style, nullptr);
  }
  CDRect A(R.top, arrowLeft, R.bottom, R.right);
  // In styles 1 and 2 the arrow part overlaps the text part by two pixels and is drawn over it.
  if (m_style == 1 || m_style == 2) A.left -= 2;
  if (m_style == 1)
    flat(A);
  else if (m_style != 4)
    dc->DrawButton(&A, enabled, hot, pressed, false, false, &bg, m_style, nullptr);
  const int cx = (A.left + A.right) / 2, cy = (R.top + R.bottom) / 2;
  // A downward triangle whose fourth point repeats the first to close it. With k = 2 it is 8 wide
  // and 4 high.
  CDPoint arrow[4] = {CDPoint(cx, cy + k), CDPoint(cx - 2 * k, cy - k), CDPoint(cx + 2 * k, cy - k),
                      CDPoint(cx, cy + k)};
  CDColor c = dc->GetTextColor();
  if (hot) c = dc->Lighten3DColor(c);
  // Comes after the hover test, so a disabled box shows the inactive colour even under the mouse.
  if (!enabled) c = dc->GetInactiveTextColor();
  dc->FillPolygon(arrow, 4, c);
  dc->DrawPolygon(arrow, 4, c);
  const std::wstring text = upper(GetSelectionText());
  CDRect textRect(T.top + 3, T.left + 4, T.bottom - 3, T.right - 3);
  dc->DrawTextAlign(text.c_str(), font, &textRect, c, GetTextAlign(), false, 0, false, 0);
  dc->EndDraw();
}

// ---- the drop-down's own buttons ----

CDropDownPartButton::CDropDownPartButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner)
    : CPushButton(parent, text), m_owner(owner) {}

// The parent holds the button, so either side may be destroyed first. If the button goes first,
// ButtonGone makes the owner forget it; if the drop-down goes first, it calls DetachOwner on the
// button. The owner tests below cover a button that outlives its drop-down.
CDropDownPartButton::~CDropDownPartButton() {
  if (m_owner) m_owner->ButtonGone(this);
}

void CDropDownPartButton::OnMouseDown(CDPoint* point) {
  CPushButton::OnMouseDown(point);
  if (m_owner) m_owner->OnMouseDown(point);
}

void CDropDownPartButton::OnMouseUp(CDPoint* point) {
  // The button's own handling runs first, so a click raised there meets the owner's suppress flag
  // before the owner's OnMouseUp clears it.
  CPushButton::OnMouseUp(point);
  if (m_owner) m_owner->OnMouseUp(point);
}

void CDropDownPartButton::OnMouseWheel(CDPoint* point, int delta) {
  if (m_owner) m_owner->OnMouseWheel(point, delta);
}

void CDropDownPartButton::OnClicked(CDPoint* point) {
  if (m_owner) m_owner->OnClicked(point);
}

bool CDropDownPartButton::OnKeyDown(int key, int modifiers) { return m_owner && m_owner->OnKeyDown(key, modifiers); }

bool CDropDownPartButton::OnKeyUp(int key, int modifiers) { return m_owner && m_owner->OnKeyUp(key, modifiers); }

// ---- face button ----

CMenuButton::CMenuButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner)
    : CDropDownPartButton(parent, text, owner) {
  SetStyle(4);
  SetRoundedStyle(6);
}

// Makes the button a square at the right end of the owner: with a height of 20 and a right edge at
// 200 it starts at 180. The owner's rectangle must be set beforehand.
void CMenuButton::Align() {
  if (!m_owner) return;
  CDRect r = *m_owner->GetRect();
  r.left = static_cast<CDCoord>(r.right - (r.bottom - r.top));
  CGenericControl::SetRect(&r);
}

void CMenuButton::OnDraw(ControlDraw* base) {
  CDRect r;
  MacControlDC* dc = BeginFilledDraw(base, &r);
  if (!dc) return;
  if (m_owner) SetMargin(m_owner->GetMargin());
  const int m = GetMargin();
  float separators[2] = {2, -1};
  if (m_style == 4) {
    // Style 4 starts the background m pixels left of the button and puts a separator back at the
    // button's own edge. With m = 2, a button from 100 to 120 gives 98 to 116, and the fraction 2
    // / 18 falls at x = 100.
    r = CDRect(r.top + m, r.left + m - 2 * m, r.bottom - m, r.right - m - m);
    separators[1] = static_cast<float>(m) / static_cast<float>(std::max(1, r.right - r.left));
  }
  DrawButtonBackground(dc, &r, IsEnabled(), separators);
  if (m_style == 4) {
    // Takes the extra strip off again, so that the image is placed within the button's own part.
    r.left = static_cast<CDCoord>(r.left + m);
    SetImageID(10007);
    SetDisabledImageID(20007);
  }
  // With no image id set, the arrow is drawn by hand in the text colour.
  if (GetImageID() <= 0) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    CDPoint arrow[4] = {CDPoint(cx, cy + 2), CDPoint(cx - 4, cy - 2), CDPoint(cx + 4, cy - 2), CDPoint(cx, cy + 2)};
    const CDColor c = IsEnabled() ? dc->GetTextColor() : dc->GetInactiveTextColor();
    dc->FillPolygon(arrow, 4, c);
    dc->DrawPolygon(arrow, 4, c);
  } else {
    DrawButtonForeground(dc, &r);
  }
  dc->EndDraw();
}

// ---- caption button ----

CSelectionButton::CSelectionButton(CGenericControl* parent, const wchar_t* text, CGenericDropDown* owner)
    : CDropDownPartButton(parent, text, owner) {
  SetTextAlign(0);
}

void CSelectionButton::Align() {
  if (!m_owner) return;
  SetMargin(m_owner->GetMargin());
  CDRect c;
  // The client rectangle leaves out the face button, so that button has to be aligned before this
  // one. CComboDropDown::SetRect keeps this order.
  m_owner->GetClientRect(&c);
  CGenericControl::SetRect(&c);
}

// Shows the selected item's text, or the default text while there is no selection, after two
// spaces of indent. It also copes with having no owner or no list yet.
void CSelectionButton::Refresh() {
  CTreeItem* selected = m_owner && m_owner->GetList() ? m_owner->GetList()->GetSelection() : nullptr;
  const std::wstring caption = L"  " + (selected ? selected->text : m_defaultText);
  SetText(caption.c_str());
  RedrawControl(true, false);
}

void CSelectionButton::OnDraw(ControlDraw* base) {
  CDRect r;
  MacControlDC* dc = BeginFilledDraw(base, &r);
  if (!dc) return;
  const int m = GetMargin();
  r = CDRect(r.top + m, r.left + m, r.bottom - m, r.right - m);
  float separators[2] = {1, -1};
  if (m_style == 4) {
    // Extends the background towards the face button. With m = 2, a button from 0 to 100 is inset
    // to 2..98 and then becomes 4..102; the fraction 1 - 2 / 98 falls at x = 100, the button's own
    // right edge.
    r = CDRect(r.top, r.left + m, r.bottom, r.right + 2 * m);
    separators[0] = IsHot() ? 2.0f : 1.0f;
    separators[1] = 1.0f - static_cast<float>(m) / static_cast<float>(std::max(1, r.right - r.left));
  }
  DrawButtonBackground(dc, &r, IsEnabled(), separators);
  // Brings the right edge back to the button's own, so that the caption stays clear of the
  // extension.
  if (m_style == 4) r.right = static_cast<CDCoord>(r.right - m);
  DrawButtonForeground(dc, &r);
  dc->EndDraw();
}

// ---- the pop-up's list ----

CGenericDropDownTreeControl::CGenericDropDownTreeControl(CGenericControl* parent, const wchar_t* text,
                                                         CGenericDropDown* owner)
    : CTreeControl(parent, text, true, false), m_owner(owner) {}

CGenericDropDownTreeControl::~CGenericDropDownTreeControl() = default;

// Every change reaches the owner, but the pop-up closes only on a final one with an item selected,
// so intermediate changes can be followed while it stays open.
void CGenericDropDownTreeControl::OnSelectionChange(bool final) {
  if (!m_owner) return;
  CTreeItem* selected = GetSelection();
  m_owner->OnSelectionChange(selected, final);
  m_owner->RedrawControl(true, false);
  if (final && selected) m_owner->ShowDropDown(false);
}

// Opening or closing a branch changes the list's height, so the pop-up is fitted again. Passing
// false keeps its left edge where that still fits.
void CGenericDropDownTreeControl::OnExpand() {
  if (m_owner) m_owner->AdjustDropDown(true, false);
}

// ---- the pop-up ----

CGenericDropDownDlg::CGenericDropDownDlg() : CGenericDialog(nullptr) {}

CGenericDropDownDlg::~CGenericDropDownDlg() = default;

void CGenericDropDownDlg::SetRect(CDRect* rect) {
  CGenericDialog::SetRect(rect);
  ReAllign();
}

void CGenericDropDownDlg::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(400, 370, true);
  if (CFilterParamGroup* main = GetMainGroup()) {
    // The group is hidden while its controls are laid out and shown again once they have their
    // places.
    main->ShowControl(false);
    AlignControls(nullptr, AlignOverlay, 0, nullptr, nullptr, false);
    main->ShowControl(true);
  }
}

CDColor CGenericDropDownDlg::GetBackgroundColor(ControlDraw* dc) { return dc ? dc->GetScrollBgColor() : CDColor(0); }

bool CGenericDropDownDlg::OnKeyDown(int key, int) {
  // These keys count as handled even without an owner; other keys are left to the caller.
  if (key != 53 && key != 36) return false;
  if (m_owner) m_owner->ShowDropDown(false);
  return true;
}

void CGenericDropDownDlg::DeclareDialog() {
  if (!GetMainGroup()) AddMainGroup();
  CFilterParamGroup* main = GetMainGroup();
  CFilterParamGroup* group = main ? main->AddGroup(L"") : nullptr;
  if (group) {
    group->SetPadding(0);
    group->SetBorderStyle(3);
    group->SetDirection(AlignOverlay);
    // The list receives m_owner at construction, so SetOwner must have been called before the
    // dialog is declared.
    m_list = static_cast<CGenericDropDownTreeControl*>(
        group->AddElementSafe(new CGenericDropDownTreeControl(group, L"", m_owner)));
    if (m_list) {
      m_list->SetPadding(0);
      m_list->SetVAlign(AlignFillSides);
      m_list->SetHAlign(AlignFill);
      m_list->SetPadding(1);
    }
  }
  // The group is null here if it could not be added, so CreateLowerControls has to expect that.
  if (m_owner) m_owner->CreateLowerControls(group);
  SetDialogDeclared(true);
}

void CGenericDropDownDlg::ReAllign() {
  // SetRect can be called before the dialog has its main group; there is nothing to lay out then.
  if (!GetMainGroup()) return;
  AlignControls(nullptr, AlignOverlay, 0, nullptr, nullptr, false);
  RedrawControl(true, false);
}

void CGenericDropDownDlg::OnActivate(bool active) {
  CGenericDialog::OnActivate(active);
  if (active || GetDropDownLock() || !m_owner) return;
  // Only an open pop-up closes: one that is being shown or hidden (either
  // moves the key window) is left to that.
  const bool wasOpen = !m_owner->IsDropDownClosed() && !m_owner->IsDropDownHiding();
  if (!wasOpen) return;
  m_owner->ShowDropDown(false);
  // Pressing the face button of an open pop-up first deactivates and closes it, and the click that
  // follows would open it again. The flag makes OnClicked drop that one click.
  if (wasOpen && m_owner->GetFaceButton() && m_owner->GetFaceButton()->IsMouseOver()) m_owner->SetSuppressClick(true);
}

// ---- generic drop-down ----

CGenericDropDown::CGenericDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog)
    : CGenericContainer(parent, text), m_parentDialog(dialog ? dialog : parent ? parent->GetDialog() : nullptr) {
  // The buttons and the label are added to the parent, not to this control, which is why
  // rectangle, update, show and enable calls are passed on to them by hand. Without a parent none
  // are created, hence the null tests throughout.
  if (!parent) return;
  m_faceButton = static_cast<CMenuButton*>(parent->AddElementSafe(new CMenuButton(parent, L"", this)));
  if (text && *text) {
    m_nameLabel = static_cast<CFilterLabel*>(parent->AddElementSafe(new CFilterLabel(parent, text)));
    if (m_nameLabel) {
      m_nameLabel->SetWidth(0);
      m_nameLabel->SetHeight(0);
      m_nameLabel->SetMultiline(false);
    }
  }
}

CGenericDropDown::~CGenericDropDown() {
  // ShowDropDown also updates the parent dialog, so it is used only while that dialog is still
  // valid. Otherwise the pop-up is hidden directly, with m_hiding set so that a resulting
  // OnActivate does not call back into ShowDropDown.
  if (CGenericDialog::IsValidDialog(m_parentDialog)) {
    ShowDropDown(false);
  } else {
    m_hiding = true;
    m_popup.ShowControl(false);
  }
  m_popup.DestroyControl();
  if (m_faceButton) m_faceButton->DetachOwner();
}

// Called from the button's destructor, so the pointer is compared and must not be used for
// anything else.
void CGenericDropDown::ButtonGone(CGenericControl* button) {
  if (button == m_faceButton) m_faceButton = nullptr;
}

void CGenericDropDown::GetClientRect(CDRect* rect) {
  if (!rect) return;
  *rect = *GetRect();
  if (m_faceButton) rect->right = static_cast<CDCoord>(rect->right - (m_faceButton->GetRect()->right - m_faceButton->GetRect()->left));
}

// Divides the rectangle between label and control: 0 to 200 with a label width of 60 gives the
// label 0 to 60 and the control 60 to 200. The undivided rectangle is kept in m_fullRect for
// SetLabelWidth.
void CGenericDropDown::SetRect(CDRect* rect) {
  if (!rect) return;
  CDRect r = *rect;
  if (m_nameLabel && m_nameLabel->GetText() && *m_nameLabel->GetText()) {
    CDRect label(r.top, r.left, r.bottom, r.left + m_labelWidth);
    m_nameLabel->SetRect(&label);
    r.left = static_cast<CDCoord>(r.left + m_labelWidth);
  } else if (m_nameLabel) {
    m_nameLabel->ShowControl(false);
  }
  m_fullRect = *rect;
  CGenericContainer::SetRect(&r);
  // Align reads this control's rectangle, so it has to follow the base class call.
  if (m_faceButton) m_faceButton->Align();
}

void CGenericDropDown::SetLabelWidth(int width) {
  m_labelWidth = width;
  CDRect full = m_fullRect;  // the label's part included, so that it is not taken twice
  SetRect(&full);
}

void CGenericDropDown::CreateControl(bool update) {
  CGenericContainer::CreateControl(update);
  // The pop-up is created once, however often the control is created, while Reload runs each time.
  // SetOwner comes before DoModeless because declaring the dialog passes the owner on to the list.
  if (!m_popupCreated) {
    m_popupCreated = true;
    m_popup.SetOwner(this);
    m_popup.SetDialogApplication(GetApplication());
    m_popup.DoModeless(m_parentDialog, nullptr, false, false);
  }
  Reload();
}

void CGenericDropDown::UpdateControl() {
  CGenericContainer::UpdateControl();
  if (m_faceButton) m_faceButton->UpdateControl();
  if (m_nameLabel) m_nameLabel->UpdateControl();
}

void CGenericDropDown::ShowControl(bool show) {
  CGenericContainer::ShowControl(show);
  if (m_faceButton) m_faceButton->ShowControl(show);
  if (m_nameLabel) m_nameLabel->ShowControl(show);
}

void CGenericDropDown::EnableControl(bool enable) {
  CGenericContainer::EnableControl(enable);
  if (m_faceButton) m_faceButton->EnableControl(enable);
  if (m_nameLabel) m_nameLabel->EnableControl(enable);
}

bool CGenericDropDown::IsMouseOver() { return m_faceButton && m_faceButton->IsMouseOver(); }

// Showing an open pop-up again just refits and redraws it; hiding a closed one does nothing. The
// parent dialog is checked for validity because it may be gone by now, and its shown flag is left
// alone while its drop-down lock is set.
void CGenericDropDown::ShowDropDown(bool show) {
  CGenericDialog* owner = CGenericDialog::IsValidDialog(m_parentDialog) ? m_parentDialog : nullptr;
  if (show) {
    if (owner && !owner->GetDropDownLock()) owner->SetDropDownShown(true);
    // Placed before it is shown, so that it does not appear at its old position first.
    AdjustDropDown(true, true);
    if (m_closed) {
      m_popup.ShowControl(true);
      if (CGenericDropDownTreeControl* list = GetList()) list->SetFocus();
    }
    m_popup.RedrawControl(true, false);
    if (owner) owner->SetOpenDropDown(&m_popup);
    // Cleared only after showing and focusing, so that OnActivate does not take a pop-up still
    // being shown for an open one.
    m_closed = false;
    return;
  }
  if (m_closed || m_hiding) return;
  // Hiding can deactivate the pop-up, and OnActivate would then ask for it to be hidden again. The
  // flag stops that nested call.
  m_hiding = true;
  m_popup.ShowControl(false);
  m_hiding = false;
  if (owner) {
    owner->SetOpenDropDown(nullptr);
    if (!owner->GetDropDownLock()) owner->SetDropDownShown(false);
  }
  m_closed = true;
}

// Measures the list, limits it to the larger space above or below the control, and moves the
// pop-up. With reposition false its top left corner stays and only the size changes. The list's
// padding is taken off the limits first and added back to the final size.
void CGenericDropDown::AdjustDropDown(bool reposition, bool resetLeft) {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return;
  CDRect S, W;
  GetScreenRect(&S);
  if (m_parentDialog) m_parentDialog->GetMonitorWorkAreaRect(&W);
  const int above = S.top - W.top, below = W.bottom - S.bottom;
  const int p = list->GetPadding();
  const int px = 2 * p + list->GetLeftPadding() + list->GetRightPadding();
  const int py = 2 * p + list->GetTopPadding() + list->GetBottomPadding();
  const int workWidth = W.right - W.left;
  int width = m_maxWidth != 0 ? m_maxWidth : S.right - S.left;
  width = std::min(width, workWidth) - px;
  const int widest = workWidth - px;
  const int room = std::max(above, below);
  int limit = m_maxHeight != 0 ? std::min(room, m_maxHeight) : room;
  limit -= py;
  int w = 0;
  if (list->IsHorizMultirow()) {
    list->CalcFullSize(0);
    w = static_cast<int>(static_cast<float>(list->GetFullWidth()) * gXScale) +
        (list->GetFullHeight() > limit ? kScrollBarWidth : 0);
  } else {
    list->CalcFullSize(width);
    // A list that needs a scroll bar is measured again without the bar's width, as narrower rows
    // may wrap and change the height.
    if (list->GetFullHeight() > limit) list->CalcFullSize(width - kScrollBarWidth);
    w = static_cast<int>(static_cast<float>(width) * gXScale + 0.5f);
  }
  // A multirow list may grow wider than the control, up to the work area, but does not get
  // narrower than the starting width.
  const int finalWidth = std::max(width, std::min(w, widest)) + px;
  const int finalHeight =
      std::min(limit, static_cast<int>(static_cast<float>(list->GetFullHeight()) * gYScale + 0.5f)) + py;
  CDRect current = *m_popup.GetRect();
  int top = current.top, left = current.left;
  if (reposition) {
    // Opens downwards unless it does not fit there and there is more space above. With 300 above,
    // 200 below and a height of 250 it goes above, ending at the control's top.
    top = (above > below && finalHeight > below) ? S.top - finalHeight : S.bottom;
    // Shifts left as far as the right screen edge requires: a control at 900, a width of 150 and a
    // work area ending at 1000 give 850. An open pop-up further left than that keeps its place
    // unless resetLeft is set.
    const int candidate = std::min<int>(S.left, W.right - finalWidth);
    left = resetLeft || current.left > candidate ? candidate : current.left;
  }
  CDRect placed(top, left, top + finalHeight, left + finalWidth);
  m_popup.SetRect(&placed);
}

void CGenericDropDown::OnClicked(CDPoint*) {
  // The flag is used up by the click it blocks, so the next click opens the pop-up as usual.
  if (m_suppressClick) {
    m_suppressClick = false;
    return;
  }
  ShowDropDown(true);
}

void CGenericDropDown::OnMouseUp(CDPoint* point) {
  // Drops a flag that no click has used, for example when the mouse was released elsewhere;
  // otherwise a later click would be lost.
  m_suppressClick = false;
  CGenericContainer::OnMouseUp(point);
}

bool CGenericDropDown::OnKeyUp(int, int) {
  m_suppressClick = false;
  return false;
}

bool CGenericDropDown::OnKeyDown(int key, int) {
  CGenericDropDownTreeControl* list = GetList();
  switch (key) {
    case 53:
    case 36:
      // While closed, these two keys are reported as unhandled, so that others can act on them.
      if (m_closed) return false;
      ShowDropDown(false);
      return true;
    // The selection keys work with the pop-up closed as well, and count as handled even when there
    // is no list.
    case 115: if (list) list->SelectItem(2, true, false); return true;
    case 119: if (list) list->SelectItem(3, true, false); return true;
    case 125: if (list) list->SelectItem(1, true, false); return true;
    case 126: if (list) list->SelectItem(0, true, false); return true;
    default: return false;
  }
}

void CGenericDropDown::OnMouseWheel(CDPoint*, int delta) {
  CGenericDropDownTreeControl* list = GetList();
  if (!list || delta == 0) return;
  // One step per wheel event, whatever the size of delta. A negative delta selects like key 125
  // and a positive one like key 126.
  list->SelectItem(delta < 0 ? 1 : 0, true, false);
}

// ---- combo drop-down ----

CComboDropDown::CComboDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog)
    : CGenericDropDown(parent, text, dialog) {
  if (parent)
    m_selection = static_cast<CSelectionButton*>(parent->AddElementSafe(new CSelectionButton(parent, L"", this)));
}

CComboDropDown::~CComboDropDown() {
  // Must happen in this destructor: the base class detaches just the face button, and the caption
  // button may outlive the drop-down.
  if (m_selection) m_selection->DetachOwner();
}

void CComboDropDown::ButtonGone(CGenericControl* button) {
  if (button == m_selection) m_selection = nullptr;
  CGenericDropDown::ButtonGone(button);
}

void CComboDropDown::SetRect(CDRect* rect) {
  // The base call comes first because it aligns the face button, whose width the caption button's
  // rectangle depends on.
  CGenericDropDown::SetRect(rect);
  if (m_selection) m_selection->Align();
}

void CComboDropDown::UpdateControl() {
  CGenericDropDown::UpdateControl();
  if (m_selection) m_selection->UpdateControl();
}

void CComboDropDown::ShowControl(bool show) {
  CGenericDropDown::ShowControl(show);
  if (m_selection) m_selection->ShowControl(show);
}

void CComboDropDown::EnableControl(bool enable) {
  CGenericDropDown::EnableControl(enable);
  if (m_selection) m_selection->EnableControl(enable);
}

void CComboDropDown::SetFocus() {
  if (m_selection) m_selection->SetFocus();
}

bool CComboDropDown::IsMouseOver() {
  return CGenericDropDown::IsMouseOver() || (m_selection && m_selection->IsMouseOver());
}

// The arguments are not needed, because Refresh reads the current selection from the list itself.
void CComboDropDown::OnSelectionChange(CTreeItem*, bool) {
  if (m_selection) m_selection->Refresh();
}

VT_NAMESPACE_END
