// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pieces that make a program the installer or, with VT_UNINSTALLER,
// the uninstaller. Compiled into each program, not into the library.
#include "installer/startup.h"
#include "installer/wizards.h"
#include "wizard_parts.h"

namespace installer {

namespace wizard {
const wchar_t* VersionLabel() {
#if defined(VT_UNINSTALLER)
  return L"v.3.0.7.1.U111";
#else
  return L"v.3.0.7.1.I111";
#endif
}
}  // namespace wizard

const wchar_t* WizardTitle() {
#if defined(VT_UNINSTALLER)
  return L"Welcome to Vantrel plugin uninstallation Wizard";
#else
  return L"Welcome to Vantrel plugin installation Wizard";
#endif
}

void RunWizard(CApplication& application) {
#if defined(VT_UNINSTALLER)
  auto wizard = std::make_shared<ux2::UninstallationWizardDialog>(&application, 1);
#else
  auto wizard = std::make_shared<ux2::InstallationWizardDialog>(
      &application, 1, std::map<product::PluginKind, std::vector<product::PluginName>>{});
#endif
  wizard->doModal(application.GetMainWindow(), WizardTitle(), true);
}

}  // namespace installer
