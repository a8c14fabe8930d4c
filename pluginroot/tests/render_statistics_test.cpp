// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/render_statistics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "testsupport/temp_dir.h"

namespace {

using Stats = VT_PLUGINROOT_NS::Logger;
using Log = VT_NS::helper::Logger;
using namespace std::chrono_literals;

// A fresh log below an injected root, a steady clock the test moves, and
// empty statistics.
class RenderStatisticsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The root must be set before Log::init, so that the log is created inside the temporary
    // directory.
    vtplatform::folders::SetRoot(root.path());
    // The statistics are static, so renders left over from an earlier test would otherwise shift
    // the counts and the thousandth render.
    Stats::_frames.clear();
    Stats::_params.clear();
    Stats::_counter = 0;
    Stats::SetClock([this] { return now; });
    Log::init("VTPOFX", {"test"});
  }
  void TearDown() override {
    // The clock function captures this fixture, so it must be removed before the fixture is
    // destroyed.
    Stats::SetClock({});
    vtplatform::folders::ClearRoot();
  }

  // The statistics lines: everything after "---" and the environment line.
  std::vector<std::string> lines() const {
    std::ifstream in(Log::location() / Log::filename());
    std::vector<std::string> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (++n > 2 && line.rfind("- {", 0) == 0) out.push_back(line);
    }
    return out;
  }

  // One render of d lasting `ms`, ending `gap` after the previous end.
  void render(const Stats::FrameKey& key, std::chrono::milliseconds gap, std::chrono::milliseconds ms,
              std::vector<int> values = {}) {
    now += gap;
    // The start time is derived from the end: a render of 10 ms that ends at `now` began at now -
    // 10 ms. The gap doesn't change the render's own duration.
    Stats::endFrame(key, {}, values, now - ms, {});
  }

  testsupport::TempDir root;
  Stats::Clock::time_point now = Stats::Clock::time_point{} + 1000s;
  const Stats::FrameKey hd{1920, 1080, 16, 0x3001, 1, 1};
};

TEST_F(RenderStatisticsTest, ThousandthRenderWritesOneLinePerKeyAndRestarts) {
  for (int i = 0; i < 999; ++i) render(hd, 20ms, 10ms);
  EXPECT_TRUE(lines().empty());
  render(hd, 20ms, 10ms);
  // 999 gaps of 20 ms after the first render's own 10 ms: 19990 / 1000.
  EXPECT_EQ(lines(), (std::vector<std::string>{"- {fs: [1920,1080,16,rgba,gpu,mtl],ft: [10,10,19],fc: 1000}",
                                                "- {pv: [],pc: 1000}"}));
  // The write started a new period. Its first render counts with its own 7 ms instead of the 20 ms
  // since the previous end, so all three times are 7.
  render(hd, 20ms, 7ms);
  Stats::end({});
  EXPECT_EQ(lines().back(), "- {fs: [1920,1080,16,rgba,gpu,mtl],ft: [7,7,7],fc: 1}");
}

TEST_F(RenderStatisticsTest, AverageIncludesTheIdleGap) {
  render(hd, 0ms, 10ms);
  // The first render adds its own 10 ms and the second the 100 ms since the previous end: 110 / 2
  // = 55.
  render(hd, 100ms, 10ms);
  Stats::end({});
  EXPECT_EQ(lines(), std::vector<std::string>{"- {fs: [1920,1080,16,rgba,gpu,mtl],ft: [10,10,55],fc: 2}"});
}

TEST_F(RenderStatisticsTest, KeysAreNamedAndOrdered) {
  struct Row {
    Stats::FrameKey key;
    const char* fs;
  };
  const std::vector<Row> rows = {
      {{64, 32, 4, 0x1001, 0, 0}, "[64,32,4,argb,cpu,cpu]"},
      {{64, 32, 4, 0x3002, 0, 3}, "[64,32,4,bgra,cpu,ocl]"},
      {{64, 32, 4, 0x3200, 1, 2}, "[64,32,4,vuya,gpu,cuda]"},
      {{64, 32, 4, 0x10000, 1, 9}, "[64,32,4,,gpu,]"},
  };
  // The renders arrive in reverse, so the expected order can only come from sorting the keys. Each
  // key is seen once, so its times are the render's 3 ms and not the 5 ms gap.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) render(it->key, 5ms, 3ms);
  Stats::end({});
  const auto written = lines();
  ASSERT_EQ(written.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].fs);
    EXPECT_EQ(written[i], std::string("- {fs: ") + rows[i].fs + ",ft: [3,3,3],fc: 1}");
  }
}

TEST_F(RenderStatisticsTest, OnlySettingListsUsedMoreThanTenTimesAreWritten) {
  // Ten uses are one too few for a line of their own, and eleven are enough. The two written lines
  // are thus one for the frame key and one for the list {3}.
  for (int i = 0; i < 10; ++i) render(hd, 1ms, 1ms, {1, 2});
  for (int i = 0; i < 11; ++i) render(hd, 1ms, 1ms, {3});
  Stats::end({});
  const auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1], "- {pv: [3],pc: 11}");
  Stats::end({});
  EXPECT_EQ(lines().size(), 2u) << "the lists used ten times are dropped with the period";
}

TEST_F(RenderStatisticsTest, ExtrasReachTheCallbackAndEndWithoutRendersWritesNothing) {
  Stats::end({});
  EXPECT_TRUE(lines().empty());
  // The start equals the current time, so the durations are zero, and the clock doesn't move
  // between the two renders.
  Stats::endFrame(hd, {{"n", {Stats::Value(1)}}}, {}, now, {});
  Stats::endFrame(hd, {{"n", {Stats::Value(2)}}}, {}, now, {});
  // The callback receives the extras gathered over the whole period, in render order, and what it
  // returns is appended to the frame line.
  Stats::end([](const Stats::Extras& extras) {
    return std::vector<Stats::KeyValue>{{"n", Stats::Value(extras.at("n"))}};
  });
  EXPECT_EQ(lines(), std::vector<std::string>{"- {fs: [1920,1080,16,rgba,gpu,mtl],ft: [0,0,0],fc: 2,n: [1,2]}"});
}

}  // namespace
