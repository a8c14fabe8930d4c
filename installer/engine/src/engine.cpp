// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/engine.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

#include "foundation/logger.h"
#include "foundation/resource.h"
#include "foundation/strings.h"
#include "installer/folders.h"
#include "installer/manifest.h"
#include "installer/removal.h"
#include "installer/script.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using helper::Logger;

namespace installer {
namespace {

void mark(std::string const& text) { Logger::mark(text, Logger::WithTime); }

std::string const& build_number() {
  static const std::string number = [] {
    std::string out;
    for (int n : {3, 0, 7, 1}) out += std::to_string(n) + ".";
    return out;
  }();
  return number;
}

bool exists(fs::path const& p) {
  std::error_code ec;
  auto type = fs::status(p, ec).type();
  return type != fs::file_type::none && type != fs::file_type::not_found;
}

fs::path home_folder() {
  if (auto root = vtplatform::folders::ActiveRoot()) return *root / "home";
  if (char const* home = std::getenv("HOME"); home && *home) return home;
  return {};
}

// A path for a log line: a leading "$" (an unresolved variable) dropped,
// the home folder written as "~". The builder quotes the whole line.
std::string log_path(fs::path const& path) {
  std::string text = path.string();
  if (text.empty()) return {};
  if (text.front() == '$') return text.substr(1);
  std::string home = home_folder().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (!home.empty() && home != "/" && text.starts_with(home) && (text.size() == home.size() || text[home.size()] == '/')) {
    return "~" + text.substr(home.size());
  }
  return text;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

fs::path privileged_temp_base() {
  if (auto root = vtplatform::folders::ActiveRoot()) return *root / "tmp";
  return "/tmp";
}

std::string current_user() {
  uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

std::string script_unzip(fs::path const& root, fs::path const& name, fs::path const& destination,
                         fs::path const& tempBase) {
  if (root.empty() || name.empty() || destination.empty() || tempBase.empty()) return {};
  const std::string stem = name.stem().string();
  const std::string item = stem + name.extension().string();
  const fs::path zip = root / (stem + ".zip");
  const fs::path final = destination / item;
  const std::string unpacked = "\"$t\"/" + shell_word(item);
  std::string command =
      "set -e; t=$(mktemp -d -- " + shell_word((tempBase / "com.vantrel.installer.XXXXXXXX").string()) +
      "); trap 'rm -r -f -- \"$t\"' EXIT; tar -xf " + shell_word(zip.string()) + " -C \"$t\"; " +
      "if [ \"$(ls -A -- \"$t\")\" != " + shell_word(item) + " ] || [ -L " + unpacked + " ] || [ ! -e " + unpacked +
      " ]; then printf '%s\\n' " + shell_word("The archive " + zip.string() + " does not hold " + item + " alone.") +
      " >&2; exit 1; fi; rm -r -f -- " + shell_word(final.string()) + "; cp -X -Rf -- " + unpacked + " " +
      shell_word(destination.string());
  std::string literal;
  for (char c : command) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\" " + kPrivileges + "\n";
}

std::pair<InstallerResultInfo, std::vector<std::wstring>> install_plugins(Suites const& suites,
                                                                          Selection const& selection) {
  Logger::init("INSTALLER", {"", build_number()});
  Logger::clean_log_folder(true);
  if (suites.empty() || selection.empty()) {
    mark("internal error (1).");
    return {0, {}};
  }
  const auto kinds = suites_to_kinds(suites);
  if (kinds.empty()) {
    mark("internal error (2).");
    return {0, {}};
  }
  const auto plan = products_to_install(kinds, selection);
  RemovalSet removal = build_file_tree(to_uninstall(kinds, selection));

  const std::string resources = util::resource::GetBundleResPath();
  if (resources.empty() || !exists(resources)) {
    mark("src path not exist.");
    return {0, {}};
  }
  const fs::path sourceRoot = fs::path(resources) / "ProductsQM";

  std::string install;
  std::set<fs::path> userDestinations;
  std::set<fs::path> newRoots;
  const auto globals = product::GetGlobalVars();
  const fs::path logFolder = Logger::location();
  const std::string logName = Logger::filename();
  const bool logging = !logFolder.empty() && !logName.empty();
  const fs::path logFile = logFolder.empty() ? fs::path() : logName.empty() ? logFolder : logFolder / logName;
  const std::string rule(64, '-');
  const fs::path tempBase = privileged_temp_base();

  if (plan.empty()) return {0, {}};

  for (auto const& [name, files] : plan) {
    const std::string display = util::WSTR2STR(name.displayName(false));
    if (logging) install += script_log_echo("Begin installing - " + display) + script_log_echo(rule);

    std::string commands;
    std::error_code ec;
    if (sourceRoot.empty() || files.empty() || !fs::is_directory(sourceRoot, ec)) {
      mark("internal error (3).");
      return {0, {}};
    }
    for (auto const& f : files) {
      if (!f.write.empty()) {
        if (f.dst.empty() || f.name.empty()) {
          mark("internal error (5).");
          return {0, {}};
        }
        if (logging) commands += script_log_echo("Make Dir : " + log_path(f.dst));
        commands += script_mkdir(f.dst);
        const fs::path target = f.filePath();
        for (size_t i = 0; i < f.write.size(); ++i) {
          if (i == 0 && logging) commands += script_log_echo("Make File: " + log_path(target));
          commands += script_echo(f.write[i], target, i > 0);
        }
        continue;
      }
      fs::path source = sourceRoot;
      if (!f.src.empty()) source /= f.src;
      source /= f.name;
      if (f.dst.empty() || source.empty()) {
        mark("internal error (4).");
        return {0, {}};
      }
      if (logging) commands += script_log_echo("Make Dir : " + log_path(f.dst));
      commands += script_mkdir(f.dst);
      const fs::path target = f.filePath();
      if (f.zip) {
        commands += script_unzip(sourceRoot, f.name, f.dst, tempBase);
      } else {
        commands += script_rm(target, true);
        if (logging) commands += script_log_echo("Copy File: " + log_path(target));
        commands += script_cp(source, f.dst, lower(source.extension().string()) == ".app" ? "-X -Rf" : "-Rf");
      }
      if (f.run) {
        commands += script_open(target, "--args -silent");
      }
    }

    install += commands;
    if (logging) install += script_log_echo(rule);
    for (auto const& f : files) {
      removal.erase(f.filePath());
      if (util::folder::IsUserFolder(f.dst)) {
        userDestinations.insert(f.dst);
        for (auto const& [var, value] : globals) {
          if (!f.dst.starts_with(value)) continue;
          std::error_code ec2;
          auto type = fs::status(value, ec2).type();
          if (!ec2 && (type == fs::file_type::none || type == fs::file_type::not_found)) {
            newRoots.insert(value);
            break;
          }
        }
      }
    }
    if (logging) install += script_log_echo("Finish installing - " + display);
  }

  if (install.empty()) return {0, {}};
  mark("Start script");

  std::string removals;
  for (auto const& p : removal) {
    std::error_code ec;
    auto type = fs::status(p, ec).type();
    if (!ec && type == fs::file_type::directory) continue;
    if (logging) removals += script_log_echo("Del File : " + log_path(p));
    removals += script_rm(p, true);
  }

  const std::string owner = current_user();
  for (auto const& r : newRoots) install += script_chown(r, "", owner);
  for (auto const& d : userDestinations) install += script_chown(d, "-R", owner);

  const std::string script = script_construct_install(script_set_logfile(logFile) + removals + install);
  if (auto error = run_script(script)) {
    mark("Script failed: " + *error);
    return {0, {}};
  }
  mark("End script");
  return {1, {}};
}

InstallerResultInfo uninstall_plugins(Suites const& suites, Selection const& selection) {
  Logger::init("UNINSTALLER", {"", build_number()});
  Logger::clean_log_folder(true);
  if (suites.empty() || selection.empty()) {
    mark("internal error.");
    return 0;
  }
  const auto kinds = suites_to_kinds(suites);
  if (kinds.empty()) {
    mark("internal error.");
    return 0;
  }
  const RemovalSet trash = build_file_tree(to_uninstall(kinds, selection));
  if (trash.empty()) {
    mark("No any products to uninstall.");
    return 3;
  }
  if (auto error = check_finder_access()) {
    mark(*error);
    mark("Uninstalling failed.");
    return 0;
  }
  if (auto error = run_script(script_construct_uninstal(trash))) {
    mark(*error);
    mark("Uninstalling failed.");
    return 0;
  }
  mark("Finish uninstalling");
  return 1;
}

}  // namespace installer
