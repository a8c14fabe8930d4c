// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/dialog_panel.h"

#include "toolkit/button.h"
#include "toolkit/dialog.h"
#include "toolkit/draw.h"

// Provides a container that lays out its children again whenever it gets a rectangle and can paint
// a darker face behind them, plus helpers that add such a panel to a dialog and give buttons a
// common look. The fill flag decides both whether the background is painted and which colour is
// reported.
VT_NAMESPACE_BEGIN

void CDialogPanel::CreateControl(bool update) {
  CGenericControl::CreateControl(update);
  CGenericContainer::CreateControl(update);
}

void CDialogPanel::SetRect(CDRect* rect) {
  CGenericContainer::SetRect(rect);
  if (!rect) return;
  // A copy, so the layout cannot alter the panel's own rectangle.
  CDRect inner = *GetRect();
  AlignControls(&inner, m_direction, 0, nullptr, nullptr, false);
}

void CDialogPanel::OnEraseBackground(ControlDraw* dc) {
  if (!m_filled) return;
  CDRect r;
  GetDrawRect(&r);
  dc->FillRect(&r, GetBackgroundColor(dc));
}

CDColor CDialogPanel::GetBackgroundColor(ControlDraw* dc) {
  if (m_filled && dc) return dc->Get3DDarkFaceColor();
  return CGenericContainer::GetBackgroundColor(dc);
}

void CDialogPanel::OnDraw(ControlDraw* dc) { OnEraseBackground(dc); }

CDialogPanel* AddDialogMainPanel(CGenericDialog* dialog) {
  auto* panel = static_cast<CDialogPanel*>(dialog->AddElementSafe(new CDialogPanel(dialog, AlignColumn)));
  if (!panel) return nullptr;
  panel->SetVAlign(AlignFillSides);
  panel->SetHAlign(AlignFill);
  panel->SetPadding(5);
  panel->SetTopPadding(0);
  // Keeps the panel's contents above the 43 high default band of ArrangeActionButtons.
  panel->SetBottomPadding(50);
  return panel;
}

void StyleDialogButton(CGenericButton* button) {
  if (!button) return;
  button->SetStyle(4);
  button->SetHeight(34);
  button->SetMargin(3);
}

void StyleActionButton(CGenericButton* button) {
  if (!button) return;
  StyleDialogButton(button);
  button->SetBgCustomColor(0xFFFFFF);
}

VT_NAMESPACE_END
