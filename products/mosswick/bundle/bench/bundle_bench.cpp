// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Float frames of 1920 x 1080 and 3840 x 2160 through the film look's bundle
// in our OpenFX host on the CPU path: the default look; halation, bloom and
// softness; the mask view. Reported per frame: the host's render time (the
// benchmark's time), the
// effect's own process time, the plug-in root's share (host render minus
// process), kernel queue runs, and the frame time as a multiple of one
// memory-bound pass over the frame (a copy of its bytes on all-but-one
// threads, measured in the same run).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "copy_yardstick.h"
#include "mosswick_probe.h"
#include "ofxhost/host.h"

namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;

const std::pair<int, int> kSizes[] = {{1920, 1080}, {3840, 2160}};
const Sets kLooks[] = {
    {},
    {{"CODE_68", "1"}, {"CODE_79", "1"}, {"CODE_52", "50"}, {"CODE_50", "0"}},
    {{"CODE_68", "1"}, {"CODE_69", "1"}, {"CODE_79", "1"}},
};
const char* kLookNames[] = {"defaults", "halation+bloom+softness", "mask view"};

// The yardstick over all-but-one threads.
double yardstickMs(std::size_t bytes) {
  return mwbench::copyYardstickMs(bytes, std::max(1u, std::thread::hardware_concurrency() - 1));
}

void BM_Yardstick(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  double ms = 0;
  for (auto _ : state) ms = yardstickMs(std::size_t(w) * h * 16);
  state.counters["pass_ms"] = ms;
}
BENCHMARK(BM_Yardstick)->DenseRange(0, 1)->ArgName("4k")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Bundle(benchmark::State& state) {
  const auto [w, h] = kSizes[state.range(0)];
  const Sets& look = kLooks[state.range(1)];
  state.SetLabel(kLookNames[state.range(1)]);
  const auto root = std::filesystem::temp_directory_path() / "vt-mosswick-bench";
  setenv("VT_FOLDERS_ROOT", root.c_str(), 1);
  const std::filesystem::path bundlePath = VT_MW_PROBE_BUNDLE;
  {
    ofxhost::Host host;
    auto bundle = host.loadBundle(bundlePath);
    void* lib =
        dlopen((bundlePath / "Contents" / "Linux-x86-64" / "Mosswick3Probe.ofx").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto* probe = reinterpret_cast<mosswickprobe::Probe* (*)()>(dlsym(lib, "vtMosswickProbe"))();
    dlclose(lib);
    auto instance = bundle->plugins().front()->createInstance();
    auto frame = std::make_shared<ofxhost::ImageBuffer>(ofxhost::ImageBuffer::make(w, h, ofxhost::Depth::Float));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          frame->setSample(x, y, c, c == 3 ? 1.0f : static_cast<float>((x / 3 + y / 2 + 40 * c) % 256) / 255.0f);
    instance->setSource(ofxhost::Sequence{0, 23, [frame](int) { return frame; }});
    for (const auto& [name, value] : look) instance->setParam(name, value);
    ofxhost::RenderRequest request;
    instance->render(request);  // contexts and colour tables made once
    const std::uint64_t renders0 = probe->renders, runs0 = probe->queueRuns();
    const std::int64_t nanos0 = probe->processNanos;
    int t = 0;
    for (auto _ : state) {
      request.time = t++ % 24;
      benchmark::DoNotOptimize(instance->render(request));
    }
    const double renders = double(probe->renders - renders0);
    const double processMs = double(probe->processNanos - nanos0) / 1e6 / renders;
    state.counters["process_ms"] = processMs;
    state.counters["queue_runs"] = double(probe->queueRuns() - runs0) / renders;
    state.counters["yardstick_ms"] = yardstickMs(std::size_t(w) * h * 16);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    instance.reset();
    bundle.reset();
  }
  unsetenv("VT_FOLDERS_ROOT");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_Bundle)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"4k", "look"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
