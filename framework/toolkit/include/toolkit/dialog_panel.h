// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The panel of the framework dialogs: a container that fills itself with
// the dark face colour and stacks its children from the top (each child
// placed by its own alignment and paddings) whenever it is placed.

#include "foundation/namespace.h"
#include "toolkit/control.h"

VT_NAMESPACE_BEGIN

class CGenericButton;

class CDialogPanel : public CGenericContainer {
 public:
  CDialogPanel(CGenericControl* parent, AlignDirection direction) : CGenericContainer(parent, L""), m_direction(direction) {}
  // Its own view first, below the children's.
  void CreateControl(bool update) override;
  void SetRect(CDRect* rect) override;
  void OnEraseBackground(ControlDraw* dc) override;
  void OnDraw(ControlDraw* dc) override;
  // Its fill while filled, otherwise its parent's.
  CDColor GetBackgroundColor(ControlDraw* dc) override;
  void SetFilled(bool filled) { m_filled = filled; }

 private:
  AlignDirection m_direction;
  bool m_filled = true;
};

// The dialog's main panel: a column filling it, padded 5 with 50 below for
// the dialog's buttons and none above. Null when the dialog refuses it.
CDialogPanel* AddDialogMainPanel(CGenericDialog* dialog);

// The framework dialogs' buttons: style 4, 34 high, margin 3; the default
// action's face is also white. Null is left alone.
void StyleDialogButton(CGenericButton* button);
void StyleActionButton(CGenericButton* button);

VT_NAMESPACE_END
