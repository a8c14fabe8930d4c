// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/folders.h"

#include <system_error>

#include "platform/folders.h"

namespace fs = std::filesystem;
namespace folders = vtplatform::folders;

namespace util::folder {
namespace {

// Follows links, so a link whose target is gone counts as absent. The error code is not read
// because the type already tells: a status that cannot be determined comes back as none and is
// treated like not_found.
bool isThere(fs::path const& p) {
  std::error_code ec;
  const fs::file_type type = fs::status(p, ec).type();
  return type != fs::file_type::none && type != fs::file_type::not_found;
}

// Gives the joined path only when all of it is there: the parts OFX and Plugins under /Library
// yield /Library/OFX/Plugins or nothing. An unknown base or a thrown exception also ends in
// nullopt, so callers have one failure to handle.
std::optional<fs::path> existing(std::optional<fs::path> const& base, std::initializer_list<const char*> parts) {
  if (!base) return std::nullopt;
  try {
    fs::path p = *base;
    for (const char* part : parts) p /= part;
    if (isThere(p)) return p;
  } catch (...) {
  }
  return std::nullopt;
}

template <typename F>
std::optional<fs::path> guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<fs::path> GetSupportFolderPath() {
  return guarded([] { return std::optional<fs::path>(folders::LocalApplicationSupportFolder()); });
}

std::optional<fs::path> GetProgramFilesCommonFilesFolderPath() { return GetSupportFolderPath(); }

std::optional<fs::path> GetLibraryFolderPath() {
  return guarded([] { return std::optional<fs::path>(folders::LocalLibraryFolder()); });
}

std::optional<fs::path> GetPSPluginPath() {
  return existing(GetProgramFilesCommonFilesFolderPath(), {"Adobe", "Plug-Ins", "CC"});
}

// Unlike the folders found through existing(), this path is returned without a look at the disk; a
// value means only that the user support folder is known.
std::optional<fs::path> GetLRPluginPath() {
  auto base = GetUserSupportFolderPath(false);
  if (!base) return std::nullopt;
  return *base / "Adobe" / "Lightroom";
}

std::optional<fs::path> GetAFPluginPath(bool photo2) {
  return existing(GetUserSupportFolderPath(false), {photo2 ? "Affinity Photo 2" : "Affinity", "Plugins"});
}

std::optional<fs::path> GetAEPPPluginPath() {
  return existing(GetSupportFolderPath(), {"Adobe", "Common", "Plug-ins", "7.0", "MediaCore"});
}

std::optional<fs::path> GetOFXPluginPath() { return existing(GetLibraryFolderPath(), {"OFX", "Plugins"}); }

std::optional<fs::path> GetFPXPluginPaths() {
  return existing(GetSupportFolderPath(), {"Final Cut Pro", "Templates.localized", "Effects.localized"});
}

std::optional<fs::path> GetMainVantrelPath() { return existing(GetProgramFilesFolderPath(), {"Vantrel"}); }

std::optional<fs::path> GetONNXPath() { return std::nullopt; }

std::optional<fs::path> IsUserFolder(fs::path const& p) {
  if (p.empty()) return std::nullopt;
  try {
    auto base = GetUserSupportFolderPath(false);
    if (!base) return std::nullopt;
    const fs::path rel = p.lexically_relative(*base);
    // Outside only when the relative path climbs out ("..") or cannot be
    // formed; a first element that merely begins with '.' is a hidden
    // folder inside the base, such as ".config".
    if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
    std::error_code ec;
    // Resolves links on both sides, which the text comparison above cannot do: a link inside the
    // base that leads outside passes there but yields a path starting with ".." here. The result
    // is relative to the base.
    fs::path resolved = fs::relative(p, *base, ec);
    if (ec || resolved.empty() || resolved == "." || *resolved.begin() == "..") return std::nullopt;
    return resolved;
  } catch (...) {
    return std::nullopt;
  }
}

// Creates the folders but not the file, whose name is only appended. A failure gives an empty
// path, which callers must test for before use.
fs::path EnsurePath(std::variant<PathType, fs::path> const& base, std::vector<std::string> const& subFolders,
                    std::string const& fileName) {
  try {
    std::optional<fs::path> folder;
    if (auto const* given = std::get_if<fs::path>(&base)) {
      folder = *given;
    } else {
      switch (std::get<PathType>(base)) {
        case PathType::UserSupport:
          folder = GetUserSupportFolderPath(false);
          break;
        case PathType::ContainerSupport:
          folder = GetUserSupportFolderPath(true);
          break;
        case PathType::UserCaches:
          folder = GetUserTempFolderPath();
          break;
        case PathType::Applications:
          folder = GetProgramFilesFolderPath();
          break;
      }
    }
    // An empty base would make the subfolders relative to the working directory and create them
    // there.
    if (!folder || folder->empty()) return {};
    fs::path result = *folder;
    for (auto const& sub : subFolders) result /= sub;
    std::error_code ec;
    fs::create_directories(result, ec);
    // Judged by the error code because create_directories also returns false when the folder is
    // already there.
    if (ec) return {};
    if (!fileName.empty()) result /= fileName;
    return result;
  } catch (...) {
    return {};
  }
}

}  // namespace util::folder

namespace util::file {

std::optional<Version> GetFileVersion(fs::path const&) { return std::nullopt; }

// True means something was removed: a path that was already absent gives false without an error. A
// folder goes only when it is empty.
bool DeleteFileSTD(fs::path const& path) {
  try {
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
  } catch (...) {
    return false;
  }
}

bool IsAllFilesExist(std::vector<fs::path> const& paths) {
  // An empty list gives false, so a caller cannot mistake nothing to check for everything present.
  if (paths.empty()) return false;
  for (auto const& p : paths) {
    std::error_code ec;
    const fs::file_type type = fs::status(p, ec).type();
    if (type == fs::file_type::none || type == fs::file_type::not_found) return false;
  }
  return true;
}

}  // namespace util::file
