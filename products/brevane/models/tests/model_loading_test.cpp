// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/model_loading.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "models/face_detector.h"
#include "models/segmentation.h"
#include "test_models.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

using namespace model;
namespace fs = std::filesystem;
namespace resource = VT_NS::util::resource;

namespace {

// The stored (scrambled) test models and their digests, as packaged.
std::map<std::string, uint64_t> storedDigests() {
  // The list holds pairs of a model name and its digest in hexadecimal, separated by white space.
  std::ifstream in(fs::path(VT_TEST_MODELS_DIR) / "digests.txt");
  std::map<std::string, uint64_t> out;
  std::string name, hex;
  while (in >> name >> hex) out[name] = std::stoull(hex, nullptr, 16);
  return out;
}

// Model files placed in a folder of this test binary's bundle resources.
class ModelLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string res = resource::GetBundleResPath();
    ASSERT_FALSE(res.empty()) << "the test binary must lie in a bundle";
    // Naming the folder after the running test keeps the tests from sharing files.
    sub = std::string("case-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = fs::path(res) / sub;
    // Clears what an interrupted earlier run may have left, since TearDown would not have run
    // then.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Places stored model `stored` as `name`, optionally changing one byte.
  void place(std::string const& stored, std::string const& name, long changeAt = -1) {
    auto bytes = modeltest::load(stored);
    // Flips a single bit, so the file keeps its length and only its content differs.
    if (changeAt >= 0) bytes[static_cast<size_t>(changeAt)] ^= 0x20;
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before a test loads it.
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void placeAll() {
    place("Model5", "Model5.onnx");
    place("Model2", "Model2.onnx");
    place("Model3", "Model3.onnx");
  }
  // The digests can be taken from another stored model. A substitute file then passes the digest
  // check, and its failure comes from a later step.
  ModelResources resources(std::string const& parsingDigestOf = "Model2",
                           std::string const& personDigestOf = "Model3") const {
    return {
        {{801, sub + "/Model5.onnx", L"MODEL"}, digests.at("Model5"), 5},
        {{601, sub + "/Model2.onnx", L"MODEL"}, digests.at(parsingDigestOf), 2},
        {{501, sub + "/Model3.onnx", L"MODEL"}, digests.at(personDigestOf), 3},
    };
  }

  std::map<std::string, uint64_t> digests = storedDigests();
  std::string sub;
  fs::path folder;
  // home must be declared before cacheHome, whose initialiser uses it. Members are destroyed in
  // reverse, so the variable's guard goes before the folder it points to.
  testsupport::TempDir home;
  testsupport::ScopedEnv cacheHome{"XDG_CACHE_HOME", (home / "caches").string()};
};

}  // namespace

TEST_F(ModelLoading, LoadsTheFiveModelClasses) {
  // Three files are enough for five classes, because the person model is loaded once for each of
  // the three orientations.
  placeAll();
  auto runner = loadModels(resources());
  ASSERT_NE(runner, nullptr);
  EXPECT_NE(runner->Find<VtFaceDetector>(), nullptr);
  EXPECT_NE(runner->Find<VtFaceFeaturesDetector>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Square>>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Landscape>>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Portrait>>(), nullptr);
  // The caller must be the sole owner, so that dropping this pointer frees the runner.
  EXPECT_EQ(runner.use_count(), 1);

  // The restored face model runs.
  std::vector<float> input(3 * 480 * 640, 0.0f);
  EXPECT_TRUE(runner->Find<VtFaceDetector>()->process(runner.get(), input.data(), 640).values);
}

TEST_F(ModelLoading, OneChangedByteInAnyFileGivesNoRunner) {
  for (const char* name : {"Model5", "Model2", "Model3"}) {
    // Restores the file damaged in the previous round, so exactly one file is wrong at a time.
    placeAll();
    place(name, std::string(name) + ".onnx", 3000);
    EXPECT_EQ(loadModels(resources()), nullptr) << name;
  }
}

// Separates failures that cost the whole runner from the one that does not. A missing file or a
// rejected person model gives no runner, while a parsing model that cannot be loaded leaves a
// usable runner without that model.
TEST_F(ModelLoading, FailureTable) {
  const struct {
    const char* name;
    const char* missing;      // file left out
    const char* personFile;   // stored model placed as Model3.onnx
    const char* parsingFile;  // stored model placed as Model2.onnx
    bool runner;
    bool parsingLoaded;
  } cases[] = {
      {"no face-box model", "Model5.onnx", "Model3", "Model2", false, false},
      {"no parsing model", "Model2.onnx", "Model3", "Model2", false, false},
      {"no person model", "Model3.onnx", "Model3", "Model2", false, false},
      {"person model the rewrite rejects", nullptr, "Model3_misnamed", "Model2", false, false},
      {"parsing model that loads nowhere", nullptr, "Model3", "Model2_broken", true, false},
  };
  for (auto const& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    place("Model5", "Model5.onnx");
    place(c.parsingFile, "Model2.onnx");
    place(c.personFile, "Model3.onnx");
    if (c.missing) fs::remove(folder / c.missing);
    // Passing the names of the stored models selects their own digests, so the misnamed and broken
    // models get past the digest check.
    auto runner = loadModels(resources(c.parsingFile, c.personFile));
    ASSERT_EQ(runner != nullptr, c.runner) << c.name;
    if (!runner) continue;
    // The slot exists even when its model failed to load. HasSlot and Find thus tell a model that
    // was tried without success from a class the runner does not know.
    EXPECT_TRUE(runner->HasSlot<VtFaceFeaturesDetector>()) << c.name;
    EXPECT_EQ(runner->Find<VtFaceFeaturesDetector>() != nullptr, c.parsingLoaded) << c.name;
    EXPECT_NE(runner->Find<VtFaceDetector>(), nullptr) << c.name;
  }
}

// Each refusal names the file and what is wrong with it, for the user.
TEST_F(ModelLoading, ARefusalSaysWhichFileFailedAndHow) {
  const struct {
    const char* name;
    const char* file;
    long changeAt;  // -1: the file is left out
    const char* says;
  } cases[] = {
      {"missing face-box model", "Model5", -1, "\"Model5.onnx\" is missing or empty."},
      {"damaged parsing model", "Model2", 3000, "\"Model2.onnx\" is damaged or not the one that shipped."},
      {"missing person model", "Model3", -1, "\"Model3.onnx\" is missing or empty."},
  };
  for (auto const& c : cases) {
    // Puts back the file that the previous case removed or changed.
    placeAll();
    if (c.changeAt < 0)
      fs::remove(folder / (std::string(c.file) + ".onnx"));
    else
      place(c.file, std::string(c.file) + ".onnx", c.changeAt);
    std::string problem;
    EXPECT_EQ(loadModels(resources(), &problem), nullptr) << c.name;
    // The full sentence is compared, so a change to its wording in the loader must be made here as
    // well.
    EXPECT_EQ(problem, std::string("The model file ") + c.says) << c.name;
  }
}

// A file far larger than any model (here a sparse 3 GB one) is refused on its
// size, before a byte of it is read.
TEST_F(ModelLoading, AGiantFileInPlaceOfAModelIsRefusedUnread) {
  placeAll();
  // Growing a file this way needs no 3 GB of data to be written, and on file systems with sparse
  // files it takes hardly any disk space.
  fs::resize_file(folder / "Model2.onnx", uint64_t{3} << 30);
  std::string problem;
  EXPECT_EQ(loadModels(resources(), &problem), nullptr);
  EXPECT_EQ(problem, "The model file \"Model2.onnx\" is too large to be a model.");
  // Just over the limit is refused too; the limit itself is read (and fails
  // its digest).
  fs::resize_file(folder / "Model2.onnx", kMaxModelFileBytes + 1);
  EXPECT_EQ(loadModels(resources(), &problem), nullptr);
  EXPECT_NE(problem.find("too large"), std::string::npos);
  // At exactly the limit the message changes from size to damage, which shows that the bound is
  // inclusive and that the file was read. The same string is reused, so each refusal must replace
  // the earlier text.
  fs::resize_file(folder / "Model2.onnx", kMaxModelFileBytes);
  EXPECT_EQ(loadModels(resources(), &problem), nullptr);
  EXPECT_NE(problem.find("damaged"), std::string::npos);
}

TEST_F(ModelLoading, AStoredFileTooSmallToRestoreGivesNoRunner) {
  placeAll();
  const std::string tiny(100, 'x');
  std::ofstream(folder / "Model2.onnx", std::ios::binary) << tiny;
  auto r = resources();
  // The digest is made to match the 100 bytes, so the refusal has to come from restoring the model
  // and not from the digest check.
  r.faceParsing.digest = modeltest::fnv1a(std::vector<uint8_t>(tiny.begin(), tiny.end()));
  EXPECT_EQ(loadModels(r), nullptr);
}

// Uses no fixture folder: the models come from the bundle itself, through the same entry point the
// program uses.
TEST(ModelLoadingShipped, TheBundlesModelsLoadAtStartUp) {
  testsupport::TempDir home;
  // The cache folder is redirected before the runner is created, so the user's own cache is
  // neither used nor changed.
  testsupport::ScopedEnv cacheHome{"XDG_CACHE_HOME", (home / "caches").string()};
  auto runner = filter::bv::BVFilterRunner::InitGlobal();
  ASSERT_NE(runner, nullptr);
  EXPECT_NE(runner->Find<VtFaceDetector>(), nullptr);
  EXPECT_NE(runner->Find<VtFaceFeaturesDetector>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Square>>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Landscape>>(), nullptr);
  EXPECT_NE(runner->Find<VtHumanDetector<Orientation::Portrait>>(), nullptr);
}
