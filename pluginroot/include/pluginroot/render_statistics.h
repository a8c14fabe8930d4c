// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Render statistics of one product build: renders grouped by destination
// size and layout, device kind and processing mode, with their count and
// shortest, longest and average times, and the setting combinations the
// product reports. Written into the diagnostic log every 1000 renders and
// once more at shutdown. Everything is static; _logMutex is taken before the
// diagnostic log's own mutex.

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logger.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

class Logger {
 public:
  using Value = VT_NS::helper::Logger::Value;
  using KeyValue = VT_NS::helper::Logger::KeyValue;
  using Clock = std::chrono::steady_clock;
  using Extras = std::map<std::string, std::vector<Value>>;
  // Turns a key's collected extras into the pairs written after its counts.
  using ExtrasCallback = std::function<std::vector<KeyValue>(const Extras&)>;

  struct FrameKey {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixelBytes = 0;
    std::int32_t pixelType = 0;
    std::int32_t gpu = 0;   // 1: not a CPU device
    std::int32_t mode = 0;  // the descriptor's processing mode
    friend auto operator<=>(const FrameKey&, const FrameKey&) = default;
  };

  struct FrameInfo {
    std::int32_t count = 0;
    std::int32_t maxMs = 0;
    std::int32_t minMs = std::numeric_limits<std::int32_t>::max();
    std::int64_t totalMs = 0;
    Clock::time_point lastEnd = Clock::time_point::max();
    Extras extras;
  };

  static Clock::time_point beginFrame() { return Clock::now(); }
  // Records one render; every 1000th writes and restarts the statistics.
  static void endFrame(const FrameKey& key, const Extras& extras, const std::vector<int>& values,
                       Clock::time_point start, const ExtrasCallback& callback);
  // Writes what was recorded since the last dump.
  static void end(const ExtrasCallback& callback);
  // One "pkey" line with the texts of the four-character codes.
  static void writeKeys(const std::array<std::uint32_t, 31>& codes);

  // Test seam: the clock endFrame reads (empty: the steady clock).
  static void SetClock(std::function<Clock::time_point()> clock);

  static void _dumpFrames(const ExtrasCallback& callback);
  static void _dumpParams();

  static inline std::map<FrameKey, FrameInfo> _frames;
  static inline std::map<std::vector<int>, std::uint64_t> _params;
  static inline std::mutex _logMutex;
  static inline std::int32_t _counter = 0;

 private:
  static Clock::time_point _now();
  static inline std::function<Clock::time_point()> _clock;
};

VT_PLUGINROOT_NAMESPACE_END
