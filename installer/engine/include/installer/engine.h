// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The install and uninstall engines: a wizard's selection turned into one
// privileged script, run once, each step told in the run's log. Main thread
// only; both block until their script has run.
//
// Install: the payload comes from ProductsQM in the installer bundle's
// Resources folder. A zipped application is unpacked inside the privileged
// script into a fresh private folder (mktemp -d in the system's temporary
// folder, which is root's), checked to hold the application alone, not as a
// link, copied into place, and the private folder removed. Progress lines
// are written into the log by the user's own shell steps. Installed
// applications marked to run are started as the user with "--args -silent".
// Folders inside the user's Application Support folder are given back to
// the program's own user (its name, else its uid).
//
// Uninstall: the Finder moves the installed items to the trash; links
// inside the user's Application Support folder are removed with the user's
// rights, links elsewhere stay.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "installer/status.h"

namespace installer {

// 1 success, 0 failure, 3 nothing to uninstall.
using InstallerResultInfo = uint32_t;

using Suites = std::map<unsigned long, int>;

std::pair<InstallerResultInfo, std::vector<std::wstring>> install_plugins(Suites const& suites,
                                                                          Selection const& selection);
InstallerResultInfo uninstall_plugins(Suites const& suites, Selection const& selection);

// The fragment that unpacks root/<stem of name>.zip and puts <name> into
// `destination`, working in a private folder below `tempBase`.
std::string script_unzip(std::filesystem::path const& root, std::filesystem::path const& name,
                         std::filesystem::path const& destination, std::filesystem::path const& tempBase);

// The folder the privileged unpacking works below: /tmp, or tmp in the
// active folder root.
std::filesystem::path privileged_temp_base();

// The program's own user: its name from the user database, else its uid.
std::string current_user();

}  // namespace installer
