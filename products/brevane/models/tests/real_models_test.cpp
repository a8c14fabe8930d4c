// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The models the build makes from public sources, on real photographs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "models/face_detector.h"
#include "models/segmentation.h"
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
  // Faceless pictures the network alone scores as high as small faces (a
  // cat's face, a headlamp): nothing the face fusion confirms (0.4).
  // Nor once their weak candidates are checked again on crops.
  for (const char* name : {"coffee", "chelsea", "motorcycle", "rocket", "brick"}) {
    auto picture = photo(std::string(name) + "_faces");
    const Features f = m->process(runner.get(), picture.data(), 640);
    EXPECT_TRUE(VtFaceDetector::retrieveFaceCandidates(f, 0.4f, 5).faces.empty()) << name;
    EXPECT_TRUE(
        VtFaceDetector::retrieveFaceCandidates(m->confirmWeakFaces(runner.get(), picture.data(), f), 0.4f, 5)
            .faces.empty())
        << name;
  }

  // A blank frame gives all-zero grids.
  std::vector<float> blank(3 * 480 * 640, 0.0f);
  const Features none = m->process(runner.get(), blank.data(), 640);
  ASSERT_TRUE(none.values);
  float most = 0.0f;
  for (int i = 0; i < 12600; ++i) most = std::max(most, none.values[i]);
  EXPECT_LT(most, 0.2f);
}

namespace {

// Share of label-map pixels of `cls` inside a rectangle of a w-wide map.
double share(Features const& f, int w, int cls, int x0, int y0, int x1, int y1) {
  int n = 0, hit = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++n, hit += f.bytes[static_cast<size_t>(y) * w + x] == cls;
  return static_cast<double>(hit) / n;
}

}  // namespace

TEST_F(RealModels, PersonMapMarksThePersonsSkinAndHairOnlyInEveryOrientation) {
  const auto square = modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "persons.onnx");
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Square>>(square, true));
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Landscape>>(
      VtHumanDetector<Orientation::Landscape>::CreateModelData(square), true));
  ASSERT_TRUE(runner->LoadModel<VtHumanDetector<Orientation::Portrait>>(
      VtHumanDetector<Orientation::Portrait>::CreateModelData(square), true));
  constexpr int kBackground = 0, kSkin = 1, kHair = 2;

  // Hand-marked parts of the 512 x 512 photograph: the face's skin, the hair
  // beside the right temple, and what is neither: the suit, the held helmet
  // and the wall.
  auto astronaut = photo("astronaut_persons");
  const auto* squareModel = runner->Find<VtHumanDetector<Orientation::Square>>();
  const Features map = squareModel->process(runner.get(), astronaut.data(), 512);
  ASSERT_EQ(map.rawLength, 512u * 512);
  const struct {
    const char* part;
    int cls, x0, y0, x1, y1;
    double least;
  } parts[] = {
      {"right cheek", kSkin, 240, 130, 265, 155, 0.9}, {"chin", kSkin, 205, 160, 235, 175, 0.9},
      {"forehead", kSkin, 200, 79, 240, 87, 0.9},      {"hair", kHair, 270, 80, 282, 115, 0.9},
      {"suit", kBackground, 100, 330, 280, 480, 0.97}, {"sleeve", kBackground, 40, 300, 110, 400, 0.97},
      {"helmet", kBackground, 300, 390, 470, 500, 0.97}, {"wall", kBackground, 300, 0, 500, 60, 0.99},
  };
  for (auto const& p : parts) EXPECT_GT(share(map, 512, p.cls, p.x0, p.y0, p.x1, p.y1), p.least) << p.part;

  // Photographs without a person: nothing but background.
  for (const char* name : {"rocket_persons", "brick_persons"}) {
    auto picture = photo(name);
    const Features none = squareModel->process(runner.get(), picture.data(), 512);
    ASSERT_EQ(none.rawLength, 512u * 512) << name;
    EXPECT_EQ(share(none, 512, kBackground, 0, 0, 512, 512), 1.0) << name;
  }

  // The landscape and portrait models on pictures of their own shape: the
  // middle band of the photograph, and its left part.
  std::vector<float> land(3 * 288 * 512), portrait(3 * 512 * 288);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const float v = astronaut[(c * 512 + y) * 512 + x];
        if (y >= 112 && y < 400) land[(c * 288 + y - 112) * 512 + x] = v;
        if (x < 288) portrait[(c * 512 + y) * 288 + x] = v;
      }
  const Features l = runner->Find<VtHumanDetector<Orientation::Landscape>>()->process(runner.get(), land.data(), 512);
  ASSERT_EQ(l.rawLength, 512u * 288);
  EXPECT_GT(share(l, 512, kSkin, 240, 18, 265, 43), 0.9);       // right cheek (rows 130..155)
  EXPECT_GT(share(l, 512, kBackground, 100, 218, 280, 288), 0.97);  // suit
  EXPECT_GT(share(l, 512, kBackground, 400, 0, 500, 40), 0.99);  // wall beside the rocket
  const Features p =
      runner->Find<VtHumanDetector<Orientation::Portrait>>()->process(runner.get(), portrait.data(), 288);
  ASSERT_EQ(p.rawLength, 288u * 512);
  EXPECT_GT(share(p, 288, kSkin, 240, 130, 265, 155), 0.9);      // right cheek
  EXPECT_GT(share(p, 288, kBackground, 100, 330, 280, 480), 0.97);  // suit
  EXPECT_GT(share(p, 288, kBackground, 100, 0, 150, 40), 0.99);  // wall
}

TEST_F(RealModels, ParsingMarksTheSkinOfTheFaceCrop) {
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(
      modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_parsing.onnx"), true));
  auto crop = photo("astronaut_crop");
  const Features map = runner->Find<VtFaceFeaturesDetector>()->process(runner.get(), crop.data(), 384);
  ASSERT_EQ(map.rawLength, 384u * 384);
  // The crop is twice the face box: the face spans its middle half. Cheeks
  // and forehead are skin (class 1); the crop's top corners are not.
  EXPECT_GT(share(map, 384, 1, 120, 200, 160, 240), 0.8);  // left cheek
  EXPECT_GT(share(map, 384, 1, 224, 200, 264, 240), 0.8);  // right cheek
  EXPECT_LT(share(map, 384, 1, 0, 0, 60, 60), 0.05);
  EXPECT_LT(share(map, 384, 1, 324, 0, 384, 60), 0.05);
}

TEST_F(RealModels, ParsingMarksFaceSkinOutToTheFaceEdgesAndHairAroundItInThePipelinesCrops) {
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(
      modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_parsing.onnx"), true));
  struct Box {
    int x0, y0, x1, y1;
  };
  // The hand-marked forehead (205, 79)-(240, 87), chin (205, 160)-(235, 175),
  // cheeks (180, 130)-(205, 155) and (240, 130)-(265, 155) and the hair
  // beside the right temple (270, 80)-(282, 115) of the 512 x 512
  // photograph, in the crop of the face box and in the crop the pipeline
  // makes (the box with the face fusion's margin).
  const struct {
    const char* crop;
    Box forehead, chin, leftCheek, rightCheek, hair;
  } crops[] = {
      {"astronaut_box_crop",
       {130, 17, 250, 45},
       {130, 295, 233, 346},
       {45, 192, 130, 278},
       {250, 192, 336, 278},
       {353, 21, 384, 141}},
      {"astronaut_margin_crop",
       {148, 66, 234, 86},
       {148, 266, 222, 303},
       {86, 192, 148, 254},
       {234, 192, 295, 254},
       {308, 69, 337, 155}},
  };
  for (auto const& c : crops) {
    auto crop = photo(c.crop);
    const Features map = runner->Find<VtFaceFeaturesDetector>()->process(runner.get(), crop.data(), 384);
    ASSERT_EQ(map.rawLength, 384u * 384) << c.crop;
    const auto marked = [&](int cls, Box const& b) { return share(map, 384, cls, b.x0, b.y0, b.x1, b.y1); };
    // Brows and the hairline take part of the narrow forehead.
    EXPECT_GT(marked(1, c.forehead), 0.6) << c.crop;
    EXPECT_GT(marked(1, c.chin), 0.9) << c.crop;
    EXPECT_GT(marked(1, c.leftCheek), 0.8) << c.crop;
    EXPECT_GT(marked(1, c.rightCheek), 0.8) << c.crop;
    EXPECT_GT(marked(7, c.hair), 0.8) << c.crop;
    // Hair above and suit below the face: no skin in the corners.
    for (Box const& corner : {Box{0, 0, 60, 60}, Box{324, 0, 384, 60}, Box{0, 324, 60, 384}, Box{324, 324, 384, 384}})
      EXPECT_LT(marked(1, corner), 0.05) << c.crop << " corner " << corner.x0 << "," << corner.y0;
  }
}

TEST_F(RealModels, ParsingMarksEyesBrowsAndLipsOfCropsFromTheFaceBoxToTwiceItsSize) {
  ASSERT_TRUE(runner->LoadModel<VtFaceFeaturesDetector>(
      modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_parsing.onnx"), true));
  struct Box {
    int x0, y0, x1, y1;
  };
  // The hand-marked eyes (193, 96)-(215, 105) and (236, 99)-(256, 107),
  // teeth (210, 141)-(238, 148) and lower lip (214, 149)-(234, 152) of the
  // 512 x 512 photograph, in each crop.
  const struct {
    const char* crop;
    Box leftEye, rightEye, teeth, lowerLip;
  } crops[] = {
      {"astronaut_box_crop", {89, 75, 165, 106}, {237, 86, 305, 113}, {147, 230, 243, 254}, {161, 257, 230, 267}},
      {"astronaut_margin_crop", {118, 108, 172, 130}, {224, 116, 273, 135}, {160, 219, 229, 236}, {170, 239, 219, 246}},
      {"astronaut_crop", {141, 134, 178, 149}, {214, 139, 249, 153}, {170, 211, 218, 223}, {177, 225, 211, 230}},
  };
  for (auto const& c : crops) {
    auto crop = photo(c.crop);
    const Features map = runner->Find<VtFaceFeaturesDetector>()->process(runner.get(), crop.data(), 384);
    ASSERT_EQ(map.rawLength, 384u * 384) << c.crop;
    const auto marked = [&](int cls, Box const& b) { return share(map, 384, cls, b.x0, b.y0, b.x1, b.y1); };
    EXPECT_GT(marked(3, c.leftEye), 0.9) << c.crop;
    EXPECT_GT(marked(3, c.rightEye), 0.9) << c.crop;
    EXPECT_LT(marked(3, c.teeth), 0.05) << c.crop;  // bright beside dark too, but no eye
    // The lip is a thin arc that the hand-marked box holds only roughly.
    EXPECT_GT(marked(5, c.lowerLip), 0.4) << c.crop;
    if (c.crop == crops[0].crop) {  // the left brow (192, 88)-(212, 91)
      EXPECT_GT(marked(2, {86, 48, 154, 58}), 0.5);
    }
  }
}

TEST_F(RealModels, FindsSmallAndLargeFacesOnTheirStrides) {
  ASSERT_TRUE(
      runner->LoadModel<VtFaceDetector>(modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_boxes.onnx"), true));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  // About 40 and 24 px high (stride 8), 170 px (stride 16, just above the
  // sizes the fine pass answers for) and 300 px (stride 32); the reference
  // box is the hand-marked face moved with the photograph.
  for (const char* name : {"astronaut_small", "astronaut_tiny", "astronaut_big", "astronaut_large"}) {
    std::ifstream boxFile(fs::path(VT_TEST_PHOTOS_DIR) / (std::string(name) + "_box.txt"));
    double ref[4];
    for (double& v : ref) boxFile >> v;
    auto input = photo(std::string(name) + "_faces");
    const FaceInfos found =
        VtFaceDetector::retrieveFaceCandidates(m->process(runner.get(), input.data(), 640), 0.2f, 5);
    ASSERT_EQ(found.faces.size(), 1u) << name;
    EXPECT_GE(found.faces[0].second.score, 0.4f) << name;  // what the face fusion confirms
    const Rect box = found.faces[0].second.box;
    const double w = ref[2] - ref[0], h = ref[3] - ref[1];
    EXPECT_NEAR(box.x1, ref[0], 0.2 * w) << name;
    EXPECT_NEAR(box.y1, ref[1], 0.2 * h) << name;
    EXPECT_NEAR(box.x2, ref[2], 0.2 * w) << name;
    EXPECT_NEAR(box.y2, ref[3], 0.2 * h) << name;
  }
}

TEST_F(RealModels, FindsThePortraitItsMirrorImageAndAHalfSizeCopyInOneRow) {
  ASSERT_TRUE(
      runner->LoadModel<VtFaceDetector>(modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_boxes.onnx"), true));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  auto input = photo("astronaut_row_faces");
  const FaceInfos found = VtFaceDetector::retrieveFaceCandidates(m->process(runner.get(), input.data(), 640), 0.2f, 5);
  ASSERT_EQ(found.faces.size(), 3u);
  // The 1280 x 512 row sits at half size, 112 rows down, in the picture: the
  // hand-marked face centre (223, 130) of each copy, mirrored in the second
  // and at half size (from x 1024, y 128) in the third.
  const double centres[3][2] = {{223 * 0.5, 112 + 130 * 0.5},
                                {(1023 - 223) * 0.5, 112 + 130 * 0.5},
                                {(1024 + 223 * 0.5) * 0.5, 112 + (128 + 130 * 0.5) * 0.5}};
  const double heights[3] = {56, 56, 28};  // hand-marked face heights in the picture
  for (int i = 0; i < 3; ++i) {
    // Each scores what the face fusion confirms.
    EXPECT_GE(found.faces[static_cast<size_t>(i)].second.score, 0.4f) << i;
    const Rect b = found.faces[static_cast<size_t>(i)].second.box;
    EXPECT_NEAR((b.x1 + b.x2) / 2.0, centres[i][0], 0.25 * heights[i]) << i;
    EXPECT_NEAR((b.y1 + b.y2) / 2.0, centres[i][1], 0.25 * heights[i]) << i;
    EXPECT_NEAR(b.y2 - b.y1, heights[i], 0.35 * heights[i]) << i;
  }
}

// A face of about 80 px in an HD frame (27 px in the picture) moved down in
// steps of 10 px, one period of the finest anchor grid, is found at every
// step beside copies of 1.15 and 1.4 times its size and alone.
TEST_F(RealModels, FindsASmallFaceAtEveryOffsetBesideLargerFacesAndAlone) {
  ASSERT_TRUE(
      runner->LoadModel<VtFaceDetector>(modeltest::readFile(fs::path(VT_BV_MODELS_DIR) / "face_boxes.onnx"), true));
  const VtFaceDetector* m = runner->Find<VtFaceDetector>();
  for (int dy = 0; dy < 80; dy += 10) {
    std::ifstream boxFile(fs::path(VT_TEST_PHOTOS_DIR) / ("astronaut_sweep_" + std::to_string(dy) + "_box.txt"));
    double ref[4];
    for (double& v : ref) boxFile >> v;
    const double cx = (ref[0] + ref[2]) / 2, cy = (ref[1] + ref[3]) / 2, h = ref[3] - ref[1];
    for (const char* beside : {"beside", "alone"}) {
      auto input = photo("astronaut_sweep_" + std::string(beside) + "_" + std::to_string(dy));
      ASSERT_EQ(input.size(), 3u * 480 * 640);
      const Features f = m->confirmWeakFaces(runner.get(), input.data(), m->process(runner.get(), input.data(), 640));
      // What the face fusion confirms.
      const FaceInfos found = VtFaceDetector::retrieveFaceCandidates(f, 0.4f, 20);
      const bool seen = std::any_of(found.faces.begin(), found.faces.end(), [&](auto const& face) {
        const Rect b = face.second.box;
        return std::abs((b.x1 + b.x2) / 2.0 - cx) < 0.3 * h && std::abs((b.y1 + b.y2) / 2.0 - cy) < 0.3 * h;
      });
      EXPECT_TRUE(seen) << beside << " at " << dy;
      EXPECT_EQ(found.faces.size(), std::string(beside) == "alone" ? 1u : 3u) << beside << " at " << dy;
    }
  }
}
