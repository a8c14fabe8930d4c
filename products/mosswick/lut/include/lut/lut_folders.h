// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The LUT folder list (one JSON file per host family) and the walk over the
// .cube files of the listed folders.
//
// The list lives in the user's Application Support folder under
// Vantrel/Quillmere/Mosswick3/Prefs as "<host code>luts.json":
//   {"files":[{"path":"<folder, UTF-8>","base":"<bookmark, base64>"}, ...]}
// A folder is opened through its bookmark only.
//
// File reads here never block and never take more than a bounded amount of
// memory: only regular files are opened (a pipe or device is refused at
// once), and a file larger than its cap reads as empty text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "toolkit/folder_access.h"

VT_NAMESPACE_BEGIN

// Largest .cube file read: far above the largest table the format allows
// (a 65-point lattice is about 10 MB of text).
inline constexpr std::int64_t kMaxCubeFileBytes = std::int64_t{64} << 20;
// Largest folder list file read.
inline constexpr std::int64_t kMaxLUTFolderListBytes = std::int64_t{1} << 20;
// At most this many .cube files are handed over per walk.
inline constexpr int kMaxLUTFilesPerLoad = 51;

// The file name of the folder list of a host kind (CVideoApplication::_host):
// "AEXluts.json" (0), "PPRluts.json" (1), "FPXluts.json" (2), "DVCluts.json"
// (3), "luts.json" (any other).
std::string LUTFolderListFileName(int hostKind);

// The folder list's path for the current host kind (the Prefs folder is
// created when missing); empty when it cannot be made.
std::filesystem::path LUTFolderListPath();

// The whole content of a regular file of at most `maxBytes` bytes; empty
// when the path is not a regular file (after links), is larger, or cannot be
// read whole.
std::string ReadRegularFileText(const std::filesystem::path& path, std::int64_t maxBytes);

// The saved folders, in file order; empty when the list is missing,
// unreadable, not JSON, or its "files" is not an array.
std::vector<ui::PathRepresentation> LUTFolderRepresentations();

class LUTManager {
 public:
  // Calls callback(path, text) for the .cube files (extension in any letter
  // case) of the saved folders, in list order, until kMaxLUTFilesPerLoad of
  // them were accepted (the callback returned true); the budget is shared by
  // all folders. An unreadable or oversized file is handed over with an
  // empty text. Always true.
  static bool IterateLUTFiles(const std::function<bool(const std::filesystem::path&, const std::string&)>& callback);
};

VT_NAMESPACE_END
