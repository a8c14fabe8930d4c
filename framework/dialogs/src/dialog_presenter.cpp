// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "dialogs/dialog_presenter.h"

#if defined(VT_PLUGIN_BUILD)

#include "app/application.h"
#include "app/translator.h"
#include "dialogs/about_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "toolkit/ux2_dialogs.h"

// Connects an application object to the concrete dialogs. InstallToolkitDialogs registers the
// deleter and hands over the presenter, through which the application then creates About boxes,
// runs modal dialogs and asks about data sharing.
VT_NAMESPACE_BEGIN

namespace {

// Serves both as the toolkit's deleter and as that of the shared pointers below, so both routes
// free a dialog with the delete of this module, matching its new.
void deleteDialog(CGenericDialog* dialog) { delete dialog; }

}  // namespace

std::shared_ptr<CGenericDialog> CToolkitDialogPresenter::CreateAboutDialog(CApplication* app, AboutKind kind) {
  switch (kind) {
    case AboutKind::Plain: return std::shared_ptr<CGenericDialog>(new CAboutDialog(app), deleteDialog);
    case AboutKind::Main: return std::shared_ptr<CGenericDialog>(new CMainAboutDialog(app), deleteDialog);
    case AboutKind::VideoMain: return std::shared_ptr<CGenericDialog>(new CVideoMainAboutDialog(app), deleteDialog);
  }
  // Reached only for a value outside the three kinds; callers then get an empty pointer.
  return nullptr;
}

bool CToolkitDialogPresenter::DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title,
                                      bool resizable) {
  return dialog.DoModal(parent, std::wstring_view(title), resizable);
}

// ask goes in as the check box's initial state and comes back whichever button ends the dialog, so
// a "No" can still change it. It keeps its old value if the entry no longer holds an int32_t.
bool CToolkitDialogPresenter::AskDataSharing(CApplication*, CGenericDialog* parent, int& ask) {
  ux2::MessageDialog dialog({450, 200});
  const ux2::ValueProvider::Key key(std::string("A"));
  dialog._values[key] = int32_t{ask};
  const bool yes = dialog.doModal(parent, TRANSLATOR::_DataCollection);
  if (auto const* box = std::get_if<int32_t>(&dialog._values[key])) ask = *box;
  return yes;
}

void CToolkitDialogPresenter::ShowPreferences(CApplication* app, CGenericDialog* parent) {
  CPreferencesDialog dialog(app);
  // The result is dropped because the dialog itself stores and saves the values on OK.
  dialog.DoModal(parent, TRANSLATOR::_Preferences, false);
}

void InstallToolkitDialogs(CApplication& app) {
  SetDialogDeleter(deleteDialog);
  app.SetDialogPresenter(std::make_shared<CToolkitDialogPresenter>());
}

VT_NAMESPACE_END

#endif
