// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/video_application.h"
#include "platform/folders.h"

namespace {

using VT_NS::CApplicationGlobalsInternal;
using VT_NS::CVideoApplication;

// One per-render switch read against a live application object with the
// full preference table, once alone and once from several threads at once.
void BM_EnableCache(benchmark::State& state) {
  if (state.thread_index() == 0) {
    vtplatform::folders::SetRoot(std::filesystem::temp_directory_path() / "vt_app_bench");
    CApplicationGlobalsInternal::app = std::make_unique<CVideoApplication>();
    CApplicationGlobalsInternal::app->InitAllParams();
  }
  for (auto _ : state) benchmark::DoNotOptimize(CVideoApplication::EnableCache());
  if (state.thread_index() == 0) {
    CApplicationGlobalsInternal::app.reset();
    vtplatform::folders::ClearRoot();
  }
}
BENCHMARK(BM_EnableCache)->Threads(1)->Threads(4);

}  // namespace
