// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The memory-bound yardstick the kernel benchmarks report their figures
// beside, and the frame, device and counter helpers it shares with them.
// The yardstick is a kernel of its own, added to the CPU registry after the
// registry's fill: a widening copy of a 4-byte frame into 8 bytes per pixel
// (or a plain copy of an 8-byte frame), one pass.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "parallelsdk/parallelsdk.h"

namespace kb {

namespace psdk = VT_PSDK_NS;
using ImageIn = psdk::common::TImageInfo<1, const unsigned char*>;
using ImageOut = psdk::common::TImageInfo<1, unsigned char*>;

// Geometry of a packed frame.
inline psdk::common::Dimensions frame(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.totalRows = rows;
  return d;
}

// The frame of argument "4k": 0 is 1920 x 1080, 1 is 3840 x 2160.
inline constexpr std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};

// One worker, or all hardware threads but one ("many").
inline std::shared_ptr<psdk::xCPUDevice> device(bool many) {
  return std::make_shared<psdk::xCPUDevice>(many ? psdk::kExecutionAllButOne : psdk::kExecutionInline);
}

// Frame pixels per second and the workers of argument "many".
inline void counters(benchmark::State& state, int w, int h, const psdk::xCPUDevice& dev) {
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["workers"] = state.range(1) != 0 ? dev.threads() : 1;
}

// Arguments "4k" and "many", both 0 and 1, in milliseconds of real time.
inline void sizeArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "many"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

inline void widenBody(psdk::Range r, ImageIn in, ImageOut out) {
  const auto* src = in.row<std::uint8_t>(r.row);
  auto* dst = out.row<std::uint16_t>(r.row);
  for (std::int32_t i = 0, n = r.end * 4; i < n; ++i) dst[i] = src[i];
}

inline void copy8Body(psdk::Range r, ImageIn in, ImageOut out) {
  std::memcpy(out.row<std::uint64_t>(r.row), in.row<std::uint64_t>(r.row), std::size_t(r.end) * 8);
}

// Adds body to the CPU registry under name; the registry's own fill comes
// first, since an extra entry must come after it.
template <typename Body>
void addKernel(const char* name, Body body) {
  psdk::xCPUDevice::buildKernelMap();
  psdk::xCPUDevice::_kernels[name] = psdk::makeCPUKernel(body);
  psdk::xKernel::registerName(psdk::func::fnv1a64(name), name);
}

// The names of the two yardstick kernels, added once per process.
inline const char* widenKernel() {
  static const bool added = (addKernel("bench_widen", &widenBody), true);
  (void)added;
  return "bench_widen";
}
inline const char* copy8Kernel() {
  static const bool added = (addKernel("bench_copy8", &copy8Body), true);
  (void)added;
  return "bench_copy8";
}

// One queued pass of kernel name per iteration, from a w x h frame of
// srcBytes per pixel (a fixed pattern) into one of dstBytes per pixel.
inline void runFramePass(benchmark::State& state, const psdk::xCPUDevice& dev, const char* name, int w, int h,
                         int srcBytes, int dstBytes) {
  std::shared_ptr<psdk::xImage> in(dev.createImage<true>(frame(w, h, srcBytes)));
  std::shared_ptr<psdk::xImage> out(dev.createImage<true>(frame(w, h, dstBytes)));
  auto* bytes = in->buffer()->data();
  for (std::size_t i = 0; i < in->buffer()->size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 >> 3);
  for (auto _ : state) {
    auto kernel = dev.createKernel();
    kernel->add(name).param(in, true).param(out, false).workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
}

// The widening yardstick over the frame of argument "4k" on the workers of
// argument "many".
inline void widenYardstick(benchmark::State& state) {
  const char* name = widenKernel();
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  runFramePass(state, *dev, name, w, h, 4, 8);
  counters(state, w, h, *dev);
}

}  // namespace kb
