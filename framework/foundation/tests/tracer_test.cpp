// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/tracer.h"

#include <gtest/gtest.h>

using VT_NS::helper::Profiler;
using VT_NS::helper::Tracer;
using namespace std::chrono_literals;

// Rounding to nearest would turn 2700 us into 3 and 999 us into 1.
TEST(Profiler, ElapsedTimeIsTruncatedToWholeMilliseconds) {
  EXPECT_EQ(Profiler::ElapsedMilliseconds(2700us), 2);
  EXPECT_EQ(Profiler::ElapsedMilliseconds(999us), 0);
  EXPECT_EQ(Profiler::ElapsedMilliseconds(0ns), 0);
  EXPECT_EQ(Profiler::ElapsedMilliseconds(3s), 3000);
}

TEST(PluginTracer, PrintsNothingWhateverDebugModeHolds) {
  for (bool debug : {true, false}) {
    // Static state, shared by the whole program.
    Tracer::_debugMode = debug;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Tracer::print("a");
    Tracer::print(std::wstring(L"b"));
    Tracer::println("c");
    Tracer::println(std::wstring(L"d"));
    Tracer::println("{} {}", 1, "two");
    { Profiler p("stage: "); }
    // The profiler's scope has closed by now, so anything its destructor printed would be in the
    // captured text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // The last pass leaves false behind, which later tests must not inherit.
  Tracer::_debugMode = true;
}
