// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <benchmark/benchmark.h>

#include "foundation/strings.h"
#include "foundation/tracer.h"

namespace {

// A trace call in a render path costs only the formatting of its text.
void BM_TraceFormattedLine(benchmark::State& state) {
  int frame = 0;
  for (auto _ : state) {
    VT_NS::helper::Tracer::println("frame {} size {}x{}", ++frame, 3840, 2160);
  }
}
BENCHMARK(BM_TraceFormattedLine);

void BM_WideToNarrow(benchmark::State& state) {
  const std::wstring text(256, L'\u00e9');
  for (auto _ : state) benchmark::DoNotOptimize(VT_NS::util::WSTR2STR(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WideToNarrow);

}  // namespace
