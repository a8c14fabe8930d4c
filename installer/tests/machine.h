// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A fake machine below a temporary root: the standard folders and every
// host's plug-in folder. The test program's environment makes one before
// the first test and keeps it as the active folder root, so the product
// lists and host answers that the installer caches for the process are
// built on it; a test that needs another layout sets a root of its own and
// gives it back with UseMachine().

#include <filesystem>
#include <string>
#include <vector>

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

  // Creates the standard folders and the host folders named in `hosts`
  // ("PS", "LR", "AF2", "AF3", "AEPP", "OFX", "FPX").
  void make(std::vector<std::string> const& hosts) const;
  // Creates an empty file (parents too).
  static void touch(fs::path const& file);
};

// The machine of the whole test program: every host folder present and the
// applications "Adobe Photoshop 2025", "Adobe Premiere Pro 2025",
// "DaVinci Resolve.app" and "Final Cut Pro Trial.app" installed.
Layout const& Machine();
// Makes the machine's root the active one again.
void UseMachine();

}  // namespace insttest
