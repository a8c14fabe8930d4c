// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the kernel families conversion_bench.cpp and
// gaussian_bench.cpp leave out: the hash fill, the one-byte and the YCC
// resamplers, the mask combines and the 16-bit box blur, at 1920 x 1080 and
// 3840 x 2160, inline and on all hardware threads but one. Mpx/s counts
// frame pixels; the yardstick of conversion_bench.cpp runs in the same
// binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Image = std::shared_ptr<psdk::xImage>;

using kb::kSizes;

using kb::frame;

struct Setup {
  std::int32_t w, h;
  std::shared_ptr<psdk::xCPUDevice> device;
};

Setup setup(const benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  return {w, h, std::make_shared<psdk::xCPUDevice>(state.range(1) != 0 ? psdk::kExecutionAllButOne
                                                                       : psdk::kExecutionInline)};
}

Image filled(const psdk::xCPUDevice& device, const psdk::common::Dimensions& d) {
  Image image(device.createImage<true>(d));
  auto* p = image->buffer()->data();
  const std::size_t n = image->buffer()->size();
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return image;
}

void report(benchmark::State& state, const Setup& s) {
  state.counters["Mpx/s"] = benchmark::Counter(double(s.w) * s.h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = state.range(1) != 0 ? s.device->threads() : 1;
}

template <typename Queue>
void runEach(benchmark::State& state, const Setup& s, Queue queue) {
  for (auto _ : state) {
    auto kernel = s.device->createKernel();
    queue(*kernel);
    benchmark::DoNotOptimize(kernel->run());
  }
  report(state, s);
}

std::vector<std::uint8_t> int32Record(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

// The frame's hash sample: one byte in 64 of a YCC frame.
void BM_HashFill(benchmark::State& state) {
  const Setup s = setup(state);
  const Image image = filled(*s.device, frame(s.w, s.h, 8));
  const std::size_t samples = std::size_t(s.w) * s.h * 8 / 64;
  std::shared_ptr<psdk::xBuffer> buffer(s.device->createBuffer(samples, false));
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add("process_fillHashBuffer").param(image, true).param(buffer, false).param(int32Record(64)).workSize = {
        std::uint32_t(samples), 1};
  });
}

// A one-byte frame to 3/4 (area) or 5/4 (bicubic) of its size, both passes.
void BM_MonoResample(benchmark::State& state) {
  const Setup s = setup(state);
  const bool area = state.range(2) != 0;
  const std::int32_t tw = area ? s.w * 3 / 4 : s.w * 5 / 4, th = area ? s.h * 3 / 4 : s.h * 5 / 4;
  const Image in = filled(*s.device, frame(s.w, s.h, 1));
  const Image mid(s.device->createImage<true>(frame(tw, s.h, 4)));
  const Image out(s.device->createImage<true>(frame(tw, th, 1)));
  const std::string scheme = area ? "process_scaleDownMono" : "process_scaleBicubicMono";
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add(scheme + "_stage1").param(in, true).param(mid, false).workSize = {std::uint32_t(s.h), std::uint32_t(tw)};
    k.add(scheme + "_stage2").param(mid, true).param(out, false).workSize = {std::uint32_t(th), std::uint32_t(tw)};
  });
}

// A YCC frame into a 512 x 288 RGB8 model input, bilinear or area.
void BM_YccToRgb8Input(benchmark::State& state) {
  const Setup s = setup(state);
  const bool area = state.range(2) != 0;
  const Image in = filled(*s.device, frame(s.w, s.h, 8));
  const Image mid(s.device->createImage<true>(frame(512, s.h, 16)));
  const Image out(s.device->createImage<true>(frame(512, 288, 3)));
  const std::string first = area ? "process_scaleDownYCC_stage1" : "process_scaleBilinearYCC_stage1";
  const std::string second = area ? "process_scaleDownFloatRGB8_stage2" : "process_scaleBilinearFloatRGB8_stage2";
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add(first).param(in, true).param(mid, false).workSize = {std::uint32_t(s.h), 512};
    k.add(second).param(mid, true).param(out, false).workSize = {288, 512};
  });
}

// The mean of three or five mask8 frames, one work item per pixel.
void BM_CombineMasks(benchmark::State& state) {
  const Setup s = setup(state);
  const int count = state.range(2) != 0 ? 5 : 3;
  Image masks[5];
  for (auto& m : masks) m = filled(*s.device, frame(s.w, s.h, 4));
  const Image out(s.device->createImage<true>(frame(s.w, s.h, 4)));
  runEach(state, s, [&](psdk::xKernel& k) {
    auto& e = k.add(count == 5 ? "process_combineMasks5" : "process_combineMasks3");
    for (int i = 0; i < count; ++i) e.param(masks[i], true);
    e.param(out, false).param(std::vector<std::uint8_t>{});
    e.workSize = {std::uint32_t(s.w) * std::uint32_t(s.h), 1};
  });
}

// Five face masks (mask16) into one, one work item per pixel.
void BM_FaceMasksCombine(benchmark::State& state) {
  const Setup s = setup(state);
  Image masks[5];
  for (auto& m : masks) m = filled(*s.device, frame(s.w, s.h, 8));
  const Image out(s.device->createImage<true>(frame(s.w, s.h, 8)));
  runEach(state, s, [&](psdk::xKernel& k) {
    auto& e = k.add("process_faceMasksCombine");
    for (const Image& m : masks) e.param(m, true);
    e.param(out, false).param(int32Record(5));
    e.workSize = {std::uint32_t(s.w) * std::uint32_t(s.h), 1};
  });
}

// A two-pass box blur of a mask16 frame back into itself.
void BM_BoxBlur16(benchmark::State& state) {
  const Setup s = setup(state);
  const Image mask = filled(*s.device, frame(s.w, s.h, 8));
  const Image temp(s.device->createImage<true>(frame(s.h, s.w, 8)));
  auto record = [](float radius, std::int32_t length) {
    std::vector<std::uint8_t> b(12, 0);
    std::memcpy(b.data(), &radius, 4);
    std::memcpy(b.data() + 4, &length, 4);
    return b;
  };
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add("process_boxBlurHorTransposeMask16").param(mask, true).param(temp, false).param(record(9.5f, s.w))
        .workSize = {std::uint32_t(s.h), 1};
    k.add("process_boxBlurHorTransposeMask16").param(temp, true).param(mask, false).param(record(9.5f, s.h))
        .workSize = {std::uint32_t(s.w), 1};
  });
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "many"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void schemeArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->ArgNames({"4k", "many", "alt"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_HashFill)->Apply(args);
BENCHMARK(BM_MonoResample)->Apply(schemeArgs);
BENCHMARK(BM_YccToRgb8Input)->Apply(schemeArgs);
BENCHMARK(BM_CombineMasks)->Apply(schemeArgs);
BENCHMARK(BM_FaceMasksCombine)->Apply(args);
BENCHMARK(BM_BoxBlur16)->Apply(args);

}  // namespace
