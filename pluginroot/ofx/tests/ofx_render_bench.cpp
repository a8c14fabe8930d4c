// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// One 3840x2160 float frame rendered through the test product's bundle in
// our OpenFX host on the CPU path: time per host render next to the
// product's own process time.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "ofxhost/host.h"
#include "probe.h"

namespace {

// The host renders the same frame on each iteration while the product's own timings gather in the
// probe, to be averaged after the loop; the gap between the two times is what the host and the
// binding add.
void BM_RenderUhdFrame(benchmark::State& state) {
  auto root = std::filesystem::temp_directory_path() / "vt-ofx-bench";
  setenv("VT_FOLDERS_ROOT", root.c_str(), 1);
  const std::filesystem::path bundlePath = VT_ROOT_BUNDLE;
  ofxhost::Host host;
  auto bundle = host.loadBundle(bundlePath);
  // RTLD_NOLOAD yields a handle only for a library that is already loaded, so this must follow
  // loadBundle; it reaches the same static probe the product writes to. dlclose gives back just
  // this extra reference.
  void* lib = dlopen((bundlePath / "Contents" / "Linux-x86-64" / "VtRootProduct.ofx").c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto* probe = reinterpret_cast<ofxprobe::Probe* (*)()>(dlsym(lib, "vtProbe"))();
  dlclose(lib);
  auto instance = bundle->plugins().front()->createInstance();
  auto frame = std::make_shared<ofxhost::ImageBuffer>(ofxhost::ImageBuffer::make(3840, 2160, ofxhost::Depth::Float));
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x)
      for (int c = 0; c < 4; ++c) frame->setSample(x, y, c, static_cast<float>((x + y + c) % 256) / 255.0f);
  instance->setSource(ofxhost::Sequence{0, 0, [frame](int) { return frame; }});
  {
    // Drops records from before the timed loop, so the average covers the loop's renders alone.
    std::lock_guard lock(probe->mutex);
    probe->renders.clear();
  }
  ofxhost::RenderRequest request;
  for (auto _ : state) benchmark::DoNotOptimize(instance->render(request));
  double process = 0;
  {
    std::lock_guard lock(probe->mutex);
    for (auto const& r : probe->renders) process += r.processSeconds;
    if (!probe->renders.empty()) process /= static_cast<double>(probe->renders.size());
    probe->renders.clear();
  }
  state.counters["process_ms"] = process * 1000.0;
  // One frame is 8.2944 Mpx, so 100 iterations in 4 s give 829.44 / 4 = 207.36 Mpx/s.
  state.counters["Mpx/s"] = benchmark::Counter(3840.0 * 2160.0 * static_cast<double>(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
  instance.reset();
  bundle.reset();
  unsetenv("VT_FOLDERS_ROOT");
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RenderUhdFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
