// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The machine's hardware and operating-system figures. Every query answers
// nothing when the system cannot tell; none throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vtplatform::system {

struct OsRelease {
  std::string name;     // NAME of os-release, e.g. "Debian GNU/Linux"
  std::string version;  // VERSION_ID, e.g. "12"
};

class Queries {
 public:
  virtual ~Queries() = default;
  virtual std::optional<int32_t> physicalCpuCount() const = 0;  // physical cores
  virtual std::optional<int32_t> logicalCpuCount() const = 0;   // hardware threads
  virtual std::optional<uint64_t> memoryBytes() const = 0;      // installed memory
  virtual std::optional<std::string> machineModel() const = 0;
  virtual std::optional<std::string> cpuBrand() const = 0;
  // Display adapters in bus order; empty when there are none.
  virtual std::optional<std::vector<std::string>> displayAdapters() const = 0;
  virtual std::optional<OsRelease> osRelease() const = 0;
};

// The figures of a Linux machine read below `root` ("/" for this machine;
// tests give a folder holding fake proc/, sys/, etc/ and usr/ trees):
//   cores      unique (physical id, core id) pairs of proc/cpuinfo, else the
//              pairs of sys/devices/system/cpu/cpuN/topology
//   threads    "processor" entries of proc/cpuinfo
//   memory     installed memory: the module sizes of the SMBIOS table
//              (sys/firmware/dmi/tables/DMI, readable by root), else the
//              memory blocks of sys/devices/system/memory, else MemTotal of
//              proc/meminfo rounded up by PlausibleInstalledBytes
//   model      sys/devices/virtual/dmi/id/product_name
//   CPU brand  the first "model name" of proc/cpuinfo
//   adapters   PCI display-class devices of sys/bus/pci/devices, named from
//              usr/share/misc/pci.ids (or usr/share/hwdata/pci.ids) as
//              "Vendor Device", else "vvvv:dddd" in hex
//   OS         etc/os-release, else usr/lib/os-release
// The installed size that `usable` bytes (what the kernel reports, less
// than installed by its and the firmware's reservations) most likely come
// from: rounded up to a multiple of the largest power of two that is at
// most an eighth of it, and at least 1 GiB (15.5 GiB gives 16, 23.5 GiB 24,
// 46 GiB 48).
uint64_t PlausibleInstalledBytes(uint64_t usable);

class LinuxQueries final : public Queries {
 public:
  explicit LinuxQueries(std::filesystem::path root = "/") : _root(std::move(root)) {}

  std::optional<int32_t> physicalCpuCount() const override;
  std::optional<int32_t> logicalCpuCount() const override;
  std::optional<uint64_t> memoryBytes() const override;
  std::optional<std::string> machineModel() const override;
  std::optional<std::string> cpuBrand() const override;
  std::optional<std::vector<std::string>> displayAdapters() const override;
  std::optional<OsRelease> osRelease() const override;

 private:
  std::filesystem::path _root;
};

}  // namespace vtplatform::system
