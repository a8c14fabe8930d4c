// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The install manifests: JSON texts compiled into the installer that list,
// per product and host, the items to place and where. Parsed once per text,
// on first use, into an ordered product list with $NAME references replaced
// by this machine's folders and group references expanded.
//
// Substitution: a reference is '$' and the longest run of ASCII letters,
// digits and '_' after it. A defined reference is replaced by its value
// once: a manifest variable's value has its own references replaced the
// same way (cycles and chains deeper than kMaxDepth are refused), while a
// machine folder's value is taken as it is, whatever it holds, and the
// replaced text is never scanned again. Undefined references stay verbatim.
//
// An item whose name, source or destination still holds a reference to an
// undefined name (its host folder is missing on this machine), or whose
// target path is not absolute, is left out of its product and listed among
// the failures with the product's code, host and the reason; the product
// keeps the items that resolve (one left with none is left out), so every
// target path of the list is absolute. A cycle among variables or groups
// makes the whole list empty.

#include <expected>
#include <map>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "installer/product.h"

namespace product {

extern const char* const gInstallerJSON;
extern const char* const gOldInstallerJSON;

using ProductList = std::vector<std::pair<PluginName, std::vector<File_Action>>>;

struct FailedProduct {
  PluginName name;
  std::string reason;
};

// Lets a product through when `kinds` is empty or holds its host's kind.
struct KindFilter {
  std::vector<PluginKind> kinds;
  bool operator()(ProductList::value_type const& entry) const;
};
using InstallationView = std::ranges::filter_view<std::ranges::ref_view<const ProductList>, KindFilter>;

// The products of the current, respectively the old manifest whose kind is
// in `kinds` (all when empty), in manifest order. The lists are built on the
// first call and kept for the process.
InstallationView GetInstallationInfo(std::vector<PluginKind> const& kinds);
InstallationView GetOldInstallationInfo(std::vector<PluginKind> const& kinds);
// The items each list left out, by product.
std::vector<FailedProduct> const& GetInstallationFailures();
std::vector<FailedProduct> const& GetOldInstallationFailures();

// The machine's folder variables (CC, APPS, LR_EXPORTPRESETS,
// LR_EXTERNAL_EDITOR_PRESETS, LR_MODULES, AF2, AF3, AEPP, OFX, FPX), each
// defined only when its folder is found; asked afresh on each call.
std::map<std::string, std::string> GetGlobalVars();

// The host folders the paths of both product lists lie below: the folder
// variables the lists were built with, and those found now.
std::vector<std::filesystem::path> GetHostFolders();

namespace priv {

using element_t = util::json::basic_json<char>::element_t;

inline constexpr int kMaxDepth = 16;

// A variable table. Names in `literal` (the machine folders) are replaced by
// their value as it is; the others have references in their value replaced.
struct Vars {
  std::map<std::string, std::string> values;
  std::set<std::string> literal;
  Vars() = default;
  Vars(std::map<std::string, std::string> v) : values(std::move(v)) {}
};

struct ParseError {
  enum class Kind { Cycle, Unresolved, RelativePath } kind;
  std::string text;
};

struct Manifest {
  ProductList products;
  std::vector<FailedProduct> failures;
  std::map<std::string, std::string> folders;  // the folder variables it was built with
};

// A whole manifest text, with this machine's folder variables as they are now.
Manifest build_product_list(std::string const& text);

std::map<std::string, std::string> parse_vars(element_t const& vars);
ProductList get_files_to_copy(element_t const& v1, Vars const& vars, std::vector<FailedProduct>* failures = nullptr);
std::expected<std::vector<File_Action>, ParseError> parse_files(element_t const& files, element_t const& groups,
                                                                Vars const& vars);
std::string parse_string_value(Vars const& vars, std::string const& text);
std::vector<std::string> parse_write(element_t const& write, Vars const& vars);
// Doubles the backslashes inside the line's double-quoted spans; an
// unbalanced quote is closed at the end of the line.
std::string parse_quotes(std::string const& line);

}  // namespace priv
}  // namespace product

namespace util {
// Every occurrence of `from` replaced by `to`, left to right, never
// rescanning inserted text; the text unchanged when any argument is empty.
std::string replaceAll(std::string const& text, std::string const& from, std::string const& to);
}  // namespace util
