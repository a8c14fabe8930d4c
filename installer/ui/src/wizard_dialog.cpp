// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/wizards.h"

#include "platform/appkit.h"
#include "wizard_parts.h"

namespace ux2 {

// Builds the frame a wizard dialog is made of and passes the user's input on to its page logic.
// The add methods create pages and buttons and keep handles to them, through which
// enableElements(), onKeyDown() and showList() later reach the controls. Each of these checks its
// handle first, so a control that was not built is passed over. Back, Next and the Return key all
// end in back_Page() or next_Page().
WizardDialog::WizardDialog(CApplication* application, product::InstallerMode startMode)
    : Dialog(Size{770, 550}), mode(startMode) {
  if (_backer) {
    _backer->SetDialogApplication(application);
    _backer->_minimumWidth = 720;
    _backer->_minimumHeight = 500;
    _backer->_hasMinimumSize = true;
  }
}

WizardDialog::~WizardDialog() = default;

void WizardDialog::enableElements() {
  installer::wizard::setEnabled(backButton, can_back());
  installer::wizard::setEnabled(nextButton, can_next());
}

void WizardDialog::addListPage(Stack& container, int page, const wchar_t* header, const wchar_t* action) {
  using namespace installer::wizard;
  Page list = pageFrame(container, page, header, action, 10);
  list.column->add<Blank>(5);
  Stack& listRow = list.column->add<Stack>(Horizontal);
  listRow.add<Blank>(10);
  listRow.add<TextControl>(L"", TextControl::MultiLine).me(selectionText);
  list.column->add<Blank>(1);
  // Registered under its number, which is how showPage() finds the panel to show and the ones to
  // hide.
  pages[page] = list.panel;
}

void WizardDialog::addSummaryPage(Stack& container, int page, const wchar_t* action, float firstLineWidth) {
  using namespace installer::wizard;
  // The header starts empty because it becomes label 0 of the summary, which showSummary() fills
  // once a run has an outcome.
  Page summary = pageFrame(container, page, L"", action, 20);
  installer::wizard::Summary parts = summaryBody(summary, firstLineWidth, [this] { open_failed_log(); });
  summaryLabels = parts.labels;
  statusPicture = parts.picture;
  detailsButton = parts.details;
  pages[page] = summary.panel;
}

void WizardDialog::addButtons(Stack& root) {
  using namespace installer::wizard;
  root.add<Blank>(20);
  Stack& buttons = root.add<Stack>(Horizontal);
  root.add<Blank>(20);
  // Next is wide enough for its longest caption, "Uninstall", with room on
  // either side; both buttons keep their centres (610 and 710).
  buttons.add<Blank>();
  Button& back = button(buttons, L"Back", 80, 28);
  back._onClick = [this] { back_Page(); };
  back.me(backButton);
  buttons.add<Blank>(16);
  Button& next = button(buttons, L"Next", 88, 28);
  if (next.backer()) next.backer()->SetBgCustomColor(0xFFFFFF);
  next._onClick = [this] { next_Page(); };
  next.me(nextButton);
  buttons.add<Blank>(16);
}

bool WizardDialog::onKeyDown(int key) {
  // Return presses the highlighted button (Agree, Next, Install, Finish),
  // never ends the wizard by itself; Escape ends it as its close box does.
  if (key != vtplatform::appkit::keys::kReturn) return false;
  if (auto next = nextButton.lock(); next && !next->disabled() && can_next()) next_Page();
  // Return counts as handled even when Next is disabled, so the key is not passed on.
  return true;
}

void WizardDialog::showList(std::wstring const& list) {
  if (auto text = selectionText.lock(); text && text->backer()) {
    text->backer()->SetText(list.c_str());
    text->backer()->SetReadOnly(true);
  }
}

}  // namespace ux2
