// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Components: light-weight parts a control (the host) draws and drives in
// its own area, with no view and no place in the control tree. The host
// gives each a rectangle relative to its draw rectangle, forwards drawing
// and mouse events, and deletes it. Value components read and write one
// integer through a CValueHolder. The slider tracks map values to thumb
// positions; the scroll bar pages and steps with auto-repeat.
//
// Every division by a range or a length is guarded: an empty range puts
// the thumb at the start and maps every position to the minimum. Main
// thread only.

#include "foundation/namespace.h"
#include "foundation/timer.h"
#include "toolkit/control.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

class MacControlDC;

// floor(v) + 1 when the fraction is at least one half.
int RoundHalfUp(float v);

class CControlComponent {
 public:
  explicit CControlComponent(CGenericControl* control) : m_control(control) {}

  virtual CDRect* GetRect() { return &m_rect; }
  virtual void SetRect(CDRect* rect) {
    if (rect) m_rect = *rect;
  }
  virtual void GetDrawRect(CDRect* rect);
  virtual void OnDraw(MacControlDC*) {}
  virtual void OnEraseBackground(MacControlDC*) {}
  virtual void OnMouseMove(CDPoint*) {}
  virtual void OnMouseUp(CDPoint*) {}
  virtual void OnMouseDown(CDPoint*) {}
  virtual void OnMouseTrack(CDPoint*) {}
  virtual void OnRMouseDown(CDPoint*) {}
  virtual void OnRMouseUp(CDPoint*) {}
  virtual void OnMouseDblClick(CDPoint*) {}
  virtual bool OnSetCursor(CDPoint*) { return false; }
  virtual bool OnKeyDown(int) { return false; }
  virtual bool OnKeyUp(int) { return false; }
  // All four edges of the draw rectangle inclusive.
  virtual bool HitTest(CDPoint* point);
  virtual bool IsMouseOver() { return m_mouseOver; }
  virtual void SetMouseOver(bool over, void*) { m_mouseOver = over; }
  virtual const wchar_t* GetText() { return m_control ? m_control->GetText() : nullptr; }
  virtual CDTextAlign GetTextAlign() { return m_control ? m_control->GetTextAlign() : 0; }
  virtual CDFont GetFont() { return m_control ? m_control->GetFont() : 0; }
  virtual CGenericControl* GetControl() { return m_control; }

 protected:
  ~CControlComponent() = default;  // the host deletes a component through its own type
  bool m_mouseOver = false;
  CGenericControl* m_control;
  CDRect m_rect;
};

class CValueComponent : public CControlComponent {
 public:
  CValueComponent(CGenericControl* control, CValueHolder* holder) : CControlComponent(control), m_holder(holder) {}
  virtual CValueHolder* GetValueHolder() { return m_holder; }
  virtual void SetValueHolder(CValueHolder* holder) { m_holder = holder; }
  virtual int GetInt() { return m_holder ? m_holder->GetInt() : 0; }
  virtual void SetInt(int v) {
    if (m_holder) m_holder->SetInt(v);
  }

 protected:
  ~CValueComponent() = default;
  int minValue() { return m_holder ? m_holder->GetMinValue() : 0; }
  int maxValue() { return m_holder ? m_holder->GetMaxValue() : 0; }
  CValueHolder* m_holder;
};

enum eGradientMode : int { GradientThemed = -1, GradientTwoSides = 0, GradientTwo = 1, GradientThree = 2 };

class CSliderBar : public CValueComponent {
 public:
  CSliderBar(CGenericControl* control, CValueHolder* holder) : CValueComponent(control, holder) {}
  virtual ~CSliderBar() = default;

  virtual int GetMargin() const { return m_margin; }
  virtual int* GetMarginPtr() { return &m_margin; }
  virtual void SetMargin(int margin) { m_margin = margin; }
  // Thumb centre x in the host's draw coordinates.
  virtual int GetThumbPos();
  virtual int GetThumbWidth() { return 8; }
  virtual int GetValueFromPos(int x);

  void OnDraw(MacControlDC* dc) override;
  void OnMouseUp(CDPoint* point) override { m_dragOffset = 0; }
  void OnMouseDown(CDPoint* point) override;
  void OnMouseTrack(CDPoint* point) override;
  bool HitTest(CDPoint* point) override;

  eGradientMode GetGradientMode() const { return m_gradientMode; }
  void SetGradientMode(eGradientMode mode) { m_gradientMode = mode; }
  void SetGradientColors(CDColor c1, CDColor c2, CDColor c3) {
    m_color1 = c1;
    m_color2 = c2;
    m_color3 = c3;
  }
  int GetDragOffset() const { return m_dragOffset; }

 protected:
  int m_margin = 0;
  int m_dragOffset = 0;
  CDColor m_color3 = 0xFFFFFF;
  CDColor m_color1 = 0x404040;
  CDColor m_color2 = 0xFFFFFF;
  eGradientMode m_gradientMode = GradientTwoSides;
};

class CSliderBarTouch : public CSliderBar {
 public:
  CSliderBarTouch(CGenericControl* control, CValueHolder* holder);
  ~CSliderBarTouch() override = default;

  virtual int GetSliderBarHeight() const { return m_barHeight; }
  virtual int* GetSliderBarHeightPtr() { return &m_barHeight; }
  virtual void SetSliderBarHeight(int h) { m_barHeight = h; }

  int GetThumbPos() override;
  int GetThumbWidth() override { return m_barHeight + 4; }
  int GetValueFromPos(int x) override;
  void OnDraw(MacControlDC* dc) override;
  // The thumb's travel: draw width less the bar height.
  int GetSliderWidth();

 private:
  int m_barHeight = 14;
};

class CScrollBar : public CValueComponent, public vt::util::CTimerRepeatable {
 public:
  CScrollBar(CGenericControl* control, CValueHolder* holder, bool horizontal);
  virtual ~CScrollBar() = default;

  // Repeats the step of the press, then redraws the host.
  void OnRepeatTimer() override;
  void OnDraw(MacControlDC* dc) override;
  void OnMouseUp(CDPoint* point) override;
  // Null point: the repeat of the press already recorded.
  void OnMouseDown(CDPoint* point) override;
  void OnMouseTrack(CDPoint* point) override;

  // In the host's draw coordinates.
  void GetRects(CDRect& backArrow, CDRect& forwardArrow, CDRect& pageBack, CDRect& pageForward, CDRect& thumb);
  void DrawArrow(MacControlDC* dc, CDRect& box, int angle, CDColor fill, CDColor outline);
  // The triangle DrawArrow draws, relative to the box, first point repeated.
  static void ArrowPoints(int width, int height, int angle, CDPoint out[4]);
  bool IsMouseTrack() const {
    return m_thumbDragging || m_backPressed || m_forwardPressed || m_pageBackPressed || m_pageForwardPressed;
  }
  bool IsHorizontal() const { return m_horizontal; }

 private:
  int page();
  bool m_horizontal;
  bool m_thumbDragging = false;
  int m_dragOffset = 0;
  bool m_backPressed = false, m_forwardPressed = false, m_pageBackPressed = false, m_pageForwardPressed = false;
  vt::util::CRepeatTimer m_repeatTimer;
};

VT_NAMESPACE_END
