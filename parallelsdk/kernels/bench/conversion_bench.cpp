// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the host-to-YCC conversions, the pyramid and upscale kernels
// and the model-input resamplers at 1920 x 1080 and 3840 x 2160, on one and
// on all-but-one workers, next to a memory-bound yardstick over the same
// bytes (a widening copy of the frame into 8 bytes per pixel). The
// conversions run on the per-pixel path (simd:0), on the 128-bit path
// (simd:1) and, for the half layouts, on the 256-bit path (simd:2); GB/s counts the bytes read and written.
// The pyramid step and the upscale run on the per-pixel and the 128-bit path.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace psdk = VT_PSDK_NS;

std::span<const psdk::KernelRegistration> psdk::productKernelList() { return {}; }

namespace {

using kb::device;
using kb::frame;
using kb::kSizes;

// One kernel over a frame: source of srcBytes, destination of dstBytes per pixel.
void runConversion(benchmark::State& state, const std::string& name, int srcBytes, int dstBytes) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  // The vector level: the per-pixel path (0), the 128-bit paths (1) or the
  // 256-bit ones (2, on processors that have them).
  const auto level = static_cast<psdk::kernels::SimdLevel>(state.range(2));
  if (level > psdk::kernels::supportedSimdLevel()) {
    state.SkipWithError("the processor lacks this vector level");
    return;
  }
  psdk::kernels::limitSimdLevel(level);
  kb::runFramePass(state, *dev, name.c_str(), w, h, srcBytes, dstBytes);
  kb::counters(state, w, h, *dev);
  state.counters["GB/s"] =
      benchmark::Counter(double(w) * h * (srcBytes + dstBytes) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
}

// The yardstick: 4 source bytes per pixel widened into 8, one pass.
void BM_Yardstick(benchmark::State& state, int srcBytes) { runConversion(state, kb::widenKernel(), srcBytes, 8); }

void BM_Convert(benchmark::State& state, const char* layout, int srcBytes) {
  runConversion(state, std::string("process_YCC_from_") + layout, srcBytes, 8);
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "many"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
// The yardstick through runConversion, whose vector level it ignores.
void yardstickArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {1}})->ArgNames({"4k", "many", "simd"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
// Scalar and vector paths side by side; wideArgs adds the 256-bit level for
// the layouts that have such a path.
void levelArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
      ->ArgNames({"4k", "many", "simd"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}
void wideArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})
      ->ArgNames({"4k", "many", "simd"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Yardstick, widen4to8, 4)->Apply(yardstickArgs);
BENCHMARK_CAPTURE(BM_Convert, VUYA8, "VUYA8", 4)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, VUYA32, "VUYA32", 16)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, BGRA8, "BGRA8", 4)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, BGRAHalf, "BGRAHalf", 8)->Apply(wideArgs);
BENCHMARK_CAPTURE(BM_Convert, BGRA32, "BGRA32", 16)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, RGBA8, "RGBA8", 4)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, RGBA16, "RGBA16", 8)->Apply(wideArgs);
BENCHMARK_CAPTURE(BM_Convert, RGBA32, "RGBA32", 16)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, ARGB8, "ARGB8", 4)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, ARGB15, "ARGB15", 8)->Apply(levelArgs);
BENCHMARK_CAPTURE(BM_Convert, ARGB32, "ARGB32", 16)->Apply(levelArgs);

void BM_ToRGB8(benchmark::State& state) { runConversion(state, "process_RGB8_from_YCC", 8, 3); }
BENCHMARK(BM_ToRGB8)->Apply(levelArgs);
void BM_ToBGR8(benchmark::State& state) { runConversion(state, "process_BGR8_from_RGBA32", 16, 3); }
BENCHMARK(BM_ToBGR8)->Apply(levelArgs);

// Pyramid step into a half-size level.
void BM_PyramidStep(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  psdk::kernels::limitSimdLevel(static_cast<psdk::kernels::SimdLevel>(state.range(2)));
  std::shared_ptr<psdk::xImage> in(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> out(dev->createImage<true>(frame((w + 1) / 2, h / 2 + 1, 8)));
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("process_scaleDown2Average2x_2YCC").param(in, true).param(out, false).workSize = {
        std::uint32_t(h / 2 + 1), std::uint32_t((w + 1) / 2)};
    benchmark::DoNotOptimize(kernel->run());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
}
BENCHMARK(BM_PyramidStep)->Apply(levelArgs);

// 2x bicubic upscale from a half-size level to the frame.
void BM_BicubicUpscale(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const int sw = w / 2, sh = h / 2 + 1;
  const auto dev = device(state.range(1) != 0);
  psdk::kernels::limitSimdLevel(static_cast<psdk::kernels::SimdLevel>(state.range(2)));
  std::shared_ptr<psdk::xImage> in(dev->createImage<true>(frame(sw, sh, 8)));
  std::shared_ptr<psdk::xImage> out(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> mid(dev->createImage<true>(frame(w, h + 4, 16)));
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("process_scaleUp2Bicubic_stage1").param(in, true).param(out, false).param(mid, false).workSize = {
        std::uint32_t(sh + 1), std::uint32_t(sw)};
    kernel->add("process_scaleUp2Bicubic_stage2").param(mid, true).param(out, false).workSize = {std::uint32_t(sh + 1),
                                                                                                 std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
}
BENCHMARK(BM_BicubicUpscale)->Apply(levelArgs);

// A frame into a 512 x 288 model input by area, both passes.
void BM_ModelInput(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  std::shared_ptr<psdk::xImage> in(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> mid(dev->createImage<true>(frame(512, h, 16)));
  auto input = frame(512, 288, 4);
  input.planes = 3;
  std::shared_ptr<psdk::xImage> out(dev->createImage<true>(input));
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("process_scaleDownYCC_stage1").param(in, true).param(mid, false).workSize = {std::uint32_t(h), 512};
    kernel->add("process_scaleDownFloatHuman_stage2").param(mid, true).param(out, false).workSize = {288, 512};
    benchmark::DoNotOptimize(kernel->run());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelInput)->Apply(args);

}  // namespace
