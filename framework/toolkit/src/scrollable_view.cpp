// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/scrollable_view.h"

#include <algorithm>

#include "toolkit/mac_dc.h"

VT_NAMESPACE_BEGIN

CScrollableView::CScrollableView(CGenericControl* parent, const wchar_t* text)
    : CGenericButton(parent, text),
      m_hHolder(&m_hValue, ValueFormat(0)),
      m_vHolder(&m_vValue, ValueFormat(0)),
      m_hBar(this, &m_hHolder, true),
      m_vBar(this, &m_vHolder, false) {
  m_hValue.SetStep(0);
  m_vValue.SetStep(0);
}

CScrollableView::~CScrollableView() = default;

void CScrollableView::SetRect(CDRect* rect) {
  CGenericButton::SetRect(rect);
  Recalculate();
}

void CScrollableView::SetFullSize(int width, int height) {
  m_fullWidth = width;
  m_fullHeight = height;
  Recalculate();
}

CDPoint CScrollableView::GetClientSize() {
  CDRect d;
  GetDrawRect(&d);
  const int W = d.right - d.left, H = d.bottom - d.top;
  const int width = std::max(H < m_fullHeight ? W - kBarWidth : W, 0);
  return CDPoint(width, std::max(H, 0));
}

void CScrollableView::Recalculate() {
  const CDPoint client = GetClientSize();
  const int CW = client.x, CH = client.y;
  const int R = std::max(m_fullHeight - CH, 0);
  m_hValue.SetMinValue(0);
  m_hValue.SetMaxValue(0);
  m_hValue.SetStep(CW);
  m_vValue.SetMinValue(0);
  m_vValue.SetMaxValue(R);
  m_vValue.SetStep(CH);
  if (m_hValue.GetInt() > 0) m_hValue.SetInt(0);
  if (m_vValue.GetInt() > R) m_vValue.SetInt(R);
  CDRect* own = GetRect();
  const int height = own->bottom - own->top, width = own->right - own->left;
  CDRect h = m_hValue.GetMaxValue() != 0 ? CDRect(CH, 0, height, CW) : CDRect();
  CDRect v = R != 0 ? CDRect(0, CW, CH, width) : CDRect();
  m_hBar.SetRect(&h);
  m_vBar.SetRect(&v);
}

CDPoint CScrollableView::GetPos() { return CDPoint(m_hValue.GetInt(), m_vValue.GetInt()); }

void CScrollableView::SetPos(int x, int y) {
  x = std::clamp(x, 0, std::max(m_hValue.GetMaxValue(), 0));
  y = std::clamp(y, 0, std::max(m_vValue.GetMaxValue(), 0));
  m_hValue.SetInt(x);
  m_vValue.SetInt(y);
}

CDPoint* CScrollableView::GetScrollPoint(CDPoint* p) {
  CDRect d;
  GetDrawRect(&d);
  const CDPoint pos = GetPos();
  m_scrollPoint = p ? CDPoint(p->x + pos.x - d.left, p->y + pos.y - d.top) : CDPoint();
  return &m_scrollPoint;
}

void CScrollableView::OnMouseDown(CDPoint* p) {
  if (m_hBar.HitTest(p))
    m_hBar.OnMouseDown(p);
  else if (m_vBar.HitTest(p))
    m_vBar.OnMouseDown(p);
  else
    MouseDown(p, GetScrollPoint(p));
  RedrawControl(true, false);
}

void CScrollableView::OnMouseUp(CDPoint* p) {
  if (m_hBar.HitTest(p) || m_hBar.IsMouseTrack())
    m_hBar.OnMouseUp(p);
  else if (m_vBar.HitTest(p) || m_vBar.IsMouseTrack())
    m_vBar.OnMouseUp(p);
  else
    MouseUp(p, GetScrollPoint(p));
  RedrawControl(true, false);
}

void CScrollableView::OnMouseMove(CDPoint* p) {
  if (m_hBar.HitTest(p) || m_vBar.HitTest(p))
    MouseLeave();
  else
    MouseMove(p, GetScrollPoint(p));
  RedrawControl(true, false);
}

void CScrollableView::OnMouseTrack(CDPoint* p) {
  if (m_hBar.IsMouseTrack())
    m_hBar.OnMouseTrack(p);
  else if (m_vBar.IsMouseTrack())
    m_vBar.OnMouseTrack(p);
  else
    MouseTrack(p, GetScrollPoint(p));
  RedrawControl(true, false);
}

void CScrollableView::OnMouseDblClick(CDPoint* p) {
  if (m_hBar.HitTest(p))
    m_hBar.OnMouseDown(p);
  else if (m_vBar.HitTest(p))
    m_vBar.OnMouseDown(p);
  else
    MouseDblClick(p, GetScrollPoint(p));
  RedrawControl(true, false);
}

void CScrollableView::OnMouseEnter() {
  MouseEnter();
  RedrawControl(true, false);
}

void CScrollableView::OnMouseLeave() {
  MouseLeave();
  RedrawControl(true, false);
}

void CScrollableView::OnDraw(ControlDraw* dc) {
  auto* mac = dynamic_cast<MacControlDC*>(dc);
  if (!mac) return;
  PreDraw(mac);
  CDRect d;
  GetDrawRect(&d);
  mac->BeginDraw();
  mac->SetClipRect(&d);
  const CDPoint client = GetClientSize();
  const CDPoint pos = GetPos();
  DrawScrolled(mac, pos.x, pos.y, client.x, client.y);
  m_hBar.OnDraw(mac);
  m_vBar.OnDraw(mac);
  if (m_hValue.GetMaxValue() != 0 && m_vValue.GetMaxValue() != 0) {
    CDRect* own = GetRect();
    CDRect corner(d.top + client.y, d.left + client.x, d.top + (own->bottom - own->top),
                  d.left + (own->right - own->left));
    mac->FillRect(&corner, mac->Get3DDarkColor());
  }
  mac->EndDraw();
}

VT_NAMESPACE_END
