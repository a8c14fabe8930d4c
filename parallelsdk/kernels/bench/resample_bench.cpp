// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One pass at a time, the resamplers and the half-size average with grouped
// vector paths, on the per-pixel path (simd:0), the 128-bit path (simd:1)
// and, for the passes that have one and on processors with AVX2, the
// 256-bit path (simd:2), at 1920 x 1080 and 3840 x 2160 sources, inline and on all
// hardware threads but one. Mpx/s counts the pixels a pass writes, GB/s the
// bytes it reads and writes once each; the yardstick of conversion_bench.cpp
// runs in the same binary.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernels/simd.h"
#include "parallelsdk/parallelsdk.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Image = std::shared_ptr<psdk::xImage>;
using psdk::kernels::SimdLevel;

const std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};

psdk::common::Dimensions frame(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, int planes = 1) {
  psdk::common::Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.totalRows = rows;
  d.planes = planes;
  return d;
}

// Bytes of a fixed pattern; floats of a pattern within lo .. lo + span.
Image filled(const psdk::xCPUDevice& device, const psdk::common::Dimensions& d) {
  Image image(device.createImage<true>(d));
  auto* p = image->buffer()->data();
  for (std::size_t i = 0, n = image->buffer()->size(); i < n; ++i)
    p[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return image;
}
Image filledFloats(const psdk::xCPUDevice& device, const psdk::common::Dimensions& d, float lo, float span) {
  Image image(device.createImage<true>(d));
  auto* p = reinterpret_cast<float*>(image->buffer()->data());
  for (std::size_t i = 0, n = image->buffer()->size() / 4; i < n; ++i) {
    p[i] = lo + span * static_cast<float>((i * 2654435761u >> 11) & 1023) / 1023.0f;
  }
  return image;
}

// The source and destination geometry of one pass over a w x h frame.
struct Pass {
  const char* kernel;
  psdk::common::Dimensions (*src)(int w, int h);
  psdk::common::Dimensions (*dst)(int w, int h);
  enum { bytes, samples, ycc } fill;
};

psdk::common::Dimensions yccFrame(int w, int h) { return frame(w, h, 8); }
psdk::common::Dimensions byteFrame(int w, int h) { return frame(w, h, 1); }
// Half-size average: the intermediate at half width, the destination at half size.
psdk::common::Dimensions halfWidthSums(int w, int h) { return frame((w + 1) / 2, h, 16); }
psdk::common::Dimensions halfYcc(int w, int h) { return frame((w + 1) / 2, (h + 1) / 2, 8); }
// First passes to 3/4 (area) and 5/4 (linear, cubic) of the width; second
// passes from such an intermediate to 3/4 and 5/4 of the rows.
psdk::common::Dimensions floatsDown(int w, int h) { return frame(w * 3 / 4, h, 4); }
psdk::common::Dimensions floatsUp(int w, int h) { return frame(w * 5 / 4, h, 4); }
psdk::common::Dimensions bytesDown(int w, int h) { return frame(w * 3 / 4, h * 3 / 4, 1); }
psdk::common::Dimensions bytesUp(int w, int h) { return frame(w * 5 / 4, h * 5 / 4, 1); }
psdk::common::Dimensions yccFloatsDown(int w, int h) { return frame(w * 3 / 4, h, 16); }
psdk::common::Dimensions yccFloatsUp(int w, int h) { return frame(w * 5 / 4, h, 16); }
psdk::common::Dimensions rgbDown(int w, int h) { return frame(w * 3 / 4, h * 3 / 4, 3); }
psdk::common::Dimensions rgbUp(int w, int h) { return frame(w * 5 / 4, h * 5 / 4, 3); }
psdk::common::Dimensions planesDown(int w, int h) { return frame(w * 3 / 4, h * 3 / 4, 4, 3); }
psdk::common::Dimensions planesUp(int w, int h) { return frame(w * 5 / 4, h * 5 / 4, 4, 3); }

const Pass kPasses[] = {
    {"process_scaleDown2AverageYCC_stage1", yccFrame, halfWidthSums, Pass::ycc},
    {"process_scaleDown2AverageYCC_stage2", halfWidthSums, halfYcc, Pass::bytes},
    {"process_scaleDownMono_stage1", byteFrame, floatsDown, Pass::bytes},
    {"process_scaleBicubicMono_stage1", byteFrame, floatsUp, Pass::bytes},
    {"process_scaleDownMono_stage2", floatsDown, bytesDown, Pass::samples},
    {"process_scaleBicubicMono_stage2", floatsUp, bytesUp, Pass::samples},
    {"process_scaleDownYCC_stage1", yccFrame, yccFloatsDown, Pass::ycc},
    {"process_scaleBilinearYCC_stage1", yccFrame, yccFloatsUp, Pass::ycc},
    {"process_scaleDownFloatRGB8_stage2", yccFloatsDown, rgbDown, Pass::ycc},
    {"process_scaleBilinearFloatRGB8_stage2", yccFloatsUp, rgbUp, Pass::ycc},
    {"process_scaleDownFloatFace3_stage2", yccFloatsDown, planesDown, Pass::ycc},
    {"process_scaleBilinearFloatFace3_stage2", yccFloatsUp, planesUp, Pass::ycc},
    {"process_scaleDownFloatHuman_stage2", yccFloatsDown, planesDown, Pass::ycc},
    {"process_scaleBilinearFloatHuman_stage2", yccFloatsUp, planesUp, Pass::ycc},
};

void BM_Pass(benchmark::State& state, const Pass& pass) {
  const auto [w, h] = kSizes[state.range(0)];
  const auto device =
      std::make_shared<psdk::xCPUDevice>(state.range(1) != 0 ? psdk::kExecutionAllButOne : psdk::kExecutionInline);
  const auto level = static_cast<SimdLevel>(state.range(2));
  if (level > psdk::kernels::supportedSimdLevel()) {
    state.SkipWithError("the processor lacks this vector level");
    return;
  }
  psdk::kernels::limitSimdLevel(level);
  const auto sd = pass.src(w, h), dd = pass.dst(w, h);
  // YCC samples: luma within the frame range; float YCC lanes likewise.
  const bool floatSource = sd.pixelBytes == 4 || (sd.pixelBytes == 16 && pass.fill == Pass::ycc);
  const Image in = !floatSource                 ? filled(*device, sd)
                   : pass.fill == Pass::samples ? filledFloats(*device, sd, 0.0f, 255.0f)
                                                : filledFloats(*device, sd, -20000.0f, 64000.0f);
  const Image out(device->createImage<true>(dd));
  const bool firstPass = std::string(pass.kernel).find("stage1") != std::string::npos;
  const std::uint32_t rows = static_cast<std::uint32_t>(firstPass ? sd.rows : dd.rows);
  for (auto _ : state) {
    auto kernel = device->createKernel();
    kernel->add(pass.kernel).param(in, true).param(out, false).workSize = {rows, std::uint32_t(dd.width)};
    benchmark::DoNotOptimize(kernel->run());
  }
  const double written = double(rows) * dd.width;
  state.counters["Mpx/s"] = benchmark::Counter(written * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  const double bytes = double(sd.width) * sd.rows * sd.pixelBytes + written * dd.pixelBytes * dd.planes;
  state.counters["GB/s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["workers"] = state.range(1) != 0 ? device->threads() : 1;
  psdk::kernels::limitSimdLevel(SimdLevel::avx2);
}

const bool registered = [] {
  for (const Pass& p : kPasses) {
    // The YCC first and the float YCC second passes have AVX2 paths.
    const std::string name = p.kernel;
    const bool wide = (name.find("Float") != std::string::npos && name.find("stage2") != std::string::npos) ||
                      (name.find("YCC_stage1") != std::string::npos && name.find("Average") == std::string::npos);
    benchmark::RegisterBenchmark(("BM_Pass/" + name).c_str(), BM_Pass, p)
        ->ArgsProduct({{0, 1}, {0, 1}, wide ? std::vector<std::int64_t>{0, 1, 2} : std::vector<std::int64_t>{0, 1}})
        ->ArgNames({"4k", "many", "simd"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
