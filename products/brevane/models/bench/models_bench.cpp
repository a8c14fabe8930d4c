// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Milliseconds per run of each shipped model (the runtime's run plus our
// decoding), with the label-map decode on 1 and on all-but-one hardware
// threads, and the process's peak memory. Yardstick: copying one model
// input of the same size, the memory-bound floor of touching the picture.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "models/face_detector.h"
#include "models/segmentation.h"

using namespace model;

namespace {

// A file that cannot be opened gives an empty vector. LoadModel then leaves that slot empty, and
// the benchmark for the model reports an error instead of a time.
std::vector<uint8_t> modelFile(const char* name) {
  std::ifstream in(std::filesystem::path(VT_BV_MODELS_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first caller loads all four models, outside any timed loop, and later benchmarks share the
// same runner. Load results are not checked here; each benchmark tests what Find returns. With gpu
// false the sessions run on the CPU.
std::shared_ptr<ModelRunner> runner() {
  static std::shared_ptr<ModelRunner> r = [] {
    auto made = ModelRunner::New();
    const auto persons = modelFile("persons.onnx");
    made->LoadModel<VtFaceDetector>(modelFile("face_boxes.onnx"), false);
    made->LoadModel<VtFaceFeaturesDetector>(modelFile("face_parsing.onnx"), false);
    made->LoadModel<VtHumanDetector<Orientation::Square>>(persons, false);
    made->LoadModel<VtHumanDetector<Orientation::Landscape>>(
        VtHumanDetector<Orientation::Landscape>::CreateModelData(persons), false);
    return made;
  }();
  return r;
}

// A picture with some structure, so no model takes a shortcut.
std::vector<float> picture(size_t floats) {
  std::vector<float> p(floats);
  // The values are the same on each run, in steps of 0.001 from 0 to 0.999: index 1 gives 0.761,
  // index 2 gives 0.522.
  for (size_t i = 0; i < floats; ++i) p[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
  return p;
}

void reportMemory(benchmark::State& state) {
  rusage usage{};
  // The peak covers the whole life of the process and never falls, so a benchmark also reports
  // memory used by those that ran before it.
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

unsigned threadsArg(benchmark::State const& state) {
  // With 8 hardware threads this gives 7; with one, the subtraction gives 0 and max raises it to
  // 1. Reading range(0) requires the benchmark to be registered with an Arg.
  return state.range(0) == 0 ? std::max(1u, std::thread::hardware_concurrency() - 1) : 1u;
}

void BM_InputCopyYardstick(benchmark::State& state) {
  const auto src = picture(3 * 640 * 480);
  std::vector<float> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 4));
}

void BM_FaceBoxes(benchmark::State& state) {
  auto r = runner();
  const VtFaceDetector* m = r->Find<VtFaceDetector>();
  if (!m) return state.SkipWithError("face-box model not loaded");
  auto input = picture(3 * 640 * 480);
  for (auto _ : state) {
    // The inner process call runs first, and its outputs are then rechecked on up to four crops,
    // so the time depends on how many weak faces this picture yields.
    const Features f = m->confirmWeakFaces(r.get(), input.data(), m->process(r.get(), input.data(), 640));
    benchmark::DoNotOptimize(VtFaceDetector::retrieveFaceCandidates(f, 0.2f, 5));
  }
  reportMemory(state);
}

// W and H must be the model's own input size: Run reads the input in place by the model's
// description, so a smaller picture would be read past its end.
template <class T, int W, int H, DecodeFunction Decode>
void BM_LabelModel(benchmark::State& state) {
  auto r = runner();
  const T* m = r->Find<T>();
  if (!m) return state.SkipWithError("model not loaded");
  auto input = picture(3 * W * H);
  std::vector<uint8_t> map(static_cast<size_t>(W) * H);
  const unsigned threads = threadsArg(state);
  for (auto _ : state) {
    // The run time that Run returns is left unused, since the benchmark's clock covers the run and
    // the decode together. The output buffer is made and freed within each pass, while the map is
    // reused.
    auto [planes, ms] = r->Run(m, input.data());
    if (!planes) return state.SkipWithError("run failed");
    detail::decodeRowsLocal(Decode, planes.get(), map.data(), H / 2, threads);
    benchmark::DoNotOptimize(map.data());
  }
  state.counters["decode_threads"] = threads;
  reportMemory(state);
}

using Square = VtHumanDetector<Orientation::Square>;
using Landscape = VtHumanDetector<Orientation::Landscape>;
// These pointers are constexpr because they are passed as template arguments. Both person decoders
// share one set of head weights and differ only in their constants.
constexpr DecodeFunction kParsingDecode =
    &decodeRows<FaceParsingConstants, FaceParsingConstants::headWeights, FaceParsingConstants::headBias>;
constexpr DecodeFunction kSquareDecode = &decodeRows<Square::Constants, PersonHead::headWeights, PersonHead::headBias>;
constexpr DecodeFunction kLandscapeDecode =
    &decodeRows<Landscape::Constants, PersonHead::headWeights, PersonHead::headBias>;

}  // namespace

// Argument: 1 = one decode thread, 0 = all hardware threads but one.
BENCHMARK(BM_InputCopyYardstick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceBoxes)->Unit(benchmark::kMillisecond);
// Both arguments time the same model run, so the difference between the two rows comes from the
// decode threads.
BENCHMARK(BM_LabelModel<VtFaceFeaturesDetector, 384, 384, kParsingDecode>)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelModel<Square, 512, 512, kSquareDecode>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelModel<Landscape, 512, 288, kLandscapeDecode>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
