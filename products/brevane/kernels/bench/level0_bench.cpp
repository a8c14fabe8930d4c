// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the level-0 families and the mask preview chain at
// 1920 x 1080 and 3840 x 2160, on one and on all-but-one workers. Mpx/s
// counts full-frame pixels (the preview mask and the doublings work on the
// half-size source of that frame); the yardstick of kernels_bench.cpp runs
// in the same binary.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Image = std::shared_ptr<psdk::xImage>;

using kb::kSizes;

using kb::frame;

// Keeps the full-frame size even for benchmarks that work at half size, because report() counts
// pixels from it.
struct Setup {
  std::int32_t w, h;
  std::shared_ptr<psdk::xCPUDevice> device;
};

// Range 0 must be a valid index into kSizes. The inline device runs the work on the calling
// thread.
Setup setup(const benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  return {w, h,
          std::make_shared<psdk::xCPUDevice>(state.range(1) != 0 ? psdk::kExecutionAllButOne : psdk::kExecutionInline)};
}

// Footage-like frames: smooth gradients with a little noise (luma within
// 0..43983, chroma within +-22000), and masks of smooth blobs (0..32768), so
// that the per-pixel branches see coherent regions as in real pictures.
Image ycc(const psdk::xCPUDevice& d, std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Image image(d.createImage<true>(frame(w, h, 8)));
  auto* p = reinterpret_cast<std::uint16_t*>(image->buffer()->data());
  // The seed changes only the noise; frames made with different seeds share the same gradients.
  std::uint32_t s = seed;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      // Positions are fractions of the frame, so both sizes show the same picture, with gentler
      // steps between pixels in the larger one.
      const double u = double(x) / w, v = double(y) / h;
      const std::size_t i = std::size_t(y) * w + x;
      // The sine term spans about 2199..41784 and the noise -32..31, so the clamp is only a guard
      // for changed constants.
      p[4 * i] = static_cast<std::uint16_t>(std::clamp(
          43983.0 * (0.5 + 0.45 * std::sin(6.0 * u + 4.0 * v)) + double((s >> 24) % 64) - 32.0, 0.0, 43983.0));
      p[4 * i + 1] = 0x7000;
      // The cast goes through int16 because converting a negative double straight to an unsigned
      // type is undefined.
      p[4 * i + 2] = static_cast<std::uint16_t>(static_cast<std::int16_t>(8000.0 * std::cos(5.0 * u - 3.0 * v)));
      p[4 * i + 3] = static_cast<std::uint16_t>(static_cast<std::int16_t>(-6000.0 * std::sin(4.0 * v + u)));
    }
  }
  return image;
}
// pixelBytes must be 1 for a single byte channel or 8 for four 16-bit channels; any value other
// than 1 writes 8 bytes per pixel.
Image mask(const psdk::xCPUDevice& d, std::int32_t w, std::int32_t h, std::int32_t pixelBytes) {
  Image image(d.createImage<true>(frame(w, h, pixelBytes)));
  auto* p = image->buffer()->data();
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      for (std::int32_t c = 0; c < (pixelBytes == 1 ? 1 : 4); ++c) {
        // Each further channel has its centre a tenth of the width more to the right (0.3, 0.4,
        // 0.5, 0.6), so the channels overlap only in part.
        const double dx = double(x) / w - 0.3 - 0.1 * c, dy = double(y) / h - 0.5;
        // Full strength up to a distance of 1/12, then a linear fall to zero at 1/4. Distances are
        // fractions of width and height, so the blob is an ellipse on a wide frame.
        const double blob = std::clamp(1.5 - 6.0 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
        const std::size_t i = std::size_t(y) * w + x;
        if (pixelBytes == 1) {
          p[i] = static_cast<std::uint8_t>(255.0 * blob);
        } else {
          const auto v = static_cast<std::uint16_t>(32768.0 * blob);
          std::memcpy(p + 8 * i + 2 * c, &v, 2);
        }
      }
    }
  }
  return image;
}

// Packs the fields as consecutive int32 values, so their position in the list is all that
// identifies them to the kernel.
std::vector<std::uint8_t> record(const std::vector<std::int32_t>& fields) {
  std::vector<std::uint8_t> b(fields.size() * 4);
  std::memcpy(b.data(), fields.data(), b.size());
  return b;
}

void report(benchmark::State& state, const Setup& s) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(s.w) * s.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["workers"] = state.range(1) != 0 ? s.device->threads() : 1;
}

// Kernel creation and queueing are timed with the run; images, tables and records are made by the
// caller before the loop.
template <typename Queue>
void runEach(benchmark::State& state, const Setup& s, Queue queue) {
  for (auto _ : state) {
    auto kernel = s.device->createKernel();
    queue(*kernel);
    benchmark::DoNotOptimize(kernel->run());
  }
  report(state, s);
}

// The level-0 retouch with every step on (range 2 = 1) or the plain
// conversion (an all-zero record), into BGRA8 or RGBA32, on the per-pixel
// (range 3 = 0) or the four-column path.
void BM_Level0(benchmark::State& state, const char* layout, int pixelBytes) {
  const Setup s = setup(state);
  // Set before the loop because the limit applies to the process, not to a device or kernel.
  psdk::kernels::limitSimdLevel(static_cast<psdk::kernels::SimdLevel>(state.range(3)));
  const auto& d = *s.device;
  const bool busy = state.range(2) != 0;
  const Image l0 = ycc(d, s.w, s.h, 1), cs = ycc(d, s.w, s.h, 2), cr = ycc(d, s.w, s.h, 3);
  // Halves are rounded up, so an odd frame size would still have its last column and row covered.
  const Image shine = ycc(d, (s.w + 1) / 2, (s.h + 1) / 2, 4);
  const Image human = mask(d, (s.w + 1) / 2, (s.h + 1) / 2, 8), aux = mask(d, (s.w + 1) / 2, (s.h + 1) / 2, 8);
  const Image face = mask(d, (s.w + 1) / 2, (s.h + 1) / 2, 8);
  const Image dst(d.createImage<true>(frame(s.w, s.h, pixelBytes)));
  std::vector<std::int32_t> curve(114686), tone(65536);
  for (std::size_t k = 0; k < curve.size(); ++k) {
    // An S-shaped curve through zero at index 49151, from about -40100 at the first entry to about
    // 42500 at the last.
    curve[k] = static_cast<std::int32_t>(43983.0 * std::tanh(2.75 * (double(k) - 49151.0) / 87966.0));
  }
  // A sawtooth of -1000..1000 that restarts every 2001 entries: entry 2000 holds 1000, entry 2001
  // holds -1000.
  for (std::size_t k = 0; k < tone.size(); ++k) tone[k] = static_cast<std::int32_t>(k % 2001) - 1000;
  // Both records are 72 bytes long, 18 int32 fields, so the kernel gets the same layout in either
  // case.
  const auto params = busy ? record({100, 2, 1, 70, 90, 40, 30, 60, 50, 40, 20, 1, 100, 0, 1, 64, 0, 0})
                           : std::vector<std::uint8_t>(72, 0);
  runEach(state, s, [&](psdk::xKernel& k) {
    // The layout text completes the kernel name. Parameters are positional, so the order of the
    // calls below is part of the kernel's interface.
    auto& e = k.add(std::string("process_bv_combineLevel0_") + layout);
    e.param(l0, true).param(cs, true).param(cr, true).param(shine, true).param(dst, false);
    e.param(human, true).param(aux, true).param(face, true);
    e.param(k.buffer(curve.data(), curve.size() * 4), true);
    for (int t = 0; t < 3; ++t) e.param(k.buffer(tone.data(), tone.size() * 4), true);
    e.param(params);
    e.workSize = {std::uint32_t(s.h), std::uint32_t(s.w)};
  });
  // Lifts the limit again, or benchmarks that run later would inherit the one set above.
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
}

// The masked level-0 combination with the white matte.
void BM_Level0Mask(benchmark::State& state, const char* layout, int pixelBytes) {
  const Setup s = setup(state);
  // Unlike the masks of BM_Level0, this one has the full frame size and one byte per pixel.
  const Image l0 = ycc(*s.device, s.w, s.h, 1), m = mask(*s.device, s.w, s.h, 1);
  const Image dst(s.device->createImage<true>(frame(s.w, s.h, pixelBytes)));
  const auto params = record({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add(std::string("process_bv_combineLevel0Mask_") + layout)
        .param(l0, true)
        .param(m, true)
        .param(dst, false)
        .param(params)
        .workSize = {std::uint32_t(s.h), std::uint32_t(s.w)};
  });
}

// The preview mask at half size.
void BM_PreviewMask(benchmark::State& state) {
  const Setup s = setup(state);
  // At 1920 x 1080 the kernel handles 960 x 540 = 518400 pixels but is credited with four times as
  // many, to compare with the full-frame kernels.
  const std::int32_t w = (s.w + 1) / 2, h = (s.h + 1) / 2;
  const Image l1 = ycc(*s.device, w, h, 1), person = mask(*s.device, w, h, 8), face = mask(*s.device, w, h, 8);
  const Image out(s.device->createImage<true>(frame(w, h, 1)));
  const auto params = record({0, 0, 0, 100, 2, 40, 70, 30, 20, 10});
  runEach(state, s, [&](psdk::xKernel& k) {
    k.add("process_bv_createPreviewMask")
        .param(l1, true)
        .param(person, true)
        .param(face, true)
        .param(out, false)
        .param(params)
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
  });
}

// One doubling from half size: one-byte (range 2 = 0) or four-channel.
void BM_MaskDoubling(benchmark::State& state) {
  const Setup s = setup(state);
  const bool multi = state.range(2) != 0;
  // Rounded down, not up: the output has to be exactly twice the input, which holds for even frame
  // sizes.
  const std::int32_t w = s.w / 2, h = s.h / 2, px = multi ? 8 : 1;
  const Image in = mask(*s.device, w, h, px);
  const Image out(s.device->createImage<true>(frame(s.w, s.h, px)));
  // Holds the result between the stages with 4 bytes per channel, and four rows more than the
  // output.
  const Image temp(s.device->createImage<true>(frame(s.w, s.h + 4, multi ? 16 : 4)));
  const std::string name = multi ? "process_scaleUp2BilinearMultiMask" : "process_scaleUp2BilinearMonoMask";
  runEach(state, s, [&](psdk::xKernel& k) {
    // Stage 1 fills temp and stage 2 reads it, so the order is fixed. At 1920 x 1080 both cover
    // 541 rows, the first over 960 columns and the second over 1920.
    k.add(name + "_stage1").param(in, true).param(out, false).param(temp, false).workSize = {std::uint32_t(h + 1),
                                                                                             std::uint32_t(w)};
    k.add(name + "_stage2").param(temp, true).param(out, false).workSize = {std::uint32_t(h + 1), std::uint32_t(s.w)};
  });
}

// Four runs per benchmark. Wall time is used because the main thread's CPU time would miss the
// work done by the other workers.
void args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"4k", "many"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
// Eight runs; the names of the arguments are given where the benchmark is registered.
void args3(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Sixteen runs, in the order BM_Level0 reads its ranges: size, workers, record, SIMD level.
void args4(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}})
      ->ArgNames({"4k", "many", "busy", "simd"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// The byte count has to match the layout, since it sizes the destination while the text picks the
// kernel that writes it.
BENCHMARK_CAPTURE(BM_Level0, BGRA8, "BGRA8", 4)->Apply(args4);
BENCHMARK_CAPTURE(BM_Level0, RGBA32, "RGBA32", 16)->Apply(args4);
BENCHMARK_CAPTURE(BM_Level0Mask, BGRA8, "BGRA8", 4)->Apply(args);
BENCHMARK_CAPTURE(BM_Level0Mask, BGRAHalf, "BGRAHalf", 8)->Apply(args);
BENCHMARK(BM_PreviewMask)->Apply(args);
BENCHMARK(BM_MaskDoubling)->ArgNames({"4k", "many", "multi"})->Apply(args3);

}  // namespace
