// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/drop_down_variants.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>

#include "toolkit/mac_dc.h"
#include "toolkit/tab_bar.h"

// Builds three drop-down variants on the generic drop-down: one with an editable text box that
// narrows the list to entries starting with the typed text, one with a previous and a next button,
// and one derived from that which scrolls a tab bar and lists its tabs. The text box and the
// buttons are added to the drop-down's parent, so control and companion hold raw pointers to one
// another and must drop them when the other goes. Releasing a key in the text box filters the list
// and shows or closes the popup; closing it restores the list. While a filter is on, m_allItems
// holds the full list and m_filtered is true.
VT_NAMESPACE_BEGIN

namespace {

// Works one character at a time, so the length never changes and the size of a lowered prefix can
// be used on a lowered entry. The result follows the current C locale.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// For controls whose rectangles are worked out by hand in Align and SetRect. Null is accepted
// because the buttons are made only when there is a parent.
void noAutoLayout(CGenericControl* c) {
  if (!c) return;
  c->SetHAlign(AlignNone);
  c->SetVAlign(AlignNone);
}

}  // namespace

// ---- edit drop-down: the text box ----

CEditDropDownTextBox::CEditDropDownTextBox(CGenericControl* parent, const wchar_t* text, CEditDropDown* owner)
    : CTextBox(parent, text), m_owner(owner) {
  SetMultiline(false);
}

// The parent can destroy the box before the drop-down, so the owner is told to forget its pointer.
CEditDropDownTextBox::~CEditDropDownTextBox() {
  if (m_owner) m_owner->ButtonGone(this);
}

// CDRect takes top, left, bottom, right. The box sits one unit inside the owner at top, bottom and
// right, and one unit outside at the left: an owner at left 10, top 0, right 110, bottom 20 gives
// left 9, top 1, right 109, bottom 19.
void CEditDropDownTextBox::Align() {
  if (!m_owner) return;
  CDRect c;
  m_owner->GetClientRect(&c);
  CDRect r(c.top + 1, c.left - 1, c.bottom - 1, c.right - 1);
  CGenericControl::SetRect(&r);
}

// Returns true when the key was used up here. Keys 36 and 53 count only while the popup is open;
// 36 takes the selected entry and 53 closes without taking it.
bool CEditDropDownTextBox::OnKeyDown(int key, int) {
  if (!m_owner) return false;
  const bool open = !m_owner->IsDropDownClosed();
  CGenericDropDownTreeControl* list = m_owner->GetList();
  switch (key) {
    case 36:
      if (!open) return false;
      // Has to come before the popup closes: closing may rebuild the list through UnfilterItems,
      // and the selected item would then no longer exist.
      m_owner->OnSelectionChange(list ? list->GetSelection() : nullptr, true);
      m_owner->ShowDropDown(false);
      return true;
    case 53:
      if (!open) return false;
      m_owner->ShowDropDown(false);
      return true;
    case 125:
      if (!open) {
        m_owner->ShowDropDown(true);
        return true;
      }
      // While the navigating flag is set, OnSelectionChange does not copy the item into the text
      // box, so stepping through the list leaves the typed text alone.
      m_owner->SetNavigating(true);
      if (list) list->SelectItem(1, false, false);
      m_owner->SetNavigating(false);
      return true;
    case 126:
      if (open) {
        m_owner->SetNavigating(true);
        if (list) list->SelectItem(0, false, false);
        m_owner->SetNavigating(false);
      }
      // Used up even with the popup closed, where it does nothing.
      return true;
    default:
      return false;
  }
}

// Filters again from the text as it stands after the key. The dialog's lock is held while the list
// is rebuilt and shown, the popup's while the dialog is made active again.
bool CEditDropDownTextBox::OnKeyUp(int key, int modifiers) {
  if (!m_owner) return false;
  m_owner->OnKeyUp(key, modifiers);
  CGenericDialog* dialog = GetDialog();
  if (dialog) dialog->SetDropDownLock(true);
  // FilterItems appends the current entries to m_allItems, so an earlier filter has to be undone
  // first. Otherwise a list of five narrowed to two would be saved as seven.
  if (m_owner->IsFiltered()) m_owner->UnfilterItems();
  const bool matches = m_owner->FilterItems();
  // Without a match the full list goes back and the popup closes, which leaves m_allItems empty as
  // m_filtered == false requires.
  if (!matches) m_owner->UnfilterItems();
  m_owner->SetFiltered(matches);
  m_owner->CGenericDropDown::ShowDropDown(matches);
  if (dialog) dialog->SetDropDownLock(false);
  CGenericDropDownDlg* popup = m_owner->GetDropDownDialog();
  popup->SetDropDownLock(true);
  if (dialog) dialog->Activate();
  popup->SetDropDownLock(false);
  return true;
}

void CEditDropDownTextBox::OnFocus(bool focus) {
  if (!focus && m_owner) m_owner->ShowDropDown(false);
}

void CEditDropDownTextBox::OnDialogClick(CDPoint*) {
  if (m_owner) m_owner->ShowDropDown(false);
}

// ---- edit drop-down ----

CEditDropDown::CEditDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog)
    : CGenericDropDown(parent, text, dialog) {
  // Without a parent there is no text box, which is why the other methods test m_textBox before
  // using it.
  if (parent)
    m_textBox =
        static_cast<CEditDropDownTextBox*>(parent->AddElementSafe(new CEditDropDownTextBox(parent, L"", this)));
}

// The box belongs to the parent and may live longer than this object; its destructor must not call
// back into a destroyed owner.
CEditDropDown::~CEditDropDown() {
  if (m_textBox) m_textBox->DetachOwner();
}

void CEditDropDown::ButtonGone(CGenericControl* button) {
  if (button == m_textBox) m_textBox = nullptr;
  CGenericDropDown::ButtonGone(button);
}

// The base comes first because Align reads the client rectangle it has just set.
void CEditDropDown::SetRect(CDRect* rect) {
  CGenericDropDown::SetRect(rect);
  if (m_textBox) m_textBox->Align();
}

void CEditDropDown::SetText(const wchar_t* text) {
  if (m_textBox) m_textBox->SetText(text);
}

const wchar_t* CEditDropDown::GetText() { return m_textBox ? m_textBox->GetText() : L""; }

void CEditDropDown::UpdateControl() {
  CGenericDropDown::UpdateControl();
  if (m_textBox) m_textBox->UpdateControl();
}

void CEditDropDown::ShowControl(bool show) {
  CGenericDropDown::ShowControl(show);
  if (m_textBox) m_textBox->ShowControl(show);
}

void CEditDropDown::EnableControl(bool enable) {
  CGenericDropDown::EnableControl(enable);
  if (m_textBox) m_textBox->EnableControl(enable);
}

void CEditDropDown::SetFocus() {
  if (m_textBox) m_textBox->SetFocus();
}

// However the popup gets closed through here, a filter ends with it, so the next opening starts
// from the full list.
void CEditDropDown::ShowDropDown(bool show) {
  CGenericDropDown::ShowDropDown(show);
  if (!show && m_filtered) {
    UnfilterItems();
    m_filtered = false;
  }
}

// With filter set, opens on the entries that match the text, or puts the full list back and stays
// closed if none do. With show true and filter false, a filter already on is kept.
void CEditDropDown::ShowDropDown(bool show, bool filter) {
  if (show && filter) {
    if (m_filtered) UnfilterItems();
    if (!FilterItems()) {
      UnfilterItems();
      m_filtered = false;
      CGenericDropDown::ShowDropDown(false);
      return;
    }
    m_filtered = true;
  }
  CGenericDropDown::ShowDropDown(show);
  if (!show && m_filtered) {
    UnfilterItems();
    m_filtered = false;
  }
}

// A final choice also drops the list's selection, after the text has been copied from the item.
// During navigation the text box is left as typed.
void CEditDropDown::OnSelectionChange(CTreeItem* item, bool final) {
  if (item && !m_navigating && m_textBox) m_textBox->SetText(item->text.c_str());
  if (final)
    if (CGenericDropDownTreeControl* list = GetList()) list->SetSelection(nullptr, false, false);
}

// Called before the root is cleared, so that the list does not keep a selection pointing at a
// destroyed item.
void CEditDropDown::clearSelection(bool notifyFirst) {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return;
  if (notifyFirst) list->SetSelection(nullptr, true, false);
  list->SetSelection(nullptr, false, false);
}

// Expects m_allItems to be empty and leaves m_filtered to the caller. Case is ignored: "ar" keeps
// "Arial" but not "Bar", and an empty text keeps everything. False means no list or no match;
// after a failed match the caller must call UnfilterItems to get the entries back.
bool CEditDropDown::FilterItems() {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return false;
  CTreeItem* root = list->GetRoot();
  // The texts are copied out before Clear. Item data is not saved, and entries come back with null
  // data.
  for (int i = 0; i < root->GetSize(); ++i) m_allItems.push_back(root->GetItem(i)->text);
  clearSelection(true);
  root->Clear();
  wchar_t typed[257] = {};
  if (m_textBox) m_textBox->GetControlText(typed, int(sizeof typed));
  const std::wstring prefix = lower(typed);
  for (std::wstring const& text : m_allItems)
    if (lower(text).compare(0, prefix.size(), prefix) == 0) root->Add(text.c_str(), nullptr);
  return root->GetSize() > 0;
}

// The reverse of FilterItems, to be called only after it: with m_allItems empty it would just
// empty the list. Clearing m_allItems at the end readies it for the next filter.
void CEditDropDown::UnfilterItems() {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return;
  clearSelection(true);
  CTreeItem* root = list->GetRoot();
  root->Clear();
  for (std::wstring const& text : m_allItems) root->Add(text.c_str(), nullptr);
  m_allItems.clear();
}

// While a filter is on, this counts the matching entries, not the full list.
int CEditDropDown::GetNumberOfEntries() {
  CGenericDropDownTreeControl* list = GetList();
  return list ? list->GetRoot()->GetSize() : 0;
}

std::wstring CEditDropDown::GetEntry(int index) {
  CGenericDropDownTreeControl* list = GetList();
  CTreeItem* item = list ? list->GetRoot()->GetItem(index) : nullptr;
  return item ? item->text : std::wstring();
}

void CEditDropDown::RemoveAll() {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return;
  list->SetSelection(nullptr, false, false);
  list->GetRoot()->Clear();
}

void CEditDropDown::AddEntry(const wchar_t* text) {
  if (CGenericDropDownTreeControl* list = GetList()) list->GetRoot()->Add(text, nullptr);
}

// Orders by character value, so "Zebra" comes before "apple". Items are made anew with null data,
// and pointers to the old ones must not be kept.
void CEditDropDown::SortAll() {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return;
  CTreeItem* root = list->GetRoot();
  std::vector<std::wstring> texts;
  for (int i = 0; i < root->GetSize(); ++i) texts.push_back(root->GetItem(i)->text);
  std::sort(texts.begin(), texts.end());
  list->SetSelection(nullptr, false, false);
  root->Clear();
  for (std::wstring const& text : texts) root->Add(text.c_str(), nullptr);
}

// The buffer stays the caller's and must remain valid for as long as ReadControl may be called.
void CEditDropDown::SetBuffer(wchar_t* buffer, int size) {
  m_buffer = buffer;
  m_bufferSize = size;
}

void CEditDropDown::ReadControl() {
  if (m_buffer && m_bufferSize > 0 && m_textBox) m_textBox->GetControlText(m_buffer, m_bufferSize - 1);
}

// ---- spin buttons ----

CSpinDropDownButton::CSpinDropDownButton(CGenericControl* parent, const wchar_t* text, CSpinDropDown* owner,
                                         bool next)
    : CMenuButton(parent, text, owner), m_next(next) {}

CSpinDropDownButton::~CSpinDropDownButton() = default;

// The cast holds because the constructor accepts no other kind of owner.
CSpinDropDown* CSpinDropDownButton::spinOwner() { return static_cast<CSpinDropDown*>(m_owner); }

// Splits the owner's client area in two, with the border moved right by the margin. For left 0,
// right 100 and margin 4, mid is 54: the previous button gets 0 to 54 and the next button 55 to
// 99, each one unit wider when the style is above 0.
void CSpinDropDownButton::Align() {
  CSpinDropDown* owner = spinOwner();
  if (!owner) return;
  SetMargin(owner->GetMargin());
  const int m = GetMargin();
  CDRect c;
  owner->GetClientRect(&c);
  const int mid = (c.left + 2 * m + c.right) / 2;
  CDRect r = m_next ? CDRect(c.top, mid + 1, c.bottom, c.right - 1) : CDRect(c.top, c.left, c.bottom, mid);
  if (GetStyle() > 0) r.right = static_cast<CDCoord>(r.right + 1);
  CGenericControl::SetRect(&r);
}

// Asks the owner again at the moment of the press, so a press at either end of the range does
// nothing.
void CSpinDropDownButton::OnPress() {
  CSpinDropDown* owner = spinOwner();
  if (!owner) return;
  if (m_next) {
    if (owner->HasNext()) owner->Next();
  } else if (owner->HasPrevious()) {
    owner->Previous();
  }
}

// A repeating button has already acted on mouse down; acting here as well would move two steps for
// one press.
void CSpinDropDownButton::OnClicked(CDPoint* point) {
  CGenericButton::OnClicked(point);
  if (!GetTimerRepeatable()) OnPress();
}

void CSpinDropDownButton::OnMouseDown(CDPoint* point) {
  CGenericButton::OnMouseDown(point);
  if (GetTimerRepeatable()) OnPress();
}

// In style 4 the background is drawn wider than the button and the picture is then placed in a
// narrower rectangle. With margin 4 and an inset area from 10 to 50, the next button has its
// background from 2 to 58 and its picture from 10 to 54; the previous button has 14 to 58 and 18
// to 50.
void CSpinDropDownButton::OnDraw(ControlDraw* base) {
  CDRect r;
  MacControlDC* dc = BeginFilledDraw(base, &r);
  if (!dc) return;
  const int m = GetMargin();
  r = CDRect(r.top + m, r.left + m, r.bottom - m, r.right - m);
  float parameters[3] = {1, -1, -1};
  if (GetStyle() == 4) {
    if (m_next) {
      r = CDRect(r.top, r.left - 2 * m, r.bottom, r.right + 2 * m);
      // At least 1, so that a very narrow button does not divide by zero.
      const float w = static_cast<float>(std::max(1, r.right - r.left));
      parameters[0] = IsHot() ? 3.0f : 2.0f;
      parameters[1] = static_cast<float>(m) / w;
      parameters[2] = 1.0f - static_cast<float>(m) / w;
    } else {
      r = CDRect(r.top, r.left + m, r.bottom, r.right + 2 * m);
      const float w = static_cast<float>(std::max(1, r.right - r.left));
      parameters[0] = IsHot() ? 2.0f : 1.0f;
      parameters[1] = 1.0f - static_cast<float>(m) / w;
    }
  }
  CSpinDropDown* owner = spinOwner();
  // Uses the owner's state, by the same test Refresh applies to the face button, so the background
  // does not change when only this direction runs out.
  const bool enabled = owner ? owner->IsEnabled() && owner->HasMenu() : IsEnabled();
  DrawButtonBackground(dc, &r, enabled, parameters);
  if (GetStyle() == 4) {
    if (m_next)
      r = CDRect(r.top, r.left + 2 * m, r.bottom, r.right - m);
    else
      r = CDRect(r.top, r.left + m, r.bottom, r.right - 2 * m);
  }
  DrawButtonForeground(dc, &r);
  dc->EndDraw();
}

// ---- spin drop-down ----

CSpinDropDown::CSpinDropDown(CGenericControl* parent, const wchar_t* text, CGenericDialog* dialog)
    : CGenericDropDown(parent, text, dialog) {
  if (parent) {
    m_nextButton = static_cast<CSpinDropDownButton*>(
        parent->AddElementSafe(new CSpinDropDownButton(parent, L"", this, true)));
    m_previousButton = static_cast<CSpinDropDownButton*>(
        parent->AddElementSafe(new CSpinDropDownButton(parent, L"", this, false)));
  }
  noAutoLayout(m_nextButton);
  noAutoLayout(m_previousButton);
  noAutoLayout(m_faceButton);
}

CSpinDropDown::~CSpinDropDown() {
  if (m_nextButton) m_nextButton->DetachOwner();
  if (m_previousButton) m_previousButton->DetachOwner();
}

void CSpinDropDown::ButtonGone(CGenericControl* button) {
  if (button == m_nextButton) m_nextButton = nullptr;
  if (button == m_previousButton) m_previousButton = nullptr;
  CGenericDropDown::ButtonGone(button);
}

void CSpinDropDown::SetRect(CDRect* rect) {
  // The companions get the drop-down's fixed height before the base lays things out; a height of 0
  // or less leaves theirs alone.
  if (const int h = GetHeight(); h > 0)
    for (CGenericControl* b : {static_cast<CGenericControl*>(m_nextButton),
                               static_cast<CGenericControl*>(m_previousButton),
                               static_cast<CGenericControl*>(m_faceButton)})
      if (b) b->SetHeight(h);
  CGenericDropDown::SetRect(rect);
  if (m_nextButton) m_nextButton->Align();
  if (m_previousButton) m_previousButton->Align();
}

void CSpinDropDown::UpdateControl() {
  CGenericDropDown::UpdateControl();
  if (m_nextButton) m_nextButton->UpdateControl();
  if (m_previousButton) m_previousButton->UpdateControl();
}

void CSpinDropDown::ShowControl(bool show) {
  CGenericDropDown::ShowControl(show);
  if (m_nextButton) m_nextButton->ShowControl(show);
  if (m_previousButton) m_previousButton->ShowControl(show);
}

// The buttons are not simply switched with the control: Refresh also weighs whether there is a
// next, a previous or a menu.
void CSpinDropDown::EnableControl(bool enable) {
  CGenericDropDown::EnableControl(enable);
  Refresh();
}

// Has to run after anything that changes HasNext, HasPrevious or HasMenu, since the buttons do not
// follow by themselves.
void CSpinDropDown::Refresh() {
  const bool enabled = IsEnabled();
  if (m_nextButton) {
    m_nextButton->EnableControl(enabled && HasNext());
    m_nextButton->RedrawControl(true, false);
  }
  if (m_previousButton) {
    m_previousButton->EnableControl(enabled && HasPrevious());
    m_previousButton->RedrawControl(true, false);
  }
  if (m_faceButton) {
    m_faceButton->EnableControl(enabled && HasMenu());
    m_faceButton->RedrawControl(true, false);
  }
}

void CSpinDropDown::SetStyle(int style) {
  for (CGenericButton* b : {static_cast<CGenericButton*>(m_nextButton), static_cast<CGenericButton*>(m_previousButton),
                            static_cast<CGenericButton*>(m_faceButton)})
    if (b) b->SetStyle(style);
}

void CSpinDropDown::SetImagePadding(int padding) {
  for (CGenericButton* b : {static_cast<CGenericButton*>(m_nextButton), static_cast<CGenericButton*>(m_previousButton),
                            static_cast<CGenericButton*>(m_faceButton)})
    if (b) b->SetImagePadding(padding);
}

// ---- tab drop-down ----

CTabDropDown::CTabDropDown(CGenericControl* parent, const wchar_t* text, CTabBar* bar, CGenericDialog* dialog)
    : CSpinDropDown(parent, text, dialog), m_bar(bar) {
  // Repeating makes the buttons act on mouse down instead of on click, so scrolling begins at
  // once.
  if (m_nextButton) {
    m_nextButton->SetTimerRepeatable(true);
    m_nextButton->SetImageID(601);
    m_nextButton->SetDisabledImageID(611);
  }
  if (m_previousButton) {
    m_previousButton->SetTimerRepeatable(true);
    m_previousButton->SetImageID(602);
    m_previousButton->SetDisabledImageID(612);
  }
}

CTabDropDown::~CTabDropDown() = default;

void CTabDropDown::Next() {
  if (m_bar) m_bar->ScrollRight();
}

void CTabDropDown::Previous() {
  if (m_bar) m_bar->ScrollLeft();
}

bool CTabDropDown::HasNext() { return m_bar && m_bar->CanScrollRight(); }

bool CTabDropDown::HasPrevious() { return m_bar && m_bar->CanScrollLeft(); }

// An item's data is the tab index itself stored in the pointer, not an address. Tab 0 is therefore
// a null pointer and still valid.
CTreeItem* CTabDropDown::itemOfTab(int index) {
  CGenericDropDownTreeControl* list = GetList();
  if (!list) return nullptr;
  CTreeItem* root = list->GetRoot();
  for (int i = 0; i < root->GetSize(); ++i)
    if (reinterpret_cast<std::intptr_t>(root->GetItem(i)->data) == index) return root->GetItem(i);
  return nullptr;
}

// Must be called when the bar's tabs change, because the items carry indexes from the last load.
// The buttons are refreshed even without a list or a bar.
void CTabDropDown::Reload() {
  CGenericDropDownTreeControl* list = GetList();
  if (list && m_bar) {
    list->SetSelection(nullptr, true, false);
    CTreeItem* root = list->GetRoot();
    root->Clear();
    for (int i = 0; i < m_bar->GetTabCount(); ++i)
      root->Add(m_bar->GetTabText(i, false), reinterpret_cast<void*>(static_cast<std::intptr_t>(i)));
    UpdateSelection();
  }
  Refresh();
}

void CTabDropDown::UpdateSelection() {
  CGenericDropDownTreeControl* list = GetList();
  if (list && m_bar) list->SetSelection(itemOfTab(m_bar->GetSelectIndex()), false, false);
}

// Ignores the null item that clearing the selection may report, and the tab that is already
// current, so syncing the list to the bar does not select the tab again.
void CTabDropDown::OnSelectionChange(CTreeItem* item, bool) {
  if (!item || !m_bar) return;
  const int index = static_cast<int>(reinterpret_cast<std::intptr_t>(item->data));
  if (index == m_bar->GetSelectIndex()) return;
  m_bar->SelectTab(index);
  m_bar->EnsureVisible(index, false);
  m_bar->RedrawControl(true, false);
}

VT_NAMESPACE_END
