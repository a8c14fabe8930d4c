// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Bundles: folders that carry a binary together with its resources.
//
//   Name.ofx.bundle/Contents/Linux-x86-64/Name.ofx   (a plug-in)
//   Name.app/Contents/Linux-x86-64/Name              (an application)
//   .../Contents/Resources/                          resource files
//   .../Contents/Info.plist                          XML property list
//
// A binary belongs to a bundle when the parent of its folder is named
// "Contents"; the bundle's root is the folder above "Contents". A binary laid
// out any other way belongs to no bundle.
//
// A BundleRef is an opaque handle, valid for the rest of the process and never
// released by its holder. Nothing here throws; failures give null, empty text
// or an empty dictionary.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vtplatform::bundle {

// The string values of a property list's top-level dictionary.
class InfoDictionary {
 public:
  InfoDictionary() = default;
  explicit InfoDictionary(std::map<std::string, std::string> strings) : _strings(std::move(strings)) {}

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string key, std::string value) { _strings[std::move(key)] = std::move(value); }
  std::map<std::string, std::string> const& strings() const { return _strings; }

 private:
  std::map<std::string, std::string> _strings;
};

// Reads the <key>/<string> pairs of the top-level <dict> of an XML property
// list, entities decoded. Values of other types (numbers, booleans, arrays,
// nested dictionaries) are skipped. Malformed text ends the reading; the
// pairs read before that point are kept.
InfoDictionary ParseInfoPlist(std::string_view xml);

struct BundleRecord;
using BundleRef = BundleRecord const*;

// The bundle root of a binary at `binary`, or nothing when it is not laid out
// as a bundle.
std::optional<std::filesystem::path> BundleRootOf(std::filesystem::path const& binary);

// The bundle at `root` (its Info.plist read once, on first use).
BundleRef BundleAt(std::filesystem::path const& root);

// The bundle of the loaded binary that contains `address`, or null.
BundleRef BundleContaining(void const* address);

// The first loaded binary's bundle whose identifier equals `identifier`, or null.
BundleRef BundleWithIdentifier(std::string_view identifier);

// The bundle of the process's executable, or null.
BundleRef MainBundle();

// Test seam: from now on MainBundle() answers a bundle without folder whose Info
// dictionary is `info` (its identifier being info's CFBundleIdentifier), or null
// when `info` is empty. ResetMainBundle() returns to the executable's bundle.
void OverrideMainBundle(std::optional<InfoDictionary> info);
void ResetMainBundle();

// Accessors; a null handle gives empty results.
std::string Identifier(BundleRef bundle);  // CFBundleIdentifier, or empty
std::filesystem::path RootPath(BundleRef bundle);
std::filesystem::path ResourcesPath(BundleRef bundle);  // root/Contents/Resources
InfoDictionary const* Info(BundleRef bundle);

}  // namespace vtplatform::bundle
