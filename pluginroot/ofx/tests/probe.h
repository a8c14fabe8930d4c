// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// What the probe bundle's product saw in each render, read by the tests
// through the bundle's exported vtProbe().

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ofxprobe {

struct Frame {
  std::int64_t time = 0;
  float first = 0;  // the frame's first sample, 0..1
};

struct Render {
  std::vector<Frame> frames;
  int srcWidth = 0, srcRows = 0, srcRowBytes = 0, srcPixelBytes = 0;
  int dstWidth = 0, dstRows = 0, dstRowBytes = 0, dstPixelBytes = 0;
  std::uint64_t deviceKey = 0;
  std::uintptr_t device = 0;  // the device's address
  int mode = -1;
  bool usePool = false;
  bool deviceCPU = false;
  bool silentMode = false, previewOff = false, enableCache = false, enableDC = false;
  std::pair<int, int> scale{0, 0};
  // The value record the render got.
  int amount = 0, gain = 0, mix = 0, invert = 0, view = 0, temporal = 0;
  bool result = false;
  double processSeconds = 0;  // the product's own process call
};

struct Probe {
  std::mutex mutex;
  std::vector<Render> renders;
  // The product's life and cache resets, in order: "startup app" or
  // "startup no app" (whether an application object existed), "shutdown
  // app" or "shutdown no app", "reset cache on" or "reset cache off" (the
  // effect's enableCache switch).
  std::vector<std::string> events;
  // The View pop-up's items joined by "|"; empty: the product's own.
  std::string viewItems;
  // When set, the product's start fails (it throws) after the product has
  // started.
  std::atomic<bool> failStartup{false};

  // The bundle's application object: its silent mode, and one of its
  // preferences by four-character code (nothing without an object).
  void (*setSilentMode)(bool) = nullptr;
  void (*setPreference)(const char* code, int value) = nullptr;

  void note(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  void reset() {
    std::lock_guard lock(mutex);
    renders.clear();
    events.clear();
    viewItems.clear();
    failStartup = false;
  }
};

}  // namespace ofxprobe

extern "C" ofxprobe::Probe* vtProbe();
