// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the skin-retouch kernels at 1920 x 1080 and 3840 x 2160, on
// one and on all-but-one workers, next to a memory-bound yardstick (a
// widening copy of a 4-byte frame into 8 bytes per pixel, one pass).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "parallelsdk/parallelsdk.h"

namespace psdk = VT_PSDK_NS;

namespace {

using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;

psdk::common::Dimensions frame(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.totalRows = rows;
  return d;
}

const std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};

std::shared_ptr<psdk::xCPUDevice> device(bool many) {
  return std::make_shared<psdk::xCPUDevice>(many ? psdk::kExecutionAllButOne : psdk::kExecutionInline);
}

void counters(benchmark::State& state, int w, int h, const psdk::xCPUDevice& dev) {
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["workers"] = state.range(1) != 0 ? dev.threads() : 1;
}

void widenBody(psdk::Range r, ImageIn in, ImageOut out) {
  const auto* src = in.row<std::uint8_t>(r.row);
  auto* dst = out.row<std::uint16_t>(r.row);
  for (std::int32_t i = 0, n = r.end * 4; i < n; ++i) dst[i] = src[i];
}

void BM_Yardstick(benchmark::State& state) {
  static const bool once = [] {
    device(false);  // fills the registry first; an extra entry must come after it
    psdk::xCPUDevice::_kernels["bench_widen"] = psdk::makeCPUKernel(&widenBody);
    psdk::xKernel::registerName(psdk::func::fnv1a64("bench_widen"), "bench_widen");
    return true;
  }();
  (void)once;
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  std::shared_ptr<psdk::xImage> in(dev->createImage<true>(frame(w, h, 4)));
  std::shared_ptr<psdk::xImage> out(dev->createImage<true>(frame(w, h, 8)));
  auto* bytes = in->buffer()->data();
  for (std::size_t i = 0; i < in->buffer()->size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 >> 3);
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("bench_widen").param(in, true).param(out, false).workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
  counters(state, w, h, *dev);
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "many"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Yardstick)->Apply(args);

}  // namespace
