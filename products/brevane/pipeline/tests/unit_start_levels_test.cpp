// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The start level kept from one frame of an instance to the next.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "pipeline/runner.h"

namespace {

namespace fb = VT_PLUGINROOT_NS::filter::bv;
using Frame = fb::StartLevelMemory::Frame;

Frame frame(std::int64_t instance, std::int64_t time, std::int32_t width = 1920) {
  return Frame{instance, width, 1080, time, 1};
}

TEST(StartLevels, AFaceNearTheBoundaryKeepsTheLevelOfTheAdjacentFrameOnly) {
  // 230 px alone is halved once; after a frame of 200 px (none) it stays
  // unhalved while within a tenth of 213.
  const struct {
    const char* what;
    std::optional<Frame> frame;
    std::int64_t extent;
    int halvings;
  } steps[] = {
      {"a face of 200 px", frame(1, 10), 200, 0},
      {"zooming through 214 px on the next frame", frame(1, 11), 230, 0},
      {"and the frame before", frame(1, 10), 230, 0},
      {"the same frame again", frame(1, 10), 230, 0},
      {"past the band", frame(1, 11), 240, 1},
      {"back inside it", frame(1, 12), 205, 1},
      {"a frame far away: its own face decides", frame(1, 40), 205, 0},
      {"another instance keeps its own choice", frame(2, 41), 230, 1},
      {"the first one is still there", frame(1, 41), 230, 0},
      {"another frame size", frame(1, 42, 1280), 230, 1},
      {"a frame without a face clears the choice", frame(1, 43, 1280), 0, 0},
      {"so the next face decides alone", frame(1, 44, 1280), 200, 0},
      {"a frame without a time decides alone", std::nullopt, 230, 1},
  };
  fb::StartLevelMemory memory;
  for (const auto& s : steps) EXPECT_EQ(memory.choose(s.frame, s.extent), s.halvings) << s.what;
}

TEST(StartLevels, FramesOfStillsAndOfManyInstances) {
  fb::StartLevelMemory memory;
  // Without a frame step only the same frame counts as adjacent.
  const Frame still{1, 1920, 1080, 5, 0};
  EXPECT_EQ(memory.choose(still, 200), 0);
  EXPECT_EQ(memory.choose(still, 230), 0);
  EXPECT_EQ(memory.choose(Frame{1, 1920, 1080, 6, 0}, 230), 1);
  // The instance rendered longest ago is forgotten first.
  for (std::int64_t i = 100; i < 200; ++i) memory.choose(frame(i, 0), 200);
  EXPECT_EQ(memory.choose(frame(199, 1), 230), 0);
  EXPECT_EQ(memory.choose(frame(100, 1), 230), 1);
}

TEST(StartLevels, RenderThreadsShareOneMemory) {
  fb::StartLevelMemory memory;
  std::vector<std::thread> threads;
  std::vector<int> chosen(8, -1);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      int last = 0;
      for (std::int64_t time = 0; time < 200; ++time) last = memory.choose(frame(t % 4, time), 150 + time % 100);
      chosen[static_cast<std::size_t>(t)] = last;
    });
  for (auto& t : threads) t.join();
  // 249 px at the end: halved once whatever the history.
  for (int c : chosen) EXPECT_EQ(c, 1);
}

}  // namespace
