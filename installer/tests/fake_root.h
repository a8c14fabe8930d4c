// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A fake machine's folders below a root, shared by the installer's test
// programs, and the caches the installer keeps for the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/hosts.h"
#include "installer/manifest.h"
#include "installer/status.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace insttest {

namespace fs = std::filesystem;

struct Layout {
  fs::path root;
  fs::path apps() const { return root / "opt"; }
  fs::path userSupport() const { return root / "home/.local/share"; }
  fs::path caches() const { return root / "home/.cache"; }
  fs::path localSupport() const { return root / "usr/share"; }
  fs::path ps() const { return localSupport() / "Adobe/Plug-Ins/CC"; }
  fs::path lr() const { return userSupport() / "Adobe/Lightroom"; }
  fs::path af2() const { return userSupport() / "Affinity Photo 2/Plugins"; }
  fs::path af3() const { return userSupport() / "Affinity/Plugins"; }
  fs::path aepp() const { return localSupport() / "Adobe/Common/Plug-ins/7.0/MediaCore"; }
  fs::path ofx() const { return root / "usr/OFX/Plugins"; }
  fs::path fpx() const { return localSupport() / "Final Cut Pro/Templates.localized/Effects.localized"; }
  fs::path trash() const { return userSupport() / "Trash/files"; }

  // Creates the standard folders and the host folders named in `hosts`
  // ("PS", "LR", "AF2", "AF3", "AEPP", "OFX", "FPX").
  void make(std::vector<std::string> const& hosts) const {
    for (auto const& p : {apps(), userSupport(), caches(), localSupport()}) fs::create_directories(p);
    for (auto const& h : hosts) {
      const fs::path p = h == "PS"     ? ps()
                         : h == "LR"   ? lr()
                         : h == "AF2"  ? af2()
                         : h == "AF3"  ? af3()
                         : h == "AEPP" ? aepp()
                         : h == "OFX"  ? ofx()
                                       : fpx();
      fs::create_directories(p);
    }
  }
  // Creates an empty file (parents too).
  static void touch(fs::path const& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
  }
};

// Builds, on the active folder root, the product lists and installation
// answers the installer caches for the process.
inline void BuildProcessCaches() {
  (void)product::GetInstallationInfo({});
  (void)product::GetOldInstallationInfo({});
  (void)product::GetUniqueFilesMap();
  (void)product::ProductsList({}, {}, false);
}

// The test program's environment: its machine below a temporary folder,
// whose root is left inactive after the last test.
class MachineEnvironmentBase : public testing::Environment {
 public:
  void TearDown() override { vtplatform::folders::ClearRoot(); }

  static testsupport::TempDir& dir() {
    static testsupport::TempDir d;
    return d;
  }
  static Layout& machine() {
    static Layout layout;
    return layout;
  }
};

}  // namespace insttest
