// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/bundle.h"

#include <dlfcn.h>
#include <link.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace vtplatform::bundle {

// Maps loaded binaries to their bundle folders and keeps one record for each folder, with its
// Info.plist values. The lookups by address, by identifier and for the executable each find a
// binary's path, turn it into a root with BundleRootOf(), and pass that to BundleAt(), which finds
// or creates the record. Handles are plain pointers into the registry, so records are never
// removed or changed once added. BundleAt() takes the registry's mutex, which is not recursive, so
// it must not be called with that mutex held.
struct BundleRecord {
  std::filesystem::path root;  // empty for an injected main bundle
  InfoDictionary info;
  std::string identifier;
};

namespace {

namespace fs = std::filesystem;

// Records live until the process ends, so handles never dangle.
struct Registry {
  std::mutex mutex;
  // A deque, because push_back() leaves its existing elements in place; a vector would move them
  // and break the handles given out.
  std::deque<BundleRecord> records;
  // Kept apart from the pointer, since an override may itself answer null.
  bool mainOverridden = false;
  BundleRecord const* mainOverride = nullptr;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: handles outlive static destruction
  return *r;
}

// The caller must hold the registry's mutex.
BundleRecord const* makeRecord(Registry& r, fs::path root, InfoDictionary info) {
  BundleRecord rec;
  rec.root = std::move(root);
  // Read before `info` is moved away on the next line.
  rec.identifier = info.get("CFBundleIdentifier").value_or("");
  rec.info = std::move(info);
  r.records.push_back(std::move(rec));
  return &r.records.back();
}

InfoDictionary readInfo(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return ParseInfoPlist(buf.str());
}

// Resolves links and dots, so that different spellings of a folder give one key; parts that do not
// exist are allowed.
fs::path normalised(fs::path const& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

std::optional<fs::path> BundleRootOf(fs::path const& binary) {
  if (binary.empty()) return std::nullopt;
  const fs::path p = normalised(binary);
  // For /opt/Name.app/Contents/Linux-x86-64/Name this is /opt/Name.app/Contents. The name of the
  // folder between is not checked.
  const fs::path contents = p.parent_path().parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  const fs::path root = contents.parent_path();
  // Refuses "Contents" directly below the file system's root, where no bundle folder is left.
  if (!root.has_filename()) return std::nullopt;
  return root;
}

BundleRef BundleAt(fs::path const& root) {
  if (root.empty()) return nullptr;
  const fs::path key = normalised(root);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto const& rec : r.records) {
    if (!rec.root.empty() && rec.root == key) return &rec;
  }
  // Read with the lock held, so two threads cannot create two records for one root. A missing
  // Info.plist gives a record with an empty dictionary, which is kept.
  return makeRecord(r, key, readInfo(key / "Contents" / "Info.plist"));
}

BundleRef BundleContaining(void const* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return nullptr;
  fs::path binary = info.dli_fname;
  // The executable may be reported by its bare name.
  if (binary.is_relative() || binary.parent_path().empty()) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Names must match, or a library reported by a relative path would be taken for the
    // executable.
    if (!ec && self.filename() == binary.filename()) binary = self;
  }
  auto root = BundleRootOf(binary);
  return root ? BundleAt(*root) : nullptr;
}

BundleRef BundleWithIdentifier(std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  std::vector<fs::path> binaries;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* out = static_cast<std::vector<fs::path>*>(data);
        if (info->dlpi_name && *info->dlpi_name) {
          out->emplace_back(info->dlpi_name);
        } else if (out->empty()) {  // the executable comes first, without name
          std::error_code ec;
          fs::path self = fs::read_symlink("/proc/self/exe", ec);
          if (!ec) out->push_back(std::move(self));
        }
        // Zero continues the iteration. The callback only collects paths; files are read and the
        // registry is locked after it.
        return 0;
      },
      &binaries);
  for (auto const& binary : binaries) {
    auto root = BundleRootOf(binary);
    if (!root) continue;
    BundleRef b = BundleAt(*root);
    if (b && b->identifier == identifier) return b;
  }
  return nullptr;
}

BundleRef MainBundle() {
  Registry& r = registry();
  {
    // Released before BundleAt() below, which locks the same mutex.
    std::lock_guard lock(r.mutex);
    if (r.mainOverridden) return r.mainOverride;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return nullptr;
  auto root = BundleRootOf(self);
  return root ? BundleAt(*root) : nullptr;
}

void OverrideMainBundle(std::optional<InfoDictionary> info) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.mainOverridden = true;
  // A new record for each override, so handles from earlier ones stay valid.
  r.mainOverride = info ? makeRecord(r, {}, std::move(*info)) : nullptr;
}

void ResetMainBundle() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.mainOverridden = false;
  r.mainOverride = nullptr;
}

std::string Identifier(BundleRef bundle) { return bundle ? bundle->identifier : std::string(); }

fs::path RootPath(BundleRef bundle) { return bundle ? bundle->root : fs::path(); }

fs::path ResourcesPath(BundleRef bundle) {
  // An injected bundle has no root, and the join below would give a relative path.
  if (!bundle || bundle->root.empty()) return {};
  return bundle->root / "Contents" / "Resources";
}

InfoDictionary const* Info(BundleRef bundle) { return bundle ? &bundle->info : nullptr; }

}  // namespace vtplatform::bundle
