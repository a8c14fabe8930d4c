// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/value_edit_box.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <string>

#include "platform/appkit.h"
#include "platform/keylayout.h"
#include "toolkit/application_services.h"
#include "toolkit/mac_dc.h"
#include "toolkit/services.h"

// Shows and edits one integer as a small text field. The text is never stored: key presses, clicks
// and repaints rebuild it from GetInt, and OnKeyDown edits a local copy, parses it, checks the
// holder's range and writes the number back with SetInt. Caret, selection anchor (-1 for none) and
// character edges do last between events; OnDraw fills in the edges and CalcCurrentPos reads them
// to turn a mouse x into a caret position. The boxes share one reference-counted timer, which
// blinks the caret of a box being edited.
VT_NAMESPACE_BEGIN

namespace ak = vtplatform::appkit;

namespace {

constexpr int kTextMax = 20;  // characters of a value text, terminator included

// Optional white space and sign, then digits up to the first other
// character; no digits: 0. None when the number leaves the 32-bit range.
std::optional<int> parse(const wchar_t* text) {
  const wchar_t* p = text;
  while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  long long v = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    v = v * 10 + (*p - L'0');
    // Stopping here keeps v far from overflow however long the digit run is, yet lets 2147483648
    // through so that "-2147483648" can become INT_MIN; without the minus the check below refuses
    // it.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return std::nullopt;
  return static_cast<int>(v);
}

// What the key types through the current layout without modifiers.
std::optional<char16_t> typedBy(int keyCode) {
  auto const& layout = ak::CurrentKeyLayout();
  if (!layout || keyCode < 0 || keyCode > 0xFFFF) return std::nullopt;
  std::uint32_t state = 0;
  std::u16string out;
  if (!layout->translate(std::uint16_t(keyCode), 0, ak::KeyAction::Down, ak::KeyboardType(), state, out))
    return std::nullopt;
  // No output but a nonzero state means a dead key waiting for the next one; translating key 49,
  // the space bar, on that state gives the accent as a character of its own.
  if (out.empty() && state != 0) layout->translate(49, 0, ak::KeyAction::Down, ak::KeyboardType(), state, out);
  if (out.empty()) return std::nullopt;
  return out.front();
}

bool shiftHeld() { return IsKeyPressed(56); }
bool commandHeld() { return IsKeyPressed(55); }

}  // namespace

// Appends the whole source or nothing: capacity 21 takes 12 + 8 characters plus the terminator,
// not 12 + 9. Too little room empties the destination and returns 34; a null pointer or zero
// capacity returns 22 and writes nothing.
int wcscat_safe(wchar_t* destination, std::size_t capacity, const wchar_t* source) {
  if (capacity == 0 || !destination || !source) return 22;
  const std::size_t a = std::wcslen(destination), b = std::wcslen(source);
  if (a + b + 1 > capacity) {
    destination[0] = L'\0';
    return 34;
  }
  std::wmemcpy(destination + a, source, b + 1);
  return 0;
}

// ---- the shared blink timer ----

CValueEditBoxTimer* CValueEditBoxTimer::self = nullptr;
int CValueEditBoxTimer::refCount = 0;

CValueEditBoxTimer::CValueEditBoxTimer() { StartTimer(500); }

// The first box creates the timer and the last one deletes it, so each AddBox needs exactly one
// RemoveBox; the box's constructor and destructor form that pair.
void CValueEditBoxTimer::AddBox(CValueEditBox* box) {
  if (refCount++ == 0) self = new CValueEditBoxTimer();
  self->m_boxes.insert(box);
}

void CValueEditBoxTimer::RemoveBox(CValueEditBox* box) {
  if (!self) return;
  self->m_boxes.erase(box);
  if (--refCount <= 0) {
    refCount = 0;
    delete self;
    self = nullptr;
  }
}

void CValueEditBoxTimer::OnTimer() {
  const std::set<CValueEditBox*> boxes = m_boxes;  // a redraw may add or remove boxes
  // self is tested first because removing the last box deletes this timer, after which m_boxes
  // must not be read. The count skips boxes removed earlier in the same round.
  for (CValueEditBox* box : boxes)
    if (self == this && m_boxes.count(box)) box->ToggleCursorBlink();
}

// ---- CValueEditBox ----

CValueEditBox::CValueEditBox(CGenericControl* control, CValueHolder* holder) : CValueComponent(control, holder) {
  CValueEditBoxTimer::AddBox(this);
}

CValueEditBox::~CValueEditBox() { CValueEditBoxTimer::RemoveBox(this); }

bool CValueEditBox::editing() { return m_control && m_control->IsEnabled() && m_control->HasFocus(); }

// Formats 0 and 1 give the plain number, 2 and 3 put a plus before positive ones (5 gives "+5", 0
// stays "0"), and other formats give an empty text. Anything beyond count - 1 characters is cut.
void CValueEditBox::GetValueText(wchar_t* buffer, int count) {
  if (!buffer || count <= 0) return;
  const int v = GetInt();
  const int format = m_holder ? int(m_holder->GetFormat()) : 0;
  std::wstring text;
  if (format == 0 || format == 1)
    text = std::to_wstring(v);
  else if (format == 2 || format == 3)
    text = (v > 0 ? L"+" : L"") + std::to_wstring(v);
  const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(count) - 1);
  std::wmemcpy(buffer, text.c_str(), n);
  buffer[n] = L'\0';
}

// A point on a character puts the caret behind it. With "123" and left edges 70, 78 and 86, x = 60
// gives 0, x = 80 gives 2 and x = 90 gives 3. The edges are those of the last OnDraw in the
// editing state.
int CValueEditBox::CalcCurrentPos(int x) {
  wchar_t text[kTextMax];
  GetValueText(text, kTextMax);
  const int n = static_cast<int>(std::wcslen(text));
  if (n == 0 || x < m_boundaries[0]) return 0;
  for (int i = 0; i <= n - 2; ++i)
    if (m_boundaries[i] <= x && x < m_boundaries[i + 1]) return i + 1;
  return n;
}

bool CValueEditBox::GetNumericCharacter(int keyCode, wchar_t& character) {
  // The key is chosen by position but its character comes from the layout. Codes 24 and 27 stay
  // out of the ranges, so OnKeyDown can judge them by what they type.
  const bool digitKey = (keyCode >= 18 && keyCode <= 23) || keyCode == 25 || keyCode == 26 || keyCode == 28 ||
                        keyCode == 29 || (keyCode >= 82 && keyCode <= 92);
  if (!digitKey) return false;
  const auto c = typedBy(keyCode);
  if (!c) return false;
  character = static_cast<wchar_t>(*c);
  return true;
}

// The anchor is the fixed end and the caret the moving one, in either order: "1234" with anchor 3
// and caret 1 gives from 1, to 3 and "23". The out buffer needs room for the selection and a
// terminator.
bool CValueEditBox::GetSelection(const wchar_t* text, int& from, int& to, wchar_t* out, bool positionsOnly) {
  if (!text) return false;
  const int n = static_cast<int>(std::wcslen(text));
  const int e = std::min(m_caret, n);
  if (!(m_anchor >= 0 && m_anchor <= n && m_anchor != e)) return false;
  from = m_caret < m_anchor ? e : m_anchor;
  to = m_caret < m_anchor ? m_anchor : e;
  if (!positionsOnly && out) {
    std::wmemcpy(out, text + from, std::size_t(to - from));
    out[to - from] = L'\0';
  }
  return true;
}

bool CValueEditBox::DeleteSelection(wchar_t* text) {
  int lo = 0, hi = 0;
  if (!GetSelection(text, lo, hi, nullptr, true)) return false;
  const std::size_t n = std::wcslen(text);
  // The extra 1 moves the terminator too: cutting 1 to 3 out of "1234" moves "4" and the
  // terminator, leaving "14" with the caret at 1.
  std::wmemmove(text + lo, text + hi, n - std::size_t(hi) + 1);
  m_caret = lo;
  m_anchor = -1;
  return true;
}

void CValueEditBox::ToggleCursorBlink() {
  if (!editing()) return;
  m_caretVisible = !m_caretVisible;
  m_control->RedrawControl(true, false);
}

// Sorts the key into one action, then moves the caret or edits a copy of the text. Handled keys
// return true even when the edit is refused; the others go to the base class.
bool CValueEditBox::OnKeyDown(int keyCode) {
  wchar_t ch = 0;
  const bool numeric = GetNumericCharacter(keyCode, ch);
  wchar_t text[kTextMax + 1] = {};
  GetValueText(text, kTextMax);
  const int n = static_cast<int>(std::wcslen(text));
  const int savedCaret = m_caret;
  const std::optional<char16_t> typed = numeric ? std::nullopt : typedBy(keyCode);
  const bool shift = shiftHeld(), command = commandHeld();

  // The first match wins. typedBy ignores modifiers, so Shift with the '=' key still reads as '='
  // and needs the shift test to count as plus.
  enum class Act { Insert, Back, Forward, Minus, Plus, Move, Copy, Cut, Paste, None } act = Act::None;
  if (numeric)
    act = Act::Insert;
  else if (keyCode == 51)
    act = Act::Back;
  else if (keyCode == 117)
    act = Act::Forward;
  else if (typed == u'-')
    act = Act::Minus;
  else if (typed == u'+' || (typed == u'=' && shift))
    act = Act::Plus;
  else if (typed == u'=')
    act = Act::None;
  else if (keyCode == 115 || keyCode == 119 || keyCode == 123 || keyCode == 124)
    act = Act::Move;
  else if (command && keyCode == 8)
    act = Act::Copy;
  else if (command && keyCode == 7)
    act = Act::Cut;
  else if (command && keyCode == 9)
    act = Act::Paste;
  if (act == Act::None) return CValueComponent::OnKeyDown(keyCode);

  if (act == Act::Move) {
    // Shift plants the anchor at the old caret unless a selection is already open, so this must
    // run before the caret moves; without Shift the selection is dropped.
    if (!shift || m_anchor == -1) m_anchor = shift ? m_caret : -1;
    m_caretVisible = true;
    if (keyCode == 115) m_caret = 0;
    else if (keyCode == 119) m_caret = n;
    else if (keyCode == 123 && m_caret > 0) --m_caret;
    else if (keyCode == 124 && m_caret < n) ++m_caret;
    return true;
  }

  const std::optional<int> current = parse(text);
  std::optional<int> next = current;
  switch (act) {
    case Act::Insert: {
      DeleteSelection(text);
      const int len = static_cast<int>(std::wcslen(text));
      if (len < kTextMax) {
        // The caret can lie behind the end of the text, since a typed "05" comes back from the
        // value as "5"; hence the clamp.
        const int at = std::clamp(m_caret, 0, len);
        std::wmemmove(text + at + 1, text + at, std::size_t(len - at) + 1);
        text[at] = ch;
        m_caret = at + 1;
      }
      next = parse(text);
      break;
    }
    case Act::Back:
    case Act::Forward: {
      if (!DeleteSelection(text)) {
        // Back takes the character before the caret, Forward the one at it: "120" with the caret
        // at 2 becomes "10" or "12". At either end the key is used up without effect.
        const int index = act == Act::Back ? m_caret - 1 : m_caret;
        if (index < 0 || index >= n) return true;
        std::wmemmove(text + index, text + index + 1, std::size_t(n - index));
        if (act == Act::Back) --m_caret;
      }
      next = parse(text);
      break;
    }
    case Act::Minus:
      // Minus and Plus set the sign rather than toggle it. INT_MIN is handled apart because
      // std::abs overflows on it; Plus has no int to offer there and refuses.
      if (current) next = *current == INT_MIN ? INT_MIN : -std::abs(*current);
      break;
    case Act::Plus:
      if (current) next = *current == INT_MIN ? std::nullopt : std::optional<int>(std::abs(*current));
      break;
    case Act::Copy:
    case Act::Cut: {
      wchar_t selected[kTextMax + 1];
      int lo = 0, hi = 0;
      if (GetSelection(text, lo, hi, selected, false)) {
        const bool taken = SetClipboardText(selected);
        // Text is cut only once the clipboard has accepted it, so a failed copy loses nothing.
        if (act == Act::Cut && taken) DeleteSelection(text);
      }
      next = parse(text);
      break;
    }
    case Act::Paste: {
      auto clip = GetClipboardText();
      const std::size_t clipLength = clip ? std::wcslen(clip.get()) : 0;
      // At most 20 characters plus the terminator fit into built. The length is taken before the
      // selection is deleted, so selected characters count against the limit.
      if (clip && std::size_t(n) + clipLength < 21) {
        DeleteSelection(text);
        const int len = static_cast<int>(std::wcslen(text));
        const int at = std::clamp(m_caret, 0, len);
        wchar_t built[21] = {};
        std::wmemcpy(built, text, std::size_t(at));
        wcscat_safe(built, 21, clip.get());
        wcscat_safe(built, 21, text + at);
        std::wmemcpy(text, built, 21);
        m_caret = at + static_cast<int>(clipLength);
      }
      next = parse(text);
      break;
    }
    default:
      break;
  }
  // The one gate before the value changes. An emptied text parses as 0, so deleting the last digit
  // is refused if the minimum is 1; without a holder only 0 passes.
  if (!next || *next > (m_holder ? m_holder->GetMaxValue() : 0) || *next < (m_holder ? m_holder->GetMinValue() : 0)) {
    m_caret = savedCaret;
    return true;
  }
  SetInt(*next);
  m_caretVisible = true;
  return true;
}

void CValueEditBox::OnMouseDown(CDPoint* p) {
  if (!p) return;
  m_caret = CalcCurrentPos(p->x);
  m_anchor = -1;
  m_caretVisible = true;
  m_selecting = true;
}

void CValueEditBox::OnMouseTrack(CDPoint* p) {
  if (!p || !m_selecting) return;
  const int old = m_caret;
  m_caret = CalcCurrentPos(p->x);
  // The anchor is set only once the caret really moves: pressing at 2 and dragging to 4 selects 2
  // to 4, and dragging back to 2 clears the selection again.
  if (m_anchor == -1 && m_caret != old)
    m_anchor = old;
  else if (m_caret == m_anchor)
    m_anchor = -1;
  m_caretVisible = true;
}

bool CValueEditBox::OnSetCursor(CDPoint* p) {
  if (m_control && HitTest(p) && editing()) {
    m_control->SetIBeamCursor();
    return true;
  }
  return false;
}

void CValueEditBox::OnDraw(MacControlDC* dc) {
  if (!dc || !m_control) return;
  dc->BeginDraw();
  wchar_t text[kTextMax];
  GetValueText(text, kTextMax);
  const int n = static_cast<int>(std::wcslen(text));
  CDRect r0;
  GetDrawRect(&r0);
  CDColor bg = m_control->GetBackgroundColor(dc);
  dc->FillRect(&r0, bg);
  if (editing()) {
    CDRect r(r0.top - 1, r0.left, r0.bottom - 1, r0.right);
    dc->FillRect(&r, dc->GetWhiteColor());
    dc->Draw3DFrame(&r, true, false, &bg);
    r = CDRect(r.top + 2, r.left + 2, r.bottom - 2, r.right - 2);
    dc->DrawTextAlign(text, GetFont(), &r, dc->GetBlackColor(), 2, false, 0, false, 0);
    int w0 = 0, h = 0;
    dc->GetTextSize(L"0", GetFont(), w0, h, false);
    // The text ends at the right edge, so each character's left edge is that edge minus the width
    // of the remaining text. With a right edge of 100 and digits 8 wide, "12" gives 84 and 92.
    for (int i = 0; i < n; ++i) {
      std::wstring tail = std::wstring(text + i) + L"0";
      int w = 0;
      dc->GetTextSize(tail.c_str(), GetFont(), w, h, false);
      m_boundaries[i] = r.right - (w - w0);
    }
    // Entry n must be valid as well: it is the caret position behind the last character and the
    // end of a selection reaching it.
    for (int i = n; i < n + 5 && i < 255; ++i) m_boundaries[i] = r.right;
    int lo = 0, hi = 0;
    wchar_t selected[kTextMax];
    if (GetSelection(text, lo, hi, selected, false)) {
      CDRect sel(r.top, m_boundaries[lo], r.bottom, m_boundaries[hi]);
      dc->FillRect(&sel, dc->Get3DLightColor());
      dc->DrawTextAlign(selected, GetFont(), &sel, dc->GetWhiteColor(), 0, false, 0, false, 0);
    }
    if (m_caretVisible) {
      const int x = m_boundaries[std::min(m_caret, n)] - 1;
      CDPoint a(x, r.top), b(x, r.bottom - 1);
      dc->DrawLine(&a, &b, dc->GetBlackColor());
    }
  } else {
    CDColor colour = dc->GetTextColor();
    if (m_control->IsHot()) colour = dc->Lighten3DColor(colour);
    const wchar_t* shown = text;
    if (IsAuto() && GetInt() == 0)
      if (const wchar_t* automatic = ApplicationServices().GetText(CToolkitText::Auto)) shown = automatic;
    // Set after the hot colour so that a disabled control looks inactive even under the pointer.
    if (!m_control->IsEnabled()) colour = dc->GetInactiveTextColor();
    CDRect r(r0.top, r0.left + 2, r0.bottom - 4, r0.right - 2);
    dc->DrawTextAlign(shown, GetFont(), &r, colour, 2, false, 0, false, 0);
    if (m_control->IsEnabled() && m_control->IsHot()) {
      CDRect frame(r0.top, r0.left, r0.bottom - 2, r0.right);
      dc->DrawRect(&frame, dc->Darken3DColor(bg));
    }
  }
  dc->EndDraw();
}

VT_NAMESPACE_END
