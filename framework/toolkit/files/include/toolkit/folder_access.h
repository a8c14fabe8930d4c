// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Folders the user chose, kept as a path and a bookmark, and the walk over
// such a folder's files.
//
// A bookmark is the base64 text of a small versioned record that holds the
// folder's absolute path (UTF-8) and a checksum. Resolving refuses empty,
// non-canonical or corrupt text, records of another version, and paths that
// do not name an existing folder (links to folders count as folders). The
// record grants no access of its own: the folder is read with the process's
// rights.
//
// Nothing here throws; failures give an empty result or end a walk quietly.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace ui {

// A chosen folder: its path and its bookmark text.
struct PathRepresentation {
  PathRepresentation() = default;
  PathRepresentation(std::string path, std::string bookmark) : path(std::move(path)), bookmark(std::move(bookmark)) {}

  std::string path;      // UTF-8
  std::string bookmark;  // base64; empty when none could be made
};

// The bookmark text of an existing folder; empty when `folder` is not an
// absolute path naming one.
std::string CreateFolderBookmark(const std::filesystem::path& folder);

// The folder a bookmark names; nothing for empty or corrupt text or a path
// that is no longer a folder.
std::optional<std::filesystem::path> ResolveFolderBookmark(std::string_view bookmark);

// Calls `callback` with the path of each regular file directly in the folder
// the bookmark resolves to (links to regular files included; folders, pipes,
// sockets, devices and dangling links never), in directory order, hidden
// names included, until it returns false. An entry whose callback throws is
// passed over and the walk goes on. False, without a call, when the
// bookmark is empty or does not resolve, there is no callback, or the folder
// cannot be listed; true otherwise.
bool IterateFilesInFolder(const PathRepresentation& folder,
                          const std::function<bool(const std::filesystem::path&)>& callback);

}  // namespace ui
VT_NAMESPACE_END
