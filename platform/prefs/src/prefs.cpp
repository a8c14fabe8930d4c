// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/folders.h"

namespace fs = std::filesystem;

namespace vtplatform::prefs {
namespace {

using Entries = std::map<std::string, std::string>;
using Changes = std::map<std::string, std::optional<std::string>>;

// Files larger than this are not preference files of ours.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

// Guards gPending. Synchronize holds it through the file write as well, so other calls here that
// need the pending changes wait for the disk.
std::mutex gPendingMutex;
// Unsaved changes by target file, then by key. A key mapped to no value is a pending removal,
// which differs from a key that is not listed.
std::map<fs::path, Changes> gPending;

bool IsDomainChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// With '/' excluded and no leading dot, a domain cannot name another folder. The 200 limit leaves
// room for what is added: with a 32-character machine id, the longest temporary name is 1 + 200 +
// 33 + 6 + 7 = 247 bytes, below the usual file-name limit of 255.
bool IsValidDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 200 || domain.front() == '.') return false;
  for (char c : domain) {
    if (!IsDomainChar(c)) return false;
  }
  return true;
}

// A missing or unreadable file gives an empty string, which sends HostId on to the host name.
std::string FirstLine(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// Keeps only characters allowed in a domain, since the id becomes part of a file name. It is
// worked out anew on each call, so a changed root takes effect at once.
std::string HostId() {
  const auto root = folders::ActiveRoot();
  const fs::path machineId = root ? *root / "etc/machine-id" : fs::path("/etc/machine-id");
  std::string id;
  for (char c : FirstLine(machineId)) {
    if (IsDomainChar(c)) id += c;
  }
  if (!id.empty()) return id;
  char name[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and a truncated name is still
  // terminated.
  if (gethostname(name, sizeof name - 1) == 0) {
    for (const char* p = name; *p; ++p) {
      if (IsDomainChar(*p)) id += *p;
    }
  }
  return id.empty() ? std::string("localhost") : id;
}

std::optional<fs::path> ScopeFolder(User user) {
  if (user == User::Any) {
    // Relative on purpose: joining a root with an absolute path would discard the root.
    const fs::path system("var/lib/vtplatform/Preferences");
    if (auto root = folders::ActiveRoot()) return *root / system;
    return fs::path("/") / system;
  }
  if (auto support = folders::UserApplicationSupportFolder()) return *support / "Preferences";
  return std::nullopt;
}

// Keys and values go on one line each pair as key=value; '\' , '=', line
// ends and zero bytes are written as escapes.
std::string Escape(std::string_view text) {
  // The result holds no raw line end, and each '=' in it has a backslash before it. The key a=b is
  // written as a\=b, so the first bare '=' on a line is the separator.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '=':
        out += "\\=";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Reads an escaped field up to an unescaped '=' (when `stopAtEquals`) or the
// end. False for a malformed escape.
bool Unescape(std::string_view text, std::size_t& pos, bool stopAtEquals, std::string& out) {
  while (pos < text.size()) {
    const char c = text[pos];
    // The '=' is not consumed; pos stays on it and Parse steps over it.
    if (c == '=' && stopAtEquals) return true;
    ++pos;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the field is malformed.
    if (pos == text.size()) return false;
    switch (text[pos++]) {
      case '\\':
        out += '\\';
        break;
      case '=':
        out += '=';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        out += '\0';
        break;
      default:
        return false;
    }
  }
  // Reaching the end is right for a value, but for a key it means that the line has no separator.
  return !stopAtEquals;
}

// A malformed line is skipped and the others still count. If a key occurs twice, the last line
// wins. A final line without a line end is accepted.
Entries Parse(std::string const& text) {
  Entries entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    std::size_t pos = 0;
    std::string key, value;
    if (!Unescape(line, pos, true, key)) continue;
    ++pos;  // the '='
    if (!Unescape(line, pos, false, value)) continue;
    entries[std::move(key)] = std::move(value);
  }
  return entries;
}

// The map keeps keys sorted, so equal entries give identical text whatever the order they were set
// in.
std::string Serialize(Entries const& entries) {
  std::string text;
  for (auto const& [key, value] : entries) {
    text += Escape(key);
    text += '=';
    text += Escape(value);
    text += '\n';
  }
  return text;
}

// A missing file reads as no entries, which is how a domain starts out. A file of exactly 1048576
// bytes is still read.
Entries ReadEntries(fs::path const& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFileSize) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text);
}

// write may store just part of the data, so the loop goes on from the count reached. A signal
// leads to a retry; a result of zero counts as failure, which prevents an endless loop.
bool WriteAll(int fd, std::string const& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

constexpr char kTempPattern[] = "XXXXXX";
// Six: the array size less its terminating zero. RemoveLeftovers uses it to recognise names that
// mkstemp filled in.
constexpr std::size_t kTempPatternSize = sizeof kTempPattern - 1;

// Replaces `path` with `text`: a new file ".<name>.XXXXXX" in the same
// folder, then a rename.
bool ReplaceFile(fs::path const& path, std::string const& text) {
  // The same folder means the same file system, which rename needs to replace the file in one
  // step.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + "." + kTempPattern)).string();
  // Writes the chosen name back into temp, which the rename and the unlink below rely on.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone, so the mode is widened to let other users read
  // it. The fsync comes before the rename so that the name does not come to point at data not yet
  // on disk.
  bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed step.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Holds an exclusive lock on a folder for the object's life.
class FolderLock {
 public:
  // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and, with it,
  // the lock.
  explicit FolderLock(fs::path const& folder) : _fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (_fd < 0) return;
    int rc;
    // Waits until any other holder lets go; a signal only restarts the wait.
    do {
      rc = ::flock(_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    _locked = rc == 0;
  }
  ~FolderLock() {
    if (_fd >= 0) ::close(_fd);  // releases the lock
  }
  // A copy would close the same descriptor a second time.
  FolderLock(FolderLock const&) = delete;
  FolderLock& operator=(FolderLock const&) = delete;
  bool locked() const { return _locked; }

 private:
  int _fd;
  bool _locked = false;
};

// Removes the temporaries of `path` that writes killed midway left. Every
// write holds the folder's lock while its temporary exists, so under that
// lock any that remain are dead.
void RemoveLeftovers(fs::path const& path) {
  const std::string prefix = "." + path.filename().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length check protects other domains. For a.prefs the prefix .a.prefs. has 9 characters,
    // so a match has 15; a temporary of a.prefs.prefs shares that prefix but has 21.
    if (name.size() != prefix.size() + kTempPatternSize || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    std::error_code statusError;
    // is_regular_file follows links, so links are ruled out separately. The error code of its own
    // keeps one failed query from ending the loop.
    if (!it->is_regular_file(statusError) || it->is_symlink(statusError)) continue;
    ::unlink(it->path().c_str());
  }
}

// The folder must exist before it can be locked. Reading, merging and replacing all happen under
// the lock; reading earlier could lose keys that another process stores in between.
bool Store(fs::path const& path, Changes const& changes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return false;
  FolderLock lock(path.parent_path());
  if (!lock.locked()) return false;
  RemoveLeftovers(path);
  Entries entries = ReadEntries(path);
  for (auto const& [key, value] : changes) {
    if (value) {
      entries[key] = *value;
    } else {
      entries.erase(key);
    }
  }
  return ReplaceFile(path, Serialize(entries));
}

}  // namespace

// The domain app gives app.prefs, or ByHost/app.abc.prefs when the host id is abc. This path is
// also the key into gPending, so the functions below must all obtain it here.
std::optional<fs::path> DomainFile(std::string_view domain, User user, Host host) {
  if (!IsValidDomain(domain)) return std::nullopt;
  auto folder = ScopeFolder(user);
  if (!folder) return std::nullopt;
  const std::string name(domain);
  if (host == Host::Any) return *folder / (name + ".prefs");
  return *folder / "ByHost" / (name + "." + HostId() + ".prefs");
}

std::optional<std::string> CopyValue(std::string_view key, std::string_view domain, User user, Host host) {
  try {
    const auto path = DomainFile(domain, user, host);
    if (!path) return std::nullopt;
    const std::string name(key);
    {
      std::lock_guard lock(gPendingMutex);
      if (auto file = gPending.find(*path); file != gPending.end()) {
        if (auto change = file->second.find(name); change != file->second.end()) {
          // A pending removal returns no value here and does not fall through to the file, which
          // may still hold the old one.
          return change->second;
        }
      }
    }
    // Runs after the mutex is released, so a slow disk read does not hold up other threads.
    const Entries entries = ReadEntries(*path);
    if (auto found = entries.find(name); found != entries.end()) return found->second;
  } catch (...) {
  }
  return std::nullopt;
}

void SetValue(std::string_view key, std::string_view domain, std::optional<std::string> value, User user, Host host) {
  try {
    const auto path = DomainFile(domain, user, host);
    if (!path) return;
    std::lock_guard lock(gPendingMutex);
    // Creates the file's change list on first use. A later change to the same key replaces the
    // earlier one, so Synchronize writes the last.
    gPending[*path][std::string(key)] = std::move(value);
  } catch (...) {
  }
}

bool Synchronize(std::string_view domain, User user, Host host) {
  try {
    const auto path = DomainFile(domain, user, host);
    if (!path) return false;
    // Held while writing, so that this process's readers see the pending
    // value until the file has it.
    std::lock_guard lock(gPendingMutex);
    auto file = gPending.find(*path);
    // With nothing pending, the disk is not touched and no folder is created.
    if (file == gPending.end()) return true;
    const bool stored = Store(*path, file->second);
    gPending.erase(file);
    return stored;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> CopyAppValue(std::string_view key, std::string_view domain) {
  return CopyValue(key, domain, User::Current, Host::Any);
}

void SetAppValue(std::string_view key, std::string_view domain, std::optional<std::string> value) {
  SetValue(key, domain, std::move(value), User::Current, Host::Any);
}

bool AppSynchronize(std::string_view domain) { return Synchronize(domain, User::Current, Host::Any); }

}  // namespace vtplatform::prefs
