// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "dialogs/about_dialog.h"

#if defined(VT_PLUGIN_BUILD)

#include <mutex>

#include "app/application.h"
#include "app/translator.h"
#include "app/video_application.h"
#include "foundation/about.h"
#include "toolkit/dialog_panel.h"
#include "dialogs/system_info_dialog.h"
#include "toolkit/value_holder.h"

// Builds the About box and the licence viewer as trees of panels and wires up the buttons on them.
// Each DeclareDialog adds its content panel, then the action buttons, and marks the dialog
// declared; CreateControl then gives the window its fixed size. The button handlers run the base
// click first and then open an address or a modal dialog. The only state shared between dialogs is
// the update address, which is kept behind a mutex.
VT_NAMESPACE_BEGIN

namespace {

// A function-local static is constructed on first use, so the address can be set even while other
// translation units are still initialising their globals.
std::mutex& addressMutex() {
  static std::mutex m;
  return m;
}
std::wstring& address() {
  static std::wstring a;
  return a;
}

// Returns the child under its own type, so callers can configure it in the same statement. They
// test the result for null and skip the set-up, and for a panel its whole subtree, when nothing
// was added.
template <class T>
T* add(CGenericControl* parent, T* child) {
  return static_cast<T*>(parent->AddElementSafe(child));
}

CDialogPanel* group(CGenericControl* parent, AlignDirection direction) {
  auto* g = add(parent, new CDialogPanel(parent, direction));
  if (g) g->SetFilled(false);
  return g;
}

// Empty control used as a spacer: the gaps in these layouts are made of such blanks.
void blank(CGenericControl* parent, int w, int h) {
  if (auto* b = add(parent, new CBlankControl(parent, L""))) {
    b->SetWidth(w);
    b->SetHeight(h);
  }
}

// T needs a constructor taking parent and caption, which the button classes inherit from
// CPushButton. Width 145 with a margin of 3 on both sides makes 151, the width DeclareDialog gives
// the column; change them together.
template <class T>
void columnButton(CGenericControl* column, const wchar_t* caption, const wchar_t* tip) {
  if (auto* b = add(column, new T(column, caption))) {
    b->SetWidth(145);
    b->SetHeight(34);
    b->SetStyle(4);
    b->SetMargin(3);
    b->SetToolTip(tip);
    // All three at the left of the column, "Check for Updates" too: at the
    // right it would stand out of line with the two below it.
    b->SetHAlign(AlignNear);
  }
}

}  // namespace

void CAboutDialog::SetUpdateAddress(std::wstring text) {
  std::lock_guard lock(addressMutex());
  address() = std::move(text);
}

// Returns a copy, made before the lock is released, so a later SetUpdateAddress cannot alter what
// the caller holds.
std::wstring CAboutDialog::GetUpdateAddress() {
  std::lock_guard lock(addressMutex());
  return address();
}

// Only the closing parenthesis is added here, so the _build text has to bring the opening one.
// With version 2.1.3, build 45, letter A and code base 7, the tail after _build reads "45.A7)".
std::wstring CAboutDialog::GetPluginName() {
  return L"v" + std::to_wstring(About::ProductVersionMajor()) + L"." + std::to_wstring(About::ProductVersionMinor()) +
         L"." + std::to_wstring(About::ProductVersionBug()) + TRANSLATOR::_build +
         std::to_wstring(About::ProductBuildNumber()) + L"." + About::CodeBaseProduct() +
         std::to_wstring(About::CodeBaseNumber()) + L")";
}

// The upper block sets the button column beside the product and version lines; the footer sets the
// logo beside the rights notice. Stacked heights are 10 + 285 + 5 + 50 = 350, which must fit the
// 430 that CreateControl sets along with the action buttons. The footer row takes 10 + 150 + 20 +
// 230 = 410 of the 450 width.
void CAboutDialog::DeclareDialog() {
  const std::wstring version = GetPluginName();
  if (CDialogPanel* panel = AddDialogMainPanel(this)) {
    blank(panel, 10, 10);
    if (CDialogPanel* upper = group(panel, AlignColumn)) {
      upper->SetHeight(285);
      if (CDialogPanel* row = group(upper, AlignRow)) {
        row->SetHeight(285);
        if (CDialogPanel* column = group(row, AlignColumn)) {
          column->SetWidth(151);
          columnButton<CUpdatesPushButton>(column, TRANSLATOR::_CheckforUpdates, TRANSLATOR::_Check_for_Updates);
          columnButton<CLicenseAgreementPushButton>(column, TRANSLATOR::_LicenseAgreement,
                                                    TRANSLATOR::_Open_License_Agreement);
          columnButton<CPrefPushButton>(column, TRANSLATOR::_Preferences, TRANSLATOR::_Open_Preferences);
        }
        blank(row, 20, 20);
        if (CDialogPanel* text = group(row, AlignColumn)) {
          text->SetWidth(200);
          const std::wstring product = CVideoApplication::GetProductNameW();
          if (auto* caption = add(text, new CFilterLabel(text, product.c_str()))) {
            caption->SetFont(6);
            caption->SetHeight(20);
            caption->SetWidth(200);
          }
          if (auto* line = add(text, new CFilterLabel(text, version.c_str()))) {
            line->SetHeight(20);
            line->SetWidth(200);
          }
          blank(text, 20, 20);
        }
      }
    }
    blank(panel, 5, 5);
    if (CDialogPanel* footer = group(panel, AlignColumn)) {
      footer->SetHeight(50);
      if (CDialogPanel* row = group(footer, AlignRow)) {
        row->SetPadding(0);
        row->SetHeight(50);
        blank(row, 10, 10);
        if (auto* logo = add(row, new CStaticBoxEx(row, 0, 0, 203))) {
          logo->SetToolTip(TRANSLATOR::_RightsNotice);
          logo->SetHeight(30);
          logo->SetWidth(150);
          logo->SetVAlign(AlignCenter);
        }
        blank(row, 20, 20);
        if (auto* notice = add(row, new CFilterLabel(row, TRANSLATOR::_RightsNotice))) {
          notice->SetFont(7);
          notice->SetHeight(34);
          notice->SetWidth(230);
          notice->SetVAlign(AlignCenter);
        }
      }
    }
  }
  // Outside the panel test, so the dialog gets its buttons and is marked declared even when the
  // main panel could not be added.
  StyleActionButton(AddOKButton());
  StyleDialogButton(AddFunctionButton<CSysInfoPushButton>(TRANSLATOR::_SystemInfo));
  SetDialogDeclared(true);
}

void CAboutDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(450, 430, true);
  AlignDialogControls(AlignOverlay, 0, nullptr, false);
}

void CUpdatesPushButton::OnClicked(CDPoint* point) {
  CPushButton::OnClicked(point);
  // Works on a copy, so the address mutex is not held while the URL is opened. An empty address
  // makes the click do nothing more.
  const std::wstring target = CAboutDialog::GetUpdateAddress();
  CGenericDialog* dialog = GetDialog();
  if (dialog && !target.empty()) dialog->OpenURL(target.c_str());
}

void CLicenseAgreementPushButton::OnClicked(CDPoint* point) {
  CPushButton::OnClicked(point);
  CGenericDialog* dialog = GetDialog();
  // The viewer lives on the stack, which works because the modal run ends before the handler
  // returns.
  CLicenseAgreementDialog viewer(GetApplication());
  viewer.DoModal(dialog, TRANSLATOR::_LicenseAgreement, false);
}

// A main About box stays open beneath the preferences and is redrawn afterwards, since settings
// such as the colour theme may have changed. Any other About box is closed first, and the
// preferences then open without it.
void CPrefPushButton::OnClicked(CDPoint* point) {
  CPushButton::OnClicked(point);
  CGenericDialog* dialog = GetDialog();
  // Fetched before any closing, so that after CloseDialog the handler uses only this local and no
  // longer asks the button for anything.
  CApplication* app = GetApplication();
  if (!dialog || !app) return;
  if (dialog->IsMainDialog()) {
    app->ShowPreferences();
    dialog->RedrawControl(true, true);
  } else {
    dialog->CloseDialog(1);
    app->ShowPreferences();
  }
}

void CSysInfoPushButton::OnClicked(CDPoint* point) {
  CPushButton::OnClicked(point);
  CSystemInfoDialog info(GetApplication());
  info.DoModal(GetDialog(), TRANSLATOR::_SystemInfo, false);
}

void CLicenseAgreementDialog::DeclareDialog() {
  if (CDialogPanel* panel = AddDialogMainPanel(this)) {
    blank(panel, 5, 5);
    // Stays null when the control could not be added, so users of GetTextView must test it.
    m_text = add(panel, new CRichEdit(panel, L""));
    if (m_text) {
      m_text->ShowResource("BVlicense.rtf");
      m_text->SetHeight(310);
      m_text->SetWidth(250);
    }
  }
  StyleActionButton(AddOKButton());
  SetDialogDeclared(true);
}

void CLicenseAgreementDialog::CreateControl(bool update) {
  CGenericDialog::CreateControl(update);
  Size(500, 434, true);
  AlignDialogControls(AlignOverlay, 0, nullptr, false);
}

VT_NAMESPACE_END

#endif
