// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Host detection by name: a host application is installed when an entry of
// the local Applications folder has a name containing the host's word
// (letter case ignored), and running when a process is named exactly as
// the host's program, alone or followed by a blank and its version or
// edition ("Adobe Photoshop 2025"; "resolve" on Linux), so that no other
// program whose name merely holds the word ("systemd-resolved") counts. Plug-in folders come from installer/folders.h, the
// process list from the system layer (vtplatform::system::RunningProcesses).
//
// Nothing here raises: an Applications folder that cannot be listed, or an
// error while it is walked, is no match; an empty or unreadable process
// list is no hit.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "installer/product.h"

namespace installer {

// 0 the application, 1 its plug-in folder, anything else both.
enum class CheckInstallation : int { Application = 0, PluginFolder = 1, Both = 2 };

// (application path, always empty; display name)
using ProcessHit = std::optional<std::pair<std::filesystem::path, std::wstring>>;

bool is_host_installed(std::string const& word);
// The first process whose name contains `word`; reported as `displayName`,
// or by its own name when that is empty.
ProcessHit is_process_running(std::string const& word, std::wstring const& displayName);

bool is_ps_installed(CheckInstallation mode);
bool is_lr_installed(CheckInstallation mode);
bool is_af_installed(CheckInstallation mode);
bool is_ae_installed(CheckInstallation mode);
bool is_pp_installed(CheckInstallation mode);
bool is_dv_installed(CheckInstallation mode);
bool is_fp_installed(CheckInstallation mode);
bool is_mo_installed(CheckInstallation mode);

ProcessHit is_ps_running();
ProcessHit is_lr_running();
ProcessHit is_af_running();
ProcessHit is_ae_running();
ProcessHit is_pp_running();
ProcessHit is_dv_running();
ProcessHit is_fp_running();
ProcessHit is_mo_running();

// One entry per host group (PS to FPX). The installed answers (Both,
// Application) are computed on the first call and kept for the process;
// the plug-in folders (PluginFolder and any other mode) are looked at on
// every call.
std::map<product::PluginHost, bool> hosts_status(CheckInstallation mode);
// Display names of the running applications of the host's group.
std::set<std::wstring> is_host_running(product::PluginHost const& host);

}  // namespace installer
