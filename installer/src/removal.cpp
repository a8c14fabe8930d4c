// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/removal.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "installer/manifest.h"

namespace fs = std::filesystem;

namespace installer {
namespace {

bool ticked(Selection const& selection, product::PluginName const& name) {
  auto found = selection.find({name.pluginHost(), name.pluginCode()});
  return found != selection.end() && found->second != 0;
}

bool isThere(fs::path const& p) {
  std::error_code ec;
  const fs::file_type type = fs::status(p, ec).type();
  return !ec && type != fs::file_type::none && type != fs::file_type::not_found;
}

// The group of a path's parent below the greatest root it lies under; none
// when the parent is a root or lies under no root.
std::optional<fs::path> groupOf(fs::path const& p, std::vector<fs::path> const& roots) {
  const fs::path d = p.parent_path();
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
    if (d == *root) return std::nullopt;
    const fs::path r = d.lexically_relative(*root);
    if (r.empty() || r.native().front() == '.') continue;
    return d;
  }
  return std::nullopt;
}

// Whether every visible entry of `folder` is in `members`. Hidden entries
// (a name beginning with '.', such as folder metadata) are not looked at,
// by design: a folder that holds hidden files beyond the removed ones goes
// whole, hidden files with it, and the uninstall log tells so.
bool complete(fs::path const& folder, std::vector<fs::path> const& members, FileTreeStats* stats) {
  if (stats) ++stats->listings;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') continue;
    if (std::find(members.begin(), members.end(), it->path()) == members.end()) return false;
  }
  return !ec;
}

}  // namespace

RemovalSet to_uninstall(std::vector<product::PluginKind> const& kinds, Selection const& selection) {
  RemovalSet set;
  for (auto const& [name, actions] : product::GetInstallationInfo(kinds)) {
    if (!ticked(selection, name)) continue;
    for (auto const& a : actions) set.insert(a.filePath());
  }
  for (auto const& [name, actions] : product::GetOldInstallationInfo(kinds)) {
    if (!ticked(selection, name)) continue;
    for (auto const& a : actions) set.insert(a.filePath());
  }
  for (auto const& keep : installed_product_ex_list(kinds, selection, false)) set.erase(keep);
  std::erase_if(set, [](fs::path const& p) { return !isThere(p); });
  return set;
}

RemovalSet build_file_tree(RemovalSet paths, FileTreeStats* stats) {
  std::vector<fs::path> roots;
  for (auto const& [name, value] : product::GetGlobalVars()) roots.emplace_back(value);
  std::sort(roots.begin(), roots.end());

  while (true) {
    if (stats) ++stats->passes;
    std::map<fs::path, std::vector<fs::path>> groups;
    for (auto const& p : paths) {
      try {
        if (auto d = groupOf(p, roots)) groups[*d].push_back(p);
      } catch (...) {
      }
    }

    // A group whose folder text occurs inside another group's text waits for
    // a later pass. The test is on the text, not on path elements, as
    // designed: a sibling whose name extends this one's holds it back too.
    // Occurring-inside is a strict order, so setting aside every such group
    // at once leaves the same groups as setting them aside one by one.
    std::vector<fs::path> held;
    for (auto const& [k, list] : groups) {
      for (auto const& [k2, list2] : groups) {
        if (&k != &k2 && k2.native().find(k.native()) != std::string::npos) {
          held.push_back(k);
          break;
        }
      }
    }
    for (auto const& k : held) groups.erase(k);

    for (auto g = groups.begin(); g != groups.end();) {
      if (complete(g->first, g->second, stats)) {
        ++g;
      } else {
        g = groups.erase(g);
      }
    }

    if (groups.empty()) return paths;
    for (auto const& [folder, members] : groups) {
      for (auto const& m : members) paths.erase(m);
      paths.insert(folder);
    }
  }
}

}  // namespace installer
