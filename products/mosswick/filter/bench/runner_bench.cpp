// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One float RGBA frame of 1920 x 1080 or 3840 x 2160 through the film-look
// runner on a CPU device of all-but-one workers, with the parameter tree's
// defaults, with halation, bloom and softness, and with the mask view: ms
// per frame and queue runs, beside one memory-bound pass over the frame's
// bytes (a copy on as many threads) measured in the same run. And the
// halation and bloom stage alone (the half-size input, halation, bloom and,
// with "composite" 1, their composite over the frame) of the look with
// halation, bloom and softness, on the OpenFX render path's workers, with
// the process's CPU time per stage (all workers; a figure that a loaded
// machine disturbs less than the real time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "copy_yardstick.h"
#include "effect/mw_base.h"
#include "filter/mw_filter.h"
#include "parallelsdk/cpu_device.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = VT_PLUGINROOT_NS::filter::mw;
using VT_PLUGINROOT_NS::filter::ImageDataDesc;

const std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};
const char* kLookNames[] = {"defaults", "halation+bloom+softness", "mask view"};

// The record as the parameter tree's defaults map it, with a look applied.
mw::FilterParams record(int look) {
  VT_PLUGINROOT_NS::mw::mwBase effect;
  auto data = effect.createParams();
  auto& block = *static_cast<VT_PLUGINROOT_NS::mw::MWParamBlock*>(data->values);
  if (look >= 1) {
    VT_PLUGINROOT_NS::mw::MapParamValue(block, 68, 1);
    VT_PLUGINROOT_NS::mw::MapParamValue(block, 79, 1);
  }
  if (look == 1) {
    VT_PLUGINROOT_NS::mw::MapParamValue(block, 50, 0);  // Custom format: the Softness control counts
    VT_PLUGINROOT_NS::mw::MapParamValue(block, 52, 50);
  }
  if (look == 2) VT_PLUGINROOT_NS::mw::MapParamValue(block, 69, 1);
  return block.params;
}

// A float RGBA frame of w x h on a CPU device in the given mode, the
// runner's context for it and the runner with a look's record, its source
// and destination set.
struct Frame {
  std::shared_ptr<psdk::xCPUDevice> device;
  std::vector<float> src, dst;
  std::shared_ptr<mw::MWContext> context;
  mw::MWFilterRunner runner;
  ImageDataDesc in;
  bool ready = false;

  Frame(int w, int h, psdk::ExecutionMode mode, int look) {
    psdk::xCPUDevice::buildKernelMap();
    device = std::make_shared<psdk::xCPUDevice>(mode);
    psdk::common::Dimensions d;
    d.width = w;
    d.rows = h;
    d.pixelBytes = 16;
    d.rowBytes = w * 16;
    d.pixelType = psdk::common::kPixelRGBA;
    src.resize(std::size_t(w) * h * 4);
    dst.resize(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = (i % 4 == 3) ? 1.0f : float((i / 4 + i % 4 * 40) % 256) / 255;
    context = std::make_shared<mw::MWContext>();
    if (!context->init(device, d, d)) return;
    runner._input.params = record(look);
    in.source = ImageDataDesc::Source{w, h, 0, 0};
    in.dims = d;
    in.data = src.data();
    in.context = context;
    in.frameStep = 1;
    ImageDataDesc out;
    out.dims = d;
    out.data = dst.data();
    runner.SetDstImage(out);
    runner._sources = {in};
    ready = true;
  }
};

void BM_Runner(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  state.SetLabel(kLookNames[state.range(1)]);
  Frame f(w, h, psdk::kExecutionAllButOne, int(state.range(1)));
  if (!f.ready) {
    state.SkipWithError("no context");
    return;
  }
  auto& device = f.device;
  auto& runner = f.runner;
  auto& src = f.src;
  std::optional<mw::ResultData> previous;
  previous = runner.RunFilter(device, previous);
  const std::uint64_t runs0 = mw::queueRunCount();
  std::int64_t t = 0;
  for (auto _ : state) {
    runner._sources.front().source->time = t++ % 24;
    previous = runner.RunFilter(device, previous);
    if (!runner.rendered()) state.SkipWithError("frame not rendered");
  }
  state.counters["queue_runs"] = double(mw::queueRunCount() - runs0) / double(state.iterations());
  state.counters["workers"] = device->threads();
  state.counters["yardstick_ms"] = mwbench::copyYardstickMs(src.size() * 4, unsigned(device->threads()));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Runner)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"4k", "look"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_HalationBloomStage(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const bool composite = state.range(1) != 0;
  Frame f(w, h, psdk::kExecutionHalf, 1);
  if (!f.ready) {
    state.SkipWithError("no context");
    return;
  }
  auto& device = f.device;
  auto& runner = f.runner;
  auto& context = f.context;
  auto& src = f.src;
  runner.RunFilter(device, std::nullopt);  // the work picture as the grain stage leaves it
  const mw::FilterParams& p = runner._input.params;
  auto& work = *context->_workImage->buffer();
  const std::vector<std::uint8_t> graded(work.data(), work.data() + work.size());
  double cpuMs = 0;
  for (auto _ : state) {
    if (composite) {
      state.PauseTiming();
      std::memcpy(work.data(), graded.data(), graded.size());
      state.ResumeTiming();
    }
    const double cpu0 = processCpuMs();
    auto kernel = device->createKernel();
    bool ok = runner._initHalationBloom(*context, kernel.get(), p) && runner._generateHalation(*context, kernel.get(), p) &&
              runner._generateBloom(*context, kernel.get(), p);
    ok = ok && (composite ? runner._applyHalationBloom(*context, kernel.get(), p) : kernel->run());
    cpuMs += processCpuMs() - cpu0;
    if (!ok) state.SkipWithError("stage failed");
  }
  state.counters["cpu_ms"] = cpuMs / double(state.iterations());
  state.counters["workers"] = device->threads();
  state.counters["yardstick_ms"] = mwbench::copyYardstickMs(src.size() * 4, unsigned(device->threads()));
}
BENCHMARK(BM_HalationBloomStage)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"4k", "composite"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
