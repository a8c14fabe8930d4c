// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the noise build's kernels at 1920 x 1080 and 960 x 540 on 1,
// 2, 4 and all-but-one workers, next to a memory-bound yardstick (a copy of
// an 8-byte-per-pixel frame) run in the same process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace {

namespace psdk = VT_PSDK_NS;
using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;
using Image = std::shared_ptr<psdk::xImage>;

const std::pair<int, int> kSizes[] = {{1920, 1080}, {960, 540}};

psdk::common::Dimensions frame(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.totalRows = rows;
  return d;
}

// Workers of argument k: 1, 2, 4 or all hardware threads but one.
unsigned workersOf(std::int64_t k) {
  const unsigned hw = std::max(2u, std::thread::hardware_concurrency());
  return k == 0 ? 1 : k == 1 ? 2 : k == 2 ? 4 : hw - 1;
}

std::shared_ptr<psdk::xCPUDevice> deviceFor(const benchmark::State& state) {
  const unsigned n = workersOf(state.range(1));
  if (n == 1) return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // All but one of n + 1 threads: n workers.
  return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, n + 1);
}

void report(benchmark::State& state, const psdk::xCPUDevice& device, int w, int h) {
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = device.threads();
}

// The yardstick: an 8-byte-per-pixel frame copied row by row.
void copyBody(psdk::Range r, ImageIn in, ImageOut out) {
  std::memcpy(out.row<std::uint64_t>(r.row), in.row<std::uint64_t>(r.row), std::size_t(r.end) * 8);
}

void BM_Yardstick(benchmark::State& state) {
  static const bool once = [] {
    psdk::xCPUDevice::buildKernelMap();  // the registry first; the extra entry comes after it
    psdk::xCPUDevice::_kernels["bench_copy8"] = psdk::makeCPUKernel(&copyBody);
    psdk::xKernel::registerName(psdk::func::fnv1a64("bench_copy8"), "bench_copy8");
    return true;
  }();
  (void)once;
  const auto [w, h] = kSizes[state.range(0)];
  const auto device = deviceFor(state);
  const Image in(device->createImage<true>(frame(w, h, 8)));
  const Image out(device->createImage<true>(frame(w, h, 8)));
  for (auto _ : state) {
    auto queue = device->createKernel();
    queue->add("bench_copy8").param(in, true).param(out, false).workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(queue->run());
  }
  report(state, *device, w, h);
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->ArgNames({"small", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Yardstick)->Apply(args);

}  // namespace
