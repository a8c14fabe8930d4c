// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/system.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"

using vtplatform::system::LinuxQueries;

namespace {

// Two sockets of two cores with two threads each.
std::string cpuinfo() {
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
  root.write("sys/bus/pci/devices/0000:65:00.0/device", "0x1EB8\n");
  root.write("sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
  root.write("sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
  root.write("sys/bus/pci/devices/0000:00:02.0/device", "0x3e92\n");
  root.write("sys/bus/pci/devices/0000:00:03.0/class", "0x030000\n");  // incomplete entry: skipped
  root.write("usr/share/misc/pci.ids",
             "# comment\n8086  Intel Corporation\n\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
             "\t\t1028 0869  subsystem line\n10de  NVIDIA Corporation\n\t1b80  GP104 [GeForce GTX 1080]\n"
             "C 03  Display controller\n");
  root.write("etc/os-release",
             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
             "VERSION_ID=\"12\"\nID=debian\n");

  const LinuxQueries q(root.path());
  EXPECT_EQ(q.physicalCpuCount(), 4);
  EXPECT_EQ(q.logicalCpuCount(), 8);
  EXPECT_EQ(q.memoryBytes(), uint64_t{16303412} * 1024);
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
  root.write("proc/cpuinfo", "processor\t: 0\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n");
  for (int cpu = 0; cpu < 4; ++cpu) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    root.write(dir + "physical_package_id", "0\n");
    root.write(dir + "core_id", std::to_string(cpu % 2) + "\n");
  }
  root.write("sys/devices/system/cpu/cpufreq/topology/core_id", "9\n");  // not a cpu folder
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

TEST(LinuxQueries, MissingOrEmptySourcesAnswerNothing) {
  testsupport::TempDir root;
  root.write("sys/devices/virtual/dmi/id/product_name", " \n");
  root.write("proc/meminfo", "MemTotal: lots\n");
  const LinuxQueries q(root.path());
  EXPECT_EQ(q.physicalCpuCount(), std::nullopt);
  EXPECT_EQ(q.logicalCpuCount(), std::nullopt);
  EXPECT_EQ(q.memoryBytes(), std::nullopt);
  EXPECT_EQ(q.machineModel(), std::nullopt);
  EXPECT_EQ(q.cpuBrand(), std::nullopt);
  EXPECT_EQ(q.displayAdapters(), std::nullopt);
  EXPECT_FALSE(q.osRelease());
}
