// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A plug-in stand-in: tests copy it into a bundle folder, load it, and ask the
// framework build inside it about its own bundle.
#include <cstring>
#include <string>

#include "foundation/resource.h"

namespace resource = VT_NS::util::resource;

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_text;
}

PROBE_EXPORT const char* probe_bundle_id() { return (g_text = resource::GetBundleID()).c_str(); }

PROBE_EXPORT const char* probe_res_path() { return (g_text = resource::GetBundleResPath()).c_str(); }

PROBE_EXPORT const void* probe_bundle_ptr() { return resource::GetBundlePtr(); }

// The Resources folder of the bundle GetBundlePtr answers.
PROBE_EXPORT const char* probe_bundle_ptr_res_path() {
  return (g_text = vtplatform::bundle::ResourcesPath(resource::GetBundlePtr()).string()).c_str();
}

// Copies at most `cap` bytes of the resource into `out`; returns its size.
PROBE_EXPORT size_t probe_read(const char* name, unsigned char* out, size_t cap) {
  const auto data = resource::ReadResourceData({7, name, L"MODEL"});
  if (!data.empty()) std::memcpy(out, data.data(), data.size() < cap ? data.size() : cap);
  return data.size();
}
