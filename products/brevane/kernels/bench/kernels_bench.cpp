// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the skin-retouch kernels at 1920 x 1080 and 3840 x 2160, on
// one and on all-but-one workers, next to a memory-bound yardstick (a
// widening copy of a 4-byte frame into 8 bytes per pixel, one pass). Mpx/s
// counts frame pixels; the bilateral splat and slice count source pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"
#include "records.h"
#include "yardstick.h"

namespace psdk = VT_PSDK_NS;

namespace {

using kb::counters;
using kb::device;
using kb::frame;
using kb::kSizes;

// setup() reads range 0 as an index into kSizes and range 1 as the worker switch, so the argument
// function behind this name has to supply both, in that order.
constexpr auto args = &kb::sizeArgs;

void BM_Yardstick(benchmark::State& state) { kb::widenYardstick(state); }

// Takes the same arguments as the kernels, so each kernel figure has a yardstick at its own size
// and worker setting.
BENCHMARK(BM_Yardstick)->Apply(args);

// A working frame of smooth gradients with some noise, as skin looks.
std::shared_ptr<psdk::xImage> workingFrame(const psdk::xCPUDevice& dev, int w, int h) {
  std::shared_ptr<psdk::xImage> img(dev.createImage<true>(frame(w, h, 8)));
  auto* p = reinterpret_cast<std::uint16_t*>(img->buffer()->data());
  // The fixed seed gives the same picture in every run and for every call, which keeps timings
  // comparable.
  std::uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, p += 4) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte of the generator gives -128..127; its low bits repeat with short periods and
      // would draw visible patterns.
      const int noise = int(seed >> 24) - 128;
      // Stays between 6976 and 39016 (8000, two ramps below 20000 and 10000, noise of
      // -1024..1016), so the cast never wraps.
      p[0] = static_cast<std::uint16_t>(8000 + (x * 20000) / w + (y * 10000) / h + noise * 8);
      // The slice masks alpha with 0x7fff, so this value passes through it unchanged.
      p[1] = 0x7fff;
      p[2] = static_cast<std::uint16_t>(2000 + noise);
      // Negative chroma, -1627..-1372, is stored as its 16-bit two's complement pattern, which the
      // kernels read back as signed.
      p[3] = static_cast<std::uint16_t>(-1500 - noise);
    }
  }
  return img;
}

// Fills an image of 4-byte pixels with scattered bytes in 0..modulo-1; modulo must not be zero.
// With 129, bytes 0, 1 and 2 become 0, 108 and 88.
std::shared_ptr<psdk::xImage> filled4(const psdk::xCPUDevice& dev, int w, int h, std::uint8_t modulo) {
  std::shared_ptr<psdk::xImage> img(dev.createImage<true>(frame(w, h, 4)));
  auto* p = img->buffer()->data();
  for (std::size_t i = 0; i < img->buffer()->size(); ++i)
    p[i] = static_cast<std::uint8_t>((i * 2654435761u >> 13) % modulo);
  return img;
}

// Builds 6 x 23 = 138 entries of four int32, 2208 bytes in all. Only the first field varies, from
// 300 to 520 along the inner index; the six groups are identical.
std::vector<std::uint8_t> thresholds() {
  std::vector<std::int32_t> t;
  for (int l = 0; l < 6; ++l)
    for (int b = 0; b < 23; ++b) t.insert(t.end(), {300 + 10 * b, 200, 200, 100});
  std::vector<std::uint8_t> bytes(t.size() * 4);
  std::memcpy(bytes.data(), t.data(), bytes.size());
  return bytes;
}

// Copies a parameter struct byte for byte into the form .param() takes for records. T must be
// trivially copyable, and its field order and padding become the layout the kernel sees.
template <typename T>
std::vector<std::uint8_t> record(const T& v) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// The edge and direction maps the pipeline makes of a working frame.
std::pair<std::shared_ptr<psdk::xImage>, std::shared_ptr<psdk::xImage>> maps(const psdk::xCPUDevice& dev,
                                                                             const std::shared_ptr<psdk::xImage>& src,
                                                                             int w, int h,
                                                                             const std::vector<std::uint8_t>& table);

// Held by each benchmark for its whole length, so the device outlives the loop that creates
// kernels from it.
struct Frame {
  int w, h;
  std::shared_ptr<psdk::xCPUDevice> dev;
};
Frame setup(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  return {w, h, device(state.range(1) != 0)};
}

// Times one fresh kernel per iteration: creating it, queueing its entries through the callback and
// running it. Whatever the caller prepares beforehand, such as images and tables, stays outside
// the measurement.
template <typename Queue>
void runEach(benchmark::State& state, const Frame& f, Queue queue) {
  for (auto _ : state) {
    auto kernel = f.dev->createKernel();
    queue(*kernel);
    benchmark::DoNotOptimize(kernel->run());
  }
  counters(state, f.w, f.h, *f.dev);
}

// Returns the edge map first and the direction map second. Callers use it before their timed loop,
// so its cost is not measured.
std::pair<std::shared_ptr<psdk::xImage>, std::shared_ptr<psdk::xImage>> maps(const psdk::xCPUDevice& dev,
                                                                             const std::shared_ptr<psdk::xImage>& src,
                                                                             int w, int h,
                                                                             const std::vector<std::uint8_t>& table) {
  std::shared_ptr<psdk::xImage> edges(dev.createImage<true>(frame(w, h, 4)));
  std::shared_ptr<psdk::xImage> dirs(dev.createImage<true>(frame(w, h, 4)));
  auto k = dev.createKernel();
  const auto buffer = k->buffer(table.data(), table.size());
  // Work sizes are rows first, then columns; swapping them would run the kernels over a transposed
  // area.
  const std::pair<std::uint32_t, std::uint32_t> work{std::uint32_t(h), std::uint32_t(w)};
  k->add("process_bv_edgeDetector")
      .param(src, true)
      .param(edges, false)
      .param(buffer, true)
      .param(record(psdk::bv::grad::EdgeDetectorParams{1, 1, 1, 1}))
      .workSize = work;
  // Reads the edge map written by the entry before it, so the two must be queued in this order.
  k->add("process_bv_gradientTempBuffer")
      .param(src, true)
      .param(edges, true)
      .param(dirs, false)
      .param(record(psdk::bv::grad::GradientParams{1, 1}))
      .workSize = work;
  k->run();
  return {edges, dirs};
}

void BM_EdgeDetector(benchmark::State& state) {
  const Frame f = setup(state);
  const auto src = workingFrame(*f.dev, f.w, f.h);
  std::shared_ptr<psdk::xImage> edges(f.dev->createImage<true>(frame(f.w, f.h, 4)));
  const auto table = thresholds();
  runEach(state, f, [&](psdk::xKernel& k) {
    // The buffer belongs to one kernel, and each iteration has a new one, so it is made inside the
    // callback and its cost is part of the timing.
    const auto buffer = k.buffer(table.data(), table.size());
    k.add("process_bv_edgeDetector")
        .param(src, true)
        .param(edges, false)
        .param(buffer, true)
        .param(record(psdk::bv::grad::EdgeDetectorParams{1, 1, 1, 1}))
        .workSize = {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

void BM_DirectionMap(benchmark::State& state) {
  const Frame f = setup(state);
  const auto src = workingFrame(*f.dev, f.w, f.h);
  // Only the edge map is kept as input; the direction map made along with it is dropped, because
  // producing that map is what is timed here.
  const auto edges = maps(*f.dev, src, f.w, f.h, thresholds()).first;
  std::shared_ptr<psdk::xImage> dirs(f.dev->createImage<true>(frame(f.w, f.h, 4)));
  runEach(state, f, [&](psdk::xKernel& k) {
    k.add("process_bv_gradientTempBuffer")
        .param(src, true)
        .param(edges, true)
        .param(dirs, false)
        .param(record(psdk::bv::grad::GradientParams{1, 1}))
        .workSize = {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

void BM_SmoothEdges(benchmark::State& state) {
  const Frame f = setup(state);
  const auto src = workingFrame(*f.dev, f.w, f.h);
  const auto table = thresholds();
  // Both maps come from the real kernels rather than from filler, so the smoothing meets edges and
  // directions that belong to this source.
  const auto [edges, dirs] = maps(*f.dev, src, f.w, f.h, table);
  std::shared_ptr<psdk::xImage> out(f.dev->createImage<true>(frame(f.w, f.h, 8)));
  runEach(state, f, [&](psdk::xKernel& k) {
    const auto buffer = k.buffer(table.data(), table.size());
    k.add("process_bv_smoothEdges")
        .param(src, true)
        .param(out, false)
        .param(edges, true)
        .param(dirs, true)
        .param(buffer, true)
        .param(record(psdk::bv::smooth::SmoothEdgesParams{2}))
        .workSize = {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

void BM_CombineLevels(benchmark::State& state) {
  const Frame f = setup(state);
  // The four frames have equal contents but separate memory, so the kernel still has to read four
  // distinct buffers.
  const auto s = workingFrame(*f.dev, f.w, f.h), su = workingFrame(*f.dev, f.w, f.h);
  const auto r = workingFrame(*f.dev, f.w, f.h), c = workingFrame(*f.dev, f.w, f.h);
  // Modulo 129 gives weight bytes of 0..128.
  const auto w = filled4(*f.dev, f.w, f.h, 129);
  const auto table = thresholds();
  runEach(state, f, [&](psdk::xKernel& k) {
    const auto buffer = k.buffer(table.data(), table.size());
    // The image r is bound twice, as third input and as output: the kernel works in place, and
    // each iteration starts from the result of the one before.
    k.add("process_bv_combineLevels")
        .param(s, true)
        .param(su, true)
        .param(r, true)
        .param(c, true)
        .param(r, false)
        .param(w, true)
        .param(buffer, true)
        .param(record(psdk::bv::combine::CombineLevelsParams{3, 0, 2, 0, 0, 0, 0, 0, 0, 0}))
        .workSize = {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

// Two images of the same shape: the blur needs separate input and output because it reads
// neighbouring elements, and it alternates between them.
struct Grid {
  psdk::bv::bilateral::GridParams params;
  std::shared_ptr<psdk::xImage> a, b;
};
Grid grid(const Frame& f) {
  // The last pixel's cell, (n - 1) / 3 rounded to nearest, plus one for cell 0 and two border
  // cells on each side. For 1920: 639, plus 1 for the remainder 2, plus 5 gives 645; the splat
  // puts the last column in cell 642, leaving 643 and 644 as border.
  auto cells = [](int n) { return (n - 1) / 3 + ((n - 1) % 3 >= 2 ? 1 : 0) + 5; };
  // With slots 240 wide, the top intensity 4095 lands in slot 17 + 2 = 19, the highest one the
  // slice accepts for 22 slots. The strength 700 times 8 exceeds 4095, so the chroma weight starts
  // at its cap.
  Grid g{{cells(f.w), cells(f.h), 22, 700, 3.0f, 240.0f}, nullptr, nullptr};
  // One image row holds all slots of a cell side by side, so the width is slots times cells: 22 x
  // 645 = 14190 elements for 1920. An element is four floats, 16 bytes. The kernels do nothing if
  // the image is smaller than the record says.
  g.a.reset(f.dev->createImage<true>(frame(22 * g.params.width, g.params.height, 16)).release());
  g.b.reset(f.dev->createImage<true>(frame(22 * g.params.width, g.params.height, 16)).release());
  return g;
}

// Steps 0 and 1: clearing both grids and the splat.
void BM_BilateralSplat(benchmark::State& state) {
  const Frame f = setup(state);
  const auto src = workingFrame(*f.dev, f.w, f.h);
  const Grid g = grid(f);
  // Number of grid elements, 14190 x 365 = 5179350 at 1920 x 1080. Clearing treats the grid as a
  // flat array, one work row per element.
  const std::uint32_t flat = 22u * g.params.width * g.params.height;
  runEach(state, f, [&](psdk::xKernel& k) {
    // The splat adds to what the grid holds, so without this clearing the sums would grow from
    // iteration to iteration.
    k.add("process_bv_bilateralStep0_bufferZero").param(g.a, false).param(g.b, false).workSize = {flat, 1};
    k.add("process_bv_bilateralStep1_Downsample").param(src, true).param(g.a, false).param(record(g.params)).workSize =
        {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

// Steps 2 and 3: the six blur passes and the normalising.
void BM_BilateralBlur(benchmark::State& state) {
  const Frame f = setup(state);
  const Grid g = grid(f);
  const std::uint32_t flat = 22u * g.params.width * g.params.height;
  runEach(state, f, [&](psdk::xKernel& k) {
    for (const char* iter : {"process_bv_bilateralStep2_ConvolutionIter0", "process_bv_bilateralStep2_ConvolutionIter1",
                             "process_bv_bilateralStep2_ConvolutionIter2"}) {
      // Each axis is blurred twice, from a to b and back, so its result is in a again, where the
      // next axis and the normalising expect it.
      for (int pass = 0; pass < 2; ++pass) {
        // The kernel shifts its work by one row and one cell and skips the outermost ones, hence
        // the size less 2: 643 of 645 cells, 1..643, each with a neighbour on both sides.
        k.add(iter)
            .param(pass == 0 ? g.a : g.b, true)
            .param(pass == 0 ? g.b : g.a, false)
            .param(record(g.params))
            .workSize = {std::uint32_t(g.params.height - 2), std::uint32_t(g.params.width - 2)};
      }
    }
    // Divides the sums by their weight in place. It comes after the blur, so that values and
    // weights have been spread alike.
    k.add("process_bv_bilateralStep3_Upsample").param(g.a, false).workSize = {flat, 1};
  });
}

// Step 4: the slice.
void BM_BilateralSlice(benchmark::State& state) {
  const Frame f = setup(state);
  const auto src = workingFrame(*f.dev, f.w, f.h);
  std::shared_ptr<psdk::xImage> dst(f.dev->createImage<true>(frame(f.w, f.h, 8)));
  const Grid g = grid(f);
  {
    // Fills the grid once, untimed, so that the slice reads values belonging to its source. The
    // blur is left out: a pixel inside the grid reads 4 x 4 x 4 = 64 elements whatever they
    // contain.
    auto k = f.dev->createKernel();
    k->add("process_bv_bilateralStep1_Downsample").param(src, true).param(g.a, false).param(record(g.params)).workSize =
        {std::uint32_t(f.h), std::uint32_t(f.w)};
    // Must follow the splat: the slice blends with mean values, not with sums.
    k->add("process_bv_bilateralStep3_Upsample").param(g.a, false).workSize = {22u * g.params.width * g.params.height,
                                                                               1};
    k->run();
  }
  // The grid and the source are only read here, so every iteration does identical work.
  runEach(state, f, [&](psdk::xKernel& k) {
    k.add("process_bv_bilateralStep4_Interpolate")
        .param(src, true)
        .param(dst, false)
        .param(g.a, true)
        .param(record(g.params))
        .workSize = {std::uint32_t(f.h), std::uint32_t(f.w)};
  });
}

BENCHMARK(BM_EdgeDetector)->Apply(args);
BENCHMARK(BM_DirectionMap)->Apply(args);
BENCHMARK(BM_SmoothEdges)->Apply(args);
BENCHMARK(BM_CombineLevels)->Apply(args);
BENCHMARK(BM_BilateralSplat)->Apply(args);
BENCHMARK(BM_BilateralBlur)->Apply(args);
BENCHMARK(BM_BilateralSlice)->Apply(args);

}  // namespace
