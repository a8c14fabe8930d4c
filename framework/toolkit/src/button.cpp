// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/button.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>

#include "toolkit/mac_dc.h"

// Draws push-style buttons and turns mouse events into repaints, repeat ticks and clicks. Event
// handlers ask for a repaint; OnDraw then works out the box and paints the background first and
// the foreground over it, both reading the state flags afresh. m_style picks the shape, and
// m_bgCustomColor, unless it is -1, replaces the fill of enabled buttons in styles 3 and 4. The
// derived buttons change only pieces of this path, such as the focus colour, the enabled test or
// the foreground.
VT_NAMESPACE_BEGIN

namespace {

std::wstring upper(const wchar_t* text) {
  // Null becomes an empty string. Characters map one to one, so the length stays the same.
  std::wstring out = text ? text : L"";
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

}  // namespace

// ---- CGenericButton ----

CGenericButton::CGenericButton(CGenericControl* parent, const wchar_t* text)
    : CGenericControl(parent, text), m_repeatTimer(this) {
  SetToolTip(text);
}

// Stops the timer while the button is still whole, since the timer was given a pointer to it.
CGenericButton::~CGenericButton() { m_repeatTimer.Stop(); }

int CGenericButton::GetButtonState() {
  // Packs the flags into separate bits so that one integer compare detects a change: hot and
  // enabled gives 16 + 1 = 17.
  return (IsHot() ? 16 : 0) + (IsPressed() ? 8 : 0) + (IsChecked() ? 4 : 0) + (IsEnabled() ? 1 : 0);
}

CDColor CGenericButton::GetFocusFrameColor(MacControlDC* dc) { return dc ? dc->GetTextColor() : CDColor(0); }

void CGenericButton::updateState() {
  const int state = GetButtonState();
  // Runs on each mouse move, so a repaint is requested only when the packed state differs from the
  // last recorded one.
  if (state != m_lastState) RedrawControl(true, false);
  m_lastState = state;
}

void CGenericButton::OnMouseEnter() {
  RedrawControl(true, false);
  m_lastState = GetButtonState();
}

void CGenericButton::OnMouseLeave() {
  RedrawControl(true, false);
  m_lastState = GetButtonState();
}

void CGenericButton::OnMouseMove(CDPoint*) { updateState(); }
void CGenericButton::OnMouseTrack(CDPoint*) { updateState(); }

void CGenericButton::OnMouseDown(CDPoint*) {
  RedrawControl(true, false);
  // OnRepeatTimer calls this method again with a null point, so the point must stay unused here.
  if (m_timerRepeatable) m_repeatTimer.Start();
}

void CGenericButton::OnMouseUp(CDPoint* point) {
  CDRect r;
  GetDrawRect(&r);
  RedrawControl(true, false);
  m_lastState = GetButtonState();
  // A release outside the rectangle repaints but does not click, so a press can be cancelled by
  // dragging off. The edges count as inside, and a null point never clicks.
  if (point && r.left <= point->x && point->x <= r.right && r.top <= point->y && point->y <= r.bottom)
    OnClicked(point);
  if (m_timerRepeatable) m_repeatTimer.Stop();
}

void CGenericButton::OnClicked(CDPoint* point) {
  // Action id 0 means that no action is sent.
  if (GetActionID() != 0) OnAction(this, point, GetActionID());
}

void CGenericButton::OnRepeatTimer() {
  // Each tick replays the press, which repaints and restarts a repeatable timer. A button disabled
  // while held down stops the timer instead.
  if (IsEnabled())
    OnMouseDown(nullptr);
  else
    m_repeatTimer.Stop();
}

void CGenericButton::OnDraw(ControlDraw* base) {
  CDRect r;
  MacControlDC* dc = BeginFilledDraw(base, &r);
  if (!dc) return;
  CDRect box = r;
  const int w = GetWidth(), h = GetHeight();
  // With a positive width and height the box is centred in the draw rectangle: width 40 in 0 to
  // 100 gives left = (0 + 100 - 40) / 2 = 30. Otherwise it fills the rectangle. Mind the CDRect
  // argument order: top, left, bottom, right.
  if (w > 0 && h > 0) {
    const int left = (r.left + r.right - w) / 2, top = (r.top + r.bottom - h) / 2;
    box = CDRect(top, left, top + h, left + w);
  }
  const int m = GetMargin();
  box = CDRect(box.top + m, box.left + m, box.bottom - m, box.right - m);
  if (IsVisible()) {
    DrawButtonBackground(dc, &box, IsEnabled(), nullptr);
    DrawButtonForeground(dc, &box);
  }
  dc->EndDraw();
}

void CGenericButton::DrawButtonBackground(MacControlDC* dc, CDRect* rect, bool shadow, float* separators) {
  CDColor bg = GetBackgroundColor(dc);
  CDColor fill = bg;
  CDColor edge = dc->Lighten3DColor(dc->Get3DLightFaceColor());
  CDColor focus = GetFocusFrameColor(dc);
  const CDColor T = dc->GetTextColor();
  const bool enabled = IsEnabled(), hot = IsHot(), pressed = IsPressed(), checked = IsChecked();

  if (m_style == 4) {
    if (!enabled) {
      fill = dc->Darken3DColor(dc->Get3DFaceColor());
      edge = dc->Get3DFaceColor();
    } else {
      const bool caption = GetText() && *GetText();
      CDColor lighter = dc->Lighten3DColor(dc->Get3DLightFaceColor());
      // Without a caption the fill stays at the background colour, so hovering can show only in
      // the edge.
      if (hot && caption) fill = (pressed || !checked) ? dc->Darken3DColor(T) : T;
      if (hot) lighter = dc->Lighten3DColor(T);
      if (pressed && checked) edge = dc->Get3DLightFaceColor();
      else if (checked) edge = dc->Darken3DColor(dc->Darken3DColor(T));
      else if (pressed) edge = dc->Lighten3DColor(dc->Get3DFaceColor());
      else edge = HasFocus() ? T : lighter;
      // Tested after the state colours, so a custom colour wins over the hot fill; a press then
      // shows through the darker edge.
      if (m_bgCustomColor != -1) {
        fill = CDColor(static_cast<uint32_t>(m_bgCustomColor));
        if (pressed) edge = dc->Darken3DColor(dc->Darken3DColor(T));
      }
    }
    // Rounded ends use nearly half the height: a box 22 high gives 22 / 2.0 - 1 = 10. Rounded
    // style 0 keeps a radius of 2.
    const int radius = m_roundedStyle == 0 ? 2 : static_cast<int>((rect->bottom - rect->top) / 2.0 - 1);
    if (shadow) {
      CDColor black = 0;
      dc->EnableShadow(1, -1, 3, &black);
    }
    CDRectF inner(rect->left + 0.5f, rect->top + 0.5f, rect->right - 0.5f, rect->bottom - 0.5f);
    dc->FillRoundedCornerRect(&inner, fill, m_roundedStyle, static_cast<float>(radius), false);
    // Switched off before the outline and separators, which would otherwise be drawn with the
    // shadow too.
    dc->DisableShadow();
    dc->DrawRoundedCornerRect(rect, edge, radius, m_roundedStyle);
    if (separators) {
      // separators[0] is the array length, itself included, and the rest are fractions of the
      // width: {3, 0.25, 0.5} on a box from 10 to 110 draws lines at x = 35 and x = 60. Zero,
      // negative and NaN entries are skipped.
      const int n = separators[0] > 0 ? static_cast<int>(separators[0]) : 0;
      for (int i = 1; i < n; ++i) {
        const float f = separators[i];
        if (!(f > 0)) continue;
        const int x = static_cast<int>((rect->right - rect->left) * f + rect->left);
        CDPoint a(x, rect->top), b(x, rect->bottom - 1);
        dc->DrawLine(&a, &b, edge);
      }
    }
    return;
  }
  if (m_style == 3) {
    if (!enabled) {
      fill = checked ? dc->Darken3DColor(dc->Get3DLightColor()) : dc->Darken3DColor(dc->Get3DFaceColor());
      edge = checked ? dc->Get3DLightColor() : dc->Get3DFaceColor();
    } else {
      CDColor candidate;
      if (pressed && checked) {
        fill = dc->Darken3DColor(T);
        candidate = dc->Lighten3DColor(dc->Darken3DColor(T));
      } else if (checked) {
        fill = T;
        candidate = dc->Darken3DColor(dc->Darken3DColor(T));
      } else if (pressed) {
        fill = dc->Lighten3DColor(bg);
        candidate = dc->Lighten3DColor(dc->Lighten3DColor(bg));
      } else {
        fill = bg;
        candidate = dc->Lighten3DColor(dc->Get3DLightFaceColor());
      }
      // Focus outranks hot, and hot outranks the colour picked from the pressed and checked flags.
      edge = HasFocus() ? T : hot ? dc->Lighten3DColor(T) : candidate;
      if (m_bgCustomColor != -1) {
        fill = CDColor(static_cast<uint32_t>(m_bgCustomColor));
        if (pressed) edge = dc->Darken3DColor(dc->Darken3DColor(T));
      }
    }
    if (shadow) {
      CDColor black = 0;
      dc->EnableShadow(1, -1, 3, &black);
    }
    dc->FillEllipse(rect, fill, false, false);
    dc->DisableShadow();
    dc->DrawEllipse(rect, edge);
    return;
  }
  if (m_style == 1) {
    // An idle button is a plain rectangle here; it takes the full button look once it is hot,
    // pressed or checked.
    if (!hot && !pressed && !checked) {
      dc->FillRect(rect, bg);
      dc->DrawRect(rect, dc->Lighten3DColor(bg));
    } else {
      dc->DrawButton(rect, enabled, hot, pressed, checked, HasFocus(), &bg, 0, nullptr);
    }
    return;
  }
  // The other styles are left to the context. This is the one branch that uses the focus frame
  // colour.
  dc->DrawButton(rect, enabled, hot, pressed, checked, HasFocusFrame(), &bg, m_style, &focus);
}

void CGenericButton::DrawButtonForeground(MacControlDC* dc, CDRect* rect) {
  // Paired with an EndDraw on each of the three exits, so a new early return needs its own.
  dc->BeginDraw();
  const bool enabled = IsEnabled();
  long long image = GetImageID();
  // The normal image stays in use when no disabled image is set.
  if (!enabled && GetDisabledImageID() > 0) image = GetDisabledImageID();
  CDColor color = enabled ? dc->GetTextColor() : dc->GetInactiveTextColor();
  const std::wstring text = GetText() ? GetText() : L"";
  const std::wstring caps = m_toUpperCase ? upper(text.c_str()) : text;

  if (text.empty()) {
    if (image > 0) {
      const int m = GetMargin();
      CDRect inner(rect->top + m, rect->left + m, rect->bottom - m, rect->right - m);
      dc->DrawImage(&inner, static_cast<int>(image), m_imagePadding);
    }
    dc->EndDraw();
    return;
  }
  if (image > 0) {
    CDRect r = *rect;
    if (GetTextAlign() == 1) {
      if (m_textLocation == 0) r.left += 2;
      else if (m_textLocation == 2) r.right -= 2;
      else if (m_textLocation == 1) r.top += 2;
    }
    CDRect square = r, caption = r;
    const int height = r.bottom - r.top, width = r.right - r.left;
    if (m_textLocation == 2) {
      // The image gets a square as wide as r is high, clamped to r, and the caption keeps 2 units
      // away from it. With r running from 0 to 100 and 20 high, the image takes 80 to 100 and the
      // caption ends at 78.
      square.left = static_cast<CDCoord>(std::max<int>(r.right - height, r.left));
      caption.right = square.left - 2;
    } else if (m_textLocation == 1) {
      square.bottom = static_cast<CDCoord>(std::min<int>(r.top + width, r.bottom));
      caption.top = square.bottom + 2;
    } else {
      square.right = static_cast<CDCoord>(std::min<int>(r.left + height, r.right));
      caption.left = square.right + 2;
    }
    dc->DrawImage(&square, static_cast<int>(image), 0);
    caption.top -= 2;
    caption.bottom -= 2;
    if (enabled && IsChecked() && !IsPressed())
      color = m_bgCustomColor != -1 ? CDColor(static_cast<uint32_t>(m_bgCustomColor) ^ 0xFFFFFFu) : dc->GetBlackColor();
    // Beside an image the upper-case form is used only in style 4, while text on its own uses caps
    // in each style.
    dc->DrawTextAlign(m_style == 4 ? caps.c_str() : text.c_str(), GetFont(), &caption, color, GetTextAlign(), false,
                      0, false, 0);
    dc->EndDraw();
    return;
  }
  if (enabled) {
    if (m_bgCustomColor != -1) {
      // The XOR inverts each channel of the custom fill: 0x336699 gives 0xCC9966. This test comes
      // first, so the hot and checked colours below do not apply to custom fills.
      color = CDColor(static_cast<uint32_t>(m_bgCustomColor) ^ 0xFFFFFFu);
    } else if ((m_style == 4 && IsHot()) || (m_style == 3 && IsPressed() && IsChecked())) {
      color = GetBackgroundColor(dc);
      if (IsHot()) color = dc->Darken3DColor(color);
    } else if (IsChecked() && !IsPressed()) {
      color = CDColor(GetBackgroundColor(dc).rgb ^ 0xFFFFFFu);
    }
  }
  CDRect caption = *rect;
  caption.bottom -= 1;
  // Text with an alignment other than 1 is moved clear of the rounded ends: height 24 gives r = 11
  // and an inset of 9 on both sides. Rounded style 0 gives an inset of 0.
  if (GetTextAlign() != 1) {
    const int height = rect->bottom - rect->top;
    if (height > 1) {
      const double r = m_roundedStyle == 0 ? 2 : height / 2.0 - 1;
      const int inset = static_cast<int>(r - 2);
      caption.left += inset;
      caption.right -= inset;
    }
  }
  dc->DrawTextAlign(caps.c_str(), GetFont(), &caption, color, GetTextAlign(), false, 0, false, 0);
  dc->EndDraw();
}

// ---- CPushButton ----

CPushButton::CPushButton(CGenericControl* parent, const wchar_t* text) : CGenericButton(parent, text) {
  SetTextAlign(1);
}

CPushButton::~CPushButton() = default;

CDColor CPushButton::GetFocusFrameColor(MacControlDC* dc) {
  // A default button without focus gets a light frame, which sets it apart from the one that has
  // focus.
  if (IsDefault() && !HasFocus()) return dc->Lighten3DColor(dc->Lighten3DColor(dc->Get3DLightFaceColor()));
  return CGenericButton::GetFocusFrameColor(dc);
}

// ---- CImagePushButton ----

CImagePushButton::CImagePushButton(CGenericControl* parent) : CGenericButton(parent, L"") { SetHeight(25); }
CImagePushButton::~CImagePushButton() = default;

// ---- CTabCloseButton ----

CTabCloseButton::CTabCloseButton(CGenericControl* parent, CTabStrip* strip) : CPushButton(parent, L"x"), m_strip(strip) {}
CTabCloseButton::~CTabCloseButton() = default;

bool CTabCloseButton::IsEnabled() {
  CGenericControl* parent = GetParentControl();
  // The parent's state decides; the button's own counts only when it has no parent.
  return parent ? parent->IsEnabled() : CGenericControl::IsEnabled();
}

void CTabCloseButton::DrawButtonForeground(MacControlDC* dc, CDRect* rect) {
  CDRect r = *rect;
  if (IsPressed()) r = CDRect(r.top + 1, r.left + 1, r.bottom + 1, r.right + 1);
  const CDColor color = IsEnabled() ? dc->GetTextColor() : dc->GetInactiveTextColor();
  // Centres a cross 5 units wide, drawn as lines in place of the caption. In a 15 by 15 rectangle
  // at the origin x0 and y0 are both 5, so the strokes run from (5,4) to (10,9) and from (10,4) to
  // (5,9).
  const int x0 = r.left + (r.right - r.left - 5) / 2, y0 = r.top + (r.bottom - r.top - 5) / 2;
  CDPoint a(x0, y0 - 1), b(x0 + 5, y0 + 4), c(x0 + 5, y0 - 1), d(x0, y0 + 4);
  dc->DrawLine(&a, &b, color);
  dc->DrawLine(&c, &d, color);
  if (IsHot()) {
    CDRect frame(y0 - 4, x0 - 3, y0 + 8, x0 + 9);
    dc->DrawRect(&frame, color);
  }
}

VT_NAMESPACE_END
