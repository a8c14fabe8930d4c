// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A custom-drawn control showing content larger than itself, scrolled
// vertically by its own scroll bar (horizontal scrolling has a bar and a
// value, but its range is always 0). A subclass draws the visible part
// and receives mouse events with the point translated into content
// coordinates. Main thread only.

#include "foundation/namespace.h"
#include "foundation/value.h"
#include "toolkit/button.h"
#include "toolkit/components.h"
#include "toolkit/value_holder.h"

VT_NAMESPACE_BEGIN

class CScrollableView : public CGenericButton {
 public:
  static constexpr int kBarWidth = 17;

  CScrollableView(CGenericControl* parent, const wchar_t* text);
  ~CScrollableView() override;

  virtual void DrawScrolled(MacControlDC*, int x, int y, int width, int height) {}
  virtual void MouseDown(CDPoint* point, CDPoint* scrollPoint) {}
  virtual void MouseUp(CDPoint* point, CDPoint* scrollPoint) {}
  virtual void MouseMove(CDPoint* point, CDPoint* scrollPoint) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void MouseTrack(CDPoint* point, CDPoint* scrollPoint) {}
  virtual void MouseDblClick(CDPoint* point, CDPoint* scrollPoint) {}
  virtual void PreDraw(MacControlDC*) {}

  void SetRect(CDRect* rect) override;
  void OnMouseMove(CDPoint* point) override;
  void OnMouseTrack(CDPoint* point) override;
  void OnMouseDown(CDPoint* point) override;
  void OnMouseUp(CDPoint* point) override;
  void OnMouseLeave() override;
  void OnMouseEnter() override;
  void OnMouseDblClick(CDPoint* point) override;
  void OnDraw(ControlDraw* dc) override;

  void SetFullSize(int width, int height);
  void Recalculate();
  CDPoint GetPos();
  // Limited to the ranges.
  void SetPos(int x, int y);
  // (width, height) of the area the content shows in.
  CDPoint GetClientSize();
  CDPoint* GetScrollPoint(CDPoint* point);

  int GetFullWidth() const { return m_fullWidth; }
  int GetFullHeight() const { return m_fullHeight; }
  CScrollBar& GetVerticalBar() { return m_vBar; }
  CScrollBar& GetHorizontalBar() { return m_hBar; }
  CValue& GetVerticalValue() { return m_vValue; }
  CValue& GetHorizontalValue() { return m_hValue; }

 private:
  int m_fullWidth = 0;
  int m_fullHeight = 0;
  CValue m_hValue;
  CValue m_vValue;
  CValueHolder m_hHolder;
  CValueHolder m_vHolder;
  CScrollBar m_hBar;
  CScrollBar m_vBar;
  CDPoint m_scrollPoint;
};

VT_NAMESPACE_END
