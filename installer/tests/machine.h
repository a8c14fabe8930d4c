// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A fake machine below a temporary root: the standard folders and every
// host's plug-in folder. The test program's environment makes one before
// the first test and keeps it as the active folder root, so the product
// lists and host answers that the installer caches for the process are
// built on it; a test that needs another layout sets a root of its own and
// gives it back with UseMachine().

#include "fake_root.h"
#include "testsupport/temp_dir.h"

namespace insttest {

// The machine of the whole test program: every host folder present and the
// applications "Adobe Photoshop 2025", "Adobe Premiere Pro 2025",
// "DaVinci Resolve.app" and "Final Cut Pro Trial.app" installed.
Layout const& Machine();
// Makes the machine's root the active one again.
void UseMachine();

}  // namespace insttest
