// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One video frame through the noise runner on the CPU (all but one worker):
// the contexts' refill, the thresholds, every stage and the write into the
// destination, for 1920x1080 and 3840x2160 projects at proxy levels 0, 1 and
// 2 (the frame halved once or twice) with one, three and five frames, beside
// one memory-bound pass over the rendered frame's bytes; the 1920x1080
// frames once more on a single worker; and threshold preparation alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_memory.h"
#include "parallelsdk/cpu_device.h"
#include "pluginroot/context_pool.h"
#include "quenfold/runner.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fq = root::filter::qf;
namespace psdk = VT_PSDK_NS;

void renderFrames(benchmark::State& state, std::shared_ptr<psdk::xCPUDevice> device) {
  const int proxy = static_cast<int>(state.range(3));
  const int fullRows = static_cast<int>(state.range(1));
  const int width = static_cast<int>(state.range(0)) >> proxy;
  const int rows = fullRows >> proxy;
  const int frames = static_cast<int>(state.range(2));
  qfbench::resetPeakMemory();
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 4;
  d.rowBytes = width * 4;
  d.flip = 1;
  d.totalRows = rows;
  d.pixelType = psdk::common::kPixelRGBA;

  std::vector<std::vector<std::uint8_t>> pictures(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    pictures[static_cast<std::size_t>(k)].resize(static_cast<std::size_t>(d.rowBytes) * rows);
    for (std::size_t i = 0; i < pictures[static_cast<std::size_t>(k)].size(); ++i)
      pictures[static_cast<std::size_t>(k)][i] = static_cast<std::uint8_t>(i * 13 + k);
  }
  std::vector<std::uint8_t> out(pictures[0].size());

  root::ContextPool pool(40);
  const auto contexts =
      pool.acquire<fq::QFFilterRunner::Context>(1, device, std::vector<psdk::common::Dimensions>(frames, d), d);
  if (contexts.size() != static_cast<std::size_t>(frames)) {
    state.SkipWithError("no contexts");
    return;
  }
  std::vector<root::filter::ImageDataDesc> sources;
  for (int k = 0; k < frames; ++k) {
    root::filter::ImageDataDesc s;
    s.source = root::filter::ImageDataDesc::Source{width, rows, 1, k};
    s.dims = d;
    s.data = pictures[static_cast<std::size_t>(k)].data();
    s.context = contexts[static_cast<std::size_t>(k)];
    sources.push_back(std::move(s));
  }
  root::filter::ImageDataDesc destination;
  destination.dims = d;
  destination.data = out.data();

  fq::InputData input;
  input.values[23] = frames == 5 ? 2 : (frames == 3 ? 1 : 0);
  input.renderedExtent = rows;
  input.fullExtent = fullRows;
  for (auto _ : state) {
    fq::QFFilterRunnerVideo runner;
    benchmark::DoNotOptimize(runner.Filter(device, input, std::nullopt, sources, destination, nullptr));
    if (runner.outcome() != fq::QFFilterRunner::Outcome::kRendered) {
      state.SkipWithError("the frame was not rendered");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * rows);
  state.counters["peak_MiB"] = qfbench::peakMemoryMiB();
}
void frameArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "frames", "proxy"});
  for (const int proxy : {0, 1, 2})
    for (const int frames : {1, 3, 5}) {
      b->Args({1920, 1080, frames, proxy});
      b->Args({3840, 2160, frames, proxy});
    }
}
void BM_VideoFrame(benchmark::State& state) {
  renderFrames(state, std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne));
}
BENCHMARK(BM_VideoFrame)->Apply(frameArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames on the calling thread alone: the kernels' own time,
// without worker start-up or the hand-over between stages.
void BM_VideoFrameOneWorker(benchmark::State& state) {
  renderFrames(state, std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline));
}
BENCHMARK(BM_VideoFrameOneWorker)
    ->ArgNames({"w", "h", "frames", "proxy"})
    ->ArgsProduct({{1920}, {1080}, {1, 3, 5}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One read and one write of the rendered frame's RGBA8 bytes.
void BM_MemoryYardstick(benchmark::State& state) {
  const int proxy = static_cast<int>(state.range(2));
  qfbench::memoryYardstick(state, static_cast<std::size_t>(state.range(0) >> proxy) * (state.range(1) >> proxy) * 4);
}
BENCHMARK(BM_MemoryYardstick)
    ->ArgNames({"w", "h", "proxy"})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_PrepareThresholds(benchmark::State& state) {
  fq::Table thresholds(new fq::ThresholdEntry[fq::kTableEntries]());
  fq::Table strengths(new fq::ThresholdEntry[fq::kTableEntries]());
  fq::FilterParams params;
  params.fields[13] = params.fields[14] = 114;
  params.fields[18] = 128;
  for (auto _ : state)
    benchmark::DoNotOptimize(fq::PrepareThresholds(thresholds, strengths, params, fq::builtinProfile()));
}
BENCHMARK(BM_PrepareThresholds);

}  // namespace
