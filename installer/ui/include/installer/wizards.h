// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installation and uninstallation wizards: modal declarative dialogs
// whose pages (licence, plug-in choice, the list before the run, summary)
// are panels of one element tree, shown one at a time. Each runs its job in
// the waiting dialog and reports the outcome, with a retry after a failure.
// The path through the pages is 0 -> 3 -> 4 -> 5 (the suite and photo pages
// are not built: the wizards know the video kind only). Main thread only.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/product.h"
#include "installer/waiting_dialog.h"
#include "toolkit/ux2_installer.h"

namespace ux2 {

using ProductSelection = std::map<std::pair<product::PluginHost, product::PluginCode>, int>;

class InstallationWizardDialog : public Dialog {
 public:
  enum WizardPage : int {
    LicenseAgreement = 0,
    Selection = 1,
    SelectHostsAndPlugins = 2,
    SelectPlugins = 3,
    Install = 4,
    Summary = 5
  };

  static std::vector<product::PluginKind> const& PLUGIN_KIND();

  // Sizes the backing dialog 770 x 550, at least 720 x 500.
  InstallationWizardDialog(CApplication* application, product::InstallerMode mode,
                           std::map<product::PluginKind, std::vector<product::PluginName>> const& preselection);
  ~InstallationWizardDialog() override;

  bool construct() override;
  void enableElements() override;
  void onShowDialog() override { select_Page(currentPage); }

  void select_Page(WizardPage page);
  bool can_back();
  bool can_next();
  void next_Page();
  void back_Page();
  std::wstring selected_plugins_displaytext() const;
  // Asks about missing plug-in folders and running hosts; false when the
  // user cancels either question.
  bool can_install();
  bool install_Plugins();
  void open_failed_log();

  WizardPage page() const { return currentPage; }
  std::pair<installer::InstallerResultInfo, std::vector<std::wstring>> const& result() const { return installResult; }
  ProductSelection const& products() const { return productSelection; }
  std::weak_ptr<Button> const& next() const { return nextButton; }
  std::weak_ptr<Button> const& back() const { return backButton; }
  std::weak_ptr<TextControl> const& listText() const { return selectionText; }

 private:
  std::shared_ptr<Panel> construct_SelectPlugins(const wchar_t* title, product::PluginKind kind);
  void firstSelection();

  std::shared_ptr<installer::WaitingDialog> waitingDialog;
  std::pair<installer::InstallerResultInfo, std::vector<std::wstring>> installResult{0, {}};
  product::InstallerMode mode;
  std::map<product::PluginKind, std::vector<product::PluginName>> preselection;
  std::map<unsigned long, int> suiteSelection;
  ProductSelection productSelection;
  std::map<product::PluginHost, int> hostSelection;
  std::map<product::PluginCode, int> codeSelection;
  std::map<int, std::weak_ptr<Label>> summaryLabels;
  WizardPage currentPage = LicenseAgreement;
  std::map<int, std::shared_ptr<Panel>> pages;
  std::shared_ptr<Stack> pageContainer;
  std::weak_ptr<Button> backButton, nextButton, detailsButton;
  std::weak_ptr<TextControl> selectionText;
  std::weak_ptr<StaticBox> statusPicture;
};

class UninstallationWizardDialog : public Dialog {
 public:
  enum WizardPage : int {
    LicenseAgreement = 0,
    Selection = 1,
    SelectHostsAndPlugins = 2,
    SelectPlugins = 3,
    Uninstall = 4,
    Summary = 5
  };

  static std::vector<std::pair<product::PluginHost, std::wstring>> const& PLUGINS_HOSTS();

  struct PluginSelectionInfo {
    std::weak_ptr<Checkbox> checkbox;
    std::weak_ptr<Label> name;
    std::weak_ptr<Label> status;
  };

  UninstallationWizardDialog(CApplication* application, product::InstallerMode mode);
  ~UninstallationWizardDialog() override;

  bool construct() override;
  void enableElements() override;
  void onShowDialog() override { select_Page(currentPage); }

  void select_Page(WizardPage page);
  bool can_back();
  bool can_next();
  void next_Page();
  void back_Page();
  // Every product of a ticked host becomes selected, every other one not.
  void updated_selection_values();
  std::wstring selected_plugins_displaytext() const;
  // Asks to close running hosts; false when the user cancels.
  bool can_uninstall();
  int uninstall_Plugins();
  void open_failed_log();

  WizardPage page() const { return currentPage; }
  int result() const { return uninstallResult; }
  ProductSelection const& products() const { return productSelection; }
  std::weak_ptr<Button> const& next() const { return nextButton; }
  std::weak_ptr<Button> const& back() const { return backButton; }
  std::weak_ptr<Button> const& details() const { return detailsButton; }
  std::weak_ptr<TextControl> const& listText() const { return selectionText; }

 private:
  std::shared_ptr<Panel> construct_SelectPlugins(const wchar_t* title, product::PluginKind kind);

  std::shared_ptr<installer::WaitingDialog> waitingDialog;
  int uninstallResult = 0;
  product::InstallerMode mode;
  std::map<unsigned long, int> suiteSelection;
  ProductSelection productSelection;
  std::map<product::PluginHost, int> hostSelection;
  std::map<int, std::weak_ptr<Label>> summaryLabels;
  WizardPage currentPage = LicenseAgreement;
  std::map<int, std::shared_ptr<Panel>> pages;
  std::shared_ptr<Stack> pageContainer;
  std::weak_ptr<Button> backButton, nextButton, detailsButton;
  std::weak_ptr<TextControl> selectionText;
  std::weak_ptr<StaticBox> statusPicture;
  std::map<product::PluginHost, PluginSelectionInfo> hostRows;
};

}  // namespace ux2
