// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/manifest.h"

#include <algorithm>
#include <string_view>

#include "installer/folders.h"

namespace product {
namespace {

using element_t = priv::element_t;

// These ASCII ranges decide where a variable's name ends, whatever the locale: in "$CC/Presets"
// the name is CC, stopped by the slash.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// References that could not be replaced stay in text as written. unresolved lists the undefined
// names, repeats included; cycle tells that a reference was left because of a loop or the depth
// limit.
struct Expansion {
  std::string text;
  std::vector<std::string> unresolved;
  bool cycle = false;
};

// Appends the expanded text to out, recursing into each value that is not literal. With A = "$B/x"
// and B = "/p", "$A/y" gives "/p/x/y". The stack holds the names being expanded at this moment and
// is back to its former content on return.
void expand(priv::Vars const& vars, std::string_view text, std::vector<std::string>& stack, Expansion& out) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t dollar = text.find('$', i);
    if (dollar == std::string_view::npos || dollar + 1 >= text.size()) {
      out.text.append(text.substr(i));
      return;
    }
    out.text.append(text.substr(i, dollar - i));
    size_t end = dollar + 1;
    while (end < text.size() && isNameChar(text[end])) ++end;
    const std::string name(text.substr(dollar + 1, end - dollar - 1));
    const std::string_view reference = text.substr(dollar, end - dollar);
    i = end;
    auto found = vars.values.find(name);
    if (found == vars.values.end()) {
      out.text.append(reference);
      if (!name.empty()) out.unresolved.push_back(name);
    } else if (vars.literal.contains(name)) {
      // Literal values are machine paths, copied unscanned so that a '$' in a folder name is not
      // read as a reference.
      out.text += found->second;
    } else if (std::find(stack.begin(), stack.end(), name) != stack.end() ||
               stack.size() >= static_cast<size_t>(priv::kMaxDepth)) {
      // Also reached by a chain that is merely kMaxDepth names long, so the limit bounds the
      // recursion even without a loop.
      out.cycle = true;
      out.text.append(reference);
    } else {
      stack.push_back(name);
      expand(vars, found->second, stack, out);
      // Popping lets a name occur twice side by side: "$A$A" is no cycle.
      stack.pop_back();
    }
  }
}

Expansion expandText(priv::Vars const& vars, std::string const& text) {
  Expansion out;
  std::vector<std::string> stack;
  expand(vars, text, stack, out);
  return out;
}

// An array's members, a single object as one member, nothing otherwise.
std::vector<element_t> listOf(element_t const& e) {
  if (e.index() == 2) return e.values();
  if (e.index() == 1) return {e};
  return {};
}

bool isTrue(element_t const& e) {
  using symbol = util::json::basic_json<char>::symbol_t;
  return e.index() == 6 && std::get<6>(e) == symbol::True;
}

// Items whose target does not resolve (an undefined variable, a relative
// path) are left out and told in `skipped`; the others stay.
std::expected<std::vector<File_Action>, priv::ParseError> parseFiles(element_t const& files, element_t const& groups,
                                                                     priv::Vars const& vars,
                                                                     std::vector<std::string>& groupStack,
                                                                     std::vector<priv::ParseError>& skipped) {
  std::vector<File_Action> actions;
  for (auto const& entry : listOf(files)) {
    const std::string group = entry["group"].to_string();
    // An entry that names a group stands for the group's items, inserted at this place; its other
    // fields are not read.
    if (!group.empty()) {
      if (std::find(groupStack.begin(), groupStack.end(), group) != groupStack.end() ||
          groupStack.size() >= static_cast<size_t>(priv::kMaxDepth)) {
        // Ends the whole parse rather than leaving out one item; get_files_to_copy then drops its
        // entire list.
        return std::unexpected(priv::ParseError{priv::ParseError::Kind::Cycle, "group " + group + " refers to itself"});
      }
      groupStack.push_back(group);
      for (auto const& holder : listOf(groups)) {
        if (holder.index() != 1) continue;
        element_t const& body = holder[group];
        if (body.index() == 0) continue;
        auto nested = parseFiles(body, groups, vars, groupStack, skipped);
        if (!nested) return nested;
        actions.insert(actions.end(), std::make_move_iterator(nested->begin()), std::make_move_iterator(nested->end()));
      }
      // As with variables, only nesting is a cycle; the next entry may use the same group again.
      groupStack.pop_back();
      continue;
    }

    File_Action action;
    std::vector<std::string> unresolved;
    bool cycle = false;
    for (auto [field, key] : {std::pair{&action.name, "name"}, {&action.src, "src"}, {&action.dst, "dst"}}) {
      Expansion e = expandText(vars, entry[key].to_string());
      *field = std::move(e.text);
      unresolved.insert(unresolved.end(), e.unresolved.begin(), e.unresolved.end());
      cycle = cycle || e.cycle;
    }
    for (auto const& line : entry["write"].values()) {
      const std::string text = line.to_string();
      if (text.empty()) continue;
      // Undefined names in a written line do not drop the item: the reference stays in the
      // generated text. Only a cycle counts here.
      Expansion e = expandText(vars, text);
      cycle = cycle || e.cycle;
      // Quotes are treated after expansion, so backslashes that came from a variable's value are
      // doubled as well.
      action.write.push_back(priv::parse_quotes(e.text));
    }
    if (cycle) {
      return std::unexpected(priv::ParseError{priv::ParseError::Kind::Cycle, "a variable refers to itself"});
    }
    const std::string target = action.filePath().string();
    // Needed even when the target is complete, since an undefined name in src counts too. The
    // message names just the first.
    if (!unresolved.empty()) {
      skipped.push_back({priv::ParseError::Kind::Unresolved, "$" + unresolved.front() + " is not defined: " + target});
      continue;
    }
    // Tested on the joined path, so a relative dst is accepted when name begins with '/'.
    if (!action.filePath().is_absolute()) {
      skipped.push_back({priv::ParseError::Kind::RelativePath, "not an absolute path: " + target});
      continue;
    }
    action.main = isTrue(entry["main"]);
    action.run = isTrue(entry["run"]);
    action.zip = isTrue(entry["zip"]);
    actions.push_back(std::move(action));
  }
  return actions;
}

std::string joined(std::filesystem::path const& folder, const char* sub) {
  std::string text = folder.string();
  if (!text.empty() && text.back() != '/') text.push_back('/');
  return text + sub;
}

// Parsed at first use and kept until the program ends, so the machine folders in it are those
// found at that moment.
priv::Manifest const& currentManifest() {
  static const priv::Manifest manifest = priv::build_product_list(gInstallerJSON);
  return manifest;
}

priv::Manifest const& oldManifest() {
  static const priv::Manifest manifest = priv::build_product_list(gOldInstallerJSON);
  return manifest;
}

}  // namespace

bool KindFilter::operator()(ProductList::value_type const& entry) const {
  if (kinds.empty()) return true;
  return std::find(kinds.begin(), kinds.end(), KindOf(entry.first.pluginHost())) != kinds.end();
}

InstallationView GetInstallationInfo(std::vector<PluginKind> const& kinds) {
  return InstallationView(std::ranges::ref_view(currentManifest().products), KindFilter{kinds});
}

InstallationView GetOldInstallationInfo(std::vector<PluginKind> const& kinds) {
  return InstallationView(std::ranges::ref_view(oldManifest().products), KindFilter{kinds});
}

std::vector<FailedProduct> const& GetInstallationFailures() { return currentManifest().failures; }
std::vector<FailedProduct> const& GetOldInstallationFailures() { return oldManifest().failures; }

// Looks the folders up anew on each call. One that is not found leaves its name undefined, and
// parseFiles then skips the items that refer to it unless the manifest defines the name itself.
std::map<std::string, std::string> GetGlobalVars() {
  namespace folder = util::folder;
  std::map<std::string, std::string> vars;
  auto define = [&](const char* name, std::optional<std::filesystem::path> const& path) {
    if (path) vars[name] = path->string();
  };
  define("CC", folder::GetPSPluginPath());
  define("APPS", folder::GetProgramFilesFolderPath());
  if (auto lr = folder::GetLRPluginPath()) {
    vars["LR_EXPORTPRESETS"] = joined(*lr, "Export Presets");
    vars["LR_EXTERNAL_EDITOR_PRESETS"] = joined(*lr, "External Editor Presets");
    vars["LR_MODULES"] = joined(*lr, "Modules");
  }
  define("AF2", folder::GetAFPluginPath(true));
  define("AF3", folder::GetAFPluginPath(false));
  define("AEPP", folder::GetAEPPPluginPath());
  define("OFX", folder::GetOFXPluginPath());
  define("FPX", folder::GetFPXPluginPaths());
  return vars;
}

// Joins the folders known when each manifest was parsed with those found now, so one that has
// since vanished or appeared is still included. The set removes duplicates and sorts.
std::vector<std::filesystem::path> GetHostFolders() {
  std::set<std::filesystem::path> folders;
  for (auto const* vars : {&currentManifest().folders, &oldManifest().folders}) {
    for (auto const& [name, value] : *vars) folders.insert(value);
  }
  for (auto const& [name, value] : GetGlobalVars()) folders.insert(value);
  return {folders.begin(), folders.end()};
}

namespace priv {

// A text that does not parse, a v1 that is not an object or an exception yields an empty manifest.
Manifest build_product_list(std::string const& text) {
  Manifest manifest;
  try {
    const util::json::basic_json<char> reader(20);
    const char* cursor = text.data();
    const char* const end = text.data() + text.size();
    auto parsed = reader._parse_top(cursor, end);
    if (parsed.error != 0) return manifest;
    element_t const& v1 = parsed.value["v1"];
    if (v1.index() != 1) return manifest;
    (void)v1["info"]["last_date"].to_string();

    manifest.folders = GetGlobalVars();
    Vars table(manifest.folders);
    // Must come before the manifest's own variables are added, so that only the machine folders
    // are marked literal.
    for (auto const& [name, value] : table.values) table.literal.insert(name);
    // emplace keeps an existing value, so a machine folder wins over a manifest variable of the
    // same name.
    for (auto& [name, value] : parse_vars(v1["vars"])) table.values.emplace(name, std::move(value));
    manifest.products = get_files_to_copy(v1, table, &manifest.failures);
  } catch (...) {
    manifest = {};
  }
  return manifest;
}

std::map<std::string, std::string> parse_vars(element_t const& vars) {
  std::map<std::string, std::string> out;
  for (auto const& v : vars.values()) out[v["name"].to_string()] = v["value"].to_string();
  return out;
}

ProductList get_files_to_copy(element_t const& v1, Vars const& vars, std::vector<FailedProduct>* failures) {
  ProductList list;
  Vars working = vars;
  element_t const& groups = v1["groups"];
  for (auto const& plugin : listOf(v1["plugins"])) {
    PluginName name{plugin["name"].to_string(), plugin["host"].to_string(), 0};
    if (element_t const& licver = plugin["licver"]; licver.index() == 5) {
      name.licver = static_cast<int32_t>(static_cast<uint32_t>(std::get<5>(licver)));
    }
    // Entry variables replace values of any origin and stay defined for the
    // entries that follow until one of them defines the name again.
    working.values["PLUGININDEX"] = name.code + name.host;
    // For VMW and DVC the value is "VMWDVC". Dropping the literal mark makes expand treat a
    // replaced value as manifest text whose references are followed.
    working.literal.erase("PLUGININDEX");
    for (auto& [key, value] : parse_vars(plugin["vars"])) {
      working.values[key] = std::move(value);
      working.literal.erase(key);
    }
    std::vector<std::string> groupStack;
    std::vector<ParseError> skipped;
    auto files = parseFiles(plugin["files"], groups, working, groupStack, skipped);
    if (files) {
      // A product keeps the items that resolve; one with none is left out.
      if (failures) {
        for (auto const& item : skipped) failures->push_back({name, item.text});
      }
      // A product without any file entries stays, with an empty list; one whose items were all
      // skipped does not. The failures above are copied first because name is moved from here.
      if (!files->empty() || skipped.empty()) list.emplace_back(std::move(name), std::move(*files));
      continue;
    }
    if (failures) failures->push_back({name, files.error().text});
    // A cycle empties the result for every product, not just this one; the failure was recorded
    // before, so the reason is kept when the caller passed a list.
    if (files.error().kind == ParseError::Kind::Cycle) return {};
  }
  return list;
}

std::expected<std::vector<File_Action>, ParseError> parse_files(element_t const& files, element_t const& groups,
                                                                Vars const& vars) {
  std::vector<std::string> groupStack;
  std::vector<ParseError> skipped;
  return parseFiles(files, groups, vars, groupStack, skipped);
}

std::string parse_string_value(Vars const& vars, std::string const& text) { return expandText(vars, text).text; }

std::vector<std::string> parse_write(element_t const& write, Vars const& vars) {
  std::vector<std::string> lines;
  for (auto const& line : write.values()) {
    const std::string text = line.to_string();
    if (text.empty()) continue;
    lines.push_back(parse_quotes(parse_string_value(vars, text)));
  }
  return lines;
}

// Doubles backslashes between double quotes only: copy "C:\a" b\c becomes copy "C:\\a" b\c.
std::string parse_quotes(std::string const& line) {
  if (line.empty()) return {};
  std::string out;
  bool inside = false;
  size_t start = 0;
  while (true) {
    const size_t quote = line.find('"', start);
    const std::string piece = line.substr(start, quote == std::string::npos ? std::string::npos : quote - start);
    if (inside) {
      // The split cut the quotes off, so they are put back here; a quote left open is therefore
      // closed, turning a "b into a "b".
      out += '"' + util::replaceAll(piece, "\\", "\\\\") + '"';
    } else {
      out += piece;
    }
    if (quote == std::string::npos) break;
    inside = !inside;
    start = quote + 1;
  }
  return out;
}

}  // namespace priv
}  // namespace product

namespace util {

std::string replaceAll(std::string const& text, std::string const& from, std::string const& to) {
  std::string out = text;
  // An empty replacement returns the text unchanged, so this cannot be used to delete.
  if (text.empty() || from.empty() || to.empty()) return out;
  size_t pos = 0;
  while ((pos = out.find(from, pos)) != std::string::npos) {
    out.replace(pos, from.size(), to);
    // Steps over the inserted text; otherwise replacing one backslash by two would find its own
    // output again and never end.
    pos += to.size();
  }
  return out;
}

}  // namespace util
