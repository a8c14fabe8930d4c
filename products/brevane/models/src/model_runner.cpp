// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/model_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "foundation/folder.h"
#include "foundation/resource.h"
#include "foundation/tracer.h"

namespace model {

namespace {

using Tracer = VT_NS::helper::Tracer;

// Traces and releases a failed call's status. True when the call failed.
bool failed(const OrtApi* api, OrtStatus* status) {
  // The runtime reports success as a null status.
  if (!status) return false;
  const char* text = api->GetErrorMessage(status);
  // The text is copied into a string first, because it belongs to the status released on the next
  // line.
  Tracer::println(std::string(text ? text : "ONNX Runtime error"));
  api->ReleaseStatus(status);
  return true;
}

// The session goes before the environment it was created in. Handles are set to null as they are
// released, so a second call does nothing, and a half-built SessionInfo can be passed in.
void releaseHandles(const OrtApi* api, SessionInfo& s) {
  if (s.options) api->ReleaseSessionOptions(s.options);
  s.options = nullptr;
  if (s.session) api->ReleaseSession(s.session);
  s.session = nullptr;
  if (s.env) api->ReleaseEnv(s.env);
  s.env = nullptr;
}

// Element count of a described shape; 0 for a non-positive dimension or a
// count that would overflow.
uint64_t elementCount(std::vector<int64_t> const& shape) {
  uint64_t n = 1;
  for (int64_t d : shape) {
    if (d <= 0) return 0;
    if (n > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(d)) return 0;
    n *= static_cast<uint64_t>(d);
  }
  return n;
}

// Everything a run holds that must be released on every path.
struct RunValues {
  // The destructor releases whatever is not null, shape records before the tensors they describe.
  // After a failed runtime call the matching member is set back to null, so that no handle of
  // doubtful state is released.
  const OrtApi* api;
  OrtValue* input = nullptr;
  std::array<OrtValue*, 6> outputs{};
  std::array<OrtTensorTypeAndShapeInfo*, 6> shapes{};
  ~RunValues() {
    for (auto* s : shapes)
      if (s) api->ReleaseTensorTypeAndShapeInfo(s);
    for (auto* v : outputs)
      if (v) api->ReleaseValue(v);
    if (input) api->ReleaseValue(input);
  }
};

}  // namespace

std::shared_ptr<ModelRunner> ModelRunner::New() {
  const OrtApiBase* base = OrtGetApiBase();
  // Null when the library is absent or does not offer this version. _init and Run test for a table
  // before using it.
  const OrtApi* table = base ? base->GetApi(kOrtApiVersion) : nullptr;
  return NewWithApi(table);
}

std::shared_ptr<ModelRunner> ModelRunner::NewWithApi(const OrtApi* table) {
  return std::shared_ptr<ModelRunner>(new ModelRunner(table));
}

ModelRunner::~ModelRunner() {
  // Must come before api is cleared, as releasing the sessions goes through the table.
  _unload_models();
  api = nullptr;
}

std::optional<std::filesystem::path> ModelRunner::CacheFolder(const uint8_t* data, size_t size) {
  auto root = VT_NS::util::folder::GetUserTempFolderPath();
  if (!root) return std::nullopt;
  // A 64-bit FNV-1a hash of the model's bytes names the folder. A changed model, or another API
  // version, therefore gets its own folder and does not pick up cached files made for a different
  // one.
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  return *root / "Vantrel" / "QM" / "Common" / "v3" / "ML" / fmt::format("api-{}", kOrtApiVersion) / "CPUAndGPU" /
         "NeuralNetwork" / fmt::format("{:016x}", hash);
}

// Builds environment, options and session in that order; a failure at any step releases what
// exists and returns an empty pointer.
std::shared_ptr<SessionInfo> ModelRunner::_init(const uint8_t* data, size_t size, bool gpu) {
  if (size == 0 || !data || !api) return {};
  SessionInfo s;
  if (failed(api, api->CreateEnv(kOrtLoggingWarning, "VtModelID", &s.env))) return {};
  if (failed(api, api->CreateSessionOptions(&s.options))) {
    s.options = nullptr;
    releaseHandles(api, s);
    return {};
  }
  // Setting failures are collected here so that they can share one clean-up before the session is
  // made.
  bool incomplete = failed(api, api->SetIntraOpNumThreads(s.options, 1));
  if (gpu) {
    std::string cacheDir;
    if (auto folder = CacheFolder(data, size)) {
      std::error_code ec;
      std::filesystem::create_directories(*folder, ec);
      // The cache is optional: without a usable folder the string stays empty and only the first
      // two settings are passed on.
      if (!ec) cacheDir = folder->string();
    }
    const char* keys[] = {"MLComputeUnits", "ModelFormat", "ModelCacheDirectory"};
    // cacheDir is declared outside the block above so that this pointer is still valid at the call
    // below.
    const char* values[] = {"CPUAndGPU", "NeuralNetwork", cacheDir.c_str()};
    const size_t count = cacheDir.empty() ? 2 : 3;
    if (failed(api, api->SessionOptionsAppendExecutionProvider(s.options, "CoreML", keys, values, count)))
      incomplete = true;
  } else {
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    if (failed(api, api->SetInterOpNumThreads(s.options, static_cast<int>(hw ? hw : 1)))) incomplete = true;
    if (failed(api, api->SetSessionGraphOptimizationLevel(s.options, kOrtEnableAll))) incomplete = true;
    if (failed(api, api->SetSessionExecutionMode(s.options, kOrtSequential))) {
      releaseHandles(api, s);
      return {};
    }
  }
  // A session is never made with partly applied options.
  if (incomplete) {
    releaseHandles(api, s);
    return {};
  }
  if (failed(api, api->CreateSessionFromArray(s.env, data, size, s.options, &s.session))) {
    releaseHandles(api, s);
    return {};
  }
  if (!s.session) {
    releaseHandles(api, s);
    return {};
  }
  // Copies the raw handles into the shared record and ends this function's responsibility for
  // them; _destroy_model releases them later.
  return std::make_shared<SessionInfo>(s);
}

void ModelRunner::_destroy_model(VtModel* model) {
  if (!model || !model->session || !api) return;
  // The SessionInfo object remains with null handles, which Run recognises and refuses.
  releaseHandles(api, *model->session);
}

void ModelRunner::_unload_models() {
  for (auto& [key, m] : models) {
    _destroy_model(m.get());
    m.reset();
  }
  models.clear();
}

// Returns the outputs joined into one array, in the order of the description, with the run time in
// milliseconds. Any failure gives a null array and 0. The input must hold at least the described
// inputBytes.
std::pair<std::unique_ptr<float[]>, int32_t> ModelRunner::Run(VtModel const* model, const void* input) const {
  if (!model || !input) return {nullptr, 0};
  // Runs of one model take turns; different models have different locks and can run at the same
  // time.
  std::lock_guard<std::mutex> lock(model->mutex);
  // This copy must live to the end of the function, since the name and shape pointers given to the
  // runtime lead into it.
  const VtModeDescr d = model->descr();
  if (!model->session || !model->session->session || !api) return {nullptr, 0};

  // Not part of RunValues, so each exit before the release below has to free it by hand.
  OrtMemoryInfo* memory = nullptr;
  if (failed(api, api->CreateCpuMemoryInfo(kOrtArenaAllocator, kOrtMemTypeDefault, &memory))) return {nullptr, 0};
  RunValues v{api};
  // The tensor wraps the caller's picture; the runtime only reads an input.
  if (failed(api,
             api->CreateTensorWithDataAsOrtValue(memory, const_cast<void*>(input), d.inputBytes, d.inputShape.data(),
                                                 d.inputShape.size(), kOrtElementFloat, &v.input))) {
    v.input = nullptr;
    api->ReleaseMemoryInfo(memory);
    return {nullptr, 0};
  }
  if (!v.input) {
    api->ReleaseMemoryInfo(memory);
    return {nullptr, 0};
  }
  int isTensor = 0;
  const bool tensorFailed = failed(api, api->IsTensor(v.input, &isTensor));
  api->ReleaseMemoryInfo(memory);
  if (tensorFailed || !isTensor) return {nullptr, 0};

  const char* inputNames[] = {d.inputName.c_str()};
  std::array<const char*, 6> outputNames{};
  size_t outputCount = 0;
  // Names keep their own positions while being counted. With names at 0 and 2 the count is 2 but
  // position 1 is null, and the check below refuses the model.
  for (size_t i = 0; i < 6; ++i) {
    if (d.outputNames[i].empty()) continue;
    outputNames[i] = d.outputNames[i].c_str();
    ++outputCount;
  }
  // Used slots come first; a gap would hand the runtime a null name.
  for (size_t i = 0; i < outputCount; ++i)
    if (!outputNames[i]) return {nullptr, 0};

  const auto start = std::chrono::steady_clock::now();
  const OrtValue* inputs[] = {v.input};
  if (failed(api, api->Run(model->session->session, nullptr, inputNames, inputs, 1, outputNames.data(), outputCount,
                           v.outputs.data()))) {
    v.outputs.fill(nullptr);
    return {nullptr, 0};
  }
  if (!v.outputs[0]) return {nullptr, 0};
  // Covers the session run alone, not the checks and copying, and drops fractions: 12.9 ms becomes
  // 12.
  const int32_t ms = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  Tracer::println("\n\n {:3f} [sec] (VtFaceFeaturesDetector: time only for session run!++++++++++++)\n",
                  static_cast<float>(ms) / 1000.0f);

  for (size_t i = 0; i < outputCount; ++i) {
    int t = 0;
    // Presence and type are settled for all outputs before any shape is asked for.
    if (!v.outputs[i] || failed(api, api->IsTensor(v.outputs[i], &t)) || !t) return {nullptr, 0};
  }
  for (size_t i = 0; i < outputCount; ++i) {
    if (failed(api, api->GetTensorTypeAndShape(v.outputs[i], &v.shapes[i]))) {
      v.shapes[i] = nullptr;
      return {nullptr, 0};
    }
  }
  // Every present output must have exactly the described shape: the copy
  // below reads as many elements as the description says.
  uint64_t total = 0;
  std::array<uint64_t, 6> counts{};
  for (size_t i = 0; i < outputCount; ++i) {
    size_t rank = 0;
    if (failed(api, api->GetDimensionsCount(v.shapes[i], &rank))) return {nullptr, 0};
    const auto& want = d.outputShapes[i];
    // The limit of 4 matches the dims array below and must be tested before GetDimensions writes
    // rank values into it.
    if (rank != want.size() || rank > 4) return {nullptr, 0};
    std::array<int64_t, 4> dims{};
    if (failed(api, api->GetDimensions(v.shapes[i], dims.data(), rank))) return {nullptr, 0};
    for (size_t k = 0; k < rank; ++k)
      if (dims[k] != want[k]) return {nullptr, 0};
    counts[i] = elementCount(want);
    // A zero count marks a shape that elementCount refused. The subtraction tests for overflow
    // without causing one.
    if (counts[i] == 0 || total > std::numeric_limits<uint64_t>::max() - counts[i]) return {nullptr, 0};
    total += counts[i];
  }
  std::array<const float*, 6> data{};
  for (size_t i = 0; i < outputCount; ++i) {
    void* p = nullptr;
    if (failed(api, api->GetTensorMutableData(v.outputs[i], &p)) || !p) return {nullptr, 0};
    // These pointers lead into the output tensors that v releases on return, hence the copy into
    // an array of its own.
    data[i] = static_cast<const float*>(p);
  }
  // Running out of memory here gives the usual null result instead of an exception.
  std::unique_ptr<float[]> out(new (std::nothrow) float[total]);
  if (!out) return {nullptr, 0};
  float* dst = out.get();
  for (size_t i = 0; i < outputCount; ++i) {
    // Outputs follow each other without gaps, so readers find a block by adding up the described
    // sizes before it. For the face model the second score block starts at float 9600.
    std::copy(data[i], data[i] + counts[i], dst);
    dst += counts[i];
  }
  return {std::move(out), ms};
}

}  // namespace model
