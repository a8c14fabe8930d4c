// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Install status of the manifests' products, the per-kind product lists
// that carry it, the files that belong to one product alone, and the
// wizards' selections turned into install plans. Main thread only.
//
// A target path whose state the file system cannot tell (a folder on the
// way that cannot be searched, a link loop) counts as absent.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/product.h"

namespace product {

struct ProductStatus {
  int32_t status = 0;
  std::string text;
};

using ProductsListType = std::vector<ProductDetails>;

// 0 no files, 1 none present, 2 all present (and one of them unique to the
// product), 4 otherwise.
int32_t check_is_product_exists(PluginName const& name, std::vector<File_Action> const& files);
ProductStatus GetProductStatus(PluginName const& name, std::vector<File_Action> const& files,
                               UpdatesInfo const& updates);
// Per product of the current manifest, its actions whose target path no
// other product lists; built on first use.
std::map<PluginName, std::vector<File_Action>> const& GetUniqueFilesMap();
// The cached list for {1} (photo), {2} (video) or anything else (all kinds),
// built on the first call and rebuilt when `refresh` is set or `updates`
// holds a plugin record.
ProductsListType const& ProductsList(std::vector<PluginKind> const& kinds, UpdatesInfo const& updates, bool refresh);

}  // namespace product

namespace installer {

using Selection = std::map<std::pair<product::PluginHost, product::PluginCode>, int>;

// Target paths of the present (status other than 1), unselected products of
// the kinds.
std::set<std::filesystem::path> installed_product_ex_list(std::vector<product::PluginKind> const& kinds,
                                                          Selection const& selection, bool refresh);
// The actions of the selected products of the kinds.
std::map<product::PluginName, std::vector<product::File_Action>> products_to_install(
    std::vector<product::PluginKind> const& kinds, Selection const& selection);
// The kinds to work on: video, whatever the suites say.
std::vector<product::PluginKind> suites_to_kinds(std::map<unsigned long, int> const& suites);

// The uninstallation wizard's list of the ticked products of the kinds: one
// display name per line ("\r\n"), a blank line where the host changes.
// Photo products are listed when suite 0 is ticked, video products when
// suite 1 is; a suite missing from the map counts as not ticked.
std::wstring selected_plugins_displaytext(std::vector<product::PluginKind> const& kinds,
                                          Selection const& productSelection,
                                          std::map<unsigned long, int> const& suiteSelection);

}  // namespace installer
