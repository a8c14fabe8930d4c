// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the output and temporal kernels (level combination per
// writer, light-only output per writer, temporal map combination, seven-
// source averaging) and of the centred pyramid step and upscales at
// 1920 x 1080 and 960 x 540 on 1, 2, 4 and all-but-one workers; BM_Yardstick
// of this program is the memory-bound reference of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Image = std::shared_ptr<psdk::xImage>;

// Measures image kernels by name. A benchmark picks its frame from this table by argument 0 and
// its worker count by argument 1, then builds a device, seeded images and parameter records before
// timing starts. The timed loop makes a fresh queue, adds one or two kernels with their images and
// records in order, sets the work size and runs it, so queue building is part of the measured
// time. The benchmarks are registered during static initialisation, and each reports its pixel
// rate and thread count through the same helper.
const std::pair<int, int> kFrames[] = {{1920, 1080}, {960, 540}};

using kb::frame;

std::shared_ptr<psdk::xCPUDevice> deviceOf(const benchmark::State& state) {
  // hardware_concurrency() may return 0 when the count is unknown; the floor of 2 keeps hw - 1 at
  // one worker or more.
  const unsigned hw = std::max(2u, std::thread::hardware_concurrency());
  const std::int64_t k = state.range(1);
  // Argument 1 is a code, not a count: 0, 1, 2 and 3 give 1, 2, 4 and hw - 1 workers. With 16
  // hardware threads code 3 gives n = 15, and the device below is asked for 16 in its all-but-one
  // mode; with two threads it gives n = 1 and runs inline.
  const unsigned n = k == 0 ? 1 : k == 1 ? 2 : k == 2 ? 4 : hw - 1;
  if (n == 1) return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, n + 1);
}

// An image of random pixels whose lumas and chroma stay in the working range.
Image randomYcc(const psdk::xCPUDevice& device, int w, int h, std::uint32_t seed) {
  Image img(device.createImage(frame(w, h, 8)));
  std::mt19937 gen(seed);
  // Four 16-bit words make a pixel, and the loop fills the buffer as w * h pixels without gaps
  // between rows.
  auto* p = reinterpret_cast<std::uint16_t*>(img->buffer()->data());
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    p[4 * i] = static_cast<std::uint16_t>(gen() % 44000);
    // Bit 15 of this word is the luma's sign in the centred kernels, so the mask keeps every luma
    // positive.
    p[4 * i + 1] = static_cast<std::uint16_t>(gen() & 0x7fff);
    // The remainder 0 .. 20000 minus 10000 wraps in unsigned arithmetic; the cast to 16 bits
    // brings it back to -10000 .. 10000.
    p[4 * i + 2] = static_cast<std::uint16_t>(static_cast<std::int16_t>(gen() % 20001 - 10000));
    p[4 * i + 3] = static_cast<std::uint16_t>(static_cast<std::int16_t>(gen() % 20001 - 10000));
  }
  return img;
}
// Fills the whole buffer, four bytes to a pixel, with values 0 .. modulo - 1. A fixed seed gives
// the same map in every run.
Image randomMap(const psdk::xCPUDevice& device, int w, int h, std::uint32_t seed, int modulo) {
  Image img(device.createImage(frame(w, h, 4)));
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i < img->buffer()->size(); ++i)
    img->buffer()->data()[i] = static_cast<std::uint8_t>(gen() % modulo);
  return img;
}

// Copies the raw bytes of a record, so T must be trivially copyable and its field order and sizes
// are what the kernel receives.
template <typename T>
std::vector<std::uint8_t> bytesOf(const T& v) {
  std::vector<std::uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// The 60-byte record of the output kernels.
struct Levels {
  std::int32_t level, proxy, lumaFilter, colorFilter, s16, s20, s24, light, whiteBalance;
  float exposure;
  std::int32_t skipFinest;
  float red, blue;
  std::int32_t mode, offset;
};
// Fifteen four-byte fields without padding; a field added or resized here would shift what the
// kernels read.
static_assert(sizeof(Levels) == 60);

void rate(benchmark::State& state, const psdk::xCPUDevice& device, int w, int h) {
  // The counter holds the megapixels of one iteration; the library multiplies by the iterations
  // and divides by the time. A 1920 x 1080 frame counts 2.0736, so 2 ms an iteration shows as
  // about 1037 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(double(w) * h * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = device.threads();
}

// Bytes per output pixel from the digits in the layout name: RGBA32 gives 16, BGRA8 gives 4, and
// names with neither, such as BGRAHalf, ARGB15 or YCC, give 8.
int bytesOfLayout(const std::string& layout) {
  if (layout.find("32") != std::string::npos) return 16;
  if (layout.find('8') != std::string::npos) return 4;
  return 8;
}

// Level combination: "YCC" above the finest level, in place; any other
// layout at the finest level with the Light step on.
void BM_CombineLevels(benchmark::State& state, std::string layout) {
  const auto [w, h] = kFrames[state.range(0)];
  const auto device = deviceOf(state);
  const bool above = layout == "YCC";
  const Image s = randomYcc(*device, w, h, 1), u = randomYcc(*device, w, h, 2), m = randomYcc(*device, w, h, 3),
              f = randomYcc(*device, w, h, 4);
  const Image e = randomMap(*device, w, h, 5, 256);
  const Image out(device->createImage<true>(frame(w, h, bytesOfLayout(layout))));
  std::vector<std::int32_t> table(230 * 4, 70), curve(65536);
  // A falling curve with one entry for each 16-bit value: 0 maps to 65535 and 65535 to 0.
  for (int i = 0; i < 65536; ++i) curve[std::size_t(i)] = 65535 - i;
  const Levels p{above ? 2 : 0, 0, 100, 90, 0, 0, 0, 40, 20, 1.0f, 0, 1.1f, 0.9f, 0, 0};
  for (auto _ : state) {
    auto queue = device->createKernel();
    const auto tb = queue->buffer(table.data(), table.size() * 4);
    const auto cb = queue->buffer(curve.data(), curve.size() * 4);
    queue->add("process_qf_combineLevels_" + layout)
        .param(s, true)
        .param(u, true)
        .param(m, true)
        .param(f, true)
        .param(above ? m : out, false)
        .param(e, true)
        .param(tb, true)
        .param(cb, true)
        .param(bytesOf(p))
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, h);
}

void BM_ApplyLightOnly(benchmark::State& state, std::string layout) {
  const auto [w, h] = kFrames[state.range(0)];
  const auto device = deviceOf(state);
  const Image s = randomYcc(*device, w, h, 1);
  const Image out(device->createImage<true>(frame(w, h, bytesOfLayout(layout))));
  std::vector<std::int32_t> curve(65536);
  for (int i = 0; i < 65536; ++i) curve[std::size_t(i)] = 65535 - i;
  // The last eight values match those of the level combination, so both run with the same light,
  // white balance and exposure settings.
  const Levels p{0, 0, 0, 0, 0, 0, 0, 40, 20, 1.0f, 0, 1.1f, 0.9f, 0, 0};
  for (auto _ : state) {
    auto queue = device->createKernel();
    const auto cb = queue->buffer(curve.data(), curve.size() * 4);
    queue->add("process_qf_applyLightOnly_" + layout)
        .param(s, true)
        .param(out, false)
        .param(cb, true)
        .param(bytesOf(p))
        .workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, h);
}

// One temporal combination on the maps of a level, in place into map 0.
void BM_CombineEdges(benchmark::State& state, std::string name, int n) {
  const auto [w, h] = kFrames[state.range(0)];
  const auto device = deviceOf(state);
  const bool directions = name.find("Median") != std::string::npos;
  std::vector<Image> maps;
  // Median kernels get map values 0 .. 8, the others the full byte range; each map has its own
  // seed.
  for (int k = 0; k < n; ++k) maps.push_back(randomMap(*device, w, h, 10u + k, directions ? 9 : 256));
  for (auto _ : state) {
    auto queue = device->createKernel();
    auto& entry = queue->add(name);
    for (const auto& m : maps) entry.param(m, true);
    // The work is flat, one row per pixel and one column: 2073600 x 1 for the large frame. Map 0
    // is bound again as output, after the n inputs.
    entry.param(maps[0], false).workSize = {std::uint32_t(w * h), 1};
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, h);
}

void BM_CombineSources7(benchmark::State& state) {
  const auto [w, h] = kFrames[state.range(0)];
  const auto device = deviceOf(state);
  std::vector<Image> sources;
  for (int k = 0; k < 7; ++k) sources.push_back(randomYcc(*device, w, h, 20u + k));
  const Image e = randomMap(*device, w, h, 30, 256);
  struct {
    std::int32_t level, proxy, offset, fixed;
    float p1, p2, p3;
    std::int32_t spare;
  } p{2, 0, 32, 128, 1.0f, 0.5f, 0.0f, 0};
  static_assert(sizeof(p) == 32);
  for (auto _ : state) {
    auto queue = device->createKernel();
    auto& entry = queue->add("process_combineSources7");
    for (const auto& s : sources) entry.param(s, true);
    entry.param(e, true).param(sources[0], false).param(bytesOf(p)).workSize = {std::uint32_t(h), std::uint32_t(w)};
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, h);
}

// The pyramid's centred step from a frame of even width and height, and the
// upscale back into it (both passes, the intermediate rows between them) or
// into a height one row more (odd: the held vertical pass).
void BM_CentredStep(benchmark::State& state) {
  const auto [w, h] = kFrames[state.range(0)];
  const auto device = deviceOf(state);
  const Image fine = randomYcc(*device, w, h, 40);
  // An even height needs one row more than half: 1080 rows give 541, the last drawn from rows 1078
  // and 1079 with clamping.
  const Image coarser(device->createImage<true>(frame(w / 2, h / 2 + 1, 8)));
  for (auto _ : state) {
    auto queue = device->createKernel();
    queue->add("process_qf_scaleDown2Centred").param(fine, true).param(coarser, false).workSize = {
        std::uint32_t(h / 2 + 1), std::uint32_t(w / 2)};
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, h);
}

void BM_CentredUpscale(benchmark::State& state, bool odd) {
  const auto [w, h] = kFrames[state.range(0)];
  const int dh = odd ? h + 1 : h;
  const auto device = deviceOf(state);
  const Image coarser = randomYcc(*device, w / 2, h / 2 + 1, 41);
  const Image out(device->createImage<true>(frame(w, dh, 8)));
  // Sixteen bytes hold a pixel's four 32-bit lanes. The spare rows take the horizontal pass's
  // extra work row: at height 1080, work row 541 writes intermediate row 1082.
  const Image mid(device->createImage<true>(frame(w, dh + 4, 16)));
  // The even height's horizontal pass writes only the intermediate.
  psdk::xImage::Descr none = out->descr();
  // Only the rows are zeroed. The pass then finds no destination row to write, but it still limits
  // its columns by this width, so a zero width would stop the intermediate as well.
  none.dims.rows = 0;
  // One work row more than the coarser image has rows; the horizontal pass repeats the last source
  // row there.
  const auto rows = std::uint32_t(h / 2 + 2);
  for (auto _ : state) {
    auto queue = device->createKernel();
    queue->add("process_qf_scaleUp2Centred_stage1").param(coarser, true).param(odd ? out->descr() : none, false).param(mid, false)
        .workSize = {rows, std::uint32_t(w / 2)};
    if (odd) {
      queue->add("process_qf_scaleUp2Held_stage2").param(mid, true).param(out, false).workSize = {rows,
                                                                                                  std::uint32_t(w)};
    } else {
      // Must follow the horizontal pass, whose intermediate it reads; the coarser image only
      // supplies the row count for clamping.
      queue->add("process_qf_scaleUp2CentredRows_stage2").param(coarser, true).param(mid, true).param(out, false)
          .workSize = {rows, std::uint32_t(w)};
    }
    benchmark::DoNotOptimize(queue->run());
  }
  rate(state, *device, w, dh);
}

void sizesAndWorkers(benchmark::internal::Benchmark* b) {
  // Two sizes by four worker codes make eight runs per benchmark. Wall time is used because the
  // work is spread over threads, which the calling thread's CPU time would not show.
  b->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->ArgNames({"small", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The constant exists for its initialiser, which registers everything before main() starts.
const bool registered = [] {
  for (const char* layout : {"YCC", "VUYA8", "VUYA32", "BGRA8", "BGRAHalf", "BGRA32", "RGBA8", "RGBA16", "RGBA32",
                             "ARGB8", "ARGB15", "ARGB32", "RGB2YCC"}) {
    benchmark::RegisterBenchmark((std::string("BM_CombineLevels/") + layout).c_str(), BM_CombineLevels, layout)
        ->Apply(sizesAndWorkers);
  }
  for (const char* layout : {"VUYA8", "VUYA32", "BGRA8", "BGRAHalf", "BGRA32", "RGBA8", "RGBA16", "RGBA32", "ARGB8",
                             "ARGB15", "ARGB32", "YCC"}) {
    benchmark::RegisterBenchmark((std::string("BM_ApplyLightOnly/") + layout).c_str(), BM_ApplyLightOnly, layout)
        ->Apply(sizesAndWorkers);
  }
  for (const int n : {3, 5, 7}) {
    for (const char* kind : {"Mean", "Median"}) {
      for (const char* colour : {"", "Color"}) {
        const std::string name = std::string("process_combineEdges") + kind + std::to_string(n) + colour;
        // The first 20 characters are "process_combineEdges", so the shown name ends in, for
        // example, Median5Color, while the full name goes to the queue.
        benchmark::RegisterBenchmark(("BM_CombineEdges/" + name.substr(20)).c_str(), BM_CombineEdges, name, n)
            ->Apply(sizesAndWorkers);
      }
    }
  }
  benchmark::RegisterBenchmark("BM_CombineSources7", BM_CombineSources7)->Apply(sizesAndWorkers);
  benchmark::RegisterBenchmark("BM_CentredStep", BM_CentredStep)->Apply(sizesAndWorkers);
  benchmark::RegisterBenchmark("BM_CentredUpscale/even", BM_CentredUpscale, false)->Apply(sizesAndWorkers);
  benchmark::RegisterBenchmark("BM_CentredUpscale/odd", BM_CentredUpscale, true)->Apply(sizesAndWorkers);
  return true;
}();

}  // namespace
