// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform = VT_NS::util::platform;
using vtplatform::system::OsRelease;

namespace {

// Each query returns the member behind it, so a test changes an answer by assignment and makes a
// query fail by resetting it.
struct FakeQueries final : vtplatform::system::Queries {
  std::optional<int32_t> physical = 8;
  std::optional<int32_t> logical = 16;
  // 16 times 1073741824 bytes, which is expected to appear as "16 GB".
  std::optional<uint64_t> memory = uint64_t{17179869184};
  std::optional<std::string> model = std::string("Workstation 7");
  std::optional<std::string> brand = std::string("Test CPU @ 3.2GHz");
  std::optional<std::vector<std::string>> adapters = std::vector<std::string>{"Vendor GPU A", "1234:abcd"};
  std::optional<OsRelease> os = OsRelease{"Debian GNU/Linux", "12"};

  std::optional<int32_t> physicalCpuCount() const override { return physical; }
  std::optional<int32_t> logicalCpuCount() const override { return logical; }
  std::optional<uint64_t> memoryBytes() const override { return memory; }
  std::optional<std::string> machineModel() const override { return model; }
  std::optional<std::string> cpuBrand() const override { return brand; }
  std::optional<std::vector<std::string>> displayAdapters() const override { return adapters; }
  std::optional<OsRelease> osRelease() const override { return os; }
};

}  // namespace

// The OS name and version are joined by a space. Adapters keep their order, and a raw identifier
// such as 1234:abcd passes through unchanged.
TEST(SystemInfo, GathersEveryFigure) {
  const FakeQueries q;
  platform::SystemInfo expected;
  expected.physicalCPU = 8;
  expected.logicalCPU = 16;
  expected.gpus = {{0, "Vendor GPU A"}, {0, "1234:abcd"}};
  expected.memory = "16 GB";
  expected.model = "Workstation 7";
  expected.cpuBrand = "Test CPU @ 3.2GHz";
  expected.os = "Debian GNU/Linux 12";
  EXPECT_EQ(platform::priv::BuildSystemInfo(q), expected);
}

TEST(SystemInfo, AFailingQueryEmptiesOnlyItsMember) {
  FakeQueries q;
  q.model.reset();
  platform::SystemInfo info = platform::priv::BuildSystemInfo(q);
  EXPECT_EQ(info.model, "");
  EXPECT_EQ(info.cpuBrand, "Test CPU @ 3.2GHz");
  EXPECT_EQ(info.memory, "16 GB");
  EXPECT_EQ(info.physicalCPU, 8);

  FakeQueries none;
  none.physical.reset(), none.logical.reset(), none.memory.reset(), none.model.reset(), none.brand.reset(),
      none.adapters.reset(), none.os.reset();
  // With every query failing the record equals a default one except for the OS text, which falls
  // back to macOS.
  platform::SystemInfo empty;
  empty.os = "macOS";
  EXPECT_EQ(platform::priv::BuildSystemInfo(none), empty);

  FakeQueries longText;
  // Long texts are cut, not refused: 2000 characters come back as the first 1023.
  longText.brand = std::string(2000, 'x');
  EXPECT_EQ(platform::priv::BuildSystemInfo(longText).cpuBrand, std::string(1023, 'x'));
}

// Division drops the remainder: 9126805504 bytes are 8.5 GiB and give "8 GB", and one byte short
// of 1 GiB gives "0 GB". The largest count gives 17179869183 without overflowing. A failed query
// gives empty text, which keeps it apart from a true zero.
TEST(SystemInfo, MemoryIsWholeGibibytesRoundedDown) {
  struct Case {
    std::optional<uint64_t> bytes;
    const char* text;
  } const cases[] = {
      {uint64_t{17179869184}, "16 GB"}, {uint64_t{9126805504}, "8 GB"},  // 8.5 GiB
      {uint64_t{1073741823}, "0 GB"},   {UINT64_MAX, "17179869183 GB"}, {std::nullopt, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    FakeQueries q;
    q.memory = c.bytes;
    EXPECT_EQ(platform::priv::physical_memory(q), c.text);
  }
}

// An empty version leaves no trailing space. A version without a name is dropped and the fallback
// is used.
TEST(SystemInfo, OsTextNamesTheProductOrFallsBack) {
  struct Case {
    std::optional<OsRelease> os;
    const char* text;
  } const cases[] = {
      {OsRelease{"Debian GNU/Linux", "12"}, "Debian GNU/Linux 12"},
      {OsRelease{"Arch Linux", ""}, "Arch Linux"},
      {OsRelease{"", "12"}, "macOS"},
      {std::nullopt, "macOS"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    FakeQueries q;
    q.os = c.os;
    EXPECT_EQ(platform::priv::os_version(q), c.text);
  }
}

TEST(SystemInfo, ProcessRecordIsBuiltOnceAndCopied) {
  const platform::SystemInfo first = platform::GetSystemInfo();
  // Sized before the threads start, so the references they hold stay valid. Each thread writes its
  // own element and is joined before the comparison, so no lock is needed.
  std::vector<platform::SystemInfo> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = platform::GetSystemInfo(); });
  for (auto& t : threads) t.join();
  for (auto const& s : seen) EXPECT_EQ(s, first);
  EXPECT_EQ(platform::GetOSVersion(), first.os);
}

// SetInstance accepts the pointer, yet GetInstance still gives null afterwards.
TEST(SystemInfo, InstanceIsNeverKept) {
  int dummy = 0;
  platform::SetInstance(&dummy);
  EXPECT_EQ(platform::GetInstance(), nullptr);
}
