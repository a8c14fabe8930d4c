// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/logger.h"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "foundation/file.h"
#include "foundation/folder.h"

namespace fs = std::filesystem;

VT_NAMESPACE_BEGIN
namespace helper {

std::mutex Logger::_logmutex;
fs::path Logger::_location;
std::string Logger::_filename;
std::vector<Logger::KeyValue> Logger::_keyvalues;
const std::string Logger::_folder = "Vantrel";
std::atomic<bool> Logger::_debugMode{false};
Logger::Clock Logger::_clock;
Logger::SystemSource Logger::_systemSource;

namespace {

// Keep the newest this many older logs.
constexpr size_t kKeptLogs = 50;
constexpr size_t kCollectedLogs = 3;
// Suffixes tried when another writer already holds this second's name.
constexpr int kMaxNameSuffix = 999;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Characters that give a plain scalar another meaning when they lead it.
bool isLeadingIndicator(char c) {
  switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return true;
    default:
      return false;
  }
}

// Texts land in flow lists and flow maps, where these end a plain scalar.
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Length of the UTF-8 sequence at `i` that YAML reads as a line break or a
// control character (C1 controls, U+2028, U+2029); 0 for anything else.
size_t wideBreakAt(std::string const& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (byte(i) == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
    return 2;
  }
  if (byte(i) == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
    return 3;
  }
  return 0;
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

bool needsQuotes(std::string const& text) {
  if (text.empty()) return false;
  if (isLeadingIndicator(text.front()) || text.back() == ':') return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || needsEscape(c) || isFlowIndicator(text[i]) || wideBreakAt(text, i)) {
      return true;
    }
  }
  return false;
}

std::string escaped(std::string const& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (const size_t n = wideBreakAt(text, i)) {
      if (n == 2) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i + 1]));
      } else {
        out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\L" : "\\P";
      }
      i += n - 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (needsEscape(c)) {
          out += fmt::format("\\x{:02X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string joined(std::vector<std::string> const& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

std::string formatUtc(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  if (!gmtime_r(&seconds, &utc)) return {};
  return fmt::format(fmt::runtime(pattern), utc);
}

// The current log, open and locked (flock) while this process writes it.
// Closed, and so released, when the next log starts or the library goes.
class HeldLog {
 public:
  ~HeldLog() { release(); }
  void adopt(int fd) {
    release();
    _fd = fd;
  }
  void release() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }
  int fd() const { return _fd; }
  // Whether the held file still has a name (its folder was not removed).
  bool named() const {
    struct stat st {};
    return _fd >= 0 && ::fstat(_fd, &st) == 0 && st.st_nlink > 0;
  }

 private:
  int _fd = -1;
};

HeldLog gHeldLog;  // guarded by _logmutex

bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// Creates `path` exclusively, locked from the moment it has its name: the
// file is made and locked under a private name, then linked to `path`
// (which fails when the name is taken). Where links are not supported the
// file is created and locked in place. Answers the open descriptor, or
// -errno; -EEXIST means the name is taken.
int createLocked(fs::path const& path) {
  const fs::path claim =
      path.parent_path() / fmt::format(".{}.{}.claim", path.filename().string(), static_cast<long>(::getpid()));
  const int fd = ::open(claim.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) {
      const int linked = ::link(claim.c_str(), path.c_str()) == 0 ? 0 : errno;
      ::unlink(claim.c_str());
      if (linked == 0) return fd;
      if (linked == EEXIST) {
        ::close(fd);
        return -EEXIST;
      }
    } else {
      ::unlink(claim.c_str());
    }
    ::close(fd);
  }
  const int direct = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (direct < 0) return -errno;
  ::flock(direct, LOCK_EX | LOCK_NB);
  return direct;
}

// A log that no writer holds, opened and locked so that it stays so while
// the descriptor is open; -1 for a log another process still writes (or one
// that cannot be opened).
int lockIdle(fs::path const& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return fd;
  }
  ::close(fd);
  return -1;
}

bool isIdle(fs::path const& path) {
  const int fd = lockIdle(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Deletes a log unless a writer holds it, keeping it locked meanwhile.
void deleteIdle(fs::path const& path) {
  const int fd = lockIdle(path);
  if (fd < 0) return;
  ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

// ---- Formatter -------------------------------------------------------------

std::string Logger::Formatter::yamlBegin() { return "---"; }

std::string Logger::Formatter::sep() { return ": "; }

std::string Logger::Formatter::quote(std::string const& text) {
  if (!needsQuotes(text)) return text;
  return "\"" + escaped(text) + "\"";
}

std::string Logger::Formatter::toYaml(std::string const& text) { return "- " + quote(text); }

std::string Logger::Formatter::toYaml(Value const& value) {
  switch (value.index()) {
    case 0:
      return quote(std::get<0>(value));
    case 1:
      return std::to_string(std::get<1>(value));
    case 2:
      return std::to_string(std::get<2>(value));
    default:
      return toYaml(std::get<3>(value));
  }
}

std::string Logger::Formatter::toYaml(std::vector<Value> const& list) {
  std::vector<std::string> items;
  items.reserve(list.size());
  for (auto const& item : list) items.push_back(toYaml(item));
  return "[" + joined(items) + "]";
}

std::string Logger::Formatter::toYaml(KeyValue const& pair) {
  return "- " + quote(pair.first) + sep() + toYaml(pair.second);
}

std::string Logger::Formatter::toYaml(std::vector<KeyValue> const& pairs) {
  if (pairs.empty()) return {};
  if (pairs.size() == 1) return toYaml(pairs.front());
  std::vector<std::string> items;
  items.reserve(pairs.size());
  for (auto const& [key, value] : pairs) items.push_back(quote(key) + sep() + toYaml(value));
  return "- {" + joined(items) + "}";
}

// ---- Seams and figures -----------------------------------------------------

void Logger::SetClock(Clock clock) {
  std::lock_guard lock(_logmutex);
  _clock = std::move(clock);
}

void Logger::SetSystemSource(SystemSource source) {
  std::lock_guard lock(_logmutex);
  _systemSource = std::move(source);
}

std::chrono::system_clock::time_point Logger::_now() { return _clock ? _clock() : std::chrono::system_clock::now(); }

util::platform::SystemInfo Logger::_systemInfo() {
  return _systemSource ? _systemSource() : util::platform::GetSystemInfo();
}

std::vector<Logger::Value> Logger::environment(std::vector<std::string> const& strings,
                                               util::platform::SystemInfo const& info) {
  std::vector<Value> list(strings.begin(), strings.end());
  list.emplace_back(std::string("mac"));
  list.emplace_back(info.cpuBrand);
  list.emplace_back(info.logicalCPU);
  list.emplace_back(info.memory);
  for (auto const& gpu : info.gpus) list.emplace_back(gpu.name);
  return list;
}

// ---- Private steps (caller holds _logmutex) --------------------------------

std::string Logger::_filestamp() { return formatUtc(_now(), "{:%y%m%d%H%M%S}"); }

std::string Logger::_timestamp() { return formatUtc(_now(), "{:%FT%TZ}"); }

void Logger::_initFilename() { _filename = fmt::format("log_{}.{}", _filestamp(), "yaml"); }

void Logger::_initLocation(std::string const& name) {
  auto logs = util::folder::GetLogsFolderPath();
  if (!logs) return;
  _location = *logs / _folder;
  if (name.empty()) return;
  if (name.front() == '/') {
    _location = name;
  } else {
    _location /= name;
  }
}

// Two writers starting a log in the same second must not share the file:
// take the name exclusively, else the first free "log_<stamp>_NNN.yaml",
// which sorts after the plain name and before the next second's. The new
// log is held locked from its creation.
void Logger::_claimFilename() {
  gHeldLog.release();  // the former log is done with
  if (_location.empty() || _filename.empty()) return;
  std::error_code ec;
  fs::create_directories(_location, ec);
  if (ec) return;
  const std::string stem = fs::path(_filename).stem().string();
  for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix) {
    const std::string candidate = suffix == 0 ? _filename : fmt::format("{}_{:03}.yaml", stem, suffix);
    const int fd = createLocked(_location / candidate);
    if (fd == -EEXIST) continue;
    if (fd >= 0) {
      _filename = candidate;
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
      gHeldLog.adopt(fd);
    }
    return;
  }
}

// Lines go through the descriptor the log was created with, never through
// its name again, so a link put in its place later is not followed. Only a
// log whose folder was removed meanwhile is made anew, exclusively.
bool Logger::_write(std::string const& text) {
  if (_location.empty() || _filename.empty()) return false;
  try {
    if (!gHeldLog.named()) {
      gHeldLog.release();
      std::error_code ec;
      fs::create_directories(_location, ec);
      if (ec) return false;
      const int fd = createLocked(_location / _filename);
      if (fd < 0) return false;
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
      gHeldLog.adopt(fd);
    }
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(gHeldLog.fd(), data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool Logger::_writeln(std::string const& text) { return _write(text + "\n"); }

std::function<bool(fs::path const&)> Logger::_logFilter() {
  return [current = _filename](fs::path const& path) {
    const std::string name = lower(path.filename().string());
    return lower(path.extension().string()) == ".yaml" && name.size() >= 4 && name.compare(0, 4, "log_") == 0 &&
           name != current;
  };
}

// Every older log of the current folder, oldest first.
// Logs that other processes still write are not among them.
std::vector<fs::path> Logger::_olderLogs() {
  auto logs = util::folder::GetFilesAtPath(_location, _logFilter(), 0);
  std::erase_if(logs, [](fs::path const& log) { return !isIdle(log); });
  std::sort(logs.begin(), logs.end());
  return logs;
}

// ---- Operations ------------------------------------------------------------

void Logger::init(std::string const& name, std::vector<std::string> const& strings) {
  try {
    std::lock_guard lock(_logmutex);
    _initFilename();
    _initLocation(name);
    _claimFilename();
    _writeln(Formatter::yamlBegin());
#if defined(VT_INSTALLER_BUILD)
    (void)strings;
    _writeln(Formatter::toYaml(name));
#else
    _writeln(Formatter::toYaml(KeyValue(name, environment(strings, _systemInfo()))));
#endif
  } catch (...) {
  }
}

namespace {
std::string markLine(std::string const& text, Logger::Marktime time, std::string const& stamp) {
  if (time == Logger::WithTime) return Logger::Formatter::toYaml(Logger::KeyValue(text, stamp));
  return Logger::Formatter::toYaml(text);
}
}  // namespace

void Logger::mark(std::string const& text, Marktime time) {
  try {
    std::lock_guard lock(_logmutex);
    _writeln(markLine(text, time, time == WithTime ? _timestamp() : std::string()));
  } catch (...) {
  }
}

void Logger::collect(KeyValue const& pair) {
  try {
    std::lock_guard lock(_logmutex);
    _keyvalues.push_back(pair);
  } catch (...) {
  }
}

void Logger::collect(std::vector<KeyValue> const& pairs) {
  try {
    std::lock_guard lock(_logmutex);
    _keyvalues.insert(_keyvalues.end(), pairs.begin(), pairs.end());
  } catch (...) {
  }
}

void Logger::dump() {
  try {
    std::lock_guard lock(_logmutex);
    if (_keyvalues.empty()) return;
    _writeln(Formatter::toYaml(_keyvalues));
    _keyvalues.clear();
  } catch (...) {
  }
}

int Logger::descriptor() {
  try {
    std::lock_guard lock(_logmutex);
    if (_location.empty() || _filename.empty() || !gHeldLog.named()) return -1;
    return ::fcntl(gHeldLog.fd(), F_DUPFD_CLOEXEC, 0);
  } catch (...) {
    return -1;
  }
}

std::vector<fs::path> Logger::collect_files() {
  try {
    std::lock_guard lock(_logmutex);
    auto logs = _olderLogs();
    if (logs.size() > kCollectedLogs) logs.resize(kCollectedLogs);
    return logs;
  } catch (...) {
    return {};
  }
}

void Logger::clean_log_folder(bool all) {
  try {
    std::lock_guard lock(_logmutex);
    const auto logs = _olderLogs();
    const size_t keep = all ? 0 : kKeptLogs;
    if (logs.size() <= keep) return;
    // A log that cannot be deleted stays; the next one is tried.
    for (size_t i = 0; i < logs.size() - keep; ++i) deleteIdle(logs[i]);
  } catch (...) {
  }
}

std::string Logger::filename() {
  try {
    std::lock_guard lock(_logmutex);
    return _filename;
  } catch (...) {
    return {};
  }
}

fs::path Logger::location() {
  try {
    std::lock_guard lock(_logmutex);
    return _location;
  } catch (...) {
    return {};
  }
}

void Logger::debug(std::string const& text, Marktime time) {
#if defined(VT_INSTALLER_BUILD)
  if (!_debugMode) return;
  mark(text, time);
#else
  (void)text;
  (void)time;
#endif
}

}  // namespace helper
VT_NAMESPACE_END
