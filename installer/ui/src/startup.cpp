// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/startup.h"

#include <chrono>

#include "platform/applescript.h"
#include "platform/folders.h"

bool gHDPIAware = false;

namespace installer {

namespace ar = vtplatform::apprunner;

MacVersion GetMacVersion() {
  const ar::OperatingSystemVersion v = ar::GetOperatingSystemVersion();
  return {v.major, v.minor, v.patch};
}

std::int64_t GetProcessorCount() { return ar::GetProcessorCount(); }

std::int64_t PhysicalMemoryGiB(std::uint64_t bytes) {
  return static_cast<std::int64_t>(static_cast<double>(bytes) / 1073741824.0 + 0.5);
}

std::int64_t GetPhysicalMemory() { return PhysicalMemoryGiB(ar::GetPhysicalMemoryBytes()); }

void AppDelegate::applicationDidFinishLaunching() {
  gHDPIAware = ar::MainScreenBackingScale() > 1.0;
  ar::DispatchAfter(std::chrono::nanoseconds(100000000), [self = shared_from_this()] {
    {
      auto application = std::make_unique<CHarvelleApplication>();
      ++self->wizardsShown;
      RunWizard(*application);
    }
    ar::Terminate(self.get());
  });
}

namespace {

// Below a folder the user chose, "administrator" steps are the user's own:
// granted without a prompt. Nothing else is decided here.
class OwnFolderResponder : public vtplatform::applescript::Responder {
 public:
  bool grantAdministrator() override { return true; }
  bool allowFinder() override { return true; }
};

}  // namespace

int InstallerMain(int argc, char** argv) {
  // Run as root, the log, the trash and the unpacking go to root's own
  // folders, never to those of the user whose environment was kept.
  vtplatform::folders::UseAccountHomeWhenRoot(true);
  if (vtplatform::folders::ActiveRoot())
    vtplatform::applescript::SetResponder(std::make_shared<OwnFolderResponder>());
  auto delegate = std::make_shared<AppDelegate>();
  return ar::ApplicationMain(argc, argv, *delegate);
}

}  // namespace installer
