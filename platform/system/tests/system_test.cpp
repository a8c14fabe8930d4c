// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

using vtplatform::system::LinuxQueries;

namespace {

// Two sockets of two cores with two threads each.
std::string cpuinfo() {
  // Each (physical id, core id) pair appears in two of the eight blocks, once per thread, so a
  // reader has to find four cores and eight threads.
  std::string text;
  int n = 0;
  for (int pkg = 0; pkg < 2; ++pkg)
    for (int thread = 0; thread < 2; ++thread)
      for (int core = 0; core < 2; ++core)
        text += "processor\t: " + std::to_string(n++) +
                "\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n"
                "physical id\t: " +
                std::to_string(pkg) + "\ncore id\t\t: " + std::to_string(core) + "\nflags\t\t: fpu sse4_2\n\n";
  return text;
}

}  // namespace

TEST(LinuxQueries, ReadsEveryFigureFromTheRootFolder) {
  testsupport::TempDir root;
  root.write("proc/cpuinfo", cpuinfo());
  root.write("proc/meminfo", "MemTotal:       16303412 kB\nMemFree:         1000000 kB\n");
  root.write("sys/devices/virtual/dmi/id/product_name", "ThinkStation P520\n");
  root.write("sys/bus/pci/devices/0000:00:1f.0/class", "0x060100\n");  // a bridge: not listed
  root.write("sys/bus/pci/devices/0000:00:1f.0/vendor", "0x8086\n");
  root.write("sys/bus/pci/devices/0000:00:1f.0/device", "0xa304\n");
  root.write("sys/bus/pci/devices/0000:65:00.0/class", "0x030200\n");
  root.write("sys/bus/pci/devices/0000:65:00.0/vendor", "0x10de\n");
  // The upper-case digits are deliberate input: this device is absent from the pci.ids text below,
  // so it must come out as "10de:1eb8" in lower case.
  root.write("sys/bus/pci/devices/0000:65:00.0/device", "0x1EB8\n");
  // Written after device 65:00.0 but expected before it, because the result follows the bus
  // address.
  root.write("sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
  root.write("sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
  root.write("sys/bus/pci/devices/0000:00:02.0/device", "0x3e92\n");
  root.write("sys/bus/pci/devices/0000:00:03.0/class", "0x030000\n");  // incomplete entry: skipped
  // The text also holds a comment, a subsystem line with two tabs and the start of the class
  // section, none of which may end up as a device name.
  root.write("usr/share/misc/pci.ids",
             "# comment\n8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
             "\t\t1028 0869  subsystem line\n10de  NVIDIA Corporation\n\t1b80  GP104 [GeForce GTX 1080]\n"
             "C 03  Display controller\n");
  // PRETTY_NAME stands first and ends in NAME=, so a search for the key anywhere in the line would
  // pick the wrong value.
  root.write("etc/os-release",
             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
             "VERSION_ID=\"12\"\nID=debian\n");

  const LinuxQueries q(root.path());
  EXPECT_EQ(q.physicalCpuCount(), 4);
  EXPECT_EQ(q.logicalCpuCount(), 8);
  // 16303412 kB is about 15.55 GiB. The step is 1 GiB, so the result is 16 GiB.
  EXPECT_EQ(q.memoryBytes(), uint64_t{17179869184}) << "MemTotal rounded up to what is installed";
  EXPECT_EQ(q.machineModel(), "ThinkStation P520");
  EXPECT_EQ(q.cpuBrand(), "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
  EXPECT_EQ(q.displayAdapters(),
            (std::vector<std::string>{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", "10de:1eb8"}));
  auto os = q.osRelease();
  ASSERT_TRUE(os);
  EXPECT_EQ(os->name, "Debian GNU/Linux");
  EXPECT_EQ(os->version, "12");
}

TEST(LinuxQueries, CoresComeFromSysfsTopologyWhenCpuinfoLacksThem) {
  testsupport::TempDir root;
  // The blocks have neither core ids nor a model name, so the thread count comes from here, the
  // core count from the topology files, and the brand stays unknown. The last block counts without
  // a blank line after it.
  root.write("proc/cpuinfo", "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n");
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    root.write(dir + "physical_package_id", "0\n");
    // Four threads share core ids 0 and 1 in one package, which makes two cores.
    root.write(dir + "core_id", std::to_string(cpu % 2) + "\n");
  }
  root.write("sys/devices/system/cpu/cpufreq/topology/core_id", "9\n");  // not a cpu folder
  // With no etc/os-release in the folder, this second location is read. The two lines cover a
  // single-quoted and an unquoted value.
  root.write("usr/lib/os-release", "NAME='Fedora Linux'\nVERSION_ID=40\n");

  const LinuxQueries q(root.path());
  EXPECT_EQ(q.physicalCpuCount(), 2);
  EXPECT_EQ(q.logicalCpuCount(), 4);
  EXPECT_EQ(q.cpuBrand(), std::nullopt);
  auto os = q.osRelease();
  ASSERT_TRUE(os);
  EXPECT_EQ(os->name, "Fedora Linux");
  EXPECT_EQ(os->version, "40");
}

namespace {

// One SMBIOS structure: a header, `body` after it and the strings.
std::string smbios(uint8_t type, std::string body, std::string strings = "") {
  std::string s;
  s += static_cast<char>(type);
  // The length byte counts the four header bytes and the body but not the strings.
  s += static_cast<char>(4 + body.size());
  s += std::string("\x34\x12", 2);  // handle
  s += body;
  // With strings, the first NUL ends the last string and the second ends the list. Without
  // strings, two NUL bytes are still required, since the reader looks for them to find the next
  // structure.
  s += strings.empty() ? std::string(2, '\0') : strings + '\0' + '\0';
  return s;
}

// A Memory Device structure (type 17, 0x28 bytes) with the size word and the
// extended size.
std::string memoryDevice(uint16_t size, uint32_t extendedMiB = 0) {
  // Field offsets count from the start of the structure while the body starts after the four
  // header bytes, hence the - 4 in each index.
  std::string body(0x28 - 4, '\0');
  body[0x0C - 4] = static_cast<char>(size & 0xFF);
  body[0x0D - 4] = static_cast<char>(size >> 8);
  // The value is stored lowest byte first, the order in which the reader puts it together again.
  for (int i = 0; i < 4; ++i) body[0x1C - 4 + i] = static_cast<char>((extendedMiB >> (8 * i)) & 0xFF);
  return smbios(17, body, "DIMM A1");
}

}  // namespace

// Installed memory comes from the firmware's module list, else the kernel's
// memory blocks, else MemTotal rounded up to a plausible installed size.
TEST(LinuxQueries, MemoryIsWhatIsInstalled) {
  constexpr uint64_t GiB = uint64_t{1} << 30;
  // The sum is 8 GiB + 16 GiB + 256 KiB; the empty and the unknown slot add nothing, and the
  // structure of type 127 ends the table.
  const std::string modules = smbios(0, std::string(20, 'b'), "Vendor\0Version") + memoryDevice(0x2000) +  // 8192 MiB
                              memoryDevice(0x7FFF, 16384) +   // extended: 16 GiB
                              memoryDevice(0) +               // empty slot
                              memoryDevice(0xFFFF) +          // unknown
                              memoryDevice(0x8000 | 0x100) +  // 256 KiB
                              smbios(127, "");
  // The first case also has blocks and a MemTotal that disagree with the modules, which shows the
  // order of the sources. 192 blocks of 128 MiB make 24 GiB. In the cut table the second module
  // has 20 of its 40 bytes and is dropped. From MemTotal, 47 GiB is rounded in steps of 4 GiB to
  // 48, and about 23.5 GiB in steps of 2 GiB to 24.
  struct Case {
    const char* name;
    std::string dmi;
    int blocks;  // of 128 MiB; 0: no block folder
    const char* meminfo;
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {"SMBIOS modules first", modules, 100, "MemTotal: 1000 kB\n", 24 * GiB + 256 * 1024},
      {"SMBIOS without modules: blocks", smbios(4, std::string(20, 'c')) + smbios(127, ""), 192, "", 24 * GiB},
      {"cut SMBIOS table counts what is whole", memoryDevice(0x2000) + memoryDevice(0x2000).substr(0, 20), 0, "",
       8 * GiB},
      {"blocks", "", 192, "MemTotal: 24680700 kB\n", 24 * GiB},
      {"16 GiB machine from MemTotal", "", 0, "MemTotal:       16303412 kB\n", 16 * GiB},
      {"24 GiB machine from MemTotal", "", 0, "MemTotal:       24680700 kB\n", 24 * GiB},
      {"48 GiB machine from MemTotal", "", 0, "MemTotal: 49283072 kB\n", 48 * GiB},
      {"exact MemTotal stays", "", 0, "MemTotal: 8388608 kB\n", 8 * GiB},
      {"small machine", "", 0, "MemTotal: 1000000 kB\n", 1 * GiB},
      {"nothing readable", "", 0, "", std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a folder of its own, so no source file carries over from the case before.
    testsupport::TempDir root;
    // An empty string means that the file is not written at all, so the reader meets a missing
    // source and not an empty one.
    if (!c.dmi.empty()) root.write("sys/firmware/dmi/tables/DMI", c.dmi);
    if (c.blocks > 0) {
      // The number is hex: 0x8000000 bytes are 128 MiB.
      root.write("sys/devices/system/memory/block_size_bytes", "8000000\n");
      root.write("sys/devices/system/memory/auto_online_blocks", "online\n");
      // The block numbers leave gaps (0, 2, 4 and so on), so the entries must be counted; the
      // highest number would give a wrong total.
      for (int i = 0; i < c.blocks; ++i)
        root.write("sys/devices/system/memory/memory" + std::to_string(i * 2) + "/online", "1\n");
    }
    if (*c.meminfo) root.write("proc/meminfo", c.meminfo);
    EXPECT_EQ(LinuxQueries(root.path()).memoryBytes(), c.bytes);
  }
}

TEST(LinuxQueries, MissingOrEmptySourcesAnswerNothing) {
  testsupport::TempDir root;
  // This file can be read but holds only white space, which must count as no model and not as an
  // empty name.
  root.write("sys/devices/virtual/dmi/id/product_name", " \n");
  // The line is found but its value is not a number, so no memory size may result.
  root.write("proc/meminfo", "MemTotal: lots\n");
  const LinuxQueries q(root.path());
  EXPECT_EQ(q.physicalCpuCount(), std::nullopt);
  EXPECT_EQ(q.logicalCpuCount(), std::nullopt);
  EXPECT_EQ(q.memoryBytes(), std::nullopt);
  EXPECT_EQ(q.machineModel(), std::nullopt);
  EXPECT_EQ(q.cpuBrand(), std::nullopt);
  // The PCI folder does not exist here, so the answer is nothing and not an empty list.
  EXPECT_EQ(q.displayAdapters(), std::nullopt);
  EXPECT_FALSE(q.osRelease());
}
