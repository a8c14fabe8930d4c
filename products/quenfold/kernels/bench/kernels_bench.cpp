// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the noise build's kernels at 1920 x 1080 and 960 x 540 on 1,
// 2, 4 and all-but-one workers, next to a memory-bound yardstick (a copy of
// an 8-byte-per-pixel frame) run in the same process. "allocs" counts the
// heap allocations of one queued call and its run, "body_allocs" those of one
// direct call of the registered kernel over the whole frame (0: the kernels
// allocate nothing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

// The replaced allocation functions pair malloc with free; GCC's check sees
// only the operator names once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::int64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace psdk = VT_PSDK_NS;
using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;
using Image = std::shared_ptr<psdk::xImage>;

const std::pair<int, int> kSizes[] = {{1920, 1080}, {960, 540}};

using kb::frame;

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

void report(benchmark::State& state, const psdk::xCPUDevice& device, int w, int h, std::int64_t allocations) {
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = device.threads();
  state.counters["allocs"] = double(allocations) / double(std::max<std::int64_t>(1, state.iterations()));
}

struct Call {
  std::string name;
  std::vector<std::pair<Image, bool>> images;  // (image, read-only)
  std::shared_ptr<psdk::xBuffer> table;        // appended after the images when set
  std::vector<std::uint8_t> record;            // appended last when not empty
};

// Heap allocations of one direct call of the registered CPU kernel over all
// rows (the kernel body and its argument adapter, without the queue).
std::int64_t bodyAllocations(const Call& call, int w, int h) {
  std::vector<psdk::CPUArgument> args;
  for (const auto& [image, readOnly] : call.images) {
    if (readOnly)
      args.emplace_back(ImageIn{image->buffer()->data(), image->allocatedRows(), image->dims()});
    else
      args.emplace_back(ImageOut{image->buffer()->data(), image->allocatedRows(), image->dims()});
  }
  if (call.table)
    args.emplace_back(psdk::common::TBufferInfo<const unsigned char*>{call.table->data(), call.table->size()});
  if (!call.record.empty()) args.emplace_back(call.record);
  const auto& kernel = psdk::xCPUDevice::_kernels.at(psdk::xKernel::_names.at(psdk::func::fnv1a64(call.name)));
  const psdk::CPUKernelInfo info{};
  const std::int64_t before = gAllocations.load();
  kernel(args, 0, h, {std::uint32_t(h), std::uint32_t(w)}, info);
  return gAllocations.load() - before;
}

// Runs one queued call per iteration over the frame's rows.
void runCall(benchmark::State& state, const psdk::xCPUDevice& device, const Call& call, int w, int h) {
  state.counters["body_allocs"] = double(bodyAllocations(call, w, h));
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = gAllocations.load(std::memory_order_relaxed);
    auto queue = device.createKernel();
    auto& entry = queue->add(call.name);
    for (const auto& [image, readOnly] : call.images) entry.param(image, readOnly);
    if (call.table) entry.param(std::weak_ptr<psdk::xBuffer>(call.table), true);
    if (!call.record.empty()) entry.param(call.record);
    entry.workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(queue->run());
    queue.reset();
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  report(state, device, w, h, allocations);
}

// The yardstick: an 8-byte-per-pixel frame copied row by row.
void BM_Yardstick(benchmark::State& state) {
  const char* copy = kb::copy8Kernel();
  const auto [w, h] = kSizes[state.range(0)];
  const auto device = deviceFor(state);
  const Image in(device->createImage<true>(frame(w, h, 8)));
  const Image out(device->createImage<true>(frame(w, h, 8)));
  runCall(state, *device, {copy, {{in, true}, {out, false}}, nullptr, {}}, w, h);
}

std::vector<std::uint8_t> ints(std::initializer_list<std::int32_t> v) {
  std::vector<std::uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.begin(), b.size());
  return b;
}

// A noisy frame with structure: a slow ramp, hard-edged discs and noise of
// a few hundred luma steps, and the maps one level's chain makes of it.
struct Level {
  Image ycc, edge, scratch, raw, dir, smoothed;
  std::shared_ptr<psdk::xBuffer> table;
};

Level makeLevel(const psdk::xCPUDevice& device, int w, int h) {
  Level l;
  l.ycc = device.createImage<true>(frame(w, h, 8));
  for (Image* m : {&l.edge, &l.scratch, &l.raw, &l.dir}) *m = device.createImage<true>(frame(w, h, 4));
  l.smoothed = device.createImage<true>(frame(w, h, 8));
  std::mt19937 gen(7);
  std::normal_distribution<float> noise(0.0f, 250.0f);
  auto* p = reinterpret_cast<std::uint16_t*>(l.ycc->buffer()->data());
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x, p += 4) {
      const int cx = (x / 160) * 160 + 80, cy = (r / 160) * 160 + 80;
      const bool disc = (x - cx) * (x - cx) + (r - cy) * (r - cy) < 50 * 50;
      const float luma = 8000.0f + 20000.0f * float(x) / float(w) + (disc ? 9000.0f : 0.0f) + noise(gen);
      p[0] = std::uint16_t(std::clamp(luma, 0.0f, 43983.0f));
      p[1] = 0x7fff;
      p[2] = std::uint16_t(std::int16_t(noise(gen) * 0.5f + (disc ? 3000.0f : 0.0f)));
      p[3] = std::uint16_t(std::int16_t(noise(gen) * 0.5f));
    }
  }
  std::vector<std::int32_t> table(230 * 4);
  for (std::size_t i = 0; i < table.size(); i += 4) {
    table[i] = 300;
    table[i + 1] = table[i + 2] = 200;
  }
  l.table = device.createBuffer(table.data(), table.size() * 4, false);
  auto queue = device.createKernel();
  const auto rec = ints({3, 1, 1, 1});
  queue->add("process_qf_edgeDetector")
      .param(l.ycc, true)
      .param(l.edge, false)
      .param(l.scratch, false)
      .param(std::weak_ptr<psdk::xBuffer>(l.table), true)
      .param(rec)
      .workSize = {std::uint32_t(h), std::uint32_t(w)};
  queue->add("process_qf_gradientTempBuffer")
      .param(l.ycc, true)
      .param(l.edge, true)
      .param(l.raw, false)
      .param(ints({3, 1}))
      .workSize = {std::uint32_t(h), std::uint32_t(w)};
  queue->add("process_qf_gradientCorrection").param(l.raw, true).param(l.dir, false).param(ints({3, 1})).workSize = {
      std::uint32_t(h), std::uint32_t(w)};
  queue->run();
  return l;
}

// One kernel of one level: argument 2 picks it.
void BM_LevelKernel(benchmark::State& state, int which) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto device = deviceFor(state);
  const Level l = makeLevel(*device, w, h);
  const Call calls[] = {
      {"process_qf_edgeDetector", {{l.ycc, true}, {l.edge, false}, {l.scratch, false}}, l.table, ints({3, 1, 1, 1})},
      {"process_qf_edgeDetectorFast",
       {{l.ycc, true}, {l.edge, false}, {l.scratch, false}},
       l.table,
       ints({0, 1, 1, 0})},
      {"process_qf_suppressWeakEdges", {{l.edge, true}, {l.scratch, false}}, nullptr, ints({0, 0, 1})},
      {"process_blurEdges", {{l.edge, true}, {l.scratch, false}}, nullptr, {}},
      {"process_qf_gradientTempBuffer", {{l.ycc, true}, {l.edge, true}, {l.raw, false}}, nullptr, ints({3, 0})},
      {"process_qf_gradientTempBuffer", {{l.ycc, true}, {l.edge, true}, {l.raw, false}}, nullptr, ints({3, 1})},
      {"process_qf_gradientCorrection", {{l.raw, true}, {l.dir, false}}, nullptr, ints({3, 1})},
      {"process_qf_smoothEdges", {{l.ycc, true}, {l.smoothed, false}, {l.dir, true}}, l.table, ints({0, 0, 0})},
      {"process_qf_smoothEdges", {{l.ycc, true}, {l.smoothed, false}, {l.dir, true}}, l.table, ints({0, 3, 1})},
  };
  runCall(state, *device, calls[which], w, h);
}

// The direction estimate on one vector level: argument 2 caps it.
void BM_DirectionEstimateLevel(benchmark::State& state) {
  psdk::kernels::limitSimdLevel(static_cast<psdk::kernels::SimdLevel>(state.range(2)));
  state.SetLabel(state.range(2) == 0 ? "scalar" : state.range(2) == 1 ? "sse4.2" : "avx2");
  BM_LevelKernel(state, 5);
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->ArgNames({"small", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Yardstick)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, edgeDetector_level3, 0)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, edgeDetectorFast_level0, 1)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, suppressWeakEdges, 2)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, blurEdges, 3)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, gradientTempBuffer_luma, 4)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, gradientTempBuffer_colour, 5)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, gradientCorrection_colour, 6)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, smoothEdges_level0_luma, 7)->Apply(args);
BENCHMARK_CAPTURE(BM_LevelKernel, smoothEdges_level3_colour, 8)->Apply(args);
BENCHMARK(BM_DirectionEstimateLevel)
    ->ArgsProduct({{0}, {0, 3}, {0, 1, 2}})
    ->ArgNames({"small", "workers", "simd"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
