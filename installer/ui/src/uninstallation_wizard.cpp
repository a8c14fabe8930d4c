// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <set>

#include "foundation/logger.h"
#include "installer/hosts.h"
#include "installer/status.h"
#include "installer/wizards.h"
#include "toolkit/services.h"
#include "wizard_parts.h"

namespace ux2 {

namespace {

using product::PluginHost;
using product::PluginKind;

constexpr const wchar_t* kSuccess[3] = {L"Completing uninstallation.",
                                        L"Vantrel Plugin(s) have been successfully uninstalled.",
                                        L"Click Finish to close setup."};
constexpr const wchar_t* kFailure[3] = {L"Something went wrong.", L"Vantrel Plugins uninstallation has failed.",
                                        L"Click Details button for more information or click Retry."};

std::vector<PluginKind> const& pluginKinds() {
  static const std::vector<PluginKind> kinds{PluginKind::Video};
  return kinds;
}

std::vector<std::pair<std::wstring, PluginKind>> const& suiteNames() {
  static const std::vector<std::pair<std::wstring, PluginKind>> names{{L"Video Plugins", PluginKind::Video}};
  return names;
}

}  // namespace

std::vector<std::pair<PluginHost, std::wstring>> const& UninstallationWizardDialog::PLUGINS_HOSTS() {
  static const std::vector<std::pair<PluginHost, std::wstring>> hosts{
      {PluginHost::PPR, L"Plugins for Premiere Pro / After Effects"},
      {PluginHost::DVC, L"Plugins for DaVinci Resolve"},
      {PluginHost::FPX, L"Plugins for Final Cut Pro"}};
  return hosts;
}

UninstallationWizardDialog::UninstallationWizardDialog(CApplication* application, product::InstallerMode startMode)
    : Dialog(Size{770, 550}), mode(startMode) {
  if (_backer) {
    _backer->SetDialogApplication(application);
    _backer->_minimumWidth = 720;
    _backer->_minimumHeight = 500;
    _backer->_hasMinimumSize = true;
  }
}

UninstallationWizardDialog::~UninstallationWizardDialog() = default;

bool UninstallationWizardDialog::construct() {
  if (!_backer || !_backer->_root || !_backer->_root->stack()) return false;
  using namespace installer::wizard;
  Stack& root = *_backer->_root->stack();
  Stack& container = ownGroupStack(root, Vertical);
  pageContainer = std::static_pointer_cast<Stack>(std::shared_ptr<Element>(container._self));

  Page licence = pageFrame(container, LicenseAgreement, L"Vantrel End User License Agreement", L"Uninstall", 10);
  licenceBody(licence);
  pages[LicenseAgreement] = licence.panel;

  Page selection = pageFrame(container, Selection, L"Please select which plugin(s) to uninstall:", L"Uninstall", 10);
  selection.column->add<Blank>(20);
  for (std::size_t i = 0; i < suiteNames().size(); ++i) {
    Stack& row = selection.column->add<Stack>(Horizontal);
    Checkbox& box = row.add<Checkbox>(suiteSelection[i]);
    fixSize(box, 40, 0);
    Label& l = label(row, suiteNames()[i].first.c_str(), 4);
    fixSize(l, 0, 26);
    if (l.backer()) l.backer()->_buddy = box._self;
    row.add<Blank>();
    selection.column->add<Blank>(10);
  }
  selection.column->add<Blank>(20);
  pages[Selection] = selection.panel;

  if (auto panel = construct_SelectPlugins(L"Please select video plugin(s) to uninstall:", PluginKind::Video))
    pages[SelectPlugins] = panel;
  // Values set in place: the suite page's box holds a reference to its entry.
  suiteSelection[0] = 0;
  suiteSelection[1] = 1;

  Page list = pageFrame(container, Uninstall, L"The following plugin(s) will be uninstalled:", L"Uninstall", 10);
  list.column->add<Blank>(5);
  Stack& listRow = list.column->add<Stack>(Horizontal);
  listRow.add<Blank>(10);
  listRow.add<TextControl>(L"", TextControl::MultiLine).me(selectionText);
  list.column->add<Blank>(1);
  pages[Uninstall] = list.panel;

  Page summary = pageFrame(container, Summary, L"", L"Uninstall", 20);
  // The success line is the longest text of either wizard: 490 points hold it
  // in the font this build draws with.
  installer::wizard::Summary parts = summaryBody(summary, 490, [this] { open_failed_log(); });
  summaryLabels = parts.labels;
  statusPicture = parts.picture;
  detailsButton = parts.details;
  pages[Summary] = summary.panel;

  root.add<Blank>(20);
  Stack& buttons = root.add<Stack>(Horizontal);
  root.add<Blank>(20);
  buttons.add<Blank>();
  Button& back = button(buttons, L"Back", 80, 28);
  back._onClick = [this] { back_Page(); };
  back.me(backButton);
  buttons.add<Blank>(20);
  Button& next = button(buttons, L"Next", 80, 28);
  if (next.backer()) next.backer()->SetBgCustomColor(0xFFFFFF);
  next._onClick = [this] { next_Page(); };
  next.me(nextButton);
  buttons.add<Blank>(20);

  select_Page(mode == 3 ? SelectPlugins : LicenseAgreement);
  for (auto const& p : product::ProductsList(pluginKinds(), {}, false))
    productSelection[{p.name.pluginHost(), p.name.pluginCode()}] = 0;
  return true;
}

std::shared_ptr<Panel> UninstallationWizardDialog::construct_SelectPlugins(const wchar_t* title, PluginKind kind) {
  if (!pageContainer || !title || !*title || kind == PluginKind::None) return nullptr;
  using namespace installer::wizard;
  constexpr float kMargin = 20, kRow = 28;
  Page page = pageFrame(*pageContainer, SelectPlugins, title, L"Uninstall", 20);
  bool first = true;
  for (auto const& [host, text] : PLUGINS_HOSTS()) {
    if (!first) page.column->add<Blank>(kMargin / 2);
    first = false;
    Stack& row = page.column->add<Stack>(Horizontal);
    PluginSelectionInfo& info = hostRows[host];
    Checkbox& box = row.add<Checkbox>(hostSelection[host]);
    fixSize(box, 40, 0);
    box.me(info.checkbox);
    Label& name = label(row, text.c_str(), 4);
    fixSize(name, textWidth(name, text.c_str(), 4) + 5, kRow - 2);
    if (name.backer()) name.backer()->_buddy = box._self;
    name.me(info.name);
    Label& status = label(row, L"", 0);
    fixSize(status, 160, kRow + 2);
    if (status.backer()) status.backer()->_buddy = box._self;
    status.me(info.status);
    row.add<Blank>();
    page.column->add<Blank>(kMargin / 4);
  }
  page.column->add<Blank>(kMargin);
  return page.panel;
}

void UninstallationWizardDialog::select_Page(WizardPage page) {
  if (!pageContainer) return;
  using namespace installer::wizard;
  showPage(*pageContainer, pages, page);
  currentPage = page;
  const bool success = uninstallResult != 0;
  setCaption(nextButton, page == LicenseAgreement ? L"Agree"
                         : page == Uninstall      ? L"Uninstall"
                         : page == Summary        ? (success ? L"Finish" : L"Retry")
                                                  : L"Next");
  if (page == Summary && summaryLabels.size() == 3) {
    installer::wizard::Summary parts{summaryLabels, statusPicture, detailsButton};
    showSummary(parts, success, kSuccess, kFailure);
    if (auto details = detailsButton.lock()) {
      details->hide(success);
      details->ensureHidden();
    }
  }
  if (page == Uninstall) {
    updated_selection_values();
    if (auto text = selectionText.lock(); text && text->backer()) {
      const std::wstring list = selected_plugins_displaytext();
      text->backer()->SetText(list.c_str());
      text->backer()->SetReadOnly(true);
    }
  }
  if (_backer) _backer->ReAllign();
}

void UninstallationWizardDialog::updated_selection_values() {
  for (auto& [key, value] : productSelection) value = 0;
  for (auto const& [host, ticked] : hostSelection)
    if (ticked != 0)
      for (auto& [key, value] : productSelection)
        if (key.first == host) value = 1;
}

std::wstring UninstallationWizardDialog::selected_plugins_displaytext() const {
  return installer::selected_plugins_displaytext(pluginKinds(), productSelection, suiteSelection);
}

bool UninstallationWizardDialog::can_next() {
  auto anyHost = [&] {
    for (auto const& [host, v] : hostSelection)
      if (v != 0) return true;
    return false;
  };
  switch (currentPage) {
    case LicenseAgreement:
    case Uninstall:
    case Summary: return true;
    case Selection: return suiteSelection[0] != 0 || suiteSelection[1] != 0;
    case SelectHostsAndPlugins: return suiteSelection[1] != 0 || anyHost();
    case SelectPlugins: return anyHost();
  }
  return false;
}

bool UninstallationWizardDialog::can_back() {
  if (currentPage >= Selection && currentPage <= Uninstall) return true;
  if (currentPage == Summary) return uninstallResult == 0;
  return false;
}

void UninstallationWizardDialog::enableElements() {
  installer::wizard::setEnabled(backButton, can_back());
  installer::wizard::setEnabled(nextButton, can_next());
}

void UninstallationWizardDialog::next_Page() {
  if (!pageContainer) return;
  switch (currentPage) {
    case LicenseAgreement: {
      const int answer = MessageBoxYesNoCancel(
          L"Uninstaller", L"To continue using the software you must agree to the terms of the software license agreement.",
          L"Click Agree to continue or Disagree to cancel and quit the uninstaller.", L"Agree", L"Disagree",
          L"Read License");
      if (answer == 2) return;
      if (answer == 1) {
        dismissDialog();
        return;
      }
      if (pluginKinds().size() == 2)
        select_Page(Selection);
      else if (pluginKinds().front() == PluginKind::Photo)
        select_Page(SelectHostsAndPlugins);
      else
        select_Page(SelectPlugins);
      return;
    }
    case Selection:
      if (suiteSelection[0] == 1)
        select_Page(SelectHostsAndPlugins);
      else if (suiteSelection[1] == 1)
        select_Page(SelectPlugins);
      return;
    case SelectHostsAndPlugins: select_Page(suiteSelection[1] == 1 ? SelectPlugins : Uninstall); return;
    case SelectPlugins: select_Page(Uninstall); return;
    case Uninstall:
      if (can_uninstall()) {
        uninstallResult = uninstall_Plugins();
        select_Page(Summary);
      }
      return;
    case Summary:
      if (uninstallResult != 0) {
        if (_backer) _backer->DoCancel();
      } else if (can_uninstall()) {
        uninstallResult = uninstall_Plugins();
        select_Page(Summary);
      }
      return;
  }
}

void UninstallationWizardDialog::back_Page() {
  if (!pageContainer) return;
  auto fromPage2 = [&] { select_Page(pluginKinds().size() == 2 ? Selection : LicenseAgreement); };
  auto fromPage3 = [&] {
    if (suiteSelection[0] == 1)
      select_Page(SelectHostsAndPlugins);
    else
      fromPage2();
  };
  switch (currentPage) {
    case LicenseAgreement: return;
    case Selection: select_Page(LicenseAgreement); return;
    case SelectHostsAndPlugins: fromPage2(); return;
    case SelectPlugins: fromPage3(); return;
    case Uninstall:
      if (suiteSelection[1] == 1)
        select_Page(SelectPlugins);
      else
        fromPage3();
      return;
    case Summary: select_Page(Uninstall); return;
  }
}

bool UninstallationWizardDialog::can_uninstall() {
  const auto products = installer::products_to_install(installer::suites_to_kinds(suiteSelection), productSelection);
  std::set<PluginHost> hosts;
  for (auto const& [name, files] : products) hosts.insert(name.pluginHost());
  for (;;) {
    std::set<std::wstring> running;
    for (PluginHost h : hosts) running.merge(installer::is_host_running(h));
    if (running.empty()) return true;
    std::wstring text = L"Please close the following application(s)\n";
    for (auto const& n : running) text += n + L"\n";
    if (!QuestionBox(text.c_str())) return false;
  }
}

int UninstallationWizardDialog::uninstall_Plugins() {
  if (!_backer) return 0;
  waitingDialog = std::make_shared<installer::WaitingDialog>(_backer->GetDialogApplication(),
                                                             installer::WaitingDialog::Uninstall, suiteSelection,
                                                             productSelection);
  waitingDialog->doModal(_backer.get(), L"Uninstallation dialog", false);
  return static_cast<int>(waitingDialog->result().first);
}

void UninstallationWizardDialog::open_failed_log() {
  if (uninstallResult == 0 && _backer) _backer->OpenURL(helper::Logger::location());
}

}  // namespace ux2
