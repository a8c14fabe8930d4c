// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The symmetric luma blur (horizontal and vertical pass) and, sharpened, the
// overshoot limit after it, queued as the effect queues them, on a 1920 x
// 1080 frame and on its 960 x 540 level, on one worker and on all hardware
// threads but one; beside BM_Yardstick of the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "kernels/gaussian.h"
#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Image = std::shared_ptr<psdk::xImage>;

// Argument 0: 1920 x 1080 or 960 x 540; argument 1: one worker or many;
// argument 2: the unsharp amount (0: the plain blur, no limit).
void BM_SymmetricBlur(benchmark::State& state) {
  const int w = state.range(0) == 0 ? 1920 : 960, h = state.range(0) == 0 ? 1080 : 540;
  const auto amount = static_cast<std::int32_t>(state.range(2));
  const auto dev = kb::device(state.range(1) != 0);
  const Image source(dev->createImage<true>(kb::frame(w, h, 8)));
  const Image image(dev->createImage<true>(kb::frame(w, h, 8)));
  const Image plane(dev->createImage<true>(kb::frame(w, h, 4)));
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 300.0f);
  auto* p = reinterpret_cast<std::uint16_t*>(source->buffer()->data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, p += 4) {
      p[0] = static_cast<std::uint16_t>(std::clamp(9000.0f + 15000.0f * float(x) / float(w) + noise(gen), 0.0f, 40000.0f));
      p[1] = 0x7fff;
      p[2] = p[3] = 0;
    }
  }
  const auto probe = dev->createKernel();
  const std::int32_t strip = psdk::kernels::gaussianColumnBlock(*probe, w);
  const auto rec = psdk::kernels::gaussianRecord(psdk::kernels::gaussianCoefficients(w / 200.0), amount, strip);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy_n(source->buffer()->data(), source->buffer()->size(), image->buffer()->data());
    state.ResumeTiming();
    auto queue = dev->createKernel();
    queue->add("process_qf_gaussianPixelYccY_HSymmetric").param(image, true).param(plane, false).param(rec).workSize = {
        static_cast<std::uint32_t>((h + 7) / 8), 1u};
    queue->add("process_qf_gaussianPixelYccY_VSymmetric")
        .param(image, true)
        .param(plane, true)
        .param(image, false)
        .param(rec)
        .workSize = {static_cast<std::uint32_t>((w + strip - 1) / strip), 1u};
    if (amount > 0)
      queue->add("process_qf_limitSharpening").param(source, true).param(image, false).workSize = {
          static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(w)};
    benchmark::DoNotOptimize(queue->run());
  }
  kb::counters(state, w, h, *dev);
}

BENCHMARK(BM_SymmetricBlur)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 60}})
    ->ArgNames({"small", "many", "amount"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
