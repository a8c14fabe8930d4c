// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The toolkit's dialogs for the application object: About boxes, modal
// runs and the data-sharing question. InstallToolkitDialogs gives an
// application object this presenter and registers the toolkit's dialog
// deleter. Main thread only.

#include <memory>

#include "app/dialog_presenter.h"
#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

#if defined(VT_PLUGIN_BUILD)

class CToolkitDialogPresenter : public CDialogPresenter {
 public:
  std::shared_ptr<CGenericDialog> CreateAboutDialog(CApplication* app, AboutKind kind) override;
  bool DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title, bool resizable) override;
  // "Yes" and "No" with the "Ask about sharing data." check box.
  bool AskDataSharing(CApplication* app, CGenericDialog* parent, int& ask) override;
  // The modal preferences dialog.
  void ShowPreferences(CApplication* app, CGenericDialog* parent) override;
};

void InstallToolkitDialogs(CApplication& app);

#endif

VT_NAMESPACE_END
