// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/components.h"

#include <algorithm>
#include <cmath>

#include "toolkit/mac_dc.h"

// Gives a host control its inner parts: two kinds of slider and a scroll bar, which turn an
// integer value into pixels and pixels back into a value. A part keeps its rectangle relative to
// the host, and GetDrawRect shifts it to the host's drawing origin before hit tests, layout or
// painting use it. A mouse press records a drag offset or pressed flags, and tracking then sets
// the value from the pointer less that offset. The scroll bar takes its layout from GetRects for
// both input and painting, so the part that is pressed is the part that was drawn.
VT_NAMESPACE_BEGIN

int RoundHalfUp(float v) {
  const double d = static_cast<double>(v);
  if (!std::isfinite(d)) return 0;
  const double f = std::floor(d);
  const double r = (d - f >= 0.5) ? f + 1 : f;
  return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// ---- CControlComponent ----

void CControlComponent::GetDrawRect(CDRect* rect) {
  if (!rect) return;
  *rect = m_rect;
  if (!m_control) return;
  CDRect host;
  m_control->GetDrawRect(&host);
  *rect = CDRect(m_rect.top + host.top, m_rect.left + host.left, m_rect.bottom + host.top, m_rect.right + host.left);
}

bool CControlComponent::HitTest(CDPoint* p) {
  if (!p) return false;
  CDRect r;
  GetDrawRect(&r);
  if (r.right <= r.left || r.bottom <= r.top) return false;  // an empty part (a bar not shown) has no place
  // Both ends count as inside, so a point exactly on the right or bottom edge still hits.
  return r.left <= p->x && p->x <= r.right && r.top <= p->y && p->y <= r.bottom;
}

// ---- CSliderBar ----

int CSliderBar::GetThumbPos() {
  CDRect r;
  GetDrawRect(&r);
  const int lo = minValue(), hi = maxValue();
  if (hi == lo) return r.left;  // no range: the thumb rests at the start
  const float per = float(r.right - r.left) / float(hi - lo);
  return RoundHalfUp(float(r.left) + float(GetInt() - lo) * per);
}

// Inverse of GetThumbPos. On a bar from 10 to 110 with a range of 0 to 50, x = 61 gives 51 * 50 /
// 100 = 25.5, rounded to 26. Positions beyond the ends are clamped to the range, and a bar without
// width or range answers the minimum.
int CSliderBar::GetValueFromPos(int x) {
  CDRect r;
  GetDrawRect(&r);
  const int lo = minValue(), hi = maxValue();
  if (r.right == r.left || hi <= lo) return lo;
  const float t = float(x - r.left) * float(hi - lo) / float(r.right - r.left);
  // The sum is made in 64 bits because a pointer far outside the bar can push it past int before
  // the clamp applies.
  const long long v = static_cast<long long>(lo) + RoundHalfUp(t);
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// The thumb's centre can stand on either end of the bar, so half of the thumb sticks out there.
// The hit area is widened by that half on both sides to keep it grabbable.
bool CSliderBar::HitTest(CDPoint* p) {
  if (!p) return false;
  CDRect r;
  GetDrawRect(&r);
  const int w = GetThumbWidth();
  return r.left - w / 2 <= p->x && p->x <= r.right + w / 2 && r.top <= p->y && p->y <= r.bottom;
}

void CSliderBar::OnMouseDown(CDPoint* p) {
  if (!p) return;
  const int w = GetThumbWidth();
  const int d = p->x - GetThumbPos();
  // A press on the thumb remembers how far from its centre it landed, so the thumb does not jump
  // under the pointer. With a width of 10, offsets from -5 to 5 count as on the thumb. Elsewhere,
  // or on the exact centre, the offset is 0 and the value is taken straight from the pointer.
  m_dragOffset = (-w / 2 <= d && d <= w / 2) ? d : 0;
  if (m_dragOffset == 0) SetInt(GetValueFromPos(p->x));
}

void CSliderBar::OnMouseTrack(CDPoint* p) {
  if (p) SetInt(GetValueFromPos(p->x - m_dragOffset));
}

void CSliderBar::OnDraw(MacControlDC* dc) {
  if (!dc || !m_control) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  r.left += 1;
  const int c = (r.top + r.bottom) / 2;
  CDRect track(c - 1, r.left, c + 3, r.right);
  CDColor bg = m_control->GetBackgroundColor(dc);
  const bool enabled = m_control->IsEnabled();
  dc->Draw3DFrame(&track, enabled, false, &bg);
  // Shrinks the 4 pixel high frame by one pixel on each side, leaving a channel 2 pixels high for
  // the colours.
  track = CDRect(track.top + 1, track.left + 1, track.bottom - 1, track.right - 1);
  if (!enabled) {
    dc->FillRect(&track, dc->Get3DDarkColor());
  } else {
    // The two gradients stop 10 pixels short of the middle, so a flat band 20 pixels wide remains
    // there in the colour filled first.
    const int cx = (track.left + track.right) / 2;
    CDRect left(track.top, track.left, track.bottom, cx - 10), right(track.top, cx + 10, track.bottom, track.right);
    switch (m_gradientMode) {
      case GradientThree:
        dc->FillRect(&track, m_color2);
        dc->FillRectGradient(&left, m_color2, m_color1, false);
        dc->FillRectGradient(&right, m_color3, m_color2, false);
        break;
      case GradientTwo:
        dc->FillRectGradient(&track, m_color3, m_color1, false);
        break;
      case GradientTwoSides:
        // A range that starts at 0 has no second side, so it gets a single gradient like
        // GradientTwo.
        if (minValue() != 0) {
          dc->FillRect(&track, m_color3);
          dc->FillRectGradient(&left, m_color3, m_color1, false);
          dc->FillRectGradient(&right, m_color1, m_color3, false);
        } else {
          dc->FillRectGradient(&track, m_color3, m_color1, false);
        }
        break;
      default:
        break;
    }
  }
  const int x = GetThumbPos(), my = (track.top + track.bottom) / 2, h = GetThumbWidth() / 2;
  // A pentagon pointing up, closed by repeating its first point. For x = 50, my = 20 and h = 4 the
  // tip is at (50, 15), the shoulders at y = 19 and the base at y = 25.
  CDPoint pts[6] = {CDPoint(x, my - 1 - h), CDPoint(x + h, my - 1),     CDPoint(x + h, my + h + 1),
                    CDPoint(x - h, my + h + 1), CDPoint(x - h, my - 1), CDPoint(x, my - 1 - h)};
  dc->FillPolygon(pts, 6, enabled ? dc->GetWhiteColor() : dc->Get3DLightColor());
  if (enabled) {
    CDRect body(my, x - h + 1, my + h + 1, x + h);
    dc->FillRectGradient(&body, dc->GetWhiteColor(), dc->Get3DLightColor(), true);
  }
  dc->DrawPolygon(pts, 6, dc->Get3DDarkBorderColor());
  dc->EndDraw();
}

// ---- CSliderBarTouch ----

CSliderBarTouch::CSliderBarTouch(CGenericControl* control, CValueHolder* holder) : CSliderBar(control, holder) {
  m_gradientMode = GradientThemed;
}

// The distance the thumb's centre can travel: half a bar height is kept free at each end.
// GetThumbPos and GetValueFromPos use the same inset and must change together with it.
int CSliderBarTouch::GetSliderWidth() {
  CDRect r;
  GetDrawRect(&r);
  return r.right - r.left - m_barHeight;
}

int CSliderBarTouch::GetThumbPos() {
  CDRect r;
  GetDrawRect(&r);
  const int lo = minValue(), hi = maxValue();
  // For a bar from 0 to 120 with a bar height of 20, the centre runs from 10 to 110, so the thumb
  // stays over the rounded ends.
  const int start = r.left + m_barHeight / 2;
  if (hi == lo) return start;
  const float per = float(r.right - r.left - m_barHeight) / float(hi - lo);
  return RoundHalfUp(float(start) + float(GetInt() - lo) * per);
}

int CSliderBarTouch::GetValueFromPos(int x) {
  CDRect r;
  GetDrawRect(&r);
  const int lo = minValue(), hi = maxValue();
  const int travel = r.right - r.left - m_barHeight;
  // A bar no longer than its height leaves no travel; returning here also avoids a division by
  // zero.
  if (travel <= 0 || hi <= lo) return lo;
  const float t = float(x - r.left - m_barHeight / 2) * float(hi - lo) / float(travel);
  const long long v = static_cast<long long>(lo) + RoundHalfUp(t);
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

void CSliderBarTouch::OnDraw(MacControlDC* dc) {
  if (!dc || !m_control) return;
  dc->BeginDraw();
  CDRect r;
  GetDrawRect(&r);
  const int h = m_barHeight;
  const int top = (r.top + r.bottom - h) / 2;
  CDRect bar(top, r.left, top + h, r.right);
  const bool enabled = m_control->IsEnabled();
  if (!enabled) {
    dc->FillRoundRect(&bar, dc->Get3DDarkColor(), -1, false);
  } else if (m_gradientMode == GradientThemed) {
    dc->FillRoundRect(&bar, dc->Get3DDarkFaceColor(), -1, false);
    dc->DrawRoundRect(&bar, dc->Lighten3DColor(dc->Get3DLightFaceColor()), -1);
  } else {
    // The flat fill is laid down first and remains the visible result when the mode matches none
    // of the gradients below.
    dc->FillRoundRect(&bar, m_color1, -1, false);
    if (m_gradientMode == GradientThree)
      dc->FillRoundRectGradient(&bar, m_color1, m_color2, m_color3, false, -1);
    else if (m_gradientMode == GradientTwo)
      dc->FillRoundRectGradient(&bar, m_color1, m_color3, false, -1);
    else if (m_gradientMode == GradientTwoSides && minValue() != 0)
      dc->FillRoundRectGradient(&bar, m_color1, m_color3, m_color1, false, -1);
    else if (m_gradientMode == GradientTwoSides)
      dc->FillRoundRectGradient(&bar, m_color1, m_color3, false, -1);
    dc->DrawRoundRect(&bar, dc->Lighten3DColor(dc->Get3DLightFaceColor()), -1);
  }
  const int x = GetThumbPos(), my = (bar.top + bar.bottom) / 2, k = GetThumbWidth() / 2;
  CDRect thumb(my - k, x - k, my + k, x + k);
  CDColor shadow = 0x000000;
  // The shadow is switched on for the thumb alone and must be switched off again before drawing
  // ends, so that it does not carry over to later shapes.
  dc->EnableShadow(1, -1, 3, &shadow);
  dc->FillEllipse(&thumb, enabled ? dc->GetWhiteColor() : dc->Get3DLightColor(), true, false);
  if (enabled) dc->DrawEllipse(&thumb, dc->Darken3DColor(m_color1));
  dc->DisableShadow();
  dc->EndDraw();
}

// ---- CScrollBar ----

CScrollBar::CScrollBar(CGenericControl* control, CValueHolder* holder, bool horizontal)
    : CValueComponent(control, holder), m_horizontal(horizontal), m_repeatTimer(this) {}

// The value's step serves as the page size; it is 0 when there is no holder or no value.
int CScrollBar::page() {
  CValue* value = m_holder ? m_holder->GetValue() : nullptr;
  return value ? value->GetStep() : 0;
}

// Lays both arrows side by side at the far end and gives the rest to the track. With a length of
// 200 and a maximum of 200, the arrows take 34, the track is 166 and the thumb 166 * 200 / 400 =
// 83. At value 100 the thumb starts at 100 * 83 / 200 = 41, leaving 0 to 41 and 124 to 166 as page
// areas.
void CScrollBar::GetRects(CDRect& back, CDRect& forward, CDRect& pageBack, CDRect& pageForward, CDRect& thumb) {
  back = forward = pageBack = pageForward = thumb = CDRect();
  CDRect r;
  GetDrawRect(&r);
  const int start = m_horizontal ? r.left : r.top, end = m_horizontal ? r.right : r.bottom;
  const int L = end - start;
  if (L <= 0) return;
  // Arrows are 17 long, or half the bar each when it is 35 or shorter.
  const int a = L > 35 ? 17 : L / 2;
  auto span = [&](int from, int to) {
    return m_horizontal ? CDRect(r.top, from, r.bottom, to) : CDRect(from, r.left, to, r.right);
  };
  forward = span(end - a, end);
  back = span(end - 2 * a, end - a);
  const int track = L - 2 * a;
  // Below a length of 52 there is room for the arrows only, and the page areas and thumb stay at
  // the default rectangle.
  if (track < 18) return;
  const long long max = std::max(maxValue(), 0);
  long long t = static_cast<long long>(track) * L / (L + max);
  // A very large maximum would shrink the thumb to nothing, so it keeps at least 8 pixels.
  if (t <= 8) t = 8;
  if (t > track) t = track;
  const long long value = std::clamp<long long>(GetInt(), 0, max);
  const long long s = start + (max > 0 ? value * (track - t) / max : 0);
  pageBack = span(start, int(s));
  thumb = span(int(s), int(s + t));
  pageForward = span(int(s + t), end - 2 * a);
}

// Handles a real press and, with a null point, a repeat of it: the repeat leaves the pressed flags
// alone and applies the same step again.
void CScrollBar::OnMouseDown(CDPoint* p) {
  const int max = maxValue();
  if (max <= 0) return;
  if (p) {
    CDRect back, forward, pb, pf, thumb;
    GetRects(back, forward, pb, pf, thumb);
    // The far edges are excluded, unlike in HitTest, because the parts touch and a shared edge
    // must belong to one of them.
    auto in = [&](CDRect const& b) { return b.left <= p->x && p->x < b.right && b.top <= p->y && p->y < b.bottom; };
    m_backPressed = in(back);
    m_forwardPressed = in(forward);
    m_pageBackPressed = in(pb);
    m_pageForwardPressed = in(pf);
    m_thumbDragging = in(thumb);
    if (m_thumbDragging)
      m_dragOffset = m_horizontal ? p->x - thumb.left : p->y - thumb.top;
    else
      m_repeatTimer.Start();
  }
  const int P = page();
  // An arrow moves a quarter page, and at least 1: a page of 20 gives 5, a page of 4 gives 1.
  const int arrow = P >= 5 ? P / 4 : 1;
  int step = 0;
  if (m_backPressed)
    step = -arrow;
  else if (m_forwardPressed)
    step = arrow;
  else if (m_pageBackPressed)
    step = -P;
  else if (m_pageForwardPressed)
    step = P;
  if (step == 0) return;
  // Added in 64 bits and clamped, so a step near either end stops at 0 or the maximum.
  const long long v = std::clamp<long long>(static_cast<long long>(GetInt()) + step, 0, max);
  SetInt(static_cast<int>(v));
}

void CScrollBar::OnRepeatTimer() {
  OnMouseDown(nullptr);
  if (m_control) m_control->RedrawControl(true, false);
}

void CScrollBar::OnMouseTrack(CDPoint* p) {
  if (!p || !m_thumbDragging) return;
  CDRect back, forward, pb, pf, thumb;
  GetRects(back, forward, pb, pf, thumb);
  CDRect r;
  GetDrawRect(&r);
  const int start = m_horizontal ? r.left : r.top;
  const int thumbLength = m_horizontal ? thumb.right - thumb.left : thumb.bottom - thumb.top;
  // The page areas and the thumb together make up the track, so the travel is the track less the
  // thumb. In the example at GetRects that is 166 - 83 = 83, and position 83 gives the full
  // maximum of 200.
  const int travel = (m_horizontal ? pf.right - pb.left : pf.bottom - pb.top) - thumbLength;
  if (travel <= 0) return;  // the thumb fills the track: nothing to move
  const int pos = std::clamp((m_horizontal ? p->x : p->y) - m_dragOffset - start, 0, travel);
  SetInt(static_cast<int>(static_cast<long long>(maxValue()) * pos / travel));
}

// The flags go as well as the timer, since both the drawing and a repeated step read them.
void CScrollBar::OnMouseUp(CDPoint*) {
  m_thumbDragging = m_backPressed = m_forwardPressed = m_pageBackPressed = m_pageForwardPressed = false;
  m_repeatTimer.Stop();
}

// Computes the arrow in coordinates local to its box. Angle 0 points right and 90 down; 180 and
// 270 are mirror images of these. In a 17 by 17 box the right tip at x = 10 mirrors to 16 - 10 =
// 6. The fourth point repeats the first to close the outline.
void CScrollBar::ArrowPoints(int bw, int bh, int angle, CDPoint out[4]) {
  const bool across = angle == 0 || angle == 180;
  CDPoint p[3];
  if (bw == 17 && bh == 17) {
    if (across) {
      p[0] = CDPoint(6, 4), p[1] = CDPoint(6, 12), p[2] = CDPoint(10, 8);
    } else {
      p[0] = CDPoint(4, 6), p[1] = CDPoint(12, 6), p[2] = CDPoint(8, 10);
    }
  } else if (across) {
    p[0] = CDPoint(bw / 3, bh / 4), p[1] = CDPoint(bw / 3, bh - 1 - bh / 4), p[2] = CDPoint(bw - 1 - bw / 3, bh / 2);
  } else {
    p[0] = CDPoint(bw / 4, bh / 3), p[1] = CDPoint(bw - 1 - bw / 4, bh / 3), p[2] = CDPoint(bw / 2, bh - 1 - bh / 3);
  }
  for (CDPoint& q : p) {
    if (angle == 180) q.x = bw - 1 - q.x;
    if (angle == 270) q.y = bh - 1 - q.y;
  }
  out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[0];
}

void CScrollBar::DrawArrow(MacControlDC* dc, CDRect& box, int angle, CDColor fill, CDColor outline) {
  CDPoint pts[4];
  ArrowPoints(box.right - box.left, box.bottom - box.top, angle, pts);
  for (CDPoint& q : pts) q = CDPoint(q.x + box.left, q.y + box.top);
  dc->FillPolygon(pts, 4, fill);
  dc->DrawPolygon(pts, 4, outline);
}

void CScrollBar::OnDraw(MacControlDC* dc) {
  if (!dc || !m_control || maxValue() <= 0) return;
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, m_control->GetBackgroundColor(dc));
  CDRect back, forward, pb, pf, thumb;
  GetRects(back, forward, pb, pf, thumb);
  const CDColor dark = dc->Darken3DColor(dc->GetScrollBgColor());
  const CDColor grey = dc->GetRGBColor(16383, 16383, 16383);
  auto box = [&](CDRect& b, bool pressed) {
    const CDColor c1 = dc->Lighten3DColor(pressed ? grey : dark);
    const CDColor c2 = pressed ? c1 : dc->Lighten3DColor(c1);
    if (m_horizontal)
      dc->FillRectGradient(&b, c2, c1, true);
    else
      dc->FillRectGradient(&b, c1, c2, false);
    dc->DrawRect(&b, pressed ? dark : grey);
  };
  // Tells apart the parts GetRects left at the default rectangle, by a zero right or bottom edge
  // and not by their size.
  auto nonEmpty = [](CDRect const& b) { return b.right != 0 && b.bottom != 0; };
  if (nonEmpty(back)) {
    box(back, m_backPressed);
    DrawArrow(dc, back, m_horizontal ? 180 : 270, m_backPressed ? dark : dc->GetBlackColor(),
              m_backPressed ? dark : grey);
  }
  if (nonEmpty(forward)) {
    box(forward, m_forwardPressed);
    DrawArrow(dc, forward, m_horizontal ? 0 : 90, m_forwardPressed ? dark : dc->GetBlackColor(),
              m_forwardPressed ? dark : grey);
  }
  if (nonEmpty(pb)) dc->FillRect(&pb, m_pageBackPressed ? grey : dark);
  if (nonEmpty(pf)) dc->FillRect(&pf, m_pageForwardPressed ? grey : dark);
  if (nonEmpty(thumb)) {
    box(thumb, m_thumbDragging);
    const CDColor line = m_thumbDragging ? dark : grey;
    if (m_horizontal) {
      const int cx = (thumb.left + thumb.right) / 2;
      for (int x : {cx, cx - 4, cx + 4}) {
        // Drops an outer grip line that would fall on or beyond the thumb's edge. The shortest
        // thumb, 8 pixels, keeps just its middle line.
        if ((x == cx - 4 && !(x > thumb.left)) || (x == cx + 4 && !(x < thumb.right))) continue;
        CDPoint a(x, thumb.top + 4), b(x, thumb.bottom - 5);
        dc->DrawLine(&a, &b, line);
      }
    } else {
      const int cy = (thumb.top + thumb.bottom) / 2;
      for (int y : {cy, cy - 4, cy + 4}) {
        if ((y == cy - 4 && !(y > thumb.top)) || (y == cy + 4 && !(y < thumb.bottom))) continue;
        CDPoint a(thumb.left + 4, y), b(thumb.right - 5, y);
        dc->DrawLine(&a, &b, line);
      }
    }
  }
}

VT_NAMESPACE_END
