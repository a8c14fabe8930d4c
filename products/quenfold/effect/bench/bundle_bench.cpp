// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Frames rendered through the Quenfold6OFX bundle in our OpenFX host on the
// CPU (the bundle's device runs on all but one of the workers), at 1920x1080
// and 3840x2160 with one-, three- and five-frame windows, beside one
// memory-bound pass over the frame's RGBA8 bytes. Counters: peak resident
// memory during the benchmark and the frame time as a multiple of the
// yardstick (set "yardstick_ms" from BM_MemoryYardstick of the same run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_memory.h"
#include "ofxhost/host.h"

namespace {

using namespace ofxhost;

std::shared_ptr<ImageBuffer const> picture(int width, int rows, int k) {
  auto b = std::make_shared<ImageBuffer>(ImageBuffer::make(width, rows, Depth::Byte));
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(k);
  for (int y = 0; y < rows; ++y) {
    unsigned char* row = b->row(y);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) & 31) - 16;
      for (int c = 0; c < 3; ++c)
        row[4 * x + c] = static_cast<unsigned char>(std::clamp((x * 255) / width + c * 20 + noise, 0, 255));
      row[4 * x + 3] = 255;
    }
  }
  return b;
}

void BM_BundleFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int window = static_cast<int>(state.range(2));
  setenv("VT_FOLDERS_ROOT", "/tmp/quenfold_bundle_bench", 1);
  qfbench::resetPeakMemory();
  Host host;
  auto bundle = host.loadBundle(VT_QUENFOLD_BUNDLE);
  auto instance = bundle->plugins().front()->createInstance();
  std::vector<std::shared_ptr<ImageBuffer const>> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(picture(width, rows, k));
  instance->setSource(Sequence{0, 4, [frames](int k) { return frames[static_cast<std::size_t>(k)]; }});
  // Temporal 0: one frame; 50 (the default): three; 100: five.
  instance->setParam("CODE_24", window == 1 ? "0" : (window == 3 ? "50" : "100"));
  RenderRequest request;
  request.time = 2;
  instance->render(request);  // contexts made once, as in playback
  for (auto _ : state) benchmark::DoNotOptimize(instance->render(request));
  state.counters["peak_MiB"] = qfbench::peakMemoryMiB();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BundleFrame)
    ->ArgNames({"w", "h", "window"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 3})
    ->Args({1920, 1080, 5})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 3})
    ->Args({3840, 2160, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MemoryYardstick(benchmark::State& state) {
  qfbench::memoryYardstick(state, static_cast<std::size_t>(state.range(0)) * state.range(1) * 4);
}
BENCHMARK(BM_MemoryYardstick)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

}  // namespace
