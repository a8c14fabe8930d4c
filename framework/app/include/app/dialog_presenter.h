// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the application object needs of the toolkit's dialogs. The toolkit
// implements it; the application object only asks for a box to be made, run
// or deleted and never sees a dialog's insides.
//
// Dialogs handed to the application object as its main window are deleted
// through the process-wide deleter the toolkit registers; until one is
// registered such a dialog is not deleted by the application object.

#include <memory>
#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class CApplication;
class CGenericDialog;

using DialogDeleter = void (*)(CGenericDialog*);
void SetDialogDeleter(DialogDeleter deleter);
// Deletes the dialog through the registered deleter; nothing for null or
// without a deleter.
void DeleteDialog(CGenericDialog* dialog);

#if defined(VT_PLUGIN_BUILD)
class CDialogPresenter {
 public:
  enum class AboutKind {
    Plain,      // CAboutDialog
    Main,       // CMainAboutDialog
    VideoMain,  // CVideoMainAboutDialog
  };

  virtual ~CDialogPresenter() = default;

  // A new About box for the application; null when none can be made. The
  // pointer owns the box (its deleter is the toolkit's).
  virtual std::shared_ptr<CGenericDialog> CreateAboutDialog(CApplication* app, AboutKind kind) = 0;
  // Runs the dialog modally with that parent and title; true when it ended
  // with OK.
  virtual bool DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title, bool resizable) = 0;
  // The data-sharing question (450 x 200, title "Data Collection"). `ask`
  // holds the state of its "Ask about sharing data." check box, 1 ticked and
  // 0 cleared, in and out. True when the user chose "Yes".
  virtual bool AskDataSharing(CApplication* app, CGenericDialog* parent, int& ask) = 0;
  // The modal preferences dialog (title "Preferences"); it stores and saves
  // the preferences itself when the user confirms.
  virtual void ShowPreferences(CApplication* app, CGenericDialog* parent) = 0;
};
#endif

VT_NAMESPACE_END
