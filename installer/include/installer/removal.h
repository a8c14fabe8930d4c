// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What an install or uninstall removes: the existing installed paths of the
// selected products by both manifests, and that set with every folder whose
// visible content is wholly in it put in place of its content, up to (not
// including) the machine's host folders.

#include <cstddef>
#include <filesystem>
#include <set>
#include <vector>

#include "installer/status.h"

namespace installer {

using RemovalSet = std::set<std::filesystem::path>;

// The existing target paths of the selected products of the kinds, by the
// current and the old manifest, less those that installed products which
// stay still use.
RemovalSet to_uninstall(std::vector<product::PluginKind> const& kinds, Selection const& selection);

struct FileTreeStats {
  size_t passes = 0;
  size_t listings = 0;  // folders listed
};

// Collapses complete folders, one level per pass, below the host roots (the
// values of product::GetGlobalVars()). Reads folders, changes nothing.
RemovalSet build_file_tree(RemovalSet paths, FileTreeStats* stats = nullptr);

}  // namespace installer
