// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/hosts.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "foundation/strings.h"
#include "installer/folders.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

// tolower is undefined for negative values, which bytes above 127 are where char is signed, hence
// the cast.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The folder function is only asked when the mode needs it.
template <typename F>
bool installedCheck(CheckInstallation mode, const char* word, F folder) {
  if (mode == CheckInstallation::Application) return is_host_installed(word);
  if (mode == CheckInstallation::PluginFolder) return folder().has_value();
  return is_host_installed(word) && folder().has_value();
}

std::map<product::PluginHost, bool> buildStatus(CheckInstallation mode) {
  using product::PluginHost;
  // Hosts served by two programs count as present when either is: Premiere or After Effects for
  // PPR, Final Cut Pro or Motion for FPX.
  return {
      {PluginHost::PS, is_ps_installed(mode)},
      {PluginHost::LR, is_lr_installed(mode)},
      {PluginHost::AF, is_af_installed(mode)},
      {PluginHost::PPR, is_pp_installed(mode) || is_ae_installed(mode)},
      {PluginHost::DVC, is_dv_installed(mode)},
      {PluginHost::FPX, is_fp_installed(mode) || is_mo_installed(mode)},
  };
}

}  // namespace

// Looks for the word anywhere in the names directly inside the programs folder, ignoring case:
// "Photoshop" is found in "Adobe Photoshop 2025". Subfolders are not searched, and a folder that
// cannot be read gives false.
bool is_host_installed(std::string const& word) {
  auto apps = util::folder::GetProgramFilesFolderPath();
  if (!apps) return false;
  const std::string needle = lowered(word);
  try {
    std::error_code ec;
    // The error code forms keep a failed open or step from throwing; the loop then ends as if no
    // entry were left.
    for (fs::directory_iterator it(*apps, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().empty()) continue;
      if (lowered(it->path().filename().string()).find(needle) != std::string::npos) return true;
    }
  } catch (...) {
  }
  return false;
}

// Case matters here, unlike in is_host_installed. The first match wins; its path is left empty,
// and its name is displayName or, when that is empty, the process's own name.
ProcessHit is_process_running(std::string const& word, std::wstring const& displayName) {
  if (word.empty()) return std::nullopt;
  for (auto const& process : vtplatform::system::RunningProcesses()) {
    if (process.pid == 0 || process.name.empty()) continue;
    // The host's own executable name, alone or followed by its version or
    // edition ("Adobe Photoshop 2025"); never a part of another program's
    // name ("systemd-resolved", "motion").
    if (process.name != word && !process.name.starts_with(word + " ")) continue;
    return std::pair{fs::path(), displayName.empty() ? util::STR2WSTR(process.name) : displayName};
  }
  return std::nullopt;
}

bool is_ps_installed(CheckInstallation mode) {
  return installedCheck(mode, "Photoshop", util::folder::GetPSPluginPath);
}
bool is_lr_installed(CheckInstallation mode) {
  return installedCheck(mode, "Lightroom Classic", util::folder::GetLRPluginPath);
}
bool is_af_installed(CheckInstallation mode) {
  return installedCheck(mode, "Affinity", [] { return util::folder::GetAFPluginPath(false); });
}
bool is_ae_installed(CheckInstallation mode) {
  return installedCheck(mode, "After Effects", util::folder::GetAEPPPluginPath);
}
// Shares its plug-in folder with After Effects, so in PluginFolder mode the two give the same
// answer.
bool is_pp_installed(CheckInstallation mode) {
  return installedCheck(mode, "Adobe Premiere", util::folder::GetAEPPPluginPath);
}
bool is_dv_installed(CheckInstallation mode) {
  return installedCheck(mode, "DaVinci Resolve", util::folder::GetOFXPluginPath);
}
bool is_fp_installed(CheckInstallation mode) {
  return installedCheck(mode, "Final Cut Pro", util::folder::GetFPXPluginPaths);
}
bool is_mo_installed(CheckInstallation mode) {
  return installedCheck(mode, "Motion", util::folder::GetFPXPluginPaths);
}

// An empty display name lets the version through: a running "Adobe Photoshop 2025" is reported
// under that full name.
ProcessHit is_ps_running() { return is_process_running("Adobe Photoshop", L""); }
ProcessHit is_lr_running() { return is_process_running("Adobe Lightroom Classic", L""); }
// The fixed display name hides the edition, so "Affinity Photo 2" is reported as "Affinity".
ProcessHit is_af_running() { return is_process_running("Affinity", L"Affinity"); }
ProcessHit is_ae_running() { return is_process_running("Adobe After Effects", L""); }
ProcessHit is_pp_running() { return is_process_running("Adobe Premiere", L""); }
// Tries the short program names first, under a fixed display name; both spellings are needed
// because the match is case-sensitive.
ProcessHit is_dv_running() {
  // "resolve" is its program's name on Linux.
  for (const char* word : {"Resolve", "resolve"}) {
    if (auto hit = is_process_running(word, L"DaVinci Resolve")) return hit;
  }
  return is_process_running("DaVinci Resolve", L"");
}
ProcessHit is_fp_running() { return is_process_running("Final Cut Pro", L""); }
ProcessHit is_mo_running() { return is_process_running("Motion", L""); }

std::map<product::PluginHost, bool> hosts_status(CheckInstallation mode) {
  struct Maps {
    std::map<product::PluginHost, bool> both, application;
  };
  // Both maps are filled at the first call, whatever its mode, and kept until the program ends, so
  // applications installed later do not show up in modes 0 and 2.
  static const Maps maps = [] {
    Maps m;
    m.both = buildStatus(CheckInstallation::Both);
    m.application = buildStatus(CheckInstallation::Application);
    return m;
  }();
  switch (static_cast<int>(mode)) {
    case 0:
      return maps.application;
    case 2:
      return maps.both;
    default:
      // Asked afresh: the question before the install is about the folders
      // as they are then, not as they were when the wizard opened.
      return buildStatus(CheckInstallation::PluginFolder);
  }
}

// Names to show for the host's running programs, empty when none was found or the host is None.
// PPR and FPX can yield two, one per program.
std::set<std::wstring> is_host_running(product::PluginHost const& host) {
  using product::PluginHost;
  std::set<std::wstring> names;
  auto add = [&](ProcessHit const& hit) {
    if (hit) names.insert(hit->second);
  };
  switch (host) {
    case PluginHost::PS:
      add(is_ps_running());
      break;
    case PluginHost::LR:
      add(is_lr_running());
      break;
    case PluginHost::AF:
      add(is_af_running());
      break;
    case PluginHost::PPR:
      add(is_pp_running());
      add(is_ae_running());
      break;
    case PluginHost::DVC:
      add(is_dv_running());
      break;
    case PluginHost::FPX:
      add(is_fp_running());
      add(is_mo_running());
      break;
    default:
      break;
  }
  return names;
}

}  // namespace installer
