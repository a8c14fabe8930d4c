// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/render_statistics.h"

#include <algorithm>

// Gathers render times per frame key and use counts per set of parameter values, and writes them
// to the helper logger. endFrame fills both maps; they are written and cleared when the frame
// counter runs full or end() is called. The dump methods and _now() take no lock themselves and
// need the caller to hold _logMutex.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

using HelperLogger = VT_NS::helper::Logger;

std::string layoutName(std::int32_t type) {
  switch (type) {
    case 0x1001: return "argb";
    case 0x3001: return "rgba";
    case 0x3002: return "bgra";
    case 0x3200: return "vuya";
    default: return "";
  }
}

std::string modeName(std::int32_t mode) {
  switch (mode) {
    case 0: return "cpu";
    case 1: return "mtl";
    case 2: return "cuda";
    case 3: return "ocl";
    default: return "";
  }
}

std::int32_t wholeMs(Logger::Clock::duration d) {
  // The cast truncates toward zero, so 1.9 ms counts as 1; the clamp keeps very long spans within
  // 32 bits.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
}

}  // namespace

void Logger::SetClock(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(_logMutex);
  _clock = std::move(clock);
}

Logger::Clock::time_point Logger::_now() { return _clock ? _clock() : Clock::now(); }

void Logger::endFrame(const FrameKey& key, const Extras& extras, const std::vector<int>& values,
                      Clock::time_point start, const ExtrasCallback& callback) {
  try {
    std::lock_guard lock(_logMutex);
    ++_params[values];
    FrameInfo& info = _frames[key];
    ++info.count;
    const auto now = _now();
    const std::int32_t d = wholeMs(now - start);
    // Adds the time since this key's previous frame ended, not the render time: ends at 100 and
    // 140 ms add 40, even if the second frame took 60. When the clock has not moved past lastEnd,
    // the render time is used.
    info.totalMs += now > info.lastEnd ? wholeMs(now - info.lastEnd) : d;
    info.minMs = std::min(info.minMs, d);
    info.maxMs = std::max(info.maxMs, d);
    info.lastEnd = now;
    for (const auto& [name, list] : extras) {
      auto& kept = info.extras[name];
      kept.insert(kept.end(), list.begin(), list.end());
    }
    // Counting from 0, the 1000th frame sees 999 and triggers the dump.
    if (_counter++ >= 999) {
      _dumpFrames(callback);
      _dumpParams();
    }
  } catch (...) {
    // Statistics are best effort: a render never fails for them.
  }
}

void Logger::end(const ExtrasCallback& callback) {
  try {
    std::lock_guard lock(_logMutex);
    _dumpFrames(callback);
    _dumpParams();
  } catch (...) {
  }
}

void Logger::_dumpFrames(const ExtrasCallback& callback) {
  for (const auto& [key, info] : _frames) {
    std::vector<KeyValue> line;
    line.emplace_back("fs", Value(std::vector<Value>{Value(key.width), Value(key.height), Value(key.pixelBytes),
                                                     Value(layoutName(key.pixelType)),
                                                     Value(std::string(key.gpu ? "gpu" : "cpu")),
                                                     Value(modeName(key.mode))}));
    // A single frame has no earlier one since the last dump to measure from, so the midpoint of
    // minimum and maximum stands in for the average. The 64-bit sum cannot overflow.
    const std::int64_t average =
        info.count < 2 ? (std::int64_t{info.minMs} + info.maxMs) / 2 : info.totalMs / info.count;
    line.emplace_back("ft", Value(std::vector<Value>{Value(info.minMs), Value(info.maxMs),
                                                     Value(static_cast<std::int32_t>(average))}));
    line.emplace_back("fc", Value(info.count));
    if (callback) {
      // Runs with _logMutex held and gets a copy of the extras; its pairs follow the built-in
      // ones.
      for (auto& pair : callback(Extras(info.extras))) line.push_back(std::move(pair));
    }
    HelperLogger::collect(line);
    HelperLogger::dump();
  }
  // Reached only when each line was written. If something throws earlier, the counter stays high
  // and the next endFrame dumps again.
  _frames.clear();
  _counter = 0;
}

void Logger::_dumpParams() {
  for (const auto& [values, uses] : _params) {
    // Value sets used 10 times or fewer are not written, and the clear below forgets them.
    if (uses <= 10) continue;
    std::vector<Value> list;
    list.reserve(values.size());
    for (const int v : values) list.emplace_back(static_cast<std::int32_t>(v));
    HelperLogger::collect(std::vector<KeyValue>{{"pv", Value(std::move(list))},
                                                {"pc", Value(static_cast<std::int32_t>(std::min<std::uint64_t>(
                                                           uses, INT32_MAX)))}});
    HelperLogger::dump();
  }
  _params.clear();
}

void Logger::writeKeys(const std::array<std::uint32_t, 31>& codes) {
  try {
    std::vector<Value> texts;
    for (const std::uint32_t code : codes) {
      std::string text;
      // Unpacks four characters, highest byte first, skipping zero bytes: 0x41424300 becomes
      // "ABC".
      for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        if (c != 0) text.push_back(c);
      }
      texts.emplace_back(std::move(text));
    }
    std::lock_guard lock(_logMutex);
    HelperLogger::collect(KeyValue{"pkey", Value(std::move(texts))});
    HelperLogger::dump();
  } catch (...) {
  }
}

VT_PLUGINROOT_NAMESPACE_END
