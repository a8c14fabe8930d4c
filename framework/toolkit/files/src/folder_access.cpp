// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/folder_access.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <vector>

#include "foundation/base64.h"

namespace fs = std::filesystem;

VT_NAMESPACE_BEGIN
namespace ui {
namespace {

// Record layout, little-endian:
//   4 bytes  "VTBK"
//   1 byte   version (1)
//   3 bytes  zero
//   4 bytes  path length n (1 ... kMaxPathBytes)
//   n bytes  the absolute path, UTF-8, no zero byte
//   4 bytes  FNV-1a (32-bit) of every byte before it
constexpr unsigned char kMagic[4] = {'V', 'T', 'B', 'K'};
constexpr unsigned char kVersion = 1;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxPathBytes = 16384;

std::uint32_t fnv1a32(const unsigned char* p, std::size_t n) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x01000193u;
  }
  return h;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

std::uint32_t get32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The record's path, when the bytes are exactly one well-formed record.
std::optional<std::string> decodeRecord(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < kHeaderBytes + 4) return std::nullopt;
  if (std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()) == false) return std::nullopt;
  if (bytes[4] != kVersion || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return std::nullopt;
  const std::uint32_t n = get32(bytes.data() + 8);
  if (n == 0 || n > kMaxPathBytes || bytes.size() != kHeaderBytes + n + 4) return std::nullopt;
  if (get32(bytes.data() + kHeaderBytes + n) != fnv1a32(bytes.data(), kHeaderBytes + n)) return std::nullopt;
  std::string path(reinterpret_cast<const char*>(bytes.data() + kHeaderBytes), n);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::string CreateFolderBookmark(const fs::path& folder) {
  try {
    const std::string path = folder.string();
    if (!folder.is_absolute() || path.size() > kMaxPathBytes || !isFolder(folder)) return {};
    std::vector<unsigned char> record(std::begin(kMagic), std::end(kMagic));
    record.insert(record.end(), {kVersion, 0, 0, 0});
    put32(record, static_cast<std::uint32_t>(path.size()));
    record.insert(record.end(), path.begin(), path.end());
    put32(record, fnv1a32(record.data(), record.size()));
    return io::secure::base64::base64_encode(record.data(), record.size());
  } catch (...) {
    return {};
  }
}

std::optional<fs::path> ResolveFolderBookmark(std::string_view bookmark) {
  try {
    constexpr std::size_t kMaxText = (kHeaderBytes + kMaxPathBytes + 4 + 2) / 3 * 4;
    if (bookmark.empty() || bookmark.size() > kMaxText || bookmark.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(bookmark.size() / 4 * 3);
    const auto [written, consumed] = io::secure::base64::decode(bytes.data(), bookmark.data(), bookmark.size());
    bytes.resize(written);
    // Only the canonical text of the bytes counts: no stray characters, no
    // bits beyond the padding.
    if (io::secure::base64::base64_encode(bytes.data(), bytes.size()) != bookmark) return std::nullopt;
    const auto path = decodeRecord(bytes);
    if (!path) return std::nullopt;
    fs::path folder(*path);
    if (!folder.is_absolute() || !isFolder(folder)) return std::nullopt;
    return folder;
  } catch (...) {
    return std::nullopt;
  }
}

bool IterateFilesInFolder(const PathRepresentation& folder, const std::function<bool(const fs::path&)>& callback) {
  if (folder.bookmark.empty() || !callback) return false;
  try {
    const auto resolved = ResolveFolderBookmark(folder.bookmark);
    if (!resolved) return false;
    std::error_code ec;
    fs::directory_iterator it(*resolved, ec);
    if (ec) return false;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code statusError;
      // status() follows links: a link to a regular file is offered, a
      // dangling link or a link to anything else is not.
      if (!fs::is_regular_file(it->status(statusError))) continue;
      bool goOn = true;
      try {
        goOn = callback(it->path());
      } catch (...) {
        // This entry is passed over.
      }
      if (!goOn) break;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ui
VT_NAMESPACE_END
