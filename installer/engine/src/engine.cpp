// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "installer/engine.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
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

// Built once, at the first call. Each number is followed by a dot, the last one too, so 3, 0, 7, 1
// gives "3.0.7.1.".
std::string const& build_number() {
  static const std::string number = [] {
    std::string out;
    for (int n : {3, 0, 7, 1}) out += std::to_string(n) + ".";
    return out;
  }();
  return number;
}

// Asks without throwing. status() follows links, so a link whose target is gone counts as missing,
// and so does a path whose status cannot be read (type none).
bool exists(fs::path const& p) {
  std::error_code ec;
  auto type = fs::status(p, ec).type();
  return type != fs::file_type::none && type != fs::file_type::not_found;
}

fs::path home_folder() { return vtplatform::folders::HomeFolder().value_or(fs::path()); }

// A path for a log line: a leading "$" (an unresolved variable) dropped,
// the home folder written as "~". The builder quotes the whole line.
std::string log_path(fs::path const& path) {
  std::string text = path.string();
  if (text.empty()) return {};
  if (text.front() == '$') return text.substr(1);
  std::string home = home_folder().string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // The home folder must match as whole path components. With the home "/Users/me",
  // "/Users/me/Library/X" becomes "~/Library/X", while "/Users/me2/X" stays as it is because the
  // character after the match is "2" and not "/". A home of "/" or an empty one is never
  // shortened.
  if (!home.empty() && home != "/" && text.starts_with(home) && (text.size() == home.size() || text[home.size()] == '/')) {
    return "~" + text.substr(home.size());
  }
  return text;
}

// The run's log as the script's shell steps write it: a descriptor of its
// own, closed when the run is over.
struct RunLog {
  // Negative when there is no descriptor; install_plugins then leaves every log step out of the
  // script. Copying is forbidden because two objects would close the same descriptor.
  int fd = Logger::descriptor();
  RunLog() = default;
  RunLog(RunLog const&) = delete;
  ~RunLog() {
    if (fd >= 0) ::close(fd);
  }
};

// The run's unpacking folder, removed when the run is over.
struct UnpackFolder {
  // Not copyable, since the first copy to go would delete the folder under the other. As a local
  // of install_plugins it also cleans up on the early returns. A failing removal is ignored here;
  // the next run's sweep in make_unpack_folder tries again once this process is gone.
  fs::path path;
  explicit UnpackFolder(fs::path p) : path(std::move(p)) {}
  UnpackFolder(UnpackFolder const&) = delete;
  ~UnpackFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Each refused path logged; the run fails with them as its texts.
std::pair<InstallerResultInfo, std::vector<std::wstring>> refuse(std::vector<std::string> const& refusals) {
  std::vector<std::wstring> texts;
  for (auto const& why : refusals) {
    mark("Refused: " + why);
    texts.push_back(util::STR2WSTR("Refused: " + why));
  }
  return {0, texts};
}

std::string lower(std::string s) {
  // The cast keeps bytes above 127 from reaching tolower as negative values, which would be
  // undefined behaviour.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::expected<fs::path, std::string> make_unpack_folder() {
  auto caches = util::folder::GetUserTempFolderPath();
  if (!caches || caches->empty()) return std::unexpected(std::string("The user's Caches folder cannot be found."));
  const fs::path base = *caches / "com.vantrel.installer";
  std::error_code ec;
  // An error here is not looked at, because the mkdir below then fails and reports it.
  fs::create_directories(*caches, ec);
  // mkdir makes the folder for this user alone (0700). EEXIST is no error yet: whatever already
  // stands there is judged by the lstat that follows.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("The folder " + base.string() + " cannot be made: " + std::strerror(errno) + ".");
  }
  struct stat st {};
  // lstat looks at the entry itself, so a link is seen as a link and fails the folder test. Owner
  // and write bits are checked because another user who could write here could swap the unpacked
  // files before they are copied with administrator privileges.
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH))) {
    return std::unexpected("The folder " + base.string() + " is not a folder of this user's own (a link?).");
  }
  // Folders of runs that ended without removing theirs (killed while
  // unpacking): named after their process, which is gone.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* rest = nullptr;
    const long pid = std::strtol(name.c_str(), &rest, 10);
    // For "812.Ab12Cd" strtol gives 812 and stops at the dot. Names without a leading number or
    // without the dot are not run folders and stay. Zero and negative numbers are skipped too,
    // since kill would read them as process groups.
    if (pid <= 0 || rest == name.c_str() || *rest != '.') continue;
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone proves that it
    // is gone; a process of another user gives EPERM, and the folder stays. A number since taken
    // by a new process also keeps its folder until a later run.
    if (pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
    }
  }
  std::string pattern = (base / (std::to_string(::getpid()) + ".XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X in the string's own buffer, so `pattern` holds
  // the real path afterwards. The folder is made for this user alone.
  if (!::mkdtemp(pattern.data())) {
    return std::unexpected("No unpacking folder can be made in " + base.string() + ": " + std::strerror(errno) + ".");
  }
  return fs::path(pattern);
}

// Works in two stages: the first picks the host folder from the path texts alone, the second looks
// at the disk from that folder downwards. Normalizing first resolves ".." parts, so
// "/Host/../etc/x" is judged as "/etc/x" and cannot pass as lying below "/Host".
std::optional<std::string> refused_path(fs::path const& target, std::vector<fs::path> const& roots) {
  const fs::path path = target.lexically_normal();
  fs::path const* within = nullptr;
  for (auto const& root : roots) {
    const fs::path rel = path.lexically_relative(root.lexically_normal());
    // "." means the target is the host folder itself, which is refused like a path outside it, so
    // a host folder can never be removed or replaced as a whole. A leading ".." lies outside; an
    // empty result means that the two paths cannot be related.
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    // Host folders may be nested. The longest match wins, so the walk starts at the nearest one.
    if (!within || root.native().size() > within->native().size()) within = &root;
  }
  if (!within) return path.string() + " lies outside the plug-in folders.";
  // The folder itself and every existing folder on the way, but not the
  // item: an item that is a link is moved or removed as the link.
  fs::path at = within->lexically_normal();
  const fs::path rel = path.lexically_relative(at);
  auto step = rel.begin();
  // For the host folder /H and the target /H/A/X the loop looks at /H, then at /H/A, and returns
  // before looking at X. It tests `at` first and then steps down, which is why the host folder
  // itself is included.
  for (;;) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return std::nullopt;  // the rest is made anew
    if (S_ISLNK(st.st_mode)) return path.string() + " lies behind the link " + at.string() + ".";
    if (step == rel.end()) return std::nullopt;
    at /= *step;
    if (++step == rel.end()) return std::nullopt;
  }
}

std::string current_user() {
  uid_t uid = getuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then. The strings of
  // `entry` point into this buffer, so the name is copied into the returned string while the
  // buffer still lives.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      *found->pw_name) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// With the name "Foo.app", root/Foo.zip is unpacked into `unpackFolder` and must give exactly
// "Foo.app" there. Two steps come out: the unpacking with its check, without the privileges
// clause, and then the privileged script_place. A failed check ends the first step with an error,
// and the script stops before the second.
std::string script_unzip(fs::path const& root, fs::path const& name, fs::path const& destination,
                         fs::path const& unpackFolder) {
  if (root.empty() || name.empty() || destination.empty() || unpackFolder.empty()) return {};
  const std::string stem = name.stem().string();
  const std::string item = stem + name.extension().string();
  const fs::path zip = root / (stem + ".zip");
  const std::string folder = shell_word(unpackFolder.string());
  const std::string unpacked = shell_word((unpackFolder / item).string());
  // Unpacked with the user's own rights into the engine's private folder;
  // only the checked application is copied into place with privileges.
  std::string command = "set -e; mkdir -- " + folder + "; tar -xf " + shell_word(zip.string()) + " -C " + folder +
                        "; if [ \"$(ls -A -- " + folder + ")\" != " + shell_word(item) + " ] || [ -L " + unpacked +
                        " ] || [ ! -e " + unpacked + " ]; then printf '%s\\n' " +
                        shell_word("The archive " + zip.string() + " does not hold " + item + " alone.") +
                        " >&2; exit 1; fi";
  std::string literal;
  for (char c : command) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return "do shell script \"" + literal + "\"\n" + script_place(unpackFolder / item, destination, "-X -Rf");
}

// Builds the complete script as text first, collecting refusals on the way, and runs it only when
// there are none. The returns before run_script therefore leave the installed files as they were.
// Most failures return no texts and are told in the log alone; refusals and a missing unpacking
// folder are returned as well.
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
  // Starts as everything the same selection would uninstall. The loop below takes out each path
  // that is about to be installed; what is left are leftovers that the script deletes.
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
  const RunLog log;
  const bool logging = log.fd >= 0;
  const std::string rule(64, '-');
  const std::vector<fs::path> roots = product::GetHostFolders();
  std::vector<std::string> refusals;
  // Collects the refusal instead of returning at once, so one run names each refused path.
  auto check = [&](fs::path const& path) {
    if (auto why = refused_path(path, roots)) refusals.push_back(*why);
  };
  // Made at the first zipped item and shared by the later ones. It must outlive run_script,
  // because the archives are unpacked only while the script runs.
  std::optional<UnpackFolder> unpack;
  int unpacked = 0;

  if (plan.empty()) return {0, {}};

  for (auto const& [name, files] : plan) {
    const std::string display = util::WSTR2STR(name.displayName(false));
    // Log lines are steps of the script and not direct calls, so they appear in the log as the
    // work proceeds and stop where it fails.
    if (logging) install += script_log_echo("Begin installing - " + display) + script_log_echo(rule);

    std::string commands;
    std::error_code ec;
    if (sourceRoot.empty() || files.empty() || !fs::is_directory(sourceRoot, ec)) {
      mark("internal error (3).");
      return {0, {}};
    }
    for (auto const& f : files) {
      // An item with lines in `write` is created from them and has no source file in the bundle.
      if (!f.write.empty()) {
        if (f.dst.empty() || f.name.empty()) {
          mark("internal error (5).");
          return {0, {}};
        }
        if (logging) commands += script_log_echo("Make Dir : " + log_path(f.dst));
        commands += script_mkdir(f.dst);
        const fs::path target = f.filePath();
        check(target);
        for (size_t i = 0; i < f.write.size(); ++i) {
          if (i == 0 && logging) commands += script_log_echo("Make File: " + log_path(target));
          // The first line replaces the file's content and later ones are added: three lines give
          // one ">" and two ">>".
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
      check(target);
      if (f.zip) {
        if (!unpack) {
          auto folder = make_unpack_folder();
          if (!folder) {
            mark(folder.error());
            return {0, {util::STR2WSTR(folder.error())}};
          }
          unpack.emplace(*folder);
        }
        // Subfolders are numbered 1, 2 and so on, since script_unzip needs one that does not exist
        // yet.
        commands += script_unzip(sourceRoot, f.name, f.dst, unpack->path / std::to_string(++unpacked));
      } else {
        if (logging) commands += script_log_echo("Copy File: " + log_path(target));
        // Applications are copied with -X, which leaves extended attributes behind. The extension
        // is compared in lower case, so ".APP" counts too.
        commands += script_place(source, f.dst, lower(source.extension().string()) == ".app" ? "-X -Rf" : "-Rf");
      }
      // The start follows the item's own copy step, so the application is in place by then.
      if (f.run) {
        commands += script_open(target, "--args -silent");
      }
    }

    install += commands;
    if (logging) install += script_log_echo(rule);
    for (auto const& f : files) {
      // A path that is installed again must not be deleted first: script_place needs the former
      // item to put it back if the renaming fails.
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

  std::string removals;
  for (auto const& p : removal) {
    std::error_code ec;
    auto type = fs::status(p, ec).type();
    // Folders, and links that lead to folders, are left where they are.
    if (!ec && type == fs::file_type::directory) continue;
    check(p);
    if (logging) removals += script_log_echo("Del File : " + log_path(p));
    removals += script_rm(p, true);
  }
  // The last point at which the run can stop without having changed an installed file.
  if (!refusals.empty()) return refuse(refusals);
  mark("Start script");

  const std::string owner = current_user();
  for (auto const& r : newRoots) install += script_chown(r, "", owner);
  // The folders and copies were made with administrator privileges and would otherwise stay
  // root's. This comes after all copies so that -R reaches every new item.
  for (auto const& d : userDestinations) install += script_chown(d, "-R", owner);

  // The order matters: logFile must be set before the first log step reads it, leftovers go before
  // new items arrive, and ownership is changed last.
  const std::string script =
      script_construct_install((logging ? script_set_logfile(kLogPath) : std::string()) + removals + install);
  // The script stops at its first failing step. Steps already done stay done.
  if (auto error = run_script(script, log.fd)) {
    mark("Script failed: " + *error);
    return {0, {}};
  }
  mark("End script");
  return {1, {}};
}

InstallerResultInfo uninstall_plugins(Suites const& suites, Selection const& selection,
                                      std::vector<std::wstring>* texts) {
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
  const RemovalSet installed = to_uninstall(kinds, selection);
  const RemovalSet trash = build_file_tree(installed);
  if (trash.empty()) {
    mark("No any products to uninstall.");
    return 3;
  }
  // The items themselves too: a linked folder that holds them all stands
  // in for them in the collapsed set.
  std::vector<std::string> refusals;
  const std::vector<fs::path> roots = product::GetHostFolders();
  // For a linked folder the collapsed set may hold just the folder, and refused_path accepts a
  // link as the item itself. Checking the items below it finds the link on their way.
  for (auto const* set : {&installed, &trash}) {
    for (auto const& p : *set) {
      if (auto why = refused_path(p, roots)) refusals.push_back(*why);
    }
  }
  if (!refusals.empty()) {
    auto refused = refuse(refusals);
    // `texts` is written on this path alone; after other results it keeps what the caller had in
    // it.
    if (texts) *texts = std::move(refused.second);
    mark("Uninstalling failed.");
    return 0;
  }
  const std::string script = script_construct_uninstal(trash);
  if (script.empty()) {
    mark("Nothing could be moved to the trash.");
    mark("Uninstalling failed.");
    return 0;
  }
  // Asked before the run because the script removes links before it calls the Finder. Without
  // this, a Finder that refuses would be noticed only after the links are gone.
  if (auto error = check_finder_access()) {
    mark(*error);
    mark("Uninstalling failed.");
    return 0;
  }
  if (auto error = run_script(script)) {
    mark(*error);
    mark("Uninstalling failed.");
    return 0;
  }
  mark("Finish uninstalling");
  return 1;
}

}  // namespace installer
