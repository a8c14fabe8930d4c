// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/waiting_dialog.h"

#include <memory>

#include "wizard_parts.h"

namespace installer {

// Shows a please-wait window over one install or uninstall run and closes itself when the run
// ends. construct() lays out the texts and a Close button that stays disabled; install_async()
// starts a timer whose callback does the work on the dialog's own loop. The outcome is stored in
// _result before dismissDialog(), so it is ready once the modal loop returns. Without suites or
// products both steps do nothing, which leaves an empty window and no run.
WaitingDialog::WaitingDialog(CApplication* application, RunMode const& mode, std::map<unsigned long, int> const& suites,
                             std::map<std::pair<product::PluginHost, product::PluginCode>, int> products)
    : ux2::Dialog(ux2::Size{500, 250}), _mode(mode), _suiteSelection(suites), _productSelection(std::move(products)) {
  if (_backer) _backer->SetDialogApplication(application);
}

WaitingDialog::~WaitingDialog() {
  // Emptying the callback after the stop also drops the pointers into this object that the closure
  // holds.
  _timer.StopTimer();
  _timer._callback = nullptr;
}

bool WaitingDialog::hasWork(std::map<unsigned long, int> const& suites,
                            std::map<std::pair<product::PluginHost, product::PluginCode>, int> const& products) {
  // A suite counts by being in the map, whatever its value, while a product needs a non-zero tick:
  // {1: 1} with every product at 0 is no work.
  if (suites.empty()) return false;
  for (auto const& [key, ticked] : products)
    if (ticked != 0) return true;
  return false;
}

bool WaitingDialog::construct() {
  if (_suiteSelection.empty() || _productSelection.empty()) return false;
  if (!_backer || !_backer->_root || !_backer->_root->stack()) return false;
  using namespace wizard;
  const bool install = _mode == Install;
  const wchar_t* title = install ? L"Installing selected plugins." : L"Uninstalling selected plugins.";
  const wchar_t* message =
      install ? L"Please wait until installation complete." : L"Please wait until uninstallation complete.";
  ux2::Stack& root = *_backer->_root->stack();

  ux2::Stack& body = ownGroupStack(root, ux2::Vertical);
  body.add<ux2::Blank>();
  ux2::Stack& row = body.add<ux2::Stack>(ux2::Horizontal);
  body.add<ux2::Blank>(80);
  body.add<ux2::Blank>();
  row.add<ux2::Blank>(2.5f);
  ux2::Stack& column = row.add<ux2::Stack>(ux2::Vertical);
  row.add<ux2::Blank>(20);
  centredLabel(column, title, 6, 450, 30);
  column.add<ux2::Blank>(5);
  ux2::Label& text = centredLabel(column, message, 1, 450, 30);
  if (text.backer()) text.backer()->SetMultiline(true);
  column.add<ux2::Blank>(20);
  column.add<ux2::Blank>();
  column.add<ux2::Blank>(20);

  root.add<ux2::Blank>(20);
  ux2::Stack& buttons = root.add<ux2::Stack>(ux2::Horizontal);
  root.add<ux2::Blank>(20);
  buttons.add<ux2::Blank>();
  ux2::Button& close = button(buttons, L"Close", 80, 28);
  buttons.add<ux2::Blank>(20);
  ux2::Dialog::BackerDialog* backer = _backer.get();
  close._onClick = [backer] { backer->DoOK(); };
  close.disable(true);
  if (close.control()) close.control()->EnableControl(false);
  return true;
}

void WaitingDialog::install_async() {
  if (!_backer || _suiteSelection.empty() || _productSelection.empty()) return;
  std::weak_ptr<ux2::Dialog> self = weak_from_this();
  auto* result = &_result;
  auto* timer = &_timer;
  // The dialog is held weakly, so a waiting timer does not keep it alive. The plain pointers to
  // _result and _timer are used only after lock() has succeeded, while their owner exists.
  _timer._callback = [self, mode = _mode, suites = _suiteSelection, products = _productSelection, result, timer] {
    std::shared_ptr<ux2::Dialog> dialog = self.lock();
    if (!dialog) return;
    // Stopped before the work begins, so that no later tick can start a second run.
    timer->StopTimer();
    try {
      if (mode == Install) {
        *result = install_plugins(suites, products);
      } else {
        std::vector<std::wstring> texts;
        const InstallerResultInfo code = uninstall_plugins(suites, products, &texts);
        *result = {code, std::move(texts)};
      }
    } catch (...) {
      *result = {0, {}};  // the engines report failures by their code; nothing may escape into the loop
    }
    dialog->dismissDialog();
  };
  _timer.StartTimer(100);
}

}  // namespace installer
