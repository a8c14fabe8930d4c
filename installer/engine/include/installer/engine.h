// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The install and uninstall engines: a wizard's selection turned into one
// privileged script, run once, each step told in the run's log. Main thread
// only; both block until their script has run.
//
// Install: the payload comes from ProductsQM in the installer bundle's
// Resources folder. A zipped application is unpacked with the user's rights
// into the run's private folder (make_unpack_folder), checked to hold the
// application alone, not as a link, and copied into place; the folder is
// removed after the run. Every item is copied beside its place and renamed
// into it (script_place). Every path the script writes or removes must lie
// below a host folder with no link on the way (refused_path); a refusal
// fails the run before anything runs, told in the log and in the texts.
// Progress lines are written into the log by the user's own shell steps,
// through the log's descriptor (kLogPath). Installed
// applications marked to run are started as the user with "--args -silent".
// Folders inside the user's Application Support folder are given back to
// the program's own user (its name, else its uid).
//
// Uninstall: the Finder moves the installed items to the trash; links
// inside the user's Application Support folder are removed with the user's
// rights, links elsewhere stay. Paths are checked as for the install; a run
// that would move or remove nothing fails.

#include <cstdint>
#include <expected>
#include <optional>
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
// `texts`, when given, receives the refusals the log names (as
// install_plugins returns them).
InstallerResultInfo uninstall_plugins(Suites const& suites, Selection const& selection,
                                      std::vector<std::wstring>* texts = nullptr);

// The fragments that unpack root/<stem of name>.zip with the user's rights
// into `unpackFolder` (made by the step, inside the run's private folder)
// and put the checked <name> into `destination` (script_place).
std::string script_unzip(std::filesystem::path const& root, std::filesystem::path const& name,
                         std::filesystem::path const& destination, std::filesystem::path const& unpackFolder);

// The run's private unpacking folder, made with the program's own rights:
// <user Caches>/com.vantrel.installer/<pid>.XXXXXX. The Caches folder's
// com.vantrel.installer must be a folder of this user's own, writable by
// no one else (a link there is refused). Folders of earlier runs whose
// process is gone are removed first. The error text otherwise.
std::expected<std::filesystem::path, std::string> make_unpack_folder();

// Why `target` may not be written, moved or removed: it lies below none of
// `roots` (the machine's host folders), or the folder it lies below, or a
// folder on the way from there, is a link. Nothing when it may.
std::optional<std::string> refused_path(std::filesystem::path const& target,
                                        std::vector<std::filesystem::path> const& roots);

// The program's own user: its name from the user database, else its uid.
std::string current_user();

}  // namespace installer
