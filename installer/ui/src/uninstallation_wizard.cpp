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

// One text for each of the three summary labels, whose number select_Page checks before filling
// them.
constexpr const wchar_t* kSuccess[3] = {L"Completing uninstallation.",
                                        L"Vantrel Plugin(s) have been successfully uninstalled.",
                                        L"Click Finish to close setup."};
constexpr const wchar_t* kFailure[3] = {L"Something went wrong.", L"Vantrel Plugins uninstallation has failed.",
                                        L"Click Details button for more information or click Retry."};

// Shared by the navigation, the list text and the product entries made in construct, so that they
// cover the same kinds.
std::vector<PluginKind> const& pluginKinds() {
  static const std::vector<PluginKind> kinds{PluginKind::Video};
  return kinds;
}

std::vector<std::pair<std::wstring, PluginKind>> const& suiteNames() {
  static const std::vector<std::pair<std::wstring, PluginKind>> names{{L"Video Plugins", PluginKind::Video}};
  return names;
}

}  // namespace

// The hosts offered, in row order. A host left out gets no check box and so no entry in
// hostSelection, and its products then stay unselected.
std::vector<std::pair<PluginHost, std::wstring>> const& UninstallationWizardDialog::PLUGINS_HOSTS() {
  static const std::vector<std::pair<PluginHost, std::wstring>> hosts{
      {PluginHost::PPR, L"Plugins for Premiere Pro / After Effects"},
      {PluginHost::DVC, L"Plugins for DaVinci Resolve"},
      {PluginHost::FPX, L"Plugins for Final Cut Pro"}};
  return hosts;
}

UninstallationWizardDialog::UninstallationWizardDialog(CApplication* application, product::InstallerMode startMode)
    : WizardDialog(application, startMode) {}

UninstallationWizardDialog::~UninstallationWizardDialog() = default;

// Builds the pages and buttons, then selects the first page and creates the product entries. The
// user ticks hosts here, not products; updated_selection_values turns the one into the other
// later.
bool UninstallationWizardDialog::construct() {
  if (!_backer || !_backer->_root || !_backer->_root->stack()) return false;
  using namespace installer::wizard;
  Stack& root = *_backer->_root->stack();
  Stack& container = ownGroupStack(root, Vertical);
  pageContainer = std::static_pointer_cast<Stack>(std::shared_ptr<Element>(container._self));

  Page licence = pageFrame(container, LicenseAgreement, L"Vantrel End User License Agreement", L"Uninstall", 10);
  licenceBody(licence);
  pages[LicenseAgreement] = licence.panel;

  pages[Selection] = suitePage(container, Selection, L"Please select which plugin(s) to uninstall:", L"Uninstall",
                               suiteNames(), suiteSelection);

  if (auto panel = construct_SelectPlugins(L"Please select video plugin(s) to uninstall:", PluginKind::Video))
    pages[SelectPlugins] = panel;
  // Values set in place: the suite page's box holds a reference to its entry.
  suiteSelection[0] = 0;
  // The video suite starts ticked, since ticked products count only together with a suite.
  suiteSelection[1] = 1;

  addListPage(container, Uninstall, L"The following plugin(s) will be uninstalled:", L"Uninstall");
  // The success line is the longest text of either wizard: 490 points hold it
  // in the font this build draws with.
  addSummaryPage(container, Summary, L"Uninstall", 490);
  addButtons(root);

  // Start mode 3 opens directly on the host page; any other mode starts at the licence.
  select_Page(mode == 3 ? SelectPlugins : LicenseAgreement);
  // Creates an entry with 0 for each product. updated_selection_values changes existing entries
  // only, so without this loop no product could ever be selected.
  for (auto const& p : product::ProductsList(pluginKinds(), {}, false))
    productSelection[{p.name.pluginHost(), p.name.pluginCode()}] = 0;
  return true;
}

// Builds one row per host: check box, name and a status label that starts empty. The box works on
// the host's hostSelection entry, which operator[] creates with 0, so hosts begin unticked.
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
    // References to std::map entries survive later insertions, so the weak pointers can be filled
    // in place.
    PluginSelectionInfo& info = hostRows[host];
    // One height for the box and its labels: circles of the installer's
    // size, the texts centred on them.
    Checkbox& box = row.add<Checkbox>(hostSelection[host]);
    // 28 less 2 gives 26 points of height, the same as both labels in the row.
    fixSize(box, 40, kRow - 2);
    box.me(info.checkbox);
    Label& name = label(row, text.c_str(), 4);
    fixSize(name, textWidth(name, text.c_str(), 4) + 5, kRow - 2);
    // Ties the label to the check box of its row. A label may have no backing control, hence the
    // test.
    if (name.backer()) name.backer()->_buddy = box._self;
    name.me(info.name);
    Label& status = label(row, L"", 0);
    // A fixed width, as there is no text yet to measure.
    fixSize(status, 160, kRow - 2);
    if (status.backer()) status.backer()->_buddy = box._self;
    status.me(info.status);
    row.add<Blank>();
    page.column->add<Blank>(kMargin / 4);
  }
  page.column->add<Blank>(kMargin);
  return page.panel;
}

// Shows the page, then refreshes what depends on the ticks or the last result. A run must
// therefore store uninstallResult before the summary is selected.
void UninstallationWizardDialog::select_Page(WizardPage page) {
  if (!pageContainer) return;
  using namespace installer::wizard;
  showPage(*pageContainer, pages, page);
  currentPage = page;
  const bool success = uninstallResult != 0;
  setCaption(nextButton, nextCaption(page, L"Uninstall", success));
  // Skips the summary texts unless all three labels have been built.
  if (page == Summary && summaryLabels.size() == 3) {
    installer::wizard::Summary parts{summaryLabels, statusPicture, detailsButton};
    showSummary(parts, success, kSuccess, kFailure, uninstallTexts);
    if (auto details = detailsButton.lock()) {
      // Details is hidden after a success and offered after a failure, when there is a log to
      // open.
      details->hide(success);
      details->ensureHidden();
    }
  }
  if (page == Uninstall) {
    // Has to run before the list is made, which reads productSelection. The later check and the
    // job use the same values, and a retry from the summary reuses them.
    updated_selection_values();
    showList(selected_plugins_displaytext());
  }
  if (_backer) _backer->ReAllign();
}

void UninstallationWizardDialog::updated_selection_values() {
  // Clearing first drops products of hosts that were unticked since the last visit. With only FPX
  // ticked, each FPX product becomes 1 and those of DVC and PPR end at 0.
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
  // Tests the hosts rather than the products, because productSelection is not brought up to date
  // until the Uninstall page is shown.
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

// Pages 1 to 4 allow going back, and the summary only while the result is 0.
bool UninstallationWizardDialog::can_back() {
  if (currentPage >= Selection && currentPage <= Uninstall) return true;
  if (currentPage == Summary) return uninstallResult == 0;
  return false;
}

// Before the run it moves through the pages; on the Uninstall page it asks, runs and shows the
// summary. On the summary a non-zero result closes the wizard and 0 starts a retry.
void UninstallationWizardDialog::next_Page() {
  if (!pageContainer) return;
  switch (currentPage) {
    case LicenseAgreement:
    case Selection:
    case SelectHostsAndPlugins:
    case SelectPlugins: {
      // A negative number means staying on the current page.
      const int to = installer::wizard::nextBeforeRun(*this, currentPage, L"Uninstaller", L"uninstaller", pluginKinds(), suiteSelection);
      if (to >= 0) select_Page(static_cast<WizardPage>(to));
      return;
    }
    case Uninstall:
      if (can_uninstall()) {
        // Stored before select_Page, which chooses the summary texts and the button caption by it.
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
  const int to = installer::wizard::backwardPage(currentPage, pluginKinds(), suiteSelection);
  if (to >= 0) select_Page(static_cast<WizardPage>(to));
}

// Takes the hosts from the products about to be removed, each once however many products it has.
// Unlike the installer, it asks nothing about plug-in folders.
bool UninstallationWizardDialog::can_uninstall() {
  const auto products = installer::products_to_install(installer::suites_to_kinds(suiteSelection), productSelection);
  std::set<PluginHost> hosts;
  for (auto const& [name, files] : products) hosts.insert(name.pluginHost());
  return installer::wizard::closeRunningHosts(hosts);
}

// Returns 0 for a failure and anything else for success. A missing backing dialog therefore counts
// as a failure.
int UninstallationWizardDialog::uninstall_Plugins() {
  if (!_backer) return 0;
  // Emptied before the early return below, so refusals of an earlier run cannot reappear in the
  // summary.
  uninstallTexts.clear();
  // 3 is non-zero, so having nothing to remove leads to the success summary. Returning here also
  // keeps the waiting dialog from opening without a job.
  if (!installer::WaitingDialog::hasWork(suiteSelection, productSelection)) return 3;  // nothing to uninstall
  waitingDialog = std::make_shared<installer::WaitingDialog>(_backer->GetDialogApplication(),
                                                             installer::WaitingDialog::Uninstall, suiteSelection,
                                                             productSelection);
  waitingDialog->doModal(_backer.get(), L"Uninstallation dialog", false);
  // The result is complete only once doModal has returned.
  uninstallTexts = waitingDialog->result().second;
  return static_cast<int>(waitingDialog->result().first);
}

void UninstallationWizardDialog::open_failed_log() {
  // Opens the log only while the result is 0, which is also its value before the first run.
  if (uninstallResult == 0 && _backer) _backer->OpenURL(helper::Logger::location());
}

}  // namespace ux2
