// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the colour lattice bake, the halation input and the glow
// scale (on the four-lane path or the widest), the halation and bloom composite,
// the 2-D box blur (two transposing passes, at several radii), repeated box
// blurs as transposing passes or banded, the grain smoothing as three runs
// or banded, and the ARGB
// grain members, at 1920 x 1080 and 3840 x 2160, inline and on all hardware
// threads but one. Mpx/s counts frame pixels (lattice points for the bake);
// BM_Yardstick of kernels_bench.cpp runs in the same binary.
#include <benchmark/benchmark.h>

#include <algorithm>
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

using kb::device;

Image filled(const psdk::xCPUDevice& d, const psdk::common::Dimensions& dims, std::uint32_t salt = 0) {
  Image image(d.createImage<true>(dims));
  auto* p = image->buffer()->data();
  for (std::size_t i = 0, n = image->buffer()->size(); i < n; ++i)
    p[i] = static_cast<std::uint8_t>((i + salt) * 2654435761u >> 13);
  return image;
}

template <typename T>
std::vector<std::uint8_t> bytes(const T& v) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

void counters(benchmark::State& state, double pixels, const psdk::xCPUDevice& d) {
  state.counters["Mpx/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = state.range(1) != 0 ? d.threads() : 1;
}

constexpr auto args = &kb::sizeArgs;

// The render lattice: n = 65 with a look in both banks, gamma and exposure.
void BM_ColorLatticeBake(benchmark::State& state) {
  const auto d = device(state.range(1) != 0);
  constexpr int n = 65;
  std::vector<std::int32_t> bank(6 * 65536);
  for (std::size_t k = 0; k < bank.size(); ++k) bank[k] = static_cast<std::int32_t>(k % 1777) - 888;
  std::shared_ptr<psdk::xBuffer> b1(d->createBuffer(bank.data(), bank.size() * 4, false));
  std::shared_ptr<psdk::xBuffer> b2(d->createBuffer(bank.data(), bank.size() * 4, false));
  const float none = 0;
  std::shared_ptr<psdk::xBuffer> rows(d->createBuffer(&none, 4, false));
  std::shared_ptr<psdk::xBuffer> lattice(d->createBuffer(std::size_t(n) * n * n * 12, false));
  std::vector<std::uint8_t> record(128, 0);
  const std::int32_t fields[] = {300, 200};  // tone splits
  std::memcpy(record.data() + 24, fields, 8);
  const std::int32_t tail[] = {n, 128, 0, 0, 40, 60, 0};  // size, blend, LUTs, gamma, exposure, white balance
  std::memcpy(record.data() + 56, tail, sizeof tail);
  for (auto _ : state) {
    auto k = d->createKernel();
    k->add("process_calcMWColorLUT")
        .param(record)
        .param(b1, true)
        .param(b2, true)
        .param(rows, true)
        .param(lattice, false)
        .workSize = {n, n * n};
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(n) * n * n, *d);
}
BENCHMARK(BM_ColorLatticeBake)
    ->ArgsProduct({{0}, {0, 1}})
    ->ArgNames({"4k", "many"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A picture of smooth ramps (every channel non-zero), as footage is
// spatially coherent: neighbouring pixels have near colour sums.
Image ramps(const psdk::xCPUDevice& d, std::int32_t w, std::int32_t h, std::uint32_t salt) {
  Image image(d.createImage<true>(frame(w, h, 8)));
  auto* p = reinterpret_cast<std::uint16_t*>(image->buffer()->data());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c)
        *p++ = static_cast<std::uint16_t>(1 + (x * (13 + c + salt) + y * (7 + salt)) % 65000);
  return image;
}

// The composite of halation, glow and bloom over the graded frame, in place.
void BM_HalationBloomComposite(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto d = device(state.range(1) != 0);
  const Image framePic = ramps(*d, w, h, 0);
  const Image hal = ramps(*d, w / 2, h / 2, 1), glow = ramps(*d, w / 2, h / 2, 2), bloom = ramps(*d, w / 2, h / 2, 3);
  struct {
    std::int32_t h = 1, b = 1;
    float hue = 0.5f, sat = 0.8f, eh = 2.0f, eb = 1.4f;
    std::uint8_t reserved[8] = {};
  } rec;
  for (auto _ : state) {
    auto k = d->createKernel();
    k->add("process_applyHalationBloomMax")
        .param(framePic, true)
        .param(hal, true)
        .param(glow, true)
        .param(bloom, true)
        .param(framePic, false)
        .param(bytes(rec))
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(w) * h, *d);
}
BENCHMARK(BM_HalationBloomComposite)->Apply(args);

// The halation input (the 3 x 3 mean at 2:1 of the 16-bit frame) and the
// glow scale of the half-size map in place, with the SIMD level capped at
// SSE ("avx2" 0) or not. Mpx/s counts frame pixels.
void BM_HalationInputAndScale(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto d = device(state.range(1) != 0);
  const Image src = filled(*d, frame(w, h, 8));
  const Image half = filled(*d, frame(w / 2, h / 2, 8), 7);
  const float factor = 0.9f;
  psdk::kernels::limitSimdLevel(state.range(2) != 0 ? psdk::kernels::SimdLevel::avx2 : psdk::kernels::SimdLevel::sse);
  for (auto _ : state) {
    auto k = d->createKernel();
    k->add("process_createHalationInputImage").param(src, true).param(half, false).workSize = {std::uint32_t(h / 2),
                                                                                                std::uint32_t(w / 2)};
    k->add("process_scaleRGB").param(half, true).param(half, false).param(bytes(factor)).workSize = {
        std::uint32_t(h / 2), std::uint32_t(w / 2)};
    benchmark::DoNotOptimize(k->run());
  }
  psdk::kernels::limitSimdLevel(psdk::kernels::SimdLevel::avx2);
  counters(state, double(w) * h, *d);
}
BENCHMARK(BM_HalationInputAndScale)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"4k", "many", "avx2"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One 2-D box blur of the 16-bit frame: row pass into the transposed
// temporary, column pass back. The third argument is the radius.
void BM_BoxBlur2D(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto d = device(state.range(1) != 0);
  const float r = static_cast<float>(state.range(2)) * 0.26666666666666666f;
  const Image src = filled(*d, frame(w, h, 8));
  const Image temp(d->createImage<true>(frame(h, w, 8)));
  const Image dst(d->createImage<true>(frame(w, h, 8)));
  struct {
    float r;
    std::int32_t l;
  } pass1{r, w}, pass2{r, h};
  for (auto _ : state) {
    auto k = d->createKernel();
    k->add("process_boxBlurHorTranspose_RGB16").param(src, true).param(temp, false).param(bytes(pass1)).workSize = {
        std::uint32_t(h), 1};
    k->add("process_boxBlurHorTranspose_RGB16").param(temp, true).param(dst, false).param(bytes(pass2)).workSize = {
        std::uint32_t(w), 1};
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(w) * h, *d);
}
BENCHMARK(BM_BoxBlur2D)
    ->ArgsProduct({{0, 1}, {0, 1}, {2, 20, 200}})
    ->ArgNames({"4k", "many", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Repeated 2-D box blurs of the 16-bit frame in place, as the softness
// (three) and glow (two) stages queue them: two transposing passes per blur
// through the temporary (band rows 0), or the banded blur and its edge rows
// in bands of the given rows. Arguments: frame size, blurs, box radius (plus
// 0.2), band rows, workers (0: all hardware threads but one, 1: half of
// them, as the OpenFX render path runs). The half-size maps of halation and
// bloom at 3840 x 2160 are 1920 x 1080 with two blurs of 3 to 19 taps.
void BM_BoxBlurRepeated(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto d = state.range(4) != 0 ? std::make_shared<psdk::xCPUDevice>(psdk::kExecutionHalf) : device(true);
  const auto passes = static_cast<std::int32_t>(state.range(1));
  const auto r = static_cast<float>(state.range(2)) + 0.2f;
  const auto bandRows = static_cast<std::int32_t>(state.range(3));
  const Image img = filled(*d, frame(w, h, 8));
  const Image temp(d->createImage<true>(frame(h, w, 8)));
  struct {
    float r;
    std::int32_t l;
  } pass1{r, w}, pass2{r, h};
  struct {
    float r;
    std::int32_t passes, bandRows, inPlace;
  } banded{r, passes, bandRows, 1};
  const std::int32_t reach = passes * (static_cast<std::int32_t>(r) + 1);
  const Image edges(d->createImage<true>(frame(w, 2 * reach * (h / std::max(1, bandRows) + 1), 8)));
  for (auto _ : state) {
    auto k = d->createKernel();
    if (bandRows != 0) {
      k->add("process_boxBlurBands_RGB16").param(img, true).param(edges, false).param(img, false).param(
          bytes(banded)).workSize = {std::uint32_t(h), 1};
      k->add("process_boxBlurBandEdges_RGB16").param(edges, true).param(img, false).param(bytes(banded)).workSize = {
          std::uint32_t(h), 1};
    } else {
      for (int p = 0; p < passes; ++p) {
        k->add("process_boxBlurHorTranspose_RGB16").param(img, true).param(temp, false).param(bytes(pass1)).workSize =
            {std::uint32_t(h), 1};
        k->add("process_boxBlurHorTranspose_RGB16").param(temp, true).param(img, false).param(bytes(pass2)).workSize =
            {std::uint32_t(w), 1};
      }
    }
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(w) * h, *d);
}
BENCHMARK(BM_BoxBlurRepeated)
    ->ArgsProduct({{0, 1}, {3}, {0, 1, 3, 10}, {0, 64}, {0}})
    ->ArgsProduct({{0}, {2}, {4, 7, 14}, {0, 34, 64}, {0}})
    ->ArgsProduct({{0}, {2}, {3, 6, 12, 19}, {0, 34, 40, 64}, {1}})
    ->ArgNames({"4k", "blurs", "radius", "bandRows", "half"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The grain field's smoothing of the three half-size int32 planes of a
// frame, as the grain stage ends: three single smoothings temp -> grain ->
// temp -> grain (band rows 0), or the banded smoothing in bands of the given
// rows. Mpx/s counts plane samples. Arguments: frame size, band rows.
void BM_GrainSmoothing(benchmark::State& state) {
  const auto [fw, fh] = kSizes[state.range(0)];
  const std::int32_t w = fw / 2, h = fh / 2;
  const auto d = device(true);
  const auto bandRows = static_cast<std::int32_t>(state.range(1));
  std::vector<Image> temp, grain;
  for (std::uint32_t p = 0; p < 3; ++p) {
    temp.push_back(filled(*d, frame(w, h, 4), p));
    grain.push_back(filled(*d, frame(w, h, 4), p + 3));
  }
  const std::int32_t strength = 180;
  const struct {
    std::int32_t strength, unused;
  } single{strength, 0};
  const struct {
    std::int32_t strength, bandRows;
  } banded{strength, bandRows};
  auto add = [&](psdk::xKernel& k, const char* name, const std::vector<Image>& in, const std::vector<Image>& out,
                 const std::vector<std::uint8_t>& record, std::pair<std::uint32_t, std::uint32_t> work) {
    auto& e = k.add(name);
    for (const Image& i : in) e.param(i, true);
    for (const Image& o : out) e.param(o, false);
    e.param(record).workSize = work;
  };
  for (auto _ : state) {
    auto k = d->createKernel();
    if (bandRows != 0) {
      add(*k, "process_mwSmoothGrainBands", temp, grain, bytes(banded), {std::uint32_t(h), 1});
    } else {
      const std::pair<std::uint32_t, std::uint32_t> work{std::uint32_t(h), std::uint32_t(w)};
      add(*k, "process_mwSmoothGrain", temp, grain, bytes(single), work);
      add(*k, "process_mwSmoothGrain", grain, temp, bytes(single), work);
      add(*k, "process_mwSmoothGrain", temp, grain, bytes(single), work);
    }
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(w) * h, *d);
  state.counters["workers"] = d->threads();
}
BENCHMARK(BM_GrainSmoothing)
    ->ArgsProduct({{0, 1}, {0, 8, 17, 34, 64}})
    ->ArgNames({"4k", "bandRows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The ARGB grain members writing the host frame.
void BM_ApplyMWGrain(benchmark::State& state, const char* suffix, int bytesPerPixel) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto d = device(state.range(1) != 0);
  const Image src = filled(*d, frame(w, h, 8), 1), graded = filled(*d, frame(w, h, 8), 2);
  const Image dst(d->createImage<true>(frame(w, h, bytesPerPixel)));
  std::vector<Image> planes;
  for (std::uint32_t p = 0; p < 3; ++p) {
    planes.push_back(filled(*d, frame(256, 256, 4), p));
    auto* v = reinterpret_cast<std::int32_t*>(planes.back()->buffer()->data());
    for (std::size_t i = 0; i < 256 * 256; ++i) v[i] = static_cast<std::int32_t>(i * 7919 % 8001) - 4000;
  }
  std::int32_t rec[19] = {};
  rec[1] = 24;
  for (int i = 0; i < 11; ++i) rec[5 + i] = 96 + i;
  rec[16] = 112;
  const std::vector<std::uint8_t> record(reinterpret_cast<const std::uint8_t*>(rec),
                                         reinterpret_cast<const std::uint8_t*>(rec) + sizeof rec);
  const std::string name = std::string("process_applyMWGrain_") + suffix;
  for (auto _ : state) {
    auto k = d->createKernel();
    k->add(name)
        .param(src, true)
        .param(graded, true)
        .param(dst, false)
        .param(planes[0], true)
        .param(planes[1], true)
        .param(planes[2], true)
        .param(record)
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(k->run());
  }
  counters(state, double(w) * h, *d);
}
BENCHMARK_CAPTURE(BM_ApplyMWGrain, ARGB8, "ARGB8", 4)->Apply(args);
BENCHMARK_CAPTURE(BM_ApplyMWGrain, ARGB15, "ARGB15", 8)->Apply(args);
BENCHMARK_CAPTURE(BM_ApplyMWGrain, ARGB32, "ARGB32", 16)->Apply(args);

}  // namespace
