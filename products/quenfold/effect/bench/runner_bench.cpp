// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One video frame through the noise runner on the CPU: the contexts'
// refill (conversion into YCC and the pyramid), the thresholds and their
// upload, the kernel run and the pass-through, at 1920x1080 and 3840x2160
// with one, three and five frames; and threshold preparation alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "pluginroot/context_pool.h"
#include "quenfold/runner.h"

namespace {

namespace root = VT_PLUGINROOT_NS;
namespace fq = root::filter::qf;
namespace psdk = VT_PSDK_NS;

void BM_VideoFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int frames = static_cast<int>(state.range(2));
  auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne);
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
  input.renderedExtent = input.fullExtent = rows;
  for (auto _ : state) {
    fq::QFFilterRunnerVideo runner;
    benchmark::DoNotOptimize(runner.Filter(device, input, std::nullopt, sources, destination, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * rows);
}
BENCHMARK(BM_VideoFrame)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 3})
    ->Args({1920, 1080, 5})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
