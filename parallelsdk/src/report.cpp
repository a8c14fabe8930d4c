// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/report.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include <fmt/format.h>

namespace VT_PSDK_NS::diag {
namespace {

// Turns failures into messages and keeps the latest 64 in one process-wide list under a mutex;
// readers get a copy. In builds without NDEBUG, a failure of assertion severity is printed and
// aborts the process instead.
constexpr std::size_t kKeptFailures = 64;

struct Record {
  std::mutex mutex;
  std::deque<std::string> messages;
};

Record& record() {
  // Made on first use, so a failure reported during static initialization finds it ready.
  static Record r;
  return r;
}

}  // namespace

std::string formatFailure(const Failure& f) {
  return fmt::format("{}: {}: Assertion `{}' failed: {}", f.source, f.function, f.condition, f.text);
}

void report(const Failure& failure) noexcept {
#ifndef NDEBUG
  if (failure.severity == Severity::assertion) {
    // If formatting throws, the bare text is still printed before the abort.
    const std::string message = [&]() noexcept {
      try {
        return formatFailure(failure);
      } catch (...) {
        return std::string(failure.text);
      }
    }();
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
  }
#endif
  try {
    std::string message = formatFailure(failure);
    Record& r = record();
    std::lock_guard lock(r.mutex);
    // The 65th message pushes out the oldest, so the list never grows past the limit.
    if (r.messages.size() == kKeptFailures) r.messages.pop_front();
    r.messages.push_back(std::move(message));
  } catch (...) {
    // Out of memory while reporting: the caller still fails its operation.
  }
}

std::vector<std::string> reportedFailures() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  return {r.messages.begin(), r.messages.end()};
}

void clearReportedFailures() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  r.messages.clear();
}

}  // namespace VT_PSDK_NS::diag
