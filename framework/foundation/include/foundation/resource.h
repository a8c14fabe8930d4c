// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Resources of the plug-in's own bundle, and the restoring of model files
// that the bundle stores scrambled.
//
// The plug-in's bundle is the one holding the code of this build of the
// framework (not the host's main bundle), so each product finds its own
// bundle when several are loaded into one host. Lookups never fail loudly:
// a missing bundle, identifier, folder or file gives an empty result or null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/namespace.h"
#include "platform/bundle.h"

VT_NAMESPACE_BEGIN
namespace util::resource {

// One resource file of the bundle. Only `name` selects the file: relative to
// the bundle's Resources folder, or absolute.
struct ResourceInfo {
  int32_t id = 0;
  std::string name;
  std::wstring type;  // e.g. L"MODEL"
};

using BundleRef = vtplatform::bundle::BundleRef;

// The plug-in bundle's identifier when it begins with "com.vantrel.", else empty.
std::string GetBundleID();
// The plug-in bundle, looked up by identifier among the loaded bundles; null
// when there is none. The reference is not owned by the caller.
BundleRef GetBundlePtr();
// The plug-in bundle's Resources folder, or empty.
std::string GetBundleResPath();
// The whole resource file, or empty.
std::vector<uint8_t> ReadResourceData(ResourceInfo const& info);
// Restores a scrambled resource in place with the table of `kind` (1, 2, 3
// or 5). Answers false, with `data` left exactly as it was, for any other
// kind or when the table does not fit the data.
bool ZurResourceData(std::vector<uint8_t>& data, int kind);
// 64-bit FNV-1a digest of the bytes.
uint64_t ZurCalcHash(std::vector<uint8_t> const& data);

}  // namespace util::resource

// Descrambling tables. A table is a list of two block swaps (first offset,
// second offset, length; bytes from the start of the file) and a tail block
// of seven bytes written over the file's end (first byte 0: none). Packaging
// scrambles a model file by applying the same swaps in reverse order; the
// swaps undo themselves, so each table fits the model file of its kind.
namespace ddata {

using zur_swap = std::tuple<uint64_t, uint64_t, uint64_t>;
using zur_tail = std::array<char, 7>;

// Swaps the blocks in list order, then writes the tail block. Answers false
// for a null or empty buffer, an empty list, a block of length 0 or one that
// runs past the end (swaps already done stay done), or a tail block on a
// buffer shorter than seven bytes.
bool zur_fix(unsigned char* data, size_t size, std::vector<zur_swap> const& swaps, zur_tail const& tail);

// Whether zur_fix would succeed on a buffer of `size` bytes.
bool zur_fits(size_t size, std::vector<zur_swap> const& swaps, zur_tail const& tail);

namespace zur1 {
std::vector<zur_swap> get_zur_fix();
zur_tail get_zur_fix2();
}  // namespace zur1
namespace zur2 {
std::vector<zur_swap> get_zur_fix();
zur_tail get_zur_fix2();
}  // namespace zur2
namespace zur3 {
std::vector<zur_swap> get_zur_fix();
zur_tail get_zur_fix2();
}  // namespace zur3
namespace zur5 {
std::vector<zur_swap> get_zur_fix();
zur_tail get_zur_fix2();
}  // namespace zur5

}  // namespace ddata

// Another folder for model files: none; models are read from the bundle only.
std::filesystem::path GetONNXPath();

VT_NAMESPACE_END
