// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/platform.h"

#include <fmt/format.h>

// Gathers the answers of the platform's hardware queries into one SystemInfo record and a few
// display texts. The functions in priv take the query object as a parameter, and their overloads
// without it pass the shared one from machine(). An unanswered query becomes 0, an empty text or
// an empty list, except for the system name, which has a fallback.
VT_NAMESPACE_BEGIN
namespace util::platform {

namespace {

// Texts of the hardware queries are read into 1024-byte buffers.
std::string capped(std::optional<std::string> text) { return text ? text->substr(0, 1023) : std::string(); }

vtplatform::system::LinuxQueries const& machine() {
  static const vtplatform::system::LinuxQueries q;
  return q;
}

}  // namespace

namespace priv {

std::string os_version(vtplatform::system::Queries const& q) {
  auto rel = q.osRelease();
  if (!rel || rel->name.empty()) return "macOS";
  return rel->version.empty() ? rel->name : rel->name + " " + rel->version;
}

std::string physical_memory(vtplatform::system::Queries const& q) {
  auto bytes = q.memoryBytes();
  // The shift divides by 2^30 and drops the remainder: 17179869184 bytes give "16 GB".
  return bytes ? fmt::format("{} GB", *bytes >> 30) : std::string();
}

std::vector<SystemInfo::GPUInfo> _display_graphics_info(vtplatform::system::Queries const& q) {
  std::vector<SystemInfo::GPUInfo> gpus;
  for (auto& name : q.displayAdapters().value_or(std::vector<std::string>{})) {
    gpus.push_back({0, std::move(name)});
  }
  return gpus;
}

SystemInfo BuildSystemInfo(vtplatform::system::Queries const& q) {
  SystemInfo info;
  info.physicalCPU = q.physicalCpuCount().value_or(0);
  info.logicalCPU = q.logicalCpuCount().value_or(0);
  info.gpus = _display_graphics_info(q);
  info.memory = physical_memory(q);
  info.model = capped(q.machineModel());
  info.cpuBrand = capped(q.cpuBrand());
  info.os = os_version(q);
  return info;
}

// The bool is ignored and only selects this overload.
std::string os_version(bool) { return os_version(machine()); }
std::string physical_memory() { return physical_memory(machine()); }
std::vector<SystemInfo::GPUInfo> _display_graphics_info() { return _display_graphics_info(machine()); }

}  // namespace priv

SystemInfo GetSystemInfo() {
  // Built on the first call and kept for the process, so later hardware changes do not show;
  // callers get copies.
  static const SystemInfo info = priv::BuildSystemInfo(machine());
  return info;
}

std::string GetOSVersion() { return priv::os_version(false); }

void SetInstance(void*) {}
void* GetInstance() { return nullptr; }

}  // namespace util::platform
VT_NAMESPACE_END
