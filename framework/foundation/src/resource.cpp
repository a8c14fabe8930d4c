// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

// Locates the bundle that carries this code, reads resource files from it, and restores byte
// buffers by swapping blocks listed in built-in tables. A read goes from GetBundleResPath through
// ReadResourceData to readWholeFile. Restoring is a separate step on a buffer the caller already
// holds: ZurResourceData picks a table by number, has zur_fits check it against the buffer size,
// then lets zur_fix change the bytes in place. Failures come back as an empty value, a null
// pointer or false.
VT_NAMESPACE_BEGIN
namespace util::resource {

namespace {

constexpr char kMakerPrefix[] = "com.vantrel.";

// Compiled into every build of the framework: its address lies in the binary
// (the plug-in) that carries this build.
void bundleAnchor() {}

// Finds the bundle that holds this build's code.
class BundleGetter {
 public:
  static std::optional<BundleGetter> Create() {
    BundleRef b = vtplatform::bundle::BundleContaining(reinterpret_cast<void const*>(&bundleAnchor));
    if (!b) return std::nullopt;
    return BundleGetter(b);
  }
  std::string GetBundleID() const { return vtplatform::bundle::Identifier(_bundle); }
  std::string GetBundleResPath() const { return vtplatform::bundle::ResourcesPath(_bundle).string(); }

 private:
  // Private, so that a getter is made through Create, after its null check.
  explicit BundleGetter(BundleRef b) : _bundle(b) {}
  BundleRef _bundle;
};

// All or nothing: a file that cannot be opened, is not a regular file or ends early gives an empty
// vector. An empty file gives the same, so callers cannot tell the two apart.
std::vector<uint8_t> readWholeFile(std::string const& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<uint8_t> data;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    try {
      data.resize(static_cast<size_t>(st.st_size));
    } catch (std::bad_alloc const&) {
      ok = false;
    }
  }
  size_t done = 0;
  // One read may deliver less than asked, so the loop goes on from `done`. A read of 0 bytes here
  // means the file shrank after fstat, and the partial data is dropped.
  while (ok && done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) return {};
  return data;
}

}  // namespace

std::string GetBundleID() {
  auto getter = BundleGetter::Create();
  if (!getter) return {};
  std::string id = getter->GetBundleID();
  // An identifier without the maker prefix is answered as empty, which in turn makes GetBundlePtr
  // return null.
  return id.starts_with(kMakerPrefix) ? id : std::string();
}

BundleRef GetBundlePtr() {
  const std::string id = GetBundleID();
  if (id.empty()) return nullptr;
  return vtplatform::bundle::BundleWithIdentifier(id);
}

std::string GetBundleResPath() {
#if defined(VT_INSTALLER_BUILD)
  // The installer's own bundle does not move while it runs: asked once.
  static const std::string kept = [] {
    auto getter = BundleGetter::Create();
    return getter ? getter->GetBundleResPath() : std::string();
  }();
  return kept;
#else
  auto getter = BundleGetter::Create();
  return getter ? getter->GetBundleResPath() : std::string();
#endif
}

std::vector<uint8_t> ReadResourceData(ResourceInfo const& info) {
  const std::string folder = GetBundleResPath();
  if (folder.empty() || info.name.empty()) return {};
  std::string path;
  // An absolute name replaces the bundle folder, yet the folder must still have been found above.
  if (info.name.front() == '/') {
    path = info.name;
  } else {
    path = folder;
    if (path.back() != '/') path.push_back('/');
    path += info.name;
  }
  return readWholeFile(path);
}

// Kinds 1, 2, 3 and 5 have tables; for another kind the answer is false and the data stays
// untouched.
bool ZurResourceData(std::vector<uint8_t>& data, int kind) {
  std::vector<ddata::zur_swap> swaps;
  ddata::zur_tail tail{};
  switch (kind) {
    case 1:
      swaps = ddata::zur1::get_zur_fix(), tail = ddata::zur1::get_zur_fix2();
      break;
    case 2:
      swaps = ddata::zur2::get_zur_fix(), tail = ddata::zur2::get_zur_fix2();
      break;
    case 3:
      swaps = ddata::zur3::get_zur_fix(), tail = ddata::zur3::get_zur_fix2();
      break;
    case 5:
      swaps = ddata::zur5::get_zur_fix(), tail = ddata::zur5::get_zur_fix2();
      break;
    default:
      return false;
  }
  // Checked first, so a refused restore never leaves half-restored bytes.
  if (!ddata::zur_fits(data.size(), swaps, tail)) return false;
  return ddata::zur_fix(data.data(), data.size(), swaps, tail);
}

// 64-bit FNV-1a: xor first, then multiply, wrapping modulo 2^64. Swapping the two steps would
// change the hashes. Empty data gives the starting value.
uint64_t ZurCalcHash(std::vector<uint8_t> const& data) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t b : data) {
    hash ^= b;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace util::resource

namespace ddata {

namespace {

// Overflow-safe: offset + length <= size.
bool blockFits(uint64_t offset, uint64_t length, size_t size) { return length <= size && offset <= size - length; }

bool swapFits(zur_swap const& s, size_t size) {
  auto const& [a, b, n] = s;
  return n != 0 && blockFits(b, n, size) && blockFits(a, n, size);
}

}  // namespace

// Answers whether the whole table can be applied, without touching data. With the zur1 table the
// block at 3000 of length 300 needs 3300 bytes, so a buffer of 3299 is refused.
bool zur_fits(size_t size, std::vector<zur_swap> const& swaps, zur_tail const& tail) {
  if (size == 0 || swaps.empty()) return false;
  for (auto const& s : swaps) {
    if (!swapFits(s, size)) return false;
  }
  // A first tail byte of 0 means there is no tail to write.
  return tail[0] == 0 || size >= tail.size();
}

// Each swap is checked just before it is done, so a false answer can come after earlier swaps were
// applied. Calling zur_fits first rules out a misfit midway, though not a failed allocation.
bool zur_fix(unsigned char* data, size_t size, std::vector<zur_swap> const& swaps, zur_tail const& tail) {
  if (!data || size == 0 || swaps.empty()) return false;
  std::vector<unsigned char> saved;
  for (auto const& s : swaps) {
    if (!swapFits(s, size)) return false;
    auto const& [a, b, n] = s;
    try {
      saved.assign(data + b, data + b + n);
    } catch (std::bad_alloc const&) {
      return false;
    }
    // Block b must be in `saved` by now, since this move overwrites it.
    std::memmove(data + b, data + a, n);  // the blocks may overlap
    std::memcpy(data + a, saved.data(), n);
  }
  if (tail[0] != 0) {
    if (size < tail.size()) return false;
    std::memcpy(data + size - tail.size(), tail.data(), tail.size());
  }
  return true;
}

// Every table leaves the tail alone and stays within the first 4096 bytes.
namespace zur1 {
// Each entry is {a, b, length}: the first swaps bytes 16 to 527 with bytes 2048 to 2559. No two
// blocks within any of these tables overlap, so a second restore would swap everything back.
std::vector<zur_swap> get_zur_fix() { return {{16, 2048, 512}, {700, 3000, 300}}; }
zur_tail get_zur_fix2() { return {}; }
}  // namespace zur1
namespace zur2 {
std::vector<zur_swap> get_zur_fix() { return {{40, 1600, 700}, {900, 3100, 500}}; }
zur_tail get_zur_fix2() { return {}; }
}  // namespace zur2
namespace zur3 {
std::vector<zur_swap> get_zur_fix() { return {{8, 1200, 1000}, {2400, 3300, 600}}; }
zur_tail get_zur_fix2() { return {}; }
}  // namespace zur3
namespace zur5 {
std::vector<zur_swap> get_zur_fix() { return {{64, 2500, 1024}, {1200, 3700, 256}}; }
zur_tail get_zur_fix2() { return {}; }
}  // namespace zur5

}  // namespace ddata

std::filesystem::path GetONNXPath() { return {}; }

VT_NAMESPACE_END
