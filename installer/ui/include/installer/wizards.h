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

// What both wizards hold: the pages, the selections, the run's list and
// summary, and the Back and Next buttons.
class WizardDialog : public Dialog {
 public:
  ~WizardDialog() override;

  void enableElements() override;
  bool onKeyDown(int key) override;
  virtual bool can_back() = 0;
  virtual bool can_next() = 0;
  virtual void next_Page() = 0;
  virtual void back_Page() = 0;

  ProductSelection const& products() const { return productSelection; }
  std::weak_ptr<Button> const& next() const { return nextButton; }
  std::weak_ptr<Button> const& back() const { return backButton; }
  std::weak_ptr<TextControl> const& listText() const { return selectionText; }

 protected:
  // Sizes the backing dialog 770 x 550, at least 720 x 500.
  WizardDialog(CApplication* application, product::InstallerMode mode);

  // The page listing what the run will do, titled `header`; `action` is
  // the navigator's action entry ("Install" or "Uninstall").
  void addListPage(Stack& container, int page, const wchar_t* header, const wchar_t* action);
  // The summary page; its first line is `firstLineWidth` points wide.
  void addSummaryPage(Stack& container, int page, const wchar_t* action, float firstLineWidth);
  // The row of Back and Next under the pages.
  void addButtons(Stack& root);
  // The list page's text, read-only.
  void showList(std::wstring const& list);
  virtual void open_failed_log() = 0;

  std::shared_ptr<installer::WaitingDialog> waitingDialog;
  product::InstallerMode mode;
  std::map<unsigned long, int> suiteSelection;
  ProductSelection productSelection;
  std::map<product::PluginHost, int> hostSelection;
  std::map<int, std::weak_ptr<Label>> summaryLabels;
  std::map<int, std::shared_ptr<Panel>> pages;
  std::shared_ptr<Stack> pageContainer;
  std::weak_ptr<Button> backButton, nextButton, detailsButton;
  std::weak_ptr<TextControl> selectionText;
  std::weak_ptr<StaticBox> statusPicture;
};

class InstallationWizardDialog : public WizardDialog {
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
  static std::vector<std::pair<std::wstring, product::PluginKind>> const& SUITE_NAMES();

  InstallationWizardDialog(CApplication* application, product::InstallerMode mode,
                           std::map<product::PluginKind, std::vector<product::PluginName>> const& preselection);
  ~InstallationWizardDialog() override;

  bool construct() override;
  void onShowDialog() override { select_Page(currentPage); }

  void select_Page(WizardPage page);
  bool can_back() override;
  bool can_next() override;
  void next_Page() override;
  void back_Page() override;
  std::wstring selected_plugins_displaytext() const;
  // Asks about missing plug-in folders and running hosts; false when the
  // user cancels either question.
  bool can_install();
  bool install_Plugins();
  void open_failed_log() override;

  WizardPage page() const { return currentPage; }
  std::pair<installer::InstallerResultInfo, std::vector<std::wstring>> const& result() const { return installResult; }

  // The suite page (page 1) and the photo page (page 2) of a build that
  // offers photo plug-ins; this build's tree holds neither. Each returns
  // the new page panel, none without a page container.
  std::shared_ptr<Panel> construct_Selection();
  std::shared_ptr<Panel> construct_SelectHostsAndPlugins(const wchar_t* title, product::PluginKind kind);
  // The photo page's product rows by code: the check box and its label.
  using CodeRow = std::pair<std::weak_ptr<Checkbox>, std::weak_ptr<Label>>;
  std::map<product::PluginCode, CodeRow> const& code_rows() const { return codeRows; }
  std::map<product::PluginCode, int> const& codes() const { return codeSelection; }

 private:
  std::shared_ptr<Panel> construct_SelectPlugins(const wchar_t* title, product::PluginKind kind);
  void firstSelection();

  std::pair<installer::InstallerResultInfo, std::vector<std::wstring>> installResult{0, {}};
  std::map<product::PluginKind, std::vector<product::PluginName>> preselection;
  std::map<product::PluginCode, int> codeSelection;
  std::map<product::PluginCode, CodeRow> codeRows;
  WizardPage currentPage = LicenseAgreement;
};

class UninstallationWizardDialog : public WizardDialog {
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
  void onShowDialog() override { select_Page(currentPage); }

  void select_Page(WizardPage page);
  bool can_back() override;
  bool can_next() override;
  void next_Page() override;
  void back_Page() override;
  // Every product of a ticked host becomes selected, every other one not.
  void updated_selection_values();
  std::wstring selected_plugins_displaytext() const;
  // Asks to close running hosts; false when the user cancels.
  bool can_uninstall();
  int uninstall_Plugins();
  void open_failed_log() override;

  WizardPage page() const { return currentPage; }
  int result() const { return uninstallResult; }
  std::weak_ptr<Button> const& details() const { return detailsButton; }

 private:
  std::shared_ptr<Panel> construct_SelectPlugins(const wchar_t* title, product::PluginKind kind);

  int uninstallResult = 0;
  std::vector<std::wstring> uninstallTexts;  // the last run's refusals
  WizardPage currentPage = LicenseAgreement;
  std::map<product::PluginHost, PluginSelectionInfo> hostRows;
};

}  // namespace ux2
