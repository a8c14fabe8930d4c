// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The machine an effect runs on: operating system, model, CPU, memory, GPUs.
// Figures are gathered once per process and handed out as copies; a failing
// query leaves its member at 0 or empty, and nothing here fails.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/namespace.h"
#include "platform/system.h"

VT_NAMESPACE_BEGIN
namespace util::platform {

struct SystemInfo {
  struct GPUInfo {
    uint64_t memory = 0;  // megabytes; 0: unknown (always so here)
    std::string name;
    bool operator==(GPUInfo const&) const = default;
  };

  int32_t physicalCPU = 0;
  int32_t logicalCPU = 0;
  std::vector<GPUInfo> gpus;
  std::string memory;  // "{} GB", whole gibibytes rounded down
  std::string model;   // at most 1023 bytes, like the brand
  std::string cpuBrand;
  std::string os;

  bool operator==(SystemInfo const&) const = default;
};

// A copy of the process-wide record, built on the first call (concurrent first
// callers wait for it) and never refreshed.
SystemInfo GetSystemInfo();
// The OS text: "{name} {version}", the name alone without version, or
// "macOS" when the system names no product.
std::string GetOSVersion();

// Stores nothing on this platform.
void SetInstance(void* instance);
void* GetInstance();

namespace priv {

std::string os_version(bool);  // the flag has no effect
std::string physical_memory();
std::vector<SystemInfo::GPUInfo> _display_graphics_info();

// The same figures from given queries (the functions above use the machine's).
SystemInfo BuildSystemInfo(vtplatform::system::Queries const& q);
std::string os_version(vtplatform::system::Queries const& q);
std::string physical_memory(vtplatform::system::Queries const& q);
std::vector<SystemInfo::GPUInfo> _display_graphics_info(vtplatform::system::Queries const& q);

}  // namespace priv
}  // namespace util::platform
VT_NAMESPACE_END
