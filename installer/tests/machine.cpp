// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "machine.h"

#include <gtest/gtest.h>

#include "platform/folders.h"

namespace insttest {

namespace {

// Provides the one fake machine that all tests of the program share. GoogleTest calls SetUp before
// the first test; it makes the folders and applications, activates their root and only then fills
// the process caches, because these keep the answers found at that moment.
class MachineEnvironment : public MachineEnvironmentBase {
 public:
  void SetUp() override {
    machine().root = dir().path();
    machine().make({"PS", "LR", "AF2", "AF3", "AEPP", "OFX", "FPX"});
    for (const char* app : {"Adobe Photoshop 2025", "Adobe Premiere Pro 2025", "DaVinci Resolve.app",
                            "Final Cut Pro Trial.app"})
      fs::create_directories(machine().apps() / app);
    UseMachine();
    // The caches that live for the process are built here, on this machine.
    BuildProcessCaches();
    (void)installer::hosts_status(installer::CheckInstallation::Both);
  }
  friend Layout const& insttest::Machine();
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// environment.
[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new MachineEnvironment);

}  // namespace

Layout const& Machine() { return MachineEnvironment::machine(); }

void UseMachine() { vtplatform::folders::SetRoot(Machine().root); }

}  // namespace insttest
