// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vtplatform::appkit {

namespace {

// Owns one descriptor and closes it when the scope ends, so the early returns of the functions
// below need no cleanup of their own. A negative value stands for a failed open and is not closed.
// Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : _fd(fd) {}
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(Fd const&) = delete;
  Fd& operator=(Fd const&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

// 0 when `fd` is a regular file, else the reason.
int regular(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return errno;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

}  // namespace

int ReadRegularFile(std::filesystem::path const& path, std::uintmax_t limit, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK keeps open from waiting on a pipe with no writer; the type check after it then
  // refuses the pipe.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (const int error = regular(fd.get(), st)) return error;
  // Checked before the resize, so a huge file costs no memory. A file of exactly limit bytes is
  // still read.
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return EFBIG;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // A file that grows meanwhile is read up to its size when opened; one
  // that shrinks reads as what is left.
  while (done < bytes.size()) {
    // read may deliver less than asked, so done marks where the next piece goes.
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept at once, before another call can change errno.
      const int error = errno;
      bytes.clear();
      return error;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Cuts the unread tail when the file turned out shorter than its size at opening.
  bytes.resize(done);
  return 0;
}

bool AppendToRegularFile(std::filesystem::path const& path, std::string const& text) {
  // O_APPEND puts each write at the file's current end; a new file gets mode 0666 less the
  // process's umask.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat st {};
  if (fd.get() < 0 || regular(fd.get(), st) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Pieces written before a failure stay in the file.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool NameTaken(std::filesystem::path const& path) {
  struct stat st {};
  // lstat looks at a link itself and not at its target, which is why a broken link counts too.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ReadFailure(int error, std::uintmax_t limit) {
  if (error == EINVAL) return "it is not a regular file";
  if (error == EFBIG) return "it is larger than " + std::to_string(limit) + " bytes";
  return std::strerror(error);
}

}  // namespace vtplatform::appkit
