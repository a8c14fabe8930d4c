// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the Gaussian, model-mask, mask blur and box kernels at
// 1920 x 1080 and 3840 x 2160, inline and on all hardware threads but one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "kernels/gaussian.h"
#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace pk = psdk::kernels;
using Image = std::shared_ptr<psdk::xImage>;

using kb::frame;

// Arguments 0 and 1 of each benchmark here are the frame's width and height, and argument 2 picks
// the workers: 0 runs inline, anything else on all hardware threads but one.
std::shared_ptr<psdk::xCPUDevice> deviceFor(const benchmark::State& state) {
  return std::make_shared<psdk::xCPUDevice>(state.range(2) == 0 ? psdk::kExecutionInline : psdk::kExecutionAllButOne);
}

// Byte i is bits 13 to 20 of i * 2654435761, so the content varies from byte to byte yet is the
// same in every run: byte 0 is 0, byte 1 is 187, byte 2 is 119.
Image filled(const psdk::xDevice& device, const psdk::common::Dimensions& d) {
  Image image(device.createImage(d));
  auto* p = image->buffer()->data();
  for (std::size_t i = 0; i < image->buffer()->size(); ++i) p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return image;
}

void report(benchmark::State& state, const psdk::xCPUDevice& device) {
  const double pixels = double(state.range(0)) * double(state.range(1));
  // An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
  // time, so the value given is one frame's. A 1920 x 1080 frame counts 2.0736, and 2 ms per
  // iteration reports about 1037 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = state.range(2) == 0 ? 1 : device.threads();
}

// One blur of a frame in place.
template <pk::GaussianFamily Family>
void BM_GaussianBlur(benchmark::State& state) {
  const auto device = deviceFor(state);
  const std::int32_t w = std::int32_t(state.range(0)), h = std::int32_t(state.range(1));
  // The two YCC families take 8-byte pixels and the two RGBA families 4-byte ones, so the frame
  // has to be sized by family.
  const bool ycc = Family == pk::GaussianFamily::YccY || Family == pk::GaussianFamily::Ycc;
  const Image image = filled(*device, frame(w, h, ycc ? 8 : 4));
  for (auto _ : state) {
    // The queue is made anew in each iteration, so the time includes queuing and the making of the
    // float plane as well as the three passes.
    auto queue = device->createKernel();
    // Sigma 12 is a standard deviation of 3 pixels. Only YccY passes an amount of 1 or more and so
    // runs the unsharp upward pass. As the blur is in place, each iteration starts from the
    // previous one's result.
    pk::queueGaussianBlur(*queue, Family, image, 12.0, Family == pk::GaussianFamily::YccY ? 96 : 0);
    benchmark::DoNotOptimize(queue->run());
  }
  report(state, *device);
}

// The three mask blur stages of a mask8 frame into a mask16 frame.
void BM_MaskBlur(benchmark::State& state) {
  const auto device = deviceFor(state);
  const std::int32_t w = std::int32_t(state.range(0)), h = std::int32_t(state.range(1));
  const Image mask = filled(*device, frame(w, h, 4));
  const Image plane(device->createImage(frame(w, h, 16)));
  const Image out(device->createImage(frame(w, h, 8)));
  // The block depends on the device's worker count, so a queue is made just to ask for it. The
  // record and the work size of stages 2 and 3 must use the same value.
  const std::int32_t block = pk::gaussianColumnBlock(*device->createKernel(), w);
  const pk::GaussianCoefficients c = pk::gaussianCoefficients(20.0);
  const pk::GaussianCoefficients lanes[4] = {c, c, c, c};
  const auto record = pk::gaussianRecord4(lanes, 0, block);
  // Rounds up so that a partly filled last block still gets a work row: 1920 columns in blocks of
  // 256 give 2175 / 256 = 8.
  const auto blocks = std::uint32_t((w + block - 1) / block);
  for (auto _ : state) {
    auto queue = device->createKernel();
    // Stage 1 has one work row per image row, while the two later stages have one per column
    // block. All three share plane, so they must be queued in this order.
    queue->add("process_guassianBlurMask8_stage1").param(mask, true).param(plane, false).param(record).workSize = {
        std::uint32_t(h), 1};
    queue->add("process_guassianBlurMask_stage2").param(plane, false).param(record).workSize = {blocks, 1};
    queue->add("process_guassianBlurMask_stage3").param(mask, true).param(plane, false).param(out, false).param(record)
        .workSize = {blocks, 1};
    benchmark::DoNotOptimize(queue->run());
  }
  report(state, *device);
}

// A two-pass box blur of a mask8 frame back into itself.
void BM_BoxBlur(benchmark::State& state) {
  const auto device = deviceFor(state);
  const std::int32_t w = std::int32_t(state.range(0)), h = std::int32_t(state.range(1));
  const Image mask = filled(*device, frame(w, h, 4));
  // Width and rows are swapped because the pass transposes: a 1920 x 1080 mask needs a temp of
  // 1080 x 1920.
  const Image temp(device->createImage(frame(h, w, 4)));
  // Packs radius, line length and threshold at byte offsets 0, 4 and 8, the layout the kernel's
  // record has to have.
  auto record = [](float radius, std::int32_t length, float threshold) {
    std::vector<std::uint8_t> b(12);
    std::memcpy(b.data(), &radius, 4);
    std::memcpy(b.data() + 4, &length, 4);
    std::memcpy(b.data() + 8, &threshold, 4);
    return b;
  };
  for (auto _ : state) {
    auto queue = device->createKernel();
    queue->add("process_boxBlurHorTransposeMask8").param(mask, true).param(temp, false).param(record(9.5f, w, 0))
        .workSize = {std::uint32_t(h), 1};
    // The second pass runs along the former columns, so its line length is h and it has w work
    // rows. Transposing again brings the mask back to its first orientation.
    queue->add("process_boxBlurHorTransposeMask8").param(temp, true).param(mask, false).param(record(9.5f, h, 0))
        .workSize = {std::uint32_t(w), 1};
    benchmark::DoNotOptimize(queue->run());
  }
  report(state, *device);
}

// A class map of a frame's size, resampled to 3/4 of it in both directions
// (area passes) and to 5/4 (linear passes); Mpx/s counts destination pixels.
void BM_ModelMask(benchmark::State& state) {
  const auto device = deviceFor(state);
  const std::int32_t w = std::int32_t(state.range(0)), h = std::int32_t(state.range(1));
  const bool area = state.range(3) != 0;
  const std::int32_t tw = area ? w * 3 / 4 : w * 5 / 4, th = area ? h * 3 / 4 : h * 5 / 4;
  const Image classes = filled(*device, frame(w, h, 1));
  // Stage 1 changes only the width, so the intermediate has the target's width but the source's
  // rows, with four floats per pixel.
  const Image inter(device->createImage(frame(tw, h, 16)));
  const Image mask(device->createImage(frame(tw, th, 4)));
  const std::string scheme = area ? "process_scaleDownModelMask" : "process_scaleBilinearModelMask";
  for (auto _ : state) {
    auto queue = device->createKernel();
    queue->add(scheme + "Full_stage1").param(classes, true).param(inter, false).param(std::vector<std::uint8_t>(16))
        .workSize = {std::uint32_t(h), std::uint32_t(tw)};
    queue->add(scheme + "_stage2").param(inter, true).param(mask, false).workSize = {std::uint32_t(th), std::uint32_t(tw)};
    benchmark::DoNotOptimize(queue->run());
  }
  report(state, *device);
  // Replaces the source-pixel rate that report() has just stored, so it must come after that call.
  // For 1920 x 1080 the area case counts 1440 x 810 pixels.
  state.counters["Mpx/s"] = benchmark::Counter(double(tw) * th * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void frames(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (const int many : {0, 1}) b->Args({w, h, many});
  }
  // Real time is measured because CPU time of the calling thread would leave out work done on the
  // device's other threads.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Adds the fourth argument that BM_ModelMask reads as range(3), giving eight runs rather than
// four.
void maskFrames(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (const int many : {0, 1}) {
      for (const int area : {0, 1}) b->Args({w, h, many, area});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_GaussianBlur<pk::GaussianFamily::YccY>)->Apply(frames);
BENCHMARK(BM_GaussianBlur<pk::GaussianFamily::Ycc>)->Apply(frames);
BENCHMARK(BM_GaussianBlur<pk::GaussianFamily::Rgba8>)->Apply(frames);
BENCHMARK(BM_GaussianBlur<pk::GaussianFamily::Rgba8R>)->Apply(frames);
BENCHMARK(BM_MaskBlur)->Apply(frames);
BENCHMARK(BM_BoxBlur)->Apply(frames);
BENCHMARK(BM_ModelMask)->Apply(maskFrames);

}  // namespace
