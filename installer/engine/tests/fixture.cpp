// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "installer/hosts.h"
#include "installer/manifest.h"
#include "installer/status.h"
#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace enginetest {

const std::vector<std::string> kHostileNames = {
    "it's",  "say \"hi\"",     "$HOME",     "`touch pwned`", "$(touch pwned)", "a;touch pwned", "a&touch pwned",
    "a|b",   "back\\slash\\",  "new\nline", "two  spaces",   "-leading",       "--",            "*"};

namespace {

class MachineEnvironment : public insttest::MachineEnvironmentBase {
 public:
  void SetUp() override {
    Layout& m = machine();
    // A child run of a test works on its parent's machine.
    const char* parent = std::getenv("VT_ENGINE_CHILD_RESULT") ? std::getenv("VT_FOLDERS_ROOT") : nullptr;
    m.root = parent ? fs::path(parent) : dir().path() / "-root it's \"q\" $HOME `id` ;&| back\\slash\nline";
    // As a user makes a scratch root: no tmp, no home folders.
    for (auto const& p : {m.apps(), m.localSupport(), m.aepp(), m.ofx(), m.fpx()}) {
      fs::create_directories(p);
    }
    for (const char* app : {"Adobe Premiere Pro 2025", "DaVinci Resolve.app", "Final Cut Pro Trial.app"}) {
      fs::create_directories(m.apps() / app);
    }
    vtplatform::folders::SetRoot(m.root);
    insttest::BuildProcessCaches();
  }
};

[[maybe_unused]] testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new MachineEnvironment);

void walk(fs::path const& folder, bool deep, fs::path const& skip, std::map<std::string, std::string>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p == skip) continue;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    out[p.string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (deep && S_ISDIR(st.st_mode)) walk(p, true, skip, out);
  }
}

}  // namespace

Layout const& Machine() { return MachineEnvironment::machine(); }

std::map<fs::path, unsigned> entriesBelow(fs::path const& root) {
  std::map<fs::path, unsigned> out;
  std::function<void(fs::path const&)> visit = [&](fs::path const& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0) continue;
      out[it->path()] = st.st_mode;
      if (S_ISDIR(st.st_mode)) visit(it->path());
    }
  };
  visit(root);
  return out;
}

void FakeRootTest::SetUp() {
  vtplatform::folders::SetRoot(Machine().root);
  _found = entriesBelow(Machine().root);
  _responder = std::make_shared<Scripted>();
  vtplatform::applescript::SetResponder(_responder);
  vtplatform::applescript::TakeRecords();
}

void FakeRootTest::TearDown() {
  vtplatform::applescript::SetResponder(nullptr);
  std::error_code ec;
  auto now = entriesBelow(Machine().root);
  // Folders writable first, so that what the test put in them can go.
  for (auto const& [path, mode] : now)
    if (S_ISDIR(mode)) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto const& [path, mode] : now) {
    auto found = _found.find(path);
    if (found != _found.end() && (found->second & S_IFMT) == (mode & S_IFMT)) continue;
    if (found == _found.end() && _found.count(path.parent_path()) == 0 && path.parent_path() != Machine().root) continue;
    fs::remove_all(path, ec);  // a link goes as the link
  }
  for (auto const& [path, mode] : _found) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && S_ISDIR(mode)) fs::create_directory(path, ec);
    if (S_ISDIR(mode)) fs::permissions(path, static_cast<fs::perms>(mode & 07777), ec);
  }
}

void ExpectNoMarker(fs::path const& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    EXPECT_NE(it->path().filename(), "pwned") << it->path();
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists("/pwned"));
}

std::map<std::string, std::string> OutsideTree() {
  // Trees other processes change all the time: only names this installer
  // could leave there are taken.
  static const std::vector<fs::path> busy = {"/proc",      "/sys",       "/dev",     "/run",      "/tmp",
                                             "/var/tmp",   "/work",      "/var/log", "/var/cache", "/var/lib",
                                             "/root",      "/home"};
  // Below the users' homes, where shells and tools keep their histories
  // and caches, the same for the folders the installer's user paths use.
  static const std::vector<fs::path> busyHomes = {"/root/.cache", "/root/.local", "/root/.local/share",
                                                  "/root/.config", "/root/Library"};
  const fs::path skip = Machine().root;
  // Entry by entry: the system's own trees and those the installer's folders
  // map onto (the fake root's top-level names); any other top-level folder
  // (a mount, a workspace of the machine's) belongs to other programs.
  std::vector<fs::path> strict = {"/bin", "/boot", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                  "/opt", "/sbin", "/usr", "/var"};
  {
    std::error_code ec;
    for (fs::directory_iterator it(skip, ec), end; !ec && it != end; it.increment(ec))
      strict.push_back(fs::path("/") / it->path().filename());
  }
  std::map<std::string, std::string> out;
  std::function<void(fs::path const&)> visit = [&](fs::path const& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = it->path();
      if (p == skip) continue;
      struct stat st {};
      if (lstat(p.c_str(), &st) != 0) continue;
      bool isBusy = std::find(busy.begin(), busy.end(), p) != busy.end() ||
                    (folder == "/" && S_ISDIR(st.st_mode) && std::find(strict.begin(), strict.end(), p) == strict.end());
      if (isBusy) {
        for (fs::directory_iterator b(p, ec), bend; !ec && b != bend; b.increment(ec)) {
          std::string name = b->path().filename().string();
          std::string lowered;
          for (char c : name) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (lowered.find("vantrel") != std::string::npos || lowered.find("pwned") != std::string::npos ||
              lowered.find("trash") != std::string::npos) {
            out[b->path().string()] = "present";
          }
        }
        continue;
      }
      // Folders by their entries (their times move whenever the system
      // adds a file); the loader's cache is rewritten by every package run.
      out[p.string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
      if (!S_ISDIR(st.st_mode) && p != "/etc/ld.so.cache") {
        out[p.string()] += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
      }
      if (S_ISDIR(st.st_mode)) visit(p);
    }
  };
  visit("/");
  for (auto const& home : busyHomes) {
    std::error_code ec;
    for (fs::directory_iterator b(home, ec), bend; !ec && b != bend; b.increment(ec)) {
      const std::string name = b->path().filename().string();
      std::string lowered;
      for (char c : name) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "Vantrel") {
        // The plug-ins other tests run without a folder root make and fill
        // the real home's Vantrel folders at any moment; of those only the
        // installer's own log folders are taken.
        for (const char* run : {"INSTALLER", "UNINSTALLER"}) {
          if (fs::exists(fs::symlink_status(b->path() / run))) out[(b->path() / run).string()] = "present";
        }
      } else if (lowered.find("vantrel") != std::string::npos || lowered.find("pwned") != std::string::npos ||
                 lowered.find("trash") != std::string::npos) {
        out[b->path().string()] = "present";
      }
    }
  }
  // The test's own temporary area, all of it but the fake root.
  walk(skip.parent_path(), true, skip, out);
  return out;
}

void ExpectSameOutsideTree(std::map<std::string, std::string> const& before) {
  const auto after = OutsideTree();
  std::string differences;
  for (auto const& [path, what] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      differences += "gone: " + path + " (" + what + ")\n";
    } else if (it->second != what) {
      differences += "changed: " + path + " (" + what + " -> " + it->second + ")\n";
    }
  }
  for (auto const& [path, what] : after) {
    if (!before.contains(path)) differences += "new: " + path + " (" + what + ")\n";
  }
  EXPECT_TRUE(differences.empty()) << differences;
}

}  // namespace enginetest
