// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the test product's Adobe bundle records for the tests: every render
// request as the product got it, and the product's start, shutdown and cache
// resets.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace aeprobe {

struct Frame {
  std::int64_t time = 0;
  const void* data = nullptr;
};

struct Geometry {
  int flip = 0, width = 0, rows = 0, rowBytes = 0, pixelBytes = 0, totalRows = 0, pixelType = 0;
};

struct Render {
  std::vector<Frame> frames;
  const void* dstData = nullptr;
  Geometry src, dst;
  std::int64_t instanceKey = -1;
  std::int64_t frameStep = 0;
  std::uint64_t deviceKey = 0;
  bool usePool = false;
  bool deviceCPU = false;
  bool silentMode = false, previewOff = false, enableCache = false, enableDC = false;
  std::pair<int, int> scale{0, 0};
  bool hasValues = false;
  int amount = 0, gain = 0, mix = 0, invert = 0, view = 0, temporal = 0;
  bool result = false;
};

struct Probe {
  std::mutex mutex;
  std::vector<Render> renders;
  std::vector<std::string> events;          // "startup", "shutdown", "reset cache on|off"
  std::atomic<bool> throwInProcess{false};  // the product throws from process
  std::string hostMessage;                  // what the product says after its next render (guarded)
  // One preference of the bundle's application object by four-character
  // code (nothing without an object).
  void (*setPreference)(const char* code, int value) = nullptr;

  void note(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  void reset() {
    std::lock_guard lock(mutex);
    renders.clear();
    events.clear();
    throwInProcess = false;
    hostMessage.clear();
  }
};

}  // namespace aeprobe

extern "C" aeprobe::Probe* vtAeProbe();
