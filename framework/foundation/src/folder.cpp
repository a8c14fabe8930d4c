// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/folder.h"

#include <string>
#include <system_error>

#include "foundation/container.h"
#include "foundation/strings.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
namespace folders = vtplatform::folders;

// Finds the per-user folders for support files, caches and logs, builds preference paths below the
// support folder, and lists the files of a folder. The sandbox check decides between the app-group
// container and the user-domain folders; the installer build has its own variant that can also be
// asked for the container. Failures, exceptions included, come back as no value, an empty path or
// a shorter list, so callers test the result instead of catching.
VT_NAMESPACE_BEGIN
namespace util::folder {
namespace {

#if !defined(VT_INSTALLER_BUILD)
// Library/<leaf> in the app-group container, or the user-domain folder with
// the temporary folder standing in.
std::optional<fs::path> userFolder(std::optional<fs::path> (*userDomain)(), const char* leaf) {
  try {
    if (container::IsSandboxMode()) {
      auto box = folders::AppGroupContainer(container::GetSandboxGroup());
      // Sandboxed, a missing container ends the search: neither the user-domain folder nor the
      // temporary one stands in for it.
      if (!box) return std::nullopt;
      return *box / "Library" / leaf;
    }
    if (auto found = userDomain()) return found;
    return folders::TemporaryFolder();
  } catch (...) {
    return std::nullopt;
  }
}
#endif

// A caller's text as one relative path fragment: no value when it does not
// convert, is absolute, or climbs out with "..".
std::optional<fs::path> confinedElement(std::wstring_view const& wide) {
  const std::string utf8 = WSTR2STR(std::wstring(wide));
  // Empty output from non-empty input means the conversion failed; empty input is valid and yields
  // an empty path.
  if (utf8.empty() && !wide.empty()) return std::nullopt;
  fs::path element(utf8);
  // Appending an absolute path with operator/ would discard the base folder, so a root is refused
  // here.
  if (element.has_root_path()) return std::nullopt;
  // Whole components are compared: "a/../b" is refused, while "a..b" passes.
  for (auto const& part : element) {
    if (part == "..") return std::nullopt;
  }
  return element;
}

}  // namespace

std::optional<fs::path> GetProgramFilesFolderPath() {
  try {
    return folders::LocalApplicationsFolder();
  } catch (...) {
    return std::nullopt;
  }
}

#if defined(VT_INSTALLER_BUILD)
namespace {

// Library/<leaf> in the app-group container when asked for or sandboxed and
// the container is there, else the user-domain folder, else the temporary
// folder.
std::optional<fs::path> installerUserFolder(std::optional<fs::path> (*userDomain)(), const char* leaf,
                                            bool useContainer) {
  try {
    if (useContainer || container::IsSandboxMode()) {
      // Without a container the search goes on to the user-domain folder, even when sandboxed.
      if (auto box = folders::AppGroupContainer(container::GetSandboxGroup())) return *box / "Library" / leaf;
    }
    if (auto found = userDomain()) return found;
    return folders::TemporaryFolder();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<fs::path> GetUserTempFolderPath() {
  try {
    if (auto found = folders::UserCachesFolder()) return found;
    return folders::TemporaryFolder();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<fs::path> GetUserSupportFolderPath(bool useContainer) {
  return installerUserFolder(&folders::UserApplicationSupportFolder, "Application Support", useContainer);
}

std::optional<fs::path> GetLogsFolderPath(bool useContainer) {
  return installerUserFolder(&folders::UserCachesFolder, "Caches", useContainer);
}
#else
std::optional<fs::path> GetUserTempFolderPath() {
  return userFolder(&folders::UserCachesFolder, "Caches");
}

std::optional<fs::path> GetUserSupportFolderPath() {
  return userFolder(&folders::UserApplicationSupportFolder, "Application Support");
}

std::optional<fs::path> GetLogsFolderPath() { return GetUserTempFolderPath(); }
#endif

fs::path EnsureUserPreferencesFolder(std::wstring_view const& subFolder,
                                     std::wstring_view const& fileName,
                                     std::wstring_view const& extension,
                                     std::wstring_view const& maker,
                                     std::wstring_view const& family,
                                     std::wstring_view const& version) {
  if (maker.empty() || family.empty() || version.empty()) return {};
  try {
    auto sub = confinedElement(subFolder), file = confinedElement(fileName),
         ext = confinedElement(extension), makerDir = confinedElement(maker),
         familyDir = confinedElement(family), versionDir = confinedElement(version);
    // Tests for refused fragments, not empty ones: an empty sub-folder, file name or extension
    // still holds a value and is handled below.
    if (!sub || !file || !ext || !makerDir || !familyDir || !versionDir) return {};

    auto base = GetUserSupportFolderPath();
    if (!base) return {};
    fs::path folder = *base / *makerDir / *familyDir / *versionDir;
    // Appending an empty path would leave a trailing separator on the folder.
    if (!sub->empty()) folder /= *sub;

    std::error_code ec;
    // Folders that already exist are no error, so repeated calls succeed. Only folders are
    // created; the file itself is just named.
    fs::create_directories(folder, ec);
    if (ec) return {};

    if (file->empty()) return folder;
    fs::path result = folder / *file;
    // Replaces an extension already in the file name and supplies a missing dot: "prefs.old" with
    // "xml" gives "prefs.xml".
    if (!ext->empty()) result.replace_extension(*ext);
    return result;
  } catch (...) {
    return {};
  }
}

std::vector<fs::path> GetFilesAtPath(fs::path const& folder,
                                     std::function<bool(fs::path const&)> filter, int limit) {
  std::vector<fs::path> found;
  if (folder.empty()) return found;
  try {
    std::error_code ec;
    // Errors in opening or advancing land in ec and end the loop, keeping the paths found so far.
    // Entries come in no particular order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code statusError;
      // Follows links: a link to a folder counts as a folder; a dangling link
      // is a plain entry.
      const fs::file_type type = it->status(statusError).type();
      // A dangling link reports not_found rather than none, so it gets past this test.
      if (type == fs::file_type::none) break;
      if (type == fs::file_type::directory) continue;
      if (filter && !filter(it->path())) continue;
      found.push_back(it->path());
      // Only accepted entries count towards the limit; a limit below 1 means no limit.
      if (limit >= 1 && found.size() >= static_cast<size_t>(limit)) break;
    }
  } catch (...) {
    // A throwing filter (or allocation) ends the walk with what was found.
  }
  return found;
}

}  // namespace util::folder
VT_NAMESPACE_END
