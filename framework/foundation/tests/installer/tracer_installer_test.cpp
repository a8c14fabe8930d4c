// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/tracer.h"

using helper::Profiler;
using helper::Tracer;

TEST(InstallerTracer, WritesLinesToStandardOutput) {
  Tracer::_debugMode = true;
  testing::internal::CaptureStdout();
  Tracer::print("a");
  Tracer::println("");
  // Wide text comes out as UTF-8: U+00E9 becomes the bytes C3 A9.
  Tracer::println(std::wstring(L"caf\u00e9"));
  Tracer::println("{}-{}", 4, "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\ncaf\xC3\xA9\n4-x\n");
}

TEST(InstallerTracer, SilentWithoutDebugMode) {
  Tracer::_debugMode = false;
  testing::internal::CaptureStdout();
  Tracer::println("hidden");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The flag is static, so the value left here carries over to the next test in the process.
  Tracer::_debugMode = true;
}

TEST(InstallerTracer, ProfilerReportsLabelThenMilliseconds) {
  Tracer::_debugMode = true;
  testing::internal::CaptureStdout();
  { Profiler p("[load]: "); }
  // The inner block has ended by now, so the Profiler is destroyed and its line captured. The
  // pattern must match the entire output.
  EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::MatchesRegex("\\[load\\]: [0-9]+ ms\n"));
}
