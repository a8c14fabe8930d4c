// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/dialog_presenter.h"

#if defined(VT_PLUGIN_BUILD)

#include "app/application.h"
#include "app/translator.h"
#include "toolkit/about_dialog.h"
#include "toolkit/message_dialog.h"

// Supplies the application with toolkit dialogs in plug-in builds. InstallToolkitDialogs registers
// a presenter and a deleter; the presenter then creates about dialogs, runs dialogs modally and
// asks the data sharing question. That question works on the caller's integer through a pointer
// handed from the dialog to its check box.
VT_NAMESPACE_BEGIN

namespace {

// Serves both as the shared_ptr deleter and as the registered dialog deleter, so dialogs created
// here are also deleted by code from here.
void deleteDialog(CGenericDialog* dialog) { delete dialog; }

// A check box bound to an integer: ticked while it is 1.
class CAskCheckBox : public CGenericButton {
 public:
  using CGenericButton::CGenericButton;
  // The integer is borrowed and must outlive the box.
  void Bind(int* value) {
    m_value = value;
    SetToUpperCase(false);
    caption();
  }
  bool IsChecked() override { return m_value && *m_value == 1; }
  void OnClicked(CDPoint* point) override {
    // Any value but 1 counts as unticked, so 0 and 5 both turn into 1, and 1 turns into 0.
    if (m_value) *m_value = *m_value == 1 ? 0 : 1;
    caption();
    RedrawControl(true, false);
    CGenericButton::OnClicked(point);
  }

 private:
  // A tick before the text while ticked.
  void caption() { SetText(IsChecked() ? L"\u2713 Ask about sharing data." : L"Ask about sharing data."); }
  int* m_value = nullptr;
};

// The question, "Yes" and "No", and the check box beside them.
class CDataSharingDialog : public CMessageDialog {
 public:
  CDataSharingDialog(CApplication* app, int* ask)
      : CMessageDialog(L"Help us improve your experience by allowing automatic sharing of anonymous diagnostic and "
                       L"usage data.",
                       TRANSLATOR::_DataCollection, 0, 4, app, false),
        m_ask(ask) {}
  void DeclareDialog() override {
    CMessageDialog::DeclareDialog();
    if (auto* box = AddFunctionButton<CAskCheckBox>(L"Ask about sharing data.")) {
      box->Bind(m_ask);
      box->SetStyle(4);
      box->SetHeight(34);
      box->SetWidth(200);
      box->SetMargin(3);
    }
  }
  void CreateControl(bool update) override {
    CMessageDialog::CreateControl(update);
    // Needs the native window, so it waits for creation; the buttons are aligned afterwards to the
    // final size.
    Size(450, 200, true);
    AlignDialogControls(AlignOverlay, 0, nullptr, false);
  }

 private:
  int* m_ask;
};

}  // namespace

std::shared_ptr<CGenericDialog> CToolkitDialogPresenter::CreateAboutDialog(CApplication* app, AboutKind kind) {
  switch (kind) {
    case AboutKind::Plain: return std::shared_ptr<CGenericDialog>(new CAboutDialog(app), deleteDialog);
    case AboutKind::Main: return std::shared_ptr<CGenericDialog>(new CMainAboutDialog(app), deleteDialog);
    case AboutKind::VideoMain: return std::shared_ptr<CGenericDialog>(new CVideoMainAboutDialog(app), deleteDialog);
  }
  // Reached only by a value outside the listed kinds.
  return nullptr;
}

bool CToolkitDialogPresenter::DoModal(CGenericDialog& dialog, CGenericDialog* parent, std::wstring const& title,
                                      bool resizable) {
  return dialog.DoModal(parent, std::wstring_view(title), resizable);
}

bool CToolkitDialogPresenter::AskDataSharing(CApplication* app, CGenericDialog* parent, int& ask) {
  // The dialog lives on the stack, and the modal run ends before ask can go away. A click on the
  // box writes to ask at once, whichever button closes the dialog.
  CDataSharingDialog dialog(app, &ask);
  return dialog.DoModal(parent, false);
}

void CToolkitDialogPresenter::ShowPreferences(CApplication*, CGenericDialog*) {}

void InstallToolkitDialogs(CApplication& app) {
  SetDialogDeleter(deleteDialog);
  app.SetDialogPresenter(std::make_shared<CToolkitDialogPresenter>());
}

VT_NAMESPACE_END

#endif
