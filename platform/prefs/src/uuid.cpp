// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vtplatform::prefs {
namespace {

// Makes random version 4 UUID text and checks whether a text has the UUID shape. NewUuidText fills
// 16 bytes through getrandom, turns to /dev/urandom if that fails, then overwrites the version and
// variant bits and writes upper-case hex. IsUuidText accepts either letter case and tests length,
// hyphens and hex digits, but not the version or variant.
bool FillFromGetrandom(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FillFromUrandom(unsigned char* out, std::size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // An error or an early end of file leaves done short of size, so a partly filled buffer counts
  // as failure.
  return done == size;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string NewUuidText() {
  std::array<unsigned char, 16> bytes{};
  if (!FillFromGetrandom(bytes.data(), bytes.size()) &&
      !FillFromUrandom(bytes.data(), bytes.size())) {
    // Empty text is the only sign that both sources failed; IsUuidText rejects it.
    return {};
  }
  // Only the high four bits are replaced: 0x9C becomes 0x4C.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes land at text offsets 8, 13, 18 and 23, matching IsHyphenPosition.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool IsUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHyphenPosition(i) ? text[i] != '-' : !IsHex(text[i])) return false;
  }
  return true;
}

}  // namespace vtplatform::prefs
