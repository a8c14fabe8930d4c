// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A classic dialog whose controls are processed again whenever it enables
// them. Part of the installer build's interface; the installer makes none.

#include "toolkit/dialog.h"

VT_NAMESPACE_BEGIN

class CGenericFilterMob : public CGenericDialog {
 public:
  using CGenericDialog::CGenericDialog;
  // The dialog's own cursor handling.
  bool OnSetCursor(CDPoint* point) override { return CGenericDialog::OnSetCursor(point); }
  // EnableElements is the base's, which processes the controls once
  // (ProcessControls(true)) whenever it enables them.
};

VT_NAMESPACE_END
