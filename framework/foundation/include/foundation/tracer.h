// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The developer trace sink and a scope timer that reports through it.
// In the plug-in builds the sink discards everything (no output of any kind);
// the installer build writes to standard output while _debugMode is set.

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <atomic>
#include <chrono>
#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace helper {

class Tracer {
public:
  static std::atomic<bool> _debugMode;

  static void print(std::string const& text);
  static void print(std::wstring const& text);
  static void println(std::string const& text);
  static void println(std::wstring const& text);

  template <typename... Args>
  static void println(fmt::format_string<Args...> format, Args&&... args) {
    println(fmt::format(format, std::forward<Args>(args)...));
  }
};

class Profiler {
public:
  explicit Profiler(std::string label);
  ~Profiler();
  Profiler(Profiler const&) = delete;
  Profiler& operator=(Profiler const&) = delete;

  // Whole milliseconds of an elapsed time, truncated toward zero.
  static int ElapsedMilliseconds(std::chrono::steady_clock::duration elapsed);

private:
  std::string _label;
  std::chrono::steady_clock::time_point _start;
};

}  // namespace helper
VT_NAMESPACE_END
