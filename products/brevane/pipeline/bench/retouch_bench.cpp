// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One skin-retouch frame through the runner on the CPU (all hardware threads
// but one) with the real models, at 1920x1080 and 3840x2160: with warm
// detection caches (every model result a hit) and cold (no caches: all three
// models run), beside the memory-bound yardstick of one copy of the frame's
// bytes. Peak resident memory is reported as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "models/model_loading.h"
#include "parallelsdk/cpu_device.h"
#include "pipeline/runner.h"
#include "pluginroot/context_pool.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fb = root::filter::bv;
namespace psdk = VT_PSDK_NS;

// The kernel gives VmHWM in kB, so 2097152 becomes 2048 MiB. It is the high-water mark of the
// whole process and does not fall between benchmarks, so a later case also shows the peak of
// earlier ones. Without such a line the result is 0.
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::shared_ptr<model::ModelRunner> models() {
  // The static loads the models once for all cases. A null result is kept as well, and each
  // retouch case then skips with an error.
  static const auto runner = ::filter::bv::BVFilterRunner::InitGlobal();
  return runner;
}

std::vector<std::uint8_t> picture(int width, int rows) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * rows * 4);
  std::ifstream in(
      std::string(VT_BENCH_FRAMES) + "/astronaut_" + std::to_string(width) + "x" + std::to_string(rows) + ".rgba",
      std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A missing file or one that is too short puts the stream in a failed state and gives an empty
  // vector. A 1920x1080 frame needs 8294400 bytes.
  return in ? bytes : std::vector<std::uint8_t>{};
}

void BM_RetouchFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const bool warm = state.range(2) != 0;
  psdk::xCPUDevice::buildKernelMap();
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne);
  if (!models()) {
    state.SkipWithError("models not loaded");
    return;
  }
  // The picture, the contexts and the warmed caches are all prepared ahead of the timed loop, so
  // their cost stays out of the result.
  std::vector<std::uint8_t> in = picture(width, rows);
  if (in.empty()) {
    state.SkipWithError("no frame");
    return;
  }
  std::vector<std::uint8_t> out(in.size());
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = width * 4;
  d.pixelType = psdk::common::kPixelRGBA;

  root::ContextPool pool(40);
  const auto contexts = pool.acquire<fb::BVFilterRunner::Context>(1, device, {d}, d);
  const auto runs = pool.acquire<fb::BVFilterRunner::RunContext>(1, device, {d}, d);
  if (contexts.size() != 1 || runs.size() != 1) {
    state.SkipWithError("no contexts");
    return;
  }
  root::filter::ImageDataDesc source;
  source.source = root::filter::ImageDataDesc::Source{width, rows, 1, 0};
  source.dims = d;
  source.data = in.data();
  source.context = contexts[0];
  source.runContext = runs[0];
  root::filter::ImageDataDesc destination;
  destination.dims = d;
  destination.data = out.data();

  fb::InputData input;
  input.params = fb::creationParams();
  input.params.smoothing = 96;
  input.params.strength = 75;
  input.params.uniformity = 2047;
  input.params.faceMask = input.params.faceFeatures = input.params.skinMask = 64;
  input.params.stability = 0;
  // InputData holds only a weak pointer; the static in models() keeps the runner alive.
  input.modelData = models();
  input.renderScale = input.fullScale = rows;

  // The cold case keeps this empty result, whose cache pointers are null.
  std::optional<fb::ResultData> previous = fb::ResultData{};
  if (warm) {
    // Caches whose clock has passed the warm-up by the second insert.
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    // Each reading moves the time on by ten seconds, more than the five-second warm-up. The three
    // caches share the counter, so the gap between two inserts into one cache is at least that
    // long.
    root::filter::CacheClock clock = [t] { return *t += std::chrono::seconds(10); };
    previous->personCache = std::make_shared<fb::PersonCache>(fb::kPersonCacheCount, fb::kPersonCacheBytes, clock);
    previous->faceCache = std::make_shared<fb::FaceCache>(fb::kFaceCacheCount, fb::kFaceCacheBytes, clock);
    previous->featureCache = std::make_shared<fb::FeatureCache>(fb::kFeatureCacheCount, fb::kFeatureCacheBytes, clock);
    // Two passes are needed: a cache's first insert only starts its warm-up, and a later one
    // stores the entry.
    for (int k = 0; k < 2; ++k) {
      fb::BVFilterRunner runner;
      previous = runner.Filter(device, input, previous, {source}, destination, nullptr);
    }
  }
  for (auto _ : state) {
    fb::BVFilterRunner runner;
    // previous is not replaced here, so each iteration starts from the same state.
    auto result = runner.Filter(device, input, previous, {source}, destination, nullptr);
    // A passed-through frame is only a copy and would look like a very fast render, so anything
    // but a rendered frame ends the case with an error.
    if (runner.outcome() != fb::BVFilterRunner::Outcome::kRendered) {
      state.SkipWithError("frame not rendered");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  // The frame is counted once as read and once as written, 16588800 bytes for 1920x1080.
  // BM_FrameCopy counts the same way, so the two rates can be compared.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(in.size()) * 2);
  state.counters["peak_MiB"] = peakResidentMiB();
}
// Wall-clock time is used because the work is spread over the device's threads, which the main
// thread's CPU time would leave out.
BENCHMARK(BM_RetouchFrame)
    ->ArgNames({"w", "h", "warm"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The memory-bound yardstick: one read and one write of the frame's bytes.
void BM_FrameCopy(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * state.range(1) * 4;
  // Filling both vectors touches their pages before the timing starts, so the loop measures
  // copying and not first-use page faults.
  std::vector<std::uint8_t> in(bytes, 1), out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    // Nothing reads the copy, so without these two calls the compiler could drop the memcpy.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes) * 2);
}
BENCHMARK(BM_FrameCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
