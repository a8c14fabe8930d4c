// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <vector>

#include "foundation/timer.h"

namespace rl = vtplatform::runloop;
using namespace std::chrono_literals;

// The installer arms a plain timer with a job that stops the timer and runs
// once; a later job replaces the earlier one.
TEST(InstallerTimer, FunctionObjectRunsOnFireAndMayStopItsTimer) {
  auto loop = rl::RunLoop::current();
  auto clock = std::make_shared<rl::ManualClock>();
  loop->set_clock(clock);

  std::vector<int> runs;
  ::vt::util::CTimer timer;
  timer._callback = [&] { runs.push_back(1); };
  timer._callback = [&] {
    timer.StopTimer();
    runs.push_back(2);
  };
  EXPECT_NE(timer.StartTimer(100), 0);
  loop->run_for(99ms);
  EXPECT_TRUE(runs.empty());
  loop->run_for(1s);
  EXPECT_EQ(runs, std::vector<int>{2});
  EXPECT_EQ(timer.GetTimerId(), 0);
  EXPECT_EQ(loop->timer_count(), 0u);
  loop->set_clock(nullptr);
}
