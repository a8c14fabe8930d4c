// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The models the build makes from public sources, on real photographs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "models/face_detector.h"
#include "test_models.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

using namespace model;
namespace fs = std::filesystem;

namespace {

std::vector<float> photo(std::string const& name) {
  const auto bytes = modeltest::readFile(fs::path(VT_TEST_PHOTOS_DIR) / (name + ".f32"));
  std::vector<float> planes(bytes.size() / 4);
  std::memcpy(planes.data(), bytes.data(), planes.size() * 4);
  return planes;
}

class RealModels : public ::testing::Test {
 protected:
  testsupport::TempDir home;
  testsupport::ScopedEnv cacheHome{"XDG_CACHE_HOME", (home / "caches").string()};
  std::shared_ptr<ModelRunner> runner = ModelRunner::New();
};

}  // namespace

TEST_F(RealModels, FindsTheAstronautsFaceAndNoneOnTheCoffeeCup) {
  ASSERT_TRUE(
      runner->LoadModel<VtFaceDetector>(modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_boxes.onnx"), true));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  ASSERT_NE(m, nullptr);

  auto astronaut = photo("astronaut_faces");
  ASSERT_EQ(astronaut.size(), 3u * 480 * 640);
  const FaceInfos found =
      VtFaceDetector::retrieveFaceCandidates(m->process(runner.get(), astronaut.data(), 640), 0.2f, 5);
  ASSERT_EQ(found.faces.size(), 1u);
  // The hand-marked face (178, 74)-(268, 186) of the 512 x 512 photograph,
  // scaled to 480 rows and centred in the 640 x 480 picture.
  const double ref[4] = {246.875, 69.375, 331.25, 174.375};
  const double w = ref[2] - ref[0], h = ref[3] - ref[1];
  const Rect box = found.faces[0].second.box;
  EXPECT_NEAR(box.x1, ref[0], 0.15 * w);
  EXPECT_NEAR(box.y1, ref[1], 0.15 * h);
  EXPECT_NEAR(box.x2, ref[2], 0.15 * w);
  EXPECT_NEAR(box.y2, ref[3], 0.15 * h);

  auto coffee = photo("coffee_faces");
  EXPECT_TRUE(
      VtFaceDetector::retrieveFaceCandidates(m->process(runner.get(), coffee.data(), 640), 0.2f, 5).faces.empty());

  // A blank frame gives all-zero grids.
  std::vector<float> blank(3 * 480 * 640, 0.0f);
  const Features none = m->process(runner.get(), blank.data(), 640);
  ASSERT_TRUE(none.values);
  float most = 0.0f;
  for (int i = 0; i < 12600; ++i) most = std::max(most, none.values[i]);
  EXPECT_LT(most, 0.2f);
}
