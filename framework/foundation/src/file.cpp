// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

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

// The first byteCount(file size) bytes of the file; empty when that count is
// negative or fewer bytes arrive.
template <typename ByteCount>
std::string readPrefix(fs::path const& path, ByteCount byteCount) {
  if (path.empty()) return {};
  try {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
    const int64_t size = st.st_size;
    const int64_t count = byteCount(size);
    if (count < 0) return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    if (!readAll(fd.get(), bytes.data(), bytes.size())) return {};
    return bytes;
  } catch (...) {
    return {};
  }
}

std::string readBytes(fs::path const& path, int limit) {
  return readPrefix(path, [limit](int64_t size) {
    return (limit < 1 || size < limit) ? size : int64_t{limit};
  });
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

std::atomic<unsigned> gTempCounter{0};

bool replaceBytes(fs::path const& requested, const char* bytes, size_t count) {
  const fs::path path = resolveLink(requested);
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    // A file we may not write keeps refusing writes.
    if (S_ISDIR(old.st_mode) || ::access(path.c_str(), W_OK) != 0) return false;
  }

  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = folder / fmt::format(".vt-write-{}-{}.tmp", ::getpid(), gTempCounter++);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  Fd fd(raw);
  if (!fd.ok()) return false;

  bool ok = true;
  if (exists) ok = ::fchmod(fd.get(), old.st_mode & 07777) == 0;
  ok = ok && writeAll(fd.get(), bytes, count) && ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool writeBytes(fs::path const& path, const void* bytes, size_t count, bool append) {
  if (path.empty() || count == 0) return false;
  try {
    const auto* data = static_cast<const char*>(bytes);
    return append ? appendBytes(path, data, count) : replaceBytes(path, data, count);
  } catch (...) {
    return false;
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
  return writeBytes(path, data.data(), data.size() * sizeof(CharT), append);
}

template bool _writeData<char>(fs::path const&, std::basic_string_view<char> const&, bool);
template bool _writeData<wchar_t>(fs::path const&, std::basic_string_view<wchar_t> const&, bool);

bool WriteData(fs::path const& path, std::vector<uint8_t> const& data) {
  return writeBytes(path, data.data(), data.size(), false);
}

bool WriteDataW(fs::path const& path, std::vector<wchar_t> const& data) {
  return writeBytes(path, data.data(), data.size() * sizeof(wchar_t), false);
}

bool WriteText(fs::path const& path, std::string_view const& data) {
  return _writeData(path, data, false);
}

bool WriteTextW(fs::path const& path, std::wstring_view const& data) {
  return _writeData(path, data, false);
}

bool AppendText(fs::path const& path, std::string_view const& data) {
  return _writeData(path, data, true);
}

bool AppendTextW(fs::path const& path, std::wstring_view const& data) {
  return _writeData(path, data, true);
}

bool DeleteFile(fs::path const& path) {
  if (path.empty()) return false;
  try {
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
  } catch (...) {
    return false;
  }
}

}  // namespace util::file
VT_NAMESPACE_END
