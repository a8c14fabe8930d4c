// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the film-look kernels at 1920 x 1080 and 3840 x 2160, on one
// and on all-but-one workers, next to the memory-bound yardstick of the
// common kernels' benchmarks (a widening copy of a 4-byte frame into 8 bytes
// per pixel, one pass).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace psdk = VT_PSDK_NS;

namespace {

using kb::counters;
using kb::device;
using kb::frame;
using kb::kSizes;

// Times three film-look kernels on generated pictures: the LUT conversion into the working images,
// the grain application into an output layout, and fine grain into half-size planes. Each of these
// benchmarks takes a frame size and a device from its two range arguments, builds its images once,
// then queues and runs a one-entry kernel per iteration and reports through counters().
// kRegistered registers them at start-up, the yardstick has its macro. This pointer is the
// argument set they share.
constexpr auto args = &kb::sizeArgs;

void BM_Yardstick(benchmark::State& state) { kb::widenYardstick(state); }

BENCHMARK(BM_Yardstick)->Apply(args);

// Goes by the end of the name: RGBA8 gives 4 and RGBA32 gives 16, while RGBA16, ARGB15 and
// BGRAHalf fall through to 8.
int bytesPerPixel(const std::string& layout) {
  if (layout.ends_with("8")) return 4;
  if (layout.ends_with("32")) return 16;
  return 8;
}

// A smooth picture with some texture, in the layout's samples.
void fillPicture(psdk::xImage& image, const std::string& layout, int w, int h) {
  const int bpp = bytesPerPixel(layout);
  auto* bytes = image.buffer()->data();
  const std::size_t rowBytes = image.descr().dims.rowBytes;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float v[4] = {float(x) / float(w), float(y) / float(h), float((x + y) % 512) / 512.0f, 1.0f};
      std::uint8_t* p = bytes + y * rowBytes + std::size_t(x) * bpp;
      for (int c = 0; c < 4; ++c) {
        // Stays below 1, at most 0.98 + 0.01 * 10 / 11 = 0.989, so the casts below cannot
        // overflow; the largest 8-bit sample is 252.
        const float f = v[c] * 0.98f + 0.01f * float((x * 7 + y * 13 + c * 5) % 11) / 11.0f;
        if (bpp == 4)
          p[c] = static_cast<std::uint8_t>(f * 255.0f);
        else if (bpp == 16)
          std::memcpy(p + 4 * c, &f, 4);
        else {
          // halves for the half layouts, ARGB15 samples otherwise
          std::uint16_t s = layout == "ARGB15" ? static_cast<std::uint16_t>(f * 32768.0f)
                                               : static_cast<std::uint16_t>(0x3000 + static_cast<int>(f * 3072.0f));
          // The half samples are built as bit patterns: 0x3000 is 0.125 and 3072 steps further is
          // 1.0, so f = 0.5 gives 0x3600, which reads as 0.375.
          std::memcpy(p + 2 * c, &s, 2);
        }
      }
    }
  }
}

const char* const kLayouts[] = {"VUYA8",  "VUYA32", "BGRA8", "BGRAHalf", "BGRA32", "RGBA8",
                                "RGBA16", "RGBA32", "ARGB8", "ARGB15",   "ARGB32"};

// Needs n of at least 2, since top is the divisor. Red runs fastest, then green, then blue: for n
// = 65, point 4290 is r = 0, g = 1, b = 1 and gets 0, 1/64, 1/64.
std::vector<float> identityLattice(int n) {
  std::vector<float> l;
  const float top = static_cast<float>(n - 1);
  for (int i = 0; i < n * n * n; ++i) {
    l.push_back(static_cast<float>(i % n) / top);
    l.push_back(static_cast<float>(i / n % n) / top);
    l.push_back(static_cast<float>(i / (n * n)) / top);
  }
  return l;
}

// The input conversion through a 65-point identity lattice (n = 0: none).
void BM_Apply3DLUT(benchmark::State& state, std::string layout, int n) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  const std::string name = "process_apply3DLUT_" + layout;
  std::shared_ptr<psdk::xImage> src(dev->createImage<true>(frame(w, h, bytesPerPixel(layout))));
  std::shared_ptr<psdk::xImage> work(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> input(dev->createImage<true>(frame(w, h, 8)));
  fillPicture(*src, layout, w, h);
  // With n = 0 the kernel is still given a buffer, so twelve zero floats take the lattice's place;
  // the size record carries the 0.
  std::vector<float> lattice(12);
  if (n >= 2) lattice = identityLattice(n);
  std::vector<std::uint8_t> size(4);
  std::memcpy(size.data(), &n, 4);
  // Making the kernel and the lattice buffer falls inside the timed loop and counts in the
  // figures; the images are made outside it.
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    auto buffer = kernel->buffer(lattice.data(), lattice.size() * sizeof(float));
    kernel->add(name).param(src, true).param(work, false).param(input, false).param(size).param(buffer, true).workSize =
        {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
  counters(state, w, h, *dev);
}

// The apply kernel's record: seed, three amplitudes, monochrome flag, eleven curve points, blend
// and view. It is copied as it lies in memory, so the field order matters, and a reordering would
// pass the size check below.
struct GrainApply {
  std::int32_t seed = 0, ampY = 48, ampCr = 24, ampCb = 24, mono = 0;
  std::int32_t curve[11] = {100, 128, 128, 120, 110, 100, 90, 80, 70, 60, 50};
  std::int32_t blend = 128, viewMode = 0, splitOffset = 0;
};
static_assert(sizeof(GrainApply) == 76);

// The grain application and output into the layout.
void BM_ApplyMWGrain(benchmark::State& state, std::string layout) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  const std::string name = "process_applyMWGrain_" + layout;
  // Checked before any image is made. SkipWithError does not leave the function by itself, hence
  // the return.
  if (!psdk::xCPUDevice::containsFunction(psdk::xKernel::_names[psdk::func::fnv1a64(name)])) {
    state.SkipWithError("no CPU kernel in this build");
    return;
  }
  std::shared_ptr<psdk::xImage> input(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> work(dev->createImage<true>(frame(w, h, 8)));
  std::shared_ptr<psdk::xImage> dst(dev->createImage<true>(frame(w, h, bytesPerPixel(layout))));
  fillPicture(*input, "RGBA16", w, h);
  fillPicture(*work, "RGBA16", w, h);
  std::shared_ptr<psdk::xImage> planes[3];
  for (int k = 0; k < 3; ++k) {
    planes[k] = std::shared_ptr<psdk::xImage>(dev->createImage<true>(frame(w / 2, h / 2, 4)));
    auto* p = reinterpret_cast<std::int32_t*>(planes[k]->buffer()->data());
    // Scrambles the index: the product wraps at 32 bits and its top 12 bits are kept. The
    // subtraction is unsigned and wraps too, but reads as negative once stored: i = 0 gives -4000.
    for (int i = 0; i < (w / 2) * (h / 2); ++i) p[i] = (i * 2654435761u >> 20) % 8001 - 4000;
  }
  GrainApply rec;
  std::vector<std::uint8_t> bytes(sizeof rec);
  std::memcpy(bytes.data(), &rec, sizeof rec);
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add(name)
        .param(input, true)
        .param(work, true)
        .param(dst, false)
        .param(planes[0], true)
        .param(planes[1], true)
        .param(planes[2], true)
        .param(bytes)
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
  counters(state, w, h, *dev);
}

// Fine grain of `octaves` octaves into the half-size planes (pixels counted
// of the frame).
void BM_AddFineGrain(benchmark::State& state, int octaves) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto dev = device(state.range(1) != 0);
  std::shared_ptr<psdk::xImage> planes[3];
  for (auto& p : planes) p = std::shared_ptr<psdk::xImage>(dev->createImage<true>(frame(w / 2, h / 2, 4)));
  // Amplitudes sit at the front, the octave count at 23 and sixteen seeds from 24 on, here 12345
  // to 27000; entries not set stay 0.
  std::int32_t f[40] = {};
  f[0] = 64, f[1] = 32, f[2] = 32, f[23] = octaves;
  for (int j = 0; j < 16; ++j) f[24 + j] = 12345 + 977 * j;
  std::vector<std::uint8_t> bytes(sizeof f);
  std::memcpy(bytes.data(), f, sizeof f);
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("process_addFineGrain")
        .param(planes[0], false)
        .param(planes[1], false)
        .param(planes[2], false)
        .param(bytes)
        .workSize = {std::uint32_t(h / 2), std::uint32_t(w / 2)};
    benchmark::DoNotOptimize(kernel->run());
  }
  // Takes the full frame size, four times the pixels of one plane, so the figures compare with the
  // other benchmarks.
  counters(state, w, h, *dev);
}

// Initialising this constant registers the benchmarks before main runs; its value carries nothing.
const bool kRegistered = [] {
  for (const char* layout : kLayouts) {
    benchmark::RegisterBenchmark((std::string("BM_Apply3DLUT_") + layout).c_str(), BM_Apply3DLUT, layout, 65)
        ->Apply(args);
  }
  // n = 0 runs the conversion without a lattice, for comparison with the 65-point runs.
  for (const char* layout : {"BGRA8", "RGBA8", "ARGB8"}) {
    benchmark::RegisterBenchmark((std::string("BM_Apply3DLUT_NoLattice_") + layout).c_str(), BM_Apply3DLUT, layout, 0)
        ->Apply(args);
  }
  // A 2-point lattice (all in cache), to tell lattice fetches from arithmetic.
  benchmark::RegisterBenchmark("BM_Apply3DLUT_Lattice2_RGBA8", BM_Apply3DLUT, "RGBA8", 2)->Apply(args);
  for (const char* layout : kLayouts) {
    benchmark::RegisterBenchmark((std::string("BM_ApplyMWGrain_") + layout).c_str(), BM_ApplyMWGrain, layout)
        ->Apply(args);
  }
  // 11 is the level that density 10 leads to in the filter.
  for (int octaves : {2, 6, 11}) {
    benchmark::RegisterBenchmark(("BM_AddFineGrain/density:" + std::to_string(octaves)).c_str(), BM_AddFineGrain,
                                 octaves)
        ->Apply(args);
  }
  return true;
}();

}  // namespace
