// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The user's standard folders, the preferences folder builder and a
// one-level folder lister. Paths hold UTF-8. Nothing here raises.
//
// Outside sandbox mode the user folders always have a value (the temporary
// folder stands in when the system names none). In sandbox mode they lie in
// the app-group container's Library folder and have no value when the
// container cannot be found.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace util::folder {

// The local Applications folder; ignores sandbox mode.
std::optional<std::filesystem::path> GetProgramFilesFolderPath();
#if defined(VT_INSTALLER_BUILD)
// The installer's user folders always have a value. GetUserTempFolderPath is
// the user's Caches folder, sandboxed or not. The other two lie in the
// app-group container's Library (Application Support, Caches) when
// `useContainer` is set or the process is sandboxed and the container can be
// found, and are the user's own folders otherwise.
std::optional<std::filesystem::path> GetUserTempFolderPath();
std::optional<std::filesystem::path> GetUserSupportFolderPath(bool useContainer = false);
std::optional<std::filesystem::path> GetLogsFolderPath(bool useContainer = false);
#else
// The user's Caches folder.
std::optional<std::filesystem::path> GetUserTempFolderPath();
// The user's Application Support folder.
std::optional<std::filesystem::path> GetUserSupportFolderPath();
// Same folder as GetUserTempFolderPath.
std::optional<std::filesystem::path> GetLogsFolderPath();
#endif

// Creates Application Support / maker / family / version [/ subFolder] and
// returns it, or, with a file name, the file's path in it (its extension set
// to `extension` when given; the file is not created). Empty when maker,
// family or version is empty, an element is absolute or holds "..", the
// support folder is unknown or the folder cannot be created.
std::filesystem::path EnsureUserPreferencesFolder(std::wstring_view const& subFolder,
                                                  std::wstring_view const& fileName,
                                                  std::wstring_view const& extension,
                                                  std::wstring_view const& maker,
                                                  std::wstring_view const& family,
                                                  std::wstring_view const& version);

// Full paths of the non-directory entries of `folder` (one level, directory
// order, unsorted) that pass `filter` when one is given, at most `limit` when
// `limit` is at least 1. An error while walking ends the walk; what was found
// so far is the result.
std::vector<std::filesystem::path> GetFilesAtPath(
    std::filesystem::path const& folder,
    std::function<bool(std::filesystem::path const&)> filter, int limit);

}  // namespace util::folder
VT_NAMESPACE_END
