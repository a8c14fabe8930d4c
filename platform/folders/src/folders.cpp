// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace vtplatform::folders {
namespace {

// Works out folder locations from three inputs: a root override, the process environment and, for
// a process running as root that asked for it, the password database. Each public function looks
// for an active root first, directly or through a helper, so a root outranks the rest. Nothing is
// cached, so a change of root, flag or environment shows in the next call. This mutex guards the
// override.
std::mutex gRootMutex;
std::optional<fs::path> gRoot;
std::atomic<bool> gAccountHome{false};

std::optional<fs::path> env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  if (!value || !*value) return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> accountHome(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, so a fixed size steps in.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when no entry matches, so the found pointer has to be tested as
  // well.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into the local buffer; the path takes a copy before that buffer goes away.
  fs::path home(found->pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

bool ownHomeOnly() { return gAccountHome.load() && geteuid() == 0; }

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
std::optional<fs::path> xdgFolder(const char* variable, const char* underHome) {
  if (auto root = ActiveRoot()) return *root / "home" / underHome;
  if (!ownHomeOnly()) {
    if (auto value = env(variable); value && value->is_absolute()) return value;
  }
  if (auto home = HomeFolder()) return *home / underHome;
  return std::nullopt;
}

fs::path systemFolder(fs::path const& absolute) {
  // Joining an absolute path would discard the root: "/r" / "/opt" is "/opt". With the leading
  // slash stripped it becomes "/r/opt".
  if (auto root = ActiveRoot()) return *root / absolute.relative_path();
  return absolute;
}

}  // namespace

void SetRoot(fs::path const& root) {
  std::lock_guard lock(gRootMutex);
  if (root.empty()) {
    gRoot.reset();
  } else {
    gRoot = root;
  }
}

void ClearRoot() { SetRoot({}); }

std::optional<fs::path> ActiveRoot() {
  {
    std::lock_guard lock(gRootMutex);
    if (gRoot) return gRoot;
  }
  return env("VT_FOLDERS_ROOT");
}

void UseAccountHomeWhenRoot(bool on) { gAccountHome = on; }

std::optional<fs::path> HomeFolder() {
  if (auto root = ActiveRoot()) return *root / "home";
  // There is no fallback to HOME here: if the lookup fails, the caller gets no value.
  if (ownHomeOnly()) return accountHome(0);
  return env("HOME");
}

std::optional<fs::path> UserCachesFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> UserApplicationSupportFolder() {
  return xdgFolder("XDG_DATA_HOME", ".local/share");
}

fs::path LocalApplicationsFolder() { return systemFolder("/opt"); }

fs::path TemporaryFolder() {
  if (auto root = ActiveRoot()) return *root / "tmp";
  if (auto value = env("TMPDIR"); value && value->is_absolute() && !ownHomeOnly()) return *value;
  return "/tmp";
}

fs::path LocalLibraryFolder() { return systemFolder("/usr"); }

fs::path LocalApplicationSupportFolder() { return systemFolder("/usr/share"); }

fs::path OFXPluginsFolder() { return LocalLibraryFolder() / "OFX" / "Plugins"; }

std::optional<fs::path> AppGroupContainer(std::string_view identifier) {
  // A slash or ".." could lead out of Group Containers, and an absolute identifier would replace
  // the whole path when joined.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  auto data = UserApplicationSupportFolder();
  if (!data) return std::nullopt;
  return *data / "Group Containers" / fs::path(identifier);
}

}  // namespace vtplatform::folders
