// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

static_assert(sizeof(wchar_t) == 4, "wide file contents are 32-bit units");

VT_NAMESPACE_BEGIN
namespace util::file {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() { close(); }
  Fd(Fd const&) = delete;
  Fd& operator=(Fd const&) = delete;
  int get() const { return _fd; }
  bool ok() const { return _fd >= 0; }
  // Closing can report a late write error (e.g. on network file systems).
  bool close() {
    if (_fd < 0) return true;
    const int rc = ::close(_fd);
    _fd = -1;
    return rc == 0;
  }

 private:
  int _fd;
};

bool writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The first byteCount(file size) bytes of a regular file; empty when that
// count is negative or beyond kMaxWholeFileBytes, or fewer bytes arrive.
template <typename ByteCount>
std::string readPrefix(fs::path const& path, ByteCount byteCount) {
  if (path.empty()) return {};
  try {
    // Non-blocking: opening a pipe that nobody writes to must not wait.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok()) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const int64_t size = st.st_size;
    const int64_t count = byteCount(size);
    if (count < 0 || count > kMaxWholeFileBytes) return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    if (!readAll(fd.get(), bytes.data(), bytes.size())) return {};
    return bytes;
  } catch (...) {
    return {};
  }
}

std::string readBytes(fs::path const& path, int limit) {
  return readPrefix(path, [limit](int64_t size) { return (limit < 1 || size < limit) ? size : int64_t{limit}; });
}

// Sizes in 64 bits: 4 x limit overflows an int for large limits.
std::string readUnitBytes(fs::path const& path, int limit) {
  return readPrefix(path, [limit](int64_t size) -> int64_t {
    const int64_t wanted = int64_t{4} * limit;
    const int64_t count = (limit < 1 || wanted >= size) ? size : wanted;
    return count % 4 == 0 ? count : -1;
  });
}

bool appendBytes(fs::path const& path, const char* bytes, size_t count) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.ok()) return false;
  const bool written = writeAll(fd.get(), bytes, count);
  return fd.close() && written;
}

// Writing through a link replaces the file it names, as an in-place write
// would, rather than the link itself.
fs::path resolveLink(fs::path const& path) {
  std::error_code ec;
  fs::path target = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) return path;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

bool sameFile(struct stat const& a, struct stat const& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when the open file `fd` is what `path` names now.
bool namesFile(fs::path const& path, int fd) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(opened.st_mode) &&
         sameFile(opened, named);
}

// flock answers these where the file system has no locks; saves then go
// unguarded rather than failing.
bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// How long a save waits for another save of the same file to finish.
constexpr auto kBusyWait = std::chrono::seconds(5);
constexpr auto kBusyPoll = std::chrono::milliseconds(2);

// The one temporary a save of `path` writes before it takes the target's
// name: ".<name>.vt-save" beside it, a long name shortened and told apart
// by its hash so that the temporary's name stays within the limit.
fs::path tempPathFor(fs::path const& path) {
  constexpr std::string_view kSuffix = ".vt-save";
  constexpr size_t kMaxName = 255;
  constexpr size_t kKeptBytes = 200;
  const std::string name = path.filename().string();
  std::string temp = "." + name + std::string(kSuffix);
  if (temp.size() > kMaxName) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
    size_t kept = kKeptBytes;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;  // whole UTF-8 characters
    temp = fmt::format(".{}~{:016x}{}", name.substr(0, kept), hash, kSuffix);
  }
  return (path.has_parent_path() ? path.parent_path() : fs::path(".")) / temp;
}

// Creates the temporary of a save and locks it for the save's whole run. A
// temporary that another save holds is waited for; one that nobody holds was
// left by a save killed midway and is removed. The lock is checked against
// the name after it is taken, since a save that held it may have renamed or
// removed the file meanwhile. -1 when no temporary can be had.
int takeTemp(fs::path const& temp) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const int created = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created >= 0) {
      const bool locked = ::flock(created, LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno);
      if (locked && namesFile(temp, created)) return created;
      ::close(created);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return -1;

    Fd existing(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!existing.ok()) {
      if (errno == ENOENT || errno == EINTR) continue;  // gone meanwhile
      return -1;                                        // a link or a file we may not open
    }
    struct stat st {};
    if (::fstat(existing.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (::flock(existing.get(), LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) {
      // Nobody holds it, and while we do nobody can rename or remove it.
      if (namesFile(temp, existing.get())) {
        ::unlink(temp.c_str());
        continue;
      }
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      return -1;
    }
    std::this_thread::sleep_for(kBusyPoll);
  }
  return -1;
}

// errno, or `otherwise` when a failed call left none.
int lastError(int otherwise = EIO) { return errno != 0 ? errno : otherwise; }

// 0 when the file was replaced, else the reason (an errno value).
int replaceBytes(fs::path const& requested, const char* bytes, size_t count) {
  const fs::path path = resolveLink(requested);
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    // Only a regular file is replaced: renaming over a device, a pipe or a
    // socket would put a plain file in its place. A file we may not write
    // keeps refusing writes.
    if (!S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    errno = 0;
    if (::access(path.c_str(), W_OK) != 0) return lastError(EACCES);
  }

  const fs::path temp = tempPathFor(path);
  errno = 0;
  Fd fd(takeTemp(temp));
  if (!fd.ok()) return lastError(EBUSY);
  // A second descriptor keeps the lock until the temporary has its new name
  // or is gone, while the first one is closed to catch late write errors.
  Fd lock(::dup(fd.get()));
  if (!lock.ok()) {
    const int error = lastError();
    ::unlink(temp.c_str());
    return error;
  }

  // Its permissions as they are now: a save we waited for may have replaced it.
  int error = 0;
  const auto failed = [&error](bool ok) {
    if (!ok && error == 0) error = lastError();
    return !ok;
  };
  errno = 0;
  const bool stillExists = ::stat(path.c_str(), &old) == 0;
  if (stillExists && !S_ISREG(old.st_mode)) error = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
  errno = 0;
  if (error == 0 && stillExists) failed(::fchmod(fd.get(), old.st_mode & 07777) == 0);
  errno = 0;
  if (error == 0 && !failed(writeAll(fd.get(), bytes, count))) failed(::fsync(fd.get()) == 0);
  errno = 0;
  failed(fd.close());
  errno = 0;
  if (error == 0) failed(::rename(temp.c_str(), path.c_str()) == 0);
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

int writeBytes(fs::path const& path, const void* bytes, size_t count, bool append) {
  if (path.empty() || count == 0) return EINVAL;
  try {
    const auto* data = static_cast<const char*>(bytes);
    if (!append) return replaceBytes(path, data, count);
    errno = 0;
    return appendBytes(path, data, count) ? 0 : lastError();
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace

std::vector<uint8_t> ReadData(fs::path const& path, int limit) {
  try {
    const std::string bytes = readBytes(path, limit);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  } catch (...) {
    return {};
  }
}

std::vector<wchar_t> ReadDataW(fs::path const& path, int limit) {
  try {
    const std::string bytes = readUnitBytes(path, limit);
    std::vector<wchar_t> units(bytes.size() / 4);
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), bytes.size());
    return units;
  } catch (...) {
    return {};
  }
}

std::string ReadText(fs::path const& path, int limit) { return readBytes(path, limit); }

std::wstring ReadTextW(fs::path const& path, int limit) {
  try {
    const std::vector<wchar_t> units = ReadDataW(path, limit);
    return std::wstring(units.begin(), units.end());
  } catch (...) {
    return {};
  }
}

template <typename CharT>
bool _writeData(fs::path const& path, std::basic_string_view<CharT> const& data, bool append) {
  return writeBytes(path, data.data(), data.size() * sizeof(CharT), append) == 0;
}

template bool _writeData<char>(fs::path const&, std::basic_string_view<char> const&, bool);
template bool _writeData<wchar_t>(fs::path const&, std::basic_string_view<wchar_t> const&, bool);

bool WriteData(fs::path const& path, std::vector<uint8_t> const& data) {
  return writeBytes(path, data.data(), data.size(), false) == 0;
}

bool WriteDataW(fs::path const& path, std::vector<wchar_t> const& data) {
  return writeBytes(path, data.data(), data.size() * sizeof(wchar_t), false) == 0;
}

bool WriteText(fs::path const& path, std::string_view const& data) { return _writeData(path, data, false); }

bool WriteText(fs::path const& path, std::string_view const& data, std::error_code& error) {
  const int reason = writeBytes(path, data.data(), data.size(), false);
  error = reason == 0 ? std::error_code() : std::error_code(reason, std::generic_category());
  return reason == 0;
}

bool WriteTextW(fs::path const& path, std::wstring_view const& data) { return _writeData(path, data, false); }

bool AppendText(fs::path const& path, std::string_view const& data) { return _writeData(path, data, true); }

bool AppendTextW(fs::path const& path, std::wstring_view const& data) { return _writeData(path, data, true); }

// unlink never removes a folder, empty or not; a link goes, not what it names.
bool DeleteFile(fs::path const& path) {
  if (path.empty()) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace util::file
VT_NAMESPACE_END
