// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <set>

#include "foundation/logger.h"
#include "installer/hosts.h"
#include "installer/manifest.h"
#include "installer/status.h"
#include "installer/wizards.h"
#include "toolkit/services.h"
#include "wizard_parts.h"

namespace ux2 {

namespace {

using product::PluginHost;
using product::PluginKind;

// Gives the caption for a host, used by the photo page's rows and the missing-folder question. A
// host without a case here gets an empty string, so a host added to the products needs a case too,
// or the question would list a blank line for it.
const wchar_t* hostName(PluginHost host) {
  switch (host) {
    case PluginHost::PS: return L"Photoshop";
    case PluginHost::LR: return L"Lightroom Classic";
    case PluginHost::AF: return L"Affinity";
    case PluginHost::PPR: return L"Premiere Pro / After Effects";
    case PluginHost::DVC: return L"DaVinci Resolve";
    case PluginHost::FPX: return L"Final Cut Pro";
    default: return L"";
  }
}

// Reading through operator[] inserts a missing key with the value 0, so an absent suite reads as
// unticked. Key 0 is the photo suite and key 1 the video suite, as firstSelection sets them.
int& suite(std::map<unsigned long, int>& suites, unsigned long key) { return suites[key]; }

constexpr const wchar_t* kSuccess[3] = {L"Completing installation.", L"Vantrel Plugins have been successfully installed.",
                                        L"Click Finish to close setup."};
constexpr const wchar_t* kFailure[3] = {L"Something went wrong.", L"Vantrel Plugins installation has failed.",
                                        L"Click Details button for more information or click Retry."};

}  // namespace

// The one list of kinds behind the product lookup, the page navigation and the list text, so these
// agree on what the wizard covers. The static is built on the first call and the reference stays
// valid afterwards.
std::vector<PluginKind> const& InstallationWizardDialog::PLUGIN_KIND() {
  static const std::vector<PluginKind> kinds{PluginKind::Video};
  return kinds;
}

// Only copies the preselection. The selection maps stay empty until construct calls
// firstSelection.
InstallationWizardDialog::InstallationWizardDialog(
    CApplication* application, product::InstallerMode startMode,
    std::map<PluginKind, std::vector<product::PluginName>> const& chosen)
    : WizardDialog(application, startMode), preselection(chosen) {}

InstallationWizardDialog::~InstallationWizardDialog() = default;

// Sets the starting ticks in one of two ways. A non-empty preselection ticks just the products it
// lists. Otherwise each product follows the status of its host.
void InstallationWizardDialog::firstSelection() {
  auto products = product::GetInstallationInfo(PLUGIN_KIND());
  if (!preselection.empty()) {
    for (auto const& [name, files] : products) {
      const PluginKind kind = product::KindOf(name.pluginHost());
      auto found = preselection.find(kind);
      if (found == preselection.end()) continue;
      // The suite is ticked as soon as the preselection has an entry for the kind, even an empty
      // one. With Video mapped to an empty list, suiteSelection[1] becomes 1 and no product is
      // ticked.
      if (kind == PluginKind::Video) suiteSelection[1] = 1;
      if (kind == PluginKind::Photo) suiteSelection[0] = 1;
      const bool listed = std::ranges::any_of(found->second, [&](product::PluginName const& n) {
        return n.pluginHost() == name.pluginHost() && n.pluginCode() == name.pluginCode();
      });
      if (listed) productSelection[{name.pluginHost(), name.pluginCode()}] = 1;
    }
    return;
  }
  // Products that already have entries keep their values, so building again does not overwrite
  // earlier choices.
  if (!productSelection.empty()) return;
  const auto status = installer::hosts_status(installer::CheckInstallation::Both);
  for (auto const& [name, files] : products) {
    const auto s = status.find(name.pluginHost());
    // A host missing from the status map counts as not found and gives 0, the same as a host
    // reported false.
    const int ticked = s == status.end() ? 0 : (s->second ? 1 : 0);
    productSelection[{name.pluginHost(), name.pluginCode()}] = ticked;
    // The value depends on the host alone, so several products of one host write the same number
    // here.
    hostSelection[name.pluginHost()] = ticked;
    codeSelection[name.pluginCode()] = 1;
    const PluginKind kind = product::KindOf(name.pluginHost());
    // The suite is ticked whenever a product of its kind exists, whatever the host status. With no
    // host found, the video suite is still on while its products start at 0.
    if (kind == PluginKind::Photo) suiteSelection[0] = 1;
    if (kind == PluginKind::Video) suiteSelection[1] = 1;
  }
}

// Builds the pages, then the buttons, and selects the first page last, because select_Page works
// on the panels, labels and buttons made before it. Returns false, with nothing changed, when
// there is no backing root stack.
bool InstallationWizardDialog::construct() {
  if (!_backer || !_backer->_root || !_backer->_root->stack()) return false;
  using namespace installer::wizard;
  // Must come before the plug-in page is built, since its check rows are made from the
  // productSelection entries filled here.
  firstSelection();
  Stack& root = *_backer->_root->stack();
  Stack& container = ownGroupStack(root, Vertical);
  // Shared ownership of the container. It has to be set before construct_SelectPlugins and
  // select_Page, which do nothing without it.
  pageContainer = std::static_pointer_cast<Stack>(std::shared_ptr<Element>(container._self));

  Page licence = pageFrame(container, LicenseAgreement, L"Vantrel End User License Agreement", L"Install", 10);
  licenceBody(licence);
  pages[LicenseAgreement] = licence.panel;
  // A null panel is not stored, so pages holds no empty entry for this page.
  if (auto panel = construct_SelectPlugins(L"Please select video plugin(s) to install:", PluginKind::Video))
    pages[SelectPlugins] = panel;

  addListPage(container, Install, L"The following plugin(s) will be installed:", L"Install");
  addSummaryPage(container, Summary, L"Install", 450);
  addButtons(root);

  // Start mode 2 skips the licence and opens on the plug-in page; any other mode starts at the
  // licence.
  select_Page(mode == 2 ? SelectPlugins : LicenseAgreement);
  return true;
}

std::vector<std::pair<std::wstring, PluginKind>> const& InstallationWizardDialog::SUITE_NAMES() {
  static const std::vector<std::pair<std::wstring, PluginKind>> names{{L"Video Plugins", PluginKind::Video}};
  return names;
}

// Only builds and returns the panel. Unlike construct, it does not enter it in pages.
std::shared_ptr<Panel> InstallationWizardDialog::construct_Selection() {
  if (!pageContainer) return nullptr;
  return installer::wizard::suitePage(*pageContainer, Selection, L"Please select which plugin(s) to install:",
                                      L"Install", SUITE_NAMES(), suiteSelection);
}

// Splits the products into two independent lists, hosts and plug-in codes. Ticks belong to
// hostSelection and codeSelection here, not to productSelection. An empty title or the kind None
// gives no panel.
std::shared_ptr<Panel> InstallationWizardDialog::construct_SelectHostsAndPlugins(const wchar_t* title, PluginKind kind) {
  if (!pageContainer || !title || !*title || kind == PluginKind::None) return nullptr;
  using namespace installer::wizard;
  Page page = pageFrame(*pageContainer, SelectHostsAndPlugins, title, L"Install", 20);
  std::vector<PluginHost> hosts;
  std::vector<product::PluginCode> codes;
  // Collects each host and each code once, in order of first appearance. Products (A, x), (A, y)
  // and (B, x) give hosts A, B and codes x, y.
  for (auto const& [name, files] : product::GetInstallationInfo({kind})) {
    if (std::ranges::find(hosts, name.pluginHost()) == hosts.end()) hosts.push_back(name.pluginHost());
    if (std::ranges::find(codes, name.pluginCode()) == codes.end()) codes.push_back(name.pluginCode());
  }
  auto section = [&](const wchar_t* caption) {
    Label& l = label(*page.column, caption, 6);
    fixSize(l, textWidth(l, caption, 6) + 5, 30);
    page.column->add<Blank>(5);
  };
  section(L"Select Hosts");
  for (PluginHost host : hosts) {
    checkRow(*page.column, hostSelection[host], hostName(host));
    page.column->add<Blank>(5);
  }
  page.column->add<Blank>(10);
  section(L"Select Plugins");
  for (product::PluginCode code : codes) {
    const std::wstring text = product::PluginName::displayName(code);
    auto [box, text_label] = checkRow(*page.column, codeSelection[code], text.c_str());
    // Each code occurs once in the list, so each row has its own entry. The entry holds weak
    // pointers, so it does not keep the row's elements alive.
    auto& entry = codeRows[code];
    box->me(entry.first);
    text_label->me(entry.second);
    page.column->add<Blank>(5);
  }
  page.column->add<Blank>(20);
  return page.panel;
}

// Builds one row per product, bearing the product's own name. A product with no entry yet gets one
// with 0 from operator[], which is how products outside a preselection start unticked.
std::shared_ptr<Panel> InstallationWizardDialog::construct_SelectPlugins(const wchar_t* title, PluginKind kind) {
  if (!pageContainer || !title || !*title || kind == PluginKind::None) return nullptr;
  using namespace installer::wizard;
  constexpr float kMargin = 20;
  Page page = pageFrame(*pageContainer, SelectPlugins, title, L"Install", 20);
  bool first = true;
  PluginHost previous = PluginHost::None;
  for (auto const& [name, files] : product::GetInstallationInfo({kind})) {
    // Adds 10 points when the host changes, on top of the 5 after each row, so groups stand 15
    // apart. Only neighbours are compared, so the grouping follows the order of the product list.
    if (!first && name.pluginHost() != previous) page.column->add<Blank>(kMargin / 2);
    first = false;
    previous = name.pluginHost();
    checkRow(*page.column, productSelection[{name.pluginHost(), name.pluginCode()}], name.displayName(false).c_str());
    page.column->add<Blank>(kMargin / 4);
  }
  page.column->add<Blank>(kMargin);
  return page.panel;
}

// The single way to change page: it shows the panel, records it as current, then refreshes the
// caption and the texts that depend on the selections or the last result.
void InstallationWizardDialog::select_Page(WizardPage page) {
  if (!pageContainer) return;
  using namespace installer::wizard;
  showPage(*pageContainer, pages, page);
  currentPage = page;
  // Any non-zero result counts as success. The initial 0 counts as not successful, so a run must
  // store its result before the summary is selected.
  const bool success = installResult.first != 0;
  setCaption(nextButton, nextCaption(page, L"Install", success));
  if (page == Summary) {
    // The type needs its full name because plain Summary means the page enumerator inside this
    // class.
    installer::wizard::Summary parts{summaryLabels, statusPicture, detailsButton};
    showSummary(parts, success, kSuccess, kFailure, installResult.second);
  }
  // The text is rebuilt on each visit, so ticks changed after going back show up in the list.
  if (page == Install) showList(selected_plugins_displaytext());
  if (_backer) _backer->ReAllign();
}

std::wstring InstallationWizardDialog::selected_plugins_displaytext() const {
  std::wstring text;
  PluginHost previous = PluginHost::None;
  // Uses find, since operator[] could insert and is not available in a const method. An absent
  // suite is unticked.
  auto ticked = [&](unsigned long key) {
    auto found = suiteSelection.find(key);
    return found != suiteSelection.end() && found->second > 0;
  };
  for (auto const& [name, files] : product::GetInstallationInfo(PLUGIN_KIND())) {
    auto found = productSelection.find({name.pluginHost(), name.pluginCode()});
    if (found == productSelection.end() || found->second == 0) continue;
    const PluginKind kind = product::KindOf(name.pluginHost());
    // A ticked product is listed only if the suite of its kind is ticked as well.
    if (!((kind == PluginKind::Photo && ticked(0)) || (kind == PluginKind::Video && ticked(1)))) continue;
    if (!text.empty()) text += L"\r\n";
    // A change of host adds a second break, leaving a blank line between groups. The first product
    // also differs from None, so the text begins with a break: A1, A2, B1 gives break, A1, break,
    // A2, two breaks, B1.
    if (name.pluginHost() != previous) text += L"\r\n";
    text += name.displayName(false);
    previous = name.pluginHost();
  }
  return text;
}

// The plug-in page needs a non-empty install plan, worked out afresh from the current ticks. On
// the host page a ticked video suite is enough without a plan.
bool InstallationWizardDialog::can_next() {
  auto plan = [&] {
    return !installer::products_to_install(installer::suites_to_kinds(suiteSelection), productSelection).empty();
  };
  switch (currentPage) {
    case LicenseAgreement:
    case Install:
    case Summary: return true;
    case Selection: return suite(suiteSelection, 0) != 0 || suite(suiteSelection, 1) != 0;
    case SelectHostsAndPlugins: return suite(suiteSelection, 1) != 0 || plan();
    case SelectPlugins: return plan();
  }
  return false;
}

// Relies on the numeric order of the pages, 1 to 4. From the summary, going back is possible only
// while the result is 0.
bool InstallationWizardDialog::can_back() {
  if (currentPage >= Selection && currentPage <= Install) return true;
  if (currentPage == Summary) return installResult.first == 0;
  return false;
}

void InstallationWizardDialog::next_Page() {
  if (!pageContainer) return;
  switch (currentPage) {
    case LicenseAgreement:
    case Selection:
    case SelectHostsAndPlugins:
    case SelectPlugins: {
      // A negative number means staying on the current page.
      const int to = installer::wizard::nextBeforeRun(*this, currentPage, L"Installer", L"installer", PLUGIN_KIND(), suiteSelection);
      if (to >= 0) select_Page(static_cast<WizardPage>(to));
      return;
    }
    case Install:
      // A cancelled question leaves the wizard on this page with nothing run.
      if (can_install()) {
        install_Plugins();
        select_Page(Summary);
      }
      return;
    case Summary:
      // After success the button closes the wizard; after a failure it is a retry, which asks the
      // questions again before a new run.
      if (installResult.first != 0) {
        if (_backer) _backer->DoCancel();
      } else if (can_install()) {
        install_Plugins();
        select_Page(Summary);
      }
      return;
  }
}

void InstallationWizardDialog::back_Page() {
  if (!pageContainer) return;
  const int to = installer::wizard::backwardPage(currentPage, PLUGIN_KIND(), suiteSelection);
  if (to >= 0) select_Page(static_cast<WizardPage>(to));
}

bool InstallationWizardDialog::can_install() {
  // The same plan that can_next tests, so the questions concern just the hosts of products to be
  // installed.
  const auto plan = installer::products_to_install(installer::suites_to_kinds(suiteSelection), productSelection);
  std::set<PluginHost> hosts;
  for (auto const& [name, files] : plan) hosts.insert(name.pluginHost());
  const auto folders = installer::hosts_status(installer::CheckInstallation::PluginFolder);
  std::set<std::wstring> missing;
  return installer::wizard::closeRunningHosts(hosts, [&] {
    for (auto const& [name, files] : plan) {
      auto f = folders.find(name.pluginHost());
      // Only a host reported without a folder is named; one absent from the status map is passed
      // over. The set keeps a host with several planned products to one line.
      if (f != folders.end() && !f->second) missing.insert(hostName(name.pluginHost()));
    }
    if (missing.empty()) return true;
    std::wstring text =
        L"We cannot find plugin folders for the following application(s) on your computer\n"
        L"Plugins may fail to install properly. Do you want to continue?\n\n";
    for (auto const& n : missing) text += n + L"\n";
    return QuestionBox(text.c_str());
  });
}

// Runs the job in the modal waiting dialog and returns whether it succeeded. Callers here ignore
// the return value, because select_Page reads installResult.
bool InstallationWizardDialog::install_Plugins() {
  if (!_backer) return false;
  if (!installer::WaitingDialog::hasWork(suiteSelection, productSelection)) {
    // Clears the outcome of an earlier run, so the summary cannot show an old success.
    installResult = {0, {}};
    return false;
  }
  waitingDialog = std::make_shared<installer::WaitingDialog>(_backer->GetDialogApplication(),
                                                             installer::WaitingDialog::Install, suiteSelection,
                                                             productSelection);
  waitingDialog->doModal(_backer.get(), L"Installation dialog", false);
  // Read only after doModal has returned, when the job's result is in place.
  installResult = waitingDialog->result();
  return installResult.first != 0;
}

void InstallationWizardDialog::open_failed_log() {
  if (_backer) _backer->OpenURL(helper::Logger::location());
}

}  // namespace ux2
