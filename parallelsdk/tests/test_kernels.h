// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The test build's kernel list (it stands in for a product's list) and the
// helpers the SDK tests share.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace psdk = VT_PSDK_NS;

namespace testkernels {

// Kernel names of the test list, in registration order.
inline const std::vector<std::string> kNames = {"test_record", "test_pattern", "test_vsum", "test_mirror",
                                                "test_mark", "test_args"};

// One call of "test_record": the tag of its byte record (first int32, -1
// without one), its rows and the order in which it began and ended.
struct Call {
  std::int32_t tag;
  std::int32_t first;
  std::int32_t end;
  std::int64_t begin;
  std::int64_t finish;
  std::thread::id thread;
};
std::vector<Call> takeCalls();
// The calls recorded so far, kept.
std::vector<Call> peekCalls();

// Number of install calls made by the registry fill.
extern std::atomic<int> installs;

// "test_mark" writes 1 into byte `row` of its buffer and, on the row given
// here, sets the abort flag given here.
extern std::atomic<int> abortAtRow;
extern std::atomic<bool>* abortToSet;

// Arguments "test_args" last received.
struct ArgsSeen {
  std::int32_t rows = 0;
  std::int32_t recordA = 0;
  float recordB = 0;
  std::size_t vectorSize = 0;
  float f = 0;
  std::int32_t i = 0;
};
extern ArgsSeen argsSeen;

// "test_pattern" value of a pixel.
inline std::uint32_t pattern(std::uint32_t seed, std::int64_t row, std::int64_t col) {
  return seed * 1000003u + static_cast<std::uint32_t>(row) * 7919u + static_cast<std::uint32_t>(col);
}

}  // namespace testkernels

// A shared CPU device of the given mode (hw threads given when nonzero).
inline std::shared_ptr<psdk::xCPUDevice> cpuDevice(psdk::ExecutionMode mode, unsigned hw = 0) {
  return hw != 0 ? std::make_shared<psdk::xCPUDevice>(mode, hw) : std::make_shared<psdk::xCPUDevice>(mode);
}

inline std::vector<std::uint8_t> int32Record(std::int32_t v) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &v, 4);
  return bytes;
}

inline psdk::common::Dimensions uint32Image(std::int32_t width, std::int32_t rows) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = width * 4;
  return d;
}

// A programming error: stops the process in debug builds; in release builds
// it is recorded, nothing is printed and the operation fails.
#ifdef NDEBUG
#define EXPECT_SDK_ASSERTION(statement, text)                                   \
  do {                                                                          \
    psdk::diag::clearReportedFailures();                                        \
    ::testing::internal::CaptureStderr();                                       \
    ::testing::internal::CaptureStdout();                                       \
    statement;                                                                  \
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");                    \
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");                    \
    const auto reported = psdk::diag::reportedFailures();                       \
    ASSERT_FALSE(reported.empty());                                             \
    EXPECT_THAT(reported.back(), ::testing::ContainsRegex(text));               \
  } while (0)
#else
#define EXPECT_SDK_ASSERTION(statement, text) EXPECT_DEATH(statement, text)
#endif
