// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/model_runner.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "models/face_detector.h"
#include "models/segmentation.h"
#include "test_models.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

using namespace model;

namespace {

// Drives ModelRunner's loading, lookup, running and release with small test models and the real
// ONNX Runtime. Some tests hand the runner an ObservedApi, a copy of the runtime's function table
// in which three entries count or record a call and then forward it, so behaviour stays real while
// the calls can be checked. Its counters are shared statics that each new ObservedApi clears, so a
// test builds it before the runner and reads the counts afterwards. The fixture points the cache
// variable into a temporary folder, which keeps model caches of one test away from the next.
const OrtApi* realApi() { return OrtGetApiBase()->GetApi(kOrtApiVersion); }

// The runtime's table with the provider call observed: records what the
// CoreML provider was asked for, and refuses it as the Linux runtime does.
struct ObservedApi {
  // Static because the table holds plain C function pointers: the lambdas below cannot capture an
  // instance. Two ObservedApi objects alive together would therefore mix their counts.
  static inline std::vector<std::vector<std::pair<std::string, std::string>>> calls;
  // Counts calls that set an execution mode, not sessions that were really created.
  static inline int cpuSessions = 0;
  static inline int releasedSessions = 0;
  OrtApi table;
  // Copying the whole table leaves every entry that is not replaced below pointing at the real
  // runtime.
  ObservedApi() : table(*realApi()) {
    calls.clear();
    cpuSessions = 0;
    releasedSessions = 0;
    table.ReleaseSession = [](OrtSession* s) {
      ++releasedSessions;
      realApi()->ReleaseSession(s);
    };
    table.SessionOptionsAppendExecutionProvider = [](OrtSessionOptions* o, const char* name, const char* const* k,
                                                     const char* const* v, size_t n) {
      std::vector<std::pair<std::string, std::string>> options;
      // Keys and values are copied into strings because the arrays belong to the caller and need
      // not outlive this call.
      for (size_t i = 0; i < n; ++i) options.emplace_back(k[i], v[i]);
      calls.push_back(options);
      // The runtime's own status goes back to the runner, so its fallback reacts to a genuine
      // refusal.
      return realApi()->SessionOptionsAppendExecutionProvider(o, name, k, v, n);
    };
    table.SetSessionExecutionMode = [](OrtSessionOptions* o, int mode) {
      ++cpuSessions;
      return realApi()->SetSessionExecutionMode(o, mode);
    };
  }
};

// Takes a size in bytes, as model descriptions give it, and divides by the 4 bytes of a float: 16
// bytes give 4 values.
std::vector<float> filled(uint64_t bytes, float v) { return std::vector<float>(bytes / 4, v); }

class ModelRunnerTest : public ::testing::Test {
 protected:
  // Must stay declared before cacheHome, whose initializer reads it; members are also destroyed in
  // reverse, so the folder outlives the variable's guard.
  testsupport::TempDir home;
  testsupport::ScopedEnv cacheHome{"XDG_CACHE_HOME", (home / "caches").string()};
};

}  // namespace

TEST_F(ModelRunnerTest, LoadsFromMemoryThroughTheCpuFallback) {
  // Declared before the runner so that the table is still alive when the runner is destroyed and
  // releases its sessions.
  ObservedApi observed;
  auto runner = ModelRunner::NewWithApi(&observed.table);
  const auto bytes = modeltest::load("faces");
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(bytes, true));
  // CoreML was asked first (and refused here), then one CPU session made.
  ASSERT_EQ(ObservedApi::calls.size(), 1u);
  EXPECT_EQ(ObservedApi::cpuSessions, 1);
  EXPECT_NE(runner->Find<VtFaceDetector>(), nullptr);
  // Slots go by detector type, so loading one type must not make another findable.
  EXPECT_EQ(runner->Find<VtFaceFeaturesDetector>(), nullptr);
}

TEST_F(ModelRunnerTest, CoreMLOptionsNameTheCacheFolderByTheDigest) {
  ObservedApi observed;
  auto runner = ModelRunner::NewWithApi(&observed.table);
  auto bytes = modeltest::load("faces");
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(bytes, true));
  const std::string_view pad = "synthetic test model";
  // Finds the text inside the raw model bytes. The check that follows must stop the test on a
  // miss, since writing through end() is undefined.
  const auto at = std::search(bytes.begin(), bytes.end(), pad.begin(), pad.end());
  ASSERT_NE(at, bytes.end());
  *at = 'S';  // in the model's description: still a valid model
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(bytes, true));
  ASSERT_EQ(ObservedApi::calls.size(), 2u);

  // The last folder name is the FNV-1a digest of the model bytes as 16 hex digits, padded with
  // zeros: a digest of 0x1f would end in 000000000000001f.
  const auto expected = [&](std::vector<uint8_t> const& b) {
    return home / "caches" / "Vantrel/QM/Common/v3/ML/api-21/CPUAndGPU/NeuralNetwork" /
           fmt::format("{:016x}", modeltest::fnv1a(b));
  };
  // bytes was changed in place above, so the first call's digest needs a fresh copy.
  const auto original = modeltest::load("faces");
  for (size_t i = 0; i < 2; ++i) {
    auto const& options = ObservedApi::calls[i];
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (std::pair<std::string, std::string>{"MLComputeUnits", "CPUAndGPU"}));
    EXPECT_EQ(options[1], (std::pair<std::string, std::string>{"ModelFormat", "NeuralNetwork"}));
    EXPECT_EQ(options[2].first, "ModelCacheDirectory");
    const auto folder = expected(i == 0 ? original : bytes);
    EXPECT_EQ(options[2].second, folder.string());
    // The test never creates this folder, so it exists only if loading made it, even though the
    // provider was then refused.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
  EXPECT_NE(ObservedApi::calls[0][2].second, ObservedApi::calls[1][2].second);
}

TEST_F(ModelRunnerTest, WithoutACacheFolderCoreMLGetsTwoOptions) {
  // A file where the caches folder would be: the folder cannot be made.
  home.write("caches", "a file");
  ObservedApi observed;
  auto runner = ModelRunner::NewWithApi(&observed.table);
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), true));
  ASSERT_EQ(ObservedApi::calls.size(), 1u);
  // The load still succeeds; only the option count drops from three to two.
  EXPECT_EQ(ObservedApi::calls[0].size(), 2u);
}

TEST_F(ModelRunnerTest, RefusedLoadsCallNoRuntime) {
  ObservedApi observed;
  auto runner = ModelRunner::NewWithApi(&observed.table);
  EXPECT_FALSE(runner->LoadModel<VtFaceDetector>(std::span<const uint8_t>(), true));
  EXPECT_TRUE(ObservedApi::calls.empty());
  // A refused load still leaves a slot for the type, but an empty one, so HasSlot and Find differ
  // here.
  EXPECT_TRUE(runner->HasSlot<VtFaceDetector>());
  EXPECT_EQ(runner->Find<VtFaceDetector>(), nullptr);

  auto noApi = ModelRunner::NewWithApi(nullptr);
  EXPECT_FALSE(noApi->LoadModel<VtFaceDetector>(modeltest::load("faces"), true));
  std::vector<float> input = filled(faceModelDescr().inputBytes, 0.0f);
  EXPECT_EQ(noApi->Run(nullptr, input.data()).first, nullptr);
}

TEST_F(ModelRunnerTest, AReloadReleasesTheFirstModel) {
  ObservedApi observed;
  auto runner = ModelRunner::NewWithApi(&observed.table);
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), false));
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(modeltest::load("parsing"), false));
  EXPECT_EQ(ObservedApi::releasedSessions, 0);
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), false));
  // Reloading a type releases the model it replaces, and the parsing model in its own slot stays.
  EXPECT_EQ(ObservedApi::releasedSessions, 1);
  EXPECT_NE(runner->Find<VtFaceDetector>(), nullptr);
  EXPECT_EQ(runner->models.size(), 2u);
  runner.reset();  // the runner releases what it still holds
  // One release from the reload plus the two models still held makes 3.
  EXPECT_EQ(ObservedApi::releasedSessions, 3);
}

TEST_F(ModelRunnerTest, AFailedReloadEmptiesTheSlot) {
  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), false));
  // The old model is not kept as a fallback: after the failure the slot exists but holds nothing.
  EXPECT_FALSE(runner->LoadModel<VtFaceDetector>(modeltest::load("not_a_model"), true));
  EXPECT_TRUE(runner->HasSlot<VtFaceDetector>());
  EXPECT_EQ(runner->Find<VtFaceDetector>(), nullptr);
  EXPECT_EQ(runner->models.size(), 1u);
}

TEST_F(ModelRunnerTest, SixOutputsComeBackToBackInNameOrder) {
  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load("faces"), true));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  ASSERT_NE(m, nullptr);
  std::vector<float> input = filled(faceModelDescr().inputBytes, 0.25f);
  auto [out, ms] = runner->Run(m, input.data());
  ASSERT_NE(out, nullptr);
  EXPECT_GE(ms, 0);
  // Output i holds mean(input) + i + 1; the file stores them out of order.
  const size_t counts[6] = {9600, 2400, 600, 38400, 9600, 2400};
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    // The step of counts[i] - 1 visits just the first and last value of each output, for example 0
    // and 9599 of 9600, which is enough to catch a shifted block.
    for (size_t k = 0; k < counts[i]; k += counts[i] - 1) EXPECT_FLOAT_EQ(out[at + k], 1.25f + i) << "output " << i;
    at += counts[i];
  }
  EXPECT_EQ(at, 63000u);
}

TEST_F(ModelRunnerTest, AnyOutputOfAnotherShapeIsRefused) {
  auto runner = ModelRunner::New();
  std::vector<float> input = filled(faceModelDescr().inputBytes, 0.5f);
  for (const char* name : {"faces_bad_first", "faces_bad_last", "faces_bad_rank"}) {
    // Loading accepts these models; the wrong shape only shows when Run looks at the outputs.
    ASSERT_TRUE(runner->LoadModel<VtFaceDetector>(modeltest::load(name), false)) << name;
    auto [out, ms] = runner->Run(runner->Find<VtFaceDetector>(), input.data());
    EXPECT_EQ(out, nullptr) << name;
    EXPECT_EQ(ms, 0) << name;
  }
}

TEST_F(ModelRunnerTest, OneOutputModelAndNullInput) {
  auto runner = ModelRunner::New();
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(modeltest::load("parsing"), true));
  const auto* m = runner->Find<VtFaceFeaturesDetector>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(runner->Run(m, nullptr).first, nullptr);
  // Green 1: feature 1 = 8 * 1 - 4 = 4 everywhere, the others 0.
  std::vector<float> input(3 * 384 * 384, 0.0f);
  // The input is planar, so green is the second block of 384 * 384 floats, indices 147456 to
  // 294911.
  std::fill(input.begin() + 384 * 384, input.begin() + 2 * 384 * 384, 1.0f);
  auto [out, ms] = runner->Run(m, input.data());
  ASSERT_NE(out, nullptr);
  const size_t plane = 192 * 192;
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  // Feature 1 fills out[plane] to out[2 * plane - 1]; checking both ends, and the last value of
  // feature 15, pins the plane order.
  EXPECT_FLOAT_EQ(out[plane], 4.0f);
  EXPECT_FLOAT_EQ(out[2 * plane - 1], 4.0f);
  EXPECT_FLOAT_EQ(out[16 * plane - 1], 0.0f);
}

TEST(ModelRuntime, IsTheLibraryBesideTheBundleBinary) {
  Dl_info runtime{}, self{};
  // dladdr returns 0 on failure, otherwise it names the shared object that holds the address.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&OrtGetApiBase), &runtime), 0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&realApi), &self), 0);
  const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  EXPECT_EQ(std::filesystem::canonical(runtime.dli_fname).parent_path(), folder);
  // The name is taken from the path as loaded, before links are resolved, so a link to a longer
  // file name still passes.
  EXPECT_EQ(std::filesystem::path(runtime.dli_fname).filename(), "libonnxruntime.so.1");
  EXPECT_STREQ(OrtGetApiBase()->GetVersionString(), "1.21.0");
}
