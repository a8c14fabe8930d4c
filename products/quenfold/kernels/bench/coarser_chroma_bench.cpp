// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Throughput of the finest level's colour-edge step (its chroma strengths
// from the next coarser map) at 1920 x 1080 and 3840 x 2160 on one worker
// and on all hardware threads but one; BM_Yardstick of this program is the
// memory-bound reference of the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "parallelsdk/parallelsdk.h"
#include "yardstick.h"

namespace {

namespace psdk = VT_PSDK_NS;

void BM_CoarserChromaEdges(benchmark::State& state) {
  const auto [w, h] = kb::kSizes[state.range(0)];
  const auto dev = kb::device(state.range(1) != 0);
  // The coarser level of the pyramid: width ceil(w / 2), rows h / 2 + 1.
  const std::shared_ptr<psdk::xImage> coarser(dev->createImage<true>(kb::frame((w + 1) / 2, h / 2 + 1, 4)));
  const std::shared_ptr<psdk::xImage> edges(dev->createImage<true>(kb::frame(w, h, 4)));
  std::mt19937 gen(3);
  auto* bytes = coarser->buffer()->data();
  for (std::size_t i = 0; i < coarser->buffer()->size(); ++i) bytes[i] = static_cast<std::uint8_t>(gen() % 64);
  for (auto _ : state) {
    auto kernel = dev->createKernel();
    kernel->add("process_qf_coarserChromaEdges").param(coarser, true).param(edges, false).workSize = {std::uint32_t(h),
                                                                                                      std::uint32_t(w)};
    benchmark::DoNotOptimize(kernel->run());
  }
  kb::counters(state, w, h, *dev);
}

BENCHMARK(BM_CoarserChromaEdges)->Apply(kb::sizeArgs);

}  // namespace
