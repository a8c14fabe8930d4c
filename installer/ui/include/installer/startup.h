// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer's and uninstaller's start-up: an application with no
// window of its own that opens its wizard 0.1 s after launch and quits
// when the wizard closes, and the small system figures that come with it.
// The two programs are these sources built twice (VT_UNINSTALLER set for
// the uninstaller).

#include <cstdint>
#include <memory>

#include "app/application.h"
#include "platform/apprunner.h"

// True once launched on a screen whose backing scale is above 1.
extern bool gHDPIAware;

// The installers' application object: no About box, no preferences.
class CHarvelleApplication : public CApplication {
 public:
  CHarvelleApplication() = default;
  ~CHarvelleApplication() override = default;
  void ShowAbout(bool) override {}
  void ShowPreferences() override {}
};

namespace installer {

struct MacVersion {
  std::int64_t major = 0, minor = 0, patch = 0;
};
MacVersion GetMacVersion();
std::int64_t GetProcessorCount();
// Whole GiB, to the nearest.
std::int64_t GetPhysicalMemory();
std::int64_t PhysicalMemoryGiB(std::uint64_t bytes);

// What differs between the two programs (kind.cpp, compiled into each with
// or without VT_UNINSTALLER): the wizard's window title, and the wizard,
// created for `application` with start mode 1 and run modally as the main
// dialog until it closes.
const wchar_t* WizardTitle();
void RunWizard(CApplication& application);

class AppDelegate : public vtplatform::apprunner::AppDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  // Notes the screen's scale, then 0.1 s later on the main queue runs the
  // wizard modally and quits once it has closed.
  void applicationDidFinishLaunching() override;
  void applicationWillTerminate() override {}
  bool applicationSupportsSecureRestorableState() const { return true; }

  int wizardsShown = 0;
};

// The program. Below a folder of the user's choice (VT_FOLDERS_ROOT) the
// privileged steps run with the user's own rights; otherwise they need the
// process to run as root.
int InstallerMain(int argc, char** argv);

}  // namespace installer
