// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Costs of the CPU row scheduler: an empty run, many tiny stages, the
// thread-count scaling of a memory-bound kernel on a 3840 x 2160 frame, and
// stages of a compute-bound kernel while one worker sleeps 5 ms as it enters
// each stage.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace psdk = VT_PSDK_NS;

namespace {

using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;

void tinyBody(psdk::Range, ImageOut) {}

// One pass over a row of 16-bit words: read, add, write.
void offsetBody(psdk::Range r, ImageIn in, ImageOut out) {
  const auto* src = in.row<std::uint16_t>(r.row);
  auto* dst = out.row<std::uint16_t>(r.row);
  for (std::int32_t i = 0, n = r.end * 4; i < n; ++i) dst[i] = static_cast<std::uint16_t>(src[i] + 1);
}

// A fixed amount of arithmetic per pixel: a few steps of a linear
// congruential generator.
void spinBody(psdk::Range r, ImageIn in, ImageOut out) {
  const auto* src = in.row<std::uint32_t>(r.row);
  auto* dst = out.row<std::uint32_t>(r.row);
  for (std::int32_t i = 0, n = r.end * 2; i < n; ++i) {
    std::uint32_t x = src[i];
    for (int k = 0; k < 8; ++k) x = x * 1664525u + 1013904223u;
    dst[i] = x;
  }
}

psdk::common::Dimensions frame(std::int32_t width, std::int32_t rows) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 8;
  d.rowBytes = width * 8;
  d.pixelType = psdk::common::kPixelYCC;
  return d;
}

void BM_EmptyRun(benchmark::State& state) {
  const auto mode = static_cast<psdk::ExecutionMode>(state.range(0));
  const auto device = std::make_shared<psdk::xCPUDevice>(mode);
  for (auto _ : state) {
    auto kernel = device->createKernel();
    benchmark::DoNotOptimize(kernel->run());
  }
  state.counters["workers"] = mode == psdk::kExecutionInline ? 0 : device->threads();
}
BENCHMARK(BM_EmptyRun)->Arg(psdk::kExecutionInline)->Arg(psdk::kExecutionHalf)->Arg(psdk::kExecutionAllButOne);

void BM_ManyTinyStages(benchmark::State& state) {
  const auto mode = static_cast<psdk::ExecutionMode>(state.range(0));
  const auto stages = state.range(1);
  const auto device = std::make_shared<psdk::xCPUDevice>(mode);
  const std::shared_ptr<psdk::xImage> image(device->createImage(frame(16, 2)));
  for (auto _ : state) {
    auto kernel = device->createKernel();
    for (std::int64_t s = 0; s < stages; ++s) kernel->add("bench_tiny").param(image, false).workSize = {2, 16};
    benchmark::DoNotOptimize(kernel->run());
  }
  state.SetItemsProcessed(state.iterations() * stages);
  state.counters["workers"] = mode == psdk::kExecutionInline ? 0 : device->threads();
}
BENCHMARK(BM_ManyTinyStages)
    ->Args({psdk::kExecutionInline, 1000})
    ->Args({psdk::kExecutionHalf, 1000})
    ->Args({psdk::kExecutionAllButOne, 1000});

void BM_MemoryBound4K(benchmark::State& state) {
  const auto workers = static_cast<unsigned>(state.range(0));
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, workers + 1);
  const std::shared_ptr<psdk::xImage> src(device->createImage<true>(frame(3840, 2160)));
  const std::shared_ptr<psdk::xImage> dst(device->createImage<true>(frame(3840, 2160)));
  for (auto _ : state) {
    auto kernel = device->createKernel();
    kernel->add("bench_offset").param(src, true).param(dst, false).workSize = {2160, 3840};
    benchmark::DoNotOptimize(kernel->run());
  }
  const auto bytes = static_cast<std::int64_t>(src->buffer()->size());
  state.SetBytesProcessed(state.iterations() * bytes * 2);  // read and written
  state.counters["workers"] = device->threads();
}
BENCHMARK(BM_MemoryBound4K)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->UseRealTime()->Unit(benchmark::kMillisecond);

// Forty stages of the compute-bound kernel over a 1920 x 1080 frame on
// range(0) workers; with range(1) set, worker 0 sleeps 5 ms as it enters
// every stage whose work is not all taken. stage_ms is the mean stage time
// (the run's time over its stages): a worker that holds its stage makes it
// at least 5 ms; otherwise the stage takes about its work divided by the
// other workers, and the run's end waits once for the sleeper.
void BM_OneSlowWorker(benchmark::State& state) {
  constexpr int kStages = 40;
  const auto workers = static_cast<unsigned>(state.range(0));
  const bool slowed = state.range(1) != 0;
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, workers + 1);
  if (slowed) {
    device->setStageEntry([](std::int32_t worker) {
      if (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  }
  const std::shared_ptr<psdk::xImage> a(device->createImage<true>(frame(1920, 1080)));
  const std::shared_ptr<psdk::xImage> b(device->createImage<true>(frame(1920, 1080)));
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto kernel = device->createKernel();
    for (int s = 0; s < kStages; ++s) {
      const bool even = s % 2 == 0;
      kernel->add("bench_spin").param(even ? a : b, true).param(even ? b : a, false).workSize = {1080, 1920};
    }
    benchmark::DoNotOptimize(kernel->run());
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["stage_ms"] = ms / (double(state.iterations()) * kStages);
  state.counters["workers"] = device->threads();
  state.SetLabel(slowed ? "worker 0 sleeps 5 ms per stage" : "no slow worker");
}
BENCHMARK(BM_OneSlowWorker)
    ->ArgsProduct({{7, 14}, {0, 1}})
    ->ArgNames({"workers", "slowed"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

std::span<const psdk::KernelRegistration> psdk::productKernelList() {
  static constexpr KernelRegistration list[] = {
      {func::fnv1a64("bench_tiny"), &installKernel<&tinyBody>},
      {func::fnv1a64("bench_offset"), &installKernel<&offsetBody>},
      {func::fnv1a64("bench_spin"), &installKernel<&spinBody>},
  };
  return list;
}
