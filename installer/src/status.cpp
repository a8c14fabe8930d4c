// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/status.h"

#include <algorithm>
#include <system_error>

#include "installer/manifest.h"

namespace fs = std::filesystem;

namespace product {
namespace {

// Present when the state is known and is not "not found". An error (a
// folder on the way that cannot be searched, a link loop) leaves the state
// unknown: absent.
bool isPresent(fs::path const& path) {
  std::error_code ec;
  // Links are followed, so a link whose target is gone counts as absent.
  const fs::file_status st = fs::status(path, ec);
  if (ec) return false;
  return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

// Tells whether a present file is evidence of this very product rather than of another that
// installs the same file. Names with licver below 1 are exempt and pass with any file.
bool uniqueTestHolds(PluginName const& name, fs::path const& path) {
  if (name.licver < 1) return true;
  auto const& map = GetUniqueFilesMap();
  auto found = map.find(name);
  // The map has no key for a product whose files are all shared, so such a product can't be asked
  // for a file of its own.
  if (found == map.end()) return true;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](File_Action const& a) { return a.filePath() == path; });
}

// Gives 0 when no files are listed, 1 when none is present, 2 when all are present and at least
// one passes the unique test, and 4 for the rest. With three files listed and two on disk the
// result is 4.
int32_t statusOf(PluginName const& name, std::vector<File_Action> const& files) {
  if (files.empty()) return 0;
  size_t present = 0;
  bool unique = false;
  for (auto const& action : files) {
    const fs::path path = action.filePath();
    if (!isPresent(path)) continue;
    ++present;
    if (!unique && uniqueTestHolds(name, path)) unique = true;
  }
  if (present == 0) return 1;
  if (present == files.size() && unique) return 2;
  return 4;
}

ProductsListType buildList(std::vector<PluginKind> const& kinds) {
  ProductsListType list;
  for (auto const& [name, actions] : GetInstallationInfo(kinds)) {
    ProductDetails details{name, statusOf(name, actions)};
    // Only a product with no current file on disk is looked up among the old installations; a
    // partial one keeps its 4.
    if (details.status == 1) {
      for (auto const& [oldName, oldActions] : GetOldInstallationInfo(kinds)) {
        // licver is left out of the comparison, so an old entry matches whatever its licver. If
        // several match, the last one sets the status.
        if (oldName.host + oldName.code != name.host + name.code) continue;
        // statusOf would give 0 for an empty list, and installed_product_ex_list counts everything
        // but 1 as installed, so the empty case is kept at 1.
        details.status = oldActions.empty() ? 1 : statusOf(oldName, oldActions);
      }
    }
    list.push_back(std::move(details));
  }
  return list;
}

// The three lists are rebuilt together, so a refresh asked for one kind also renews the others.
struct Caches {
  ProductsListType all, photo, video;
  void build() {
    all = buildList({PluginKind::Photo, PluginKind::Video});
    photo = buildList({PluginKind::Photo});
    video = buildList({PluginKind::Video});
  }
};

}  // namespace

int32_t check_is_product_exists(PluginName const& name, std::vector<File_Action> const& files) {
  return statusOf(name, files);
}

ProductStatus GetProductStatus(PluginName const& name, std::vector<File_Action> const& files, UpdatesInfo const&) {
  return {check_is_product_exists(name, files), {}};
}

std::map<PluginName, std::vector<File_Action>> const& GetUniqueFilesMap() {
  // Built on the first call and kept for the life of the process, so later calls don't read the
  // installation info again.
  static const std::map<PluginName, std::vector<File_Action>> res = [] {
    std::map<PluginName, std::vector<File_Action>> map;
    auto view = GetInstallationInfo({});
    const ProductList all(view.begin(), view.end());
    for (auto const& [name, actions] : all) {
      for (auto const& action : actions) {
        const fs::path target = action.filePath();
        // Resolved paths are compared, not dst and name: dst "/a" with name "b" and dst "/a/" with
        // name "b" are the same file. Entries that differ only in licver count as different
        // products here.
        const bool shared = std::any_of(all.begin(), all.end(), [&](auto const& other) {
          return other.first != name && std::any_of(other.second.begin(), other.second.end(),
                                                    [&](File_Action const& b) { return b.filePath() == target; });
        });
        // The key is created with the first unshared file, so no entry ever holds an empty list.
        if (!shared) map[name].push_back(action);
      }
    }
    return map;
  }();
  return res;
}

// Returns a reference into the static caches. A later call that rebuilds them replaces the
// contents behind references handed out earlier, so don't keep iterators across a refresh.
ProductsListType const& ProductsList(std::vector<PluginKind> const& kinds, UpdatesInfo const& updates, bool refresh) {
  static Caches caches = [] {
    Caches c;
    c.build();
    return c;
  }();
  if (refresh || !updates.plugins.empty()) caches.build();
  if (kinds.size() == 1 && kinds.front() == PluginKind::Photo) return caches.photo;
  if (kinds.size() == 1 && kinds.front() == PluginKind::Video) return caches.video;
  // An empty list of kinds, or one with several, gets the full list.
  return caches.all;
}

}  // namespace product

namespace installer {

using product::PluginKind;

namespace {

bool ticked(Selection const& selection, product::PluginName const& name) {
  auto found = selection.find({name.pluginHost(), name.pluginCode()});
  return found != selection.end() && found->second != 0;
}

}  // namespace

// Collects the files of installed products that are not ticked. to_uninstall subtracts them from
// its removal set, which keeps a file shared with a remaining product on disk.
std::set<fs::path> installed_product_ex_list(std::vector<PluginKind> const& kinds, Selection const& selection,
                                             bool refresh) {
  auto const& statuses = product::ProductsList(kinds, {}, refresh);
  std::set<fs::path> paths;
  for (auto const& [name, actions] : product::GetInstallationInfo(kinds)) {
    if (!selection.empty() && ticked(selection, name)) continue;
    // Host and code must match, licver need not. A status of 4 passes as well, so a partly
    // installed product still protects its files.
    const bool present = std::any_of(statuses.begin(), statuses.end(), [&](product::ProductDetails const& d) {
      return d.name.pluginHost() == name.pluginHost() && d.name.pluginCode() == name.pluginCode() && d.status != 1;
    });
    if (!present) continue;
    for (auto const& action : actions) paths.insert(action.filePath());
  }
  return paths;
}

std::map<product::PluginName, std::vector<product::File_Action>> products_to_install(
    std::vector<PluginKind> const& kinds, Selection const& selection) {
  std::map<product::PluginName, std::vector<product::File_Action>> plan;
  for (auto const& [name, actions] : product::GetInstallationInfo(kinds)) {
    // A product missing from the selection counts as unticked, just like one with value 0.
    if (ticked(selection, name)) plan[name] = actions;
  }
  return plan;
}

std::vector<PluginKind> suites_to_kinds(std::map<unsigned long, int> const&) { return {PluginKind::Video}; }

std::wstring selected_plugins_displaytext(std::vector<PluginKind> const& kinds, Selection const& productSelection,
                                          std::map<unsigned long, int> const& suiteSelection) {
  // A suite needs a value above 0, whereas a product counts as ticked with any nonzero value.
  auto suiteTicked = [&](unsigned long suite) {
    auto found = suiteSelection.find(suite);
    return found != suiteSelection.end() && found->second > 0;
  };
  std::wstring text;
  const std::pair<product::PluginHost, product::PluginCode>* previous = nullptr;
  for (auto const& entry : productSelection) {
    auto const* before = previous;
    previous = &entry.first;
    if (entry.second == 0) continue;
    auto view = product::GetInstallationInfo(kinds);
    auto match = std::ranges::find_if(view, [&](auto const& p) {
      return p.first.pluginHost() == entry.first.first && p.first.pluginCode() == entry.first.second;
    });
    // A ticked entry that the installation info for these kinds doesn't list adds no text.
    if (match == view.end()) continue;
    const product::PluginKind kind = product::KindOf(entry.first.first);
    // Suite 0 gates the photo hosts and suite 1 the video hosts; a ticked plugin is listed only if
    // its suite is ticked too.
    if (kind == PluginKind::Photo && !suiteTicked(0)) continue;
    if (kind == PluginKind::Video && !suiteTicked(1)) continue;
    if (!text.empty()) text += L"\r\n";
    if (before && before->first != entry.first.first) text += L"\r\n";
    text += (*match).first.displayName(false);
  }
  return text;
}

}  // namespace installer
