// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The installer's machine folders, its bundle's Resources folder and a few
// file utilities. The folders come from the platform layer (the standard
// places of this system, all below its overridable root); see
// platform/folders.h for where each one lies. The user folders, the logs
// folder and GetProgramFilesFolderPath are the foundation's
// (foundation/folder.h, installer build).
//
// Host plug-in folders are given only when they exist, except Lightroom's.
// Nothing here raises.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/folder.h"
#include "foundation/resource.h"

namespace util::folder {

// Base folders of EnsurePath.
enum class PathType : int {
  UserSupport = 0,       // user Application Support (sandbox rule applies)
  ContainerSupport = 1,  // the app-group container's Application Support
  UserCaches = 2,
  Applications = 3,
};

std::optional<std::filesystem::path> GetSupportFolderPath();  // local Application Support
std::optional<std::filesystem::path> GetProgramFilesCommonFilesFolderPath();
std::optional<std::filesystem::path> GetLibraryFolderPath();  // local Library

std::optional<std::filesystem::path> GetPSPluginPath();
std::optional<std::filesystem::path> GetLRPluginPath();  // given whether or not it exists
std::optional<std::filesystem::path> GetAFPluginPath(bool photo2);
std::optional<std::filesystem::path> GetAEPPPluginPath();
std::optional<std::filesystem::path> GetOFXPluginPath();
std::optional<std::filesystem::path> GetFPXPluginPaths();
std::optional<std::filesystem::path> GetMainVantrelPath();

// Another folder for model files: none in the installer.
std::optional<std::filesystem::path> GetONNXPath();

// `p` relative to the user's Application Support folder when it lies inside
// it (not the folder itself); no value otherwise.
std::optional<std::filesystem::path> IsUserFolder(std::filesystem::path const& p);

// Creates base / subFolders... and returns it, or the path of `fileName` in
// it; empty when the base is unknown or the folder cannot be created.
std::filesystem::path EnsurePath(std::variant<PathType, std::filesystem::path> const& base,
                                 std::vector<std::string> const& subFolders, std::string const& fileName);

}  // namespace util::folder

namespace util::file {

struct Version {};

// No version for any path.
std::optional<Version> GetFileVersion(std::filesystem::path const& path);
// True when a file was removed; never raises.
bool DeleteFileSTD(std::filesystem::path const& path);
// True when the list is not empty and every path exists.
bool IsAllFilesExist(std::vector<std::filesystem::path> const& paths);

}  // namespace util::file
