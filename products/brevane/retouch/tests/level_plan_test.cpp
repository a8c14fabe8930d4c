// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/level_plan.h"

#include <gtest/gtest.h>

namespace bvv_pluginroot::filter::bv {
namespace {

model::FaceInfos facesOf(std::vector<model::Rect> boxes) {
  model::FaceInfos f;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    f.faces.push_back({model::FaceID(static_cast<int>(i) + 1), model::FaceInfo{boxes[i], 0.9f}});
  }
  return f;
}

TEST(PortraitSize, FromTheLargestFaceExtent) {
  const struct {
    std::vector<model::Rect> boxes;
    std::int32_t size;
  } cases[] = {
      {{}, 10},
      {{{0, 0, 1000, 10}}, 10},
      {{{0, 0, 10, 1500}}, 26},
      {{{0, 0, 2000, 50}}, 42},
      {{{100, 0, 3100, 50}}, 75},
      {{{0, 0, 3769, 50}}, 99},
      {{{0, 0, 3770, 50}}, 100},
      {{{0, 0, 9000, 9000}}, 100},
      // The widest and the tallest face may differ.
      {{{0, 0, 2000, 100}, {0, 0, 100, 3000}}, 75},
      // Negative extents count as 0.
      {{{500, 500, 0, 0}}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(DetectBVSize(facesOf(c.boxes)), c.size);
  }
}

TEST(LevelPlan, LevelsFromTheShorterSide) {
  const struct {
    std::int32_t renderScale, fullScale, width, height;
    PyramidInfo info;
  } cases[] = {
      {1, 1, 1920, 1080, {8, 0}}, {1, 1, 961, 2000, {8, 0}},  {1, 1, 960, 960, {7, 0}},
      {1, 1, 640, 480, {6, 0}},   {1, 1, 240, 320, {4, 0}},   {1, 1, 160, 160, {2, 0}},
      {1, 1, 137, 500, {1, 0}},   {1, 1, 1, 1, {1, 0}},       {1, 2, 1920, 1080, {7, 1}},  // half resolution
      {1, 4, 480, 640, {5, 1}},   {2, 3, 1920, 1080, {8, 0}},                              // two thirds: not half
      {0, 2, 1920, 1080, {8, 0}},                                                          // no render scale
      {1, 2, 137, 500, {1, 1}},  // one level less than one stays one
      {1, 1, 0, 1080, {0, 0}},    {1, 1, 1920, -4, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.renderScale << "/" << c.fullScale);
    EXPECT_EQ(calcPyramidInfo(c.renderScale, c.fullScale, c.width, c.height), c.info);
  }
}

TEST(LevelPlan, FramesAreRetouchedFromTheLevelThatBringsTheirLargestFaceToItsReferenceSize) {
  // The face's halvings count at full size; the working level keeps 240
  // pixels on the shorter side, with the plan of a frame of its size at full
  // size. No halving keeps the frame's own plan.
  const struct {
    PyramidInfo plan;
    std::int32_t width, height;
    int halvings;
    WorkingLevels levels;
  } cases[] = {
      {{7, 0}, 512, 512, 0, {0, {7, 0}}},      // a face up to 213 px: the frame's plan
      {{8, 0}, 1920, 1080, 0, {0, {8, 0}}},    // the same face unscaled in HD
      {{7, 0}, 512, 512, 1, {1, {5, 0}}},      // a 300 px face in 512: level 1, 256 px
      {{7, 0}, 512, 512, 2, {1, {5, 0}}},      // never below 240 px
      {{5, 0}, 400, 300, 1, {0, {5, 0}}},      // 150 px at level 1: level 0
      {{8, 0}, 1920, 1080, 1, {1, {7, 0}}},    // 540 at level 1
      {{8, 0}, 3840, 2160, 2, {2, {7, 0}}},    // 540 at level 2
      {{8, 0}, 3840, 2160, 1, {1, {8, 0}}},    // a smaller face in UHD: 1080 at level 1
      {{7, 1}, 1920, 1080, 2, {1, {7, 0}}},    // half of 3840 x 2160: as the full frame's level 2
      {{6, 1}, 960, 540, 1, {0, {7, 0}}},      // half of 1920 x 1080: as the full frame's level 1
      {{6, 1}, 960, 540, 0, {0, {6, 1}}},      // a small face at half size: the plan as it is
      {{0, 0}, 0, 1080, 1, {0, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " half " << c.plan.halfResolution << ", "
                                    << c.halvings << " halvings");
    EXPECT_EQ(workingLevels(c.plan, c.width, c.height, c.halvings), c.levels);
  }
}

TEST(LevelPlan, FacesAreHalvedTo107To213PixelsAndKeepThePreviousChoiceWithinATenth) {
  const struct {
    std::int64_t extent;
    std::optional<int> previous;
    int halvings;
  } cases[] = {
      {0, {}, 0},     {151, {}, 0},    {213, {}, 0},   {214, {}, 1},   {427, {}, 1},     {428, {}, 2},
      {4000, {}, 5},  {151, 0, 0},     {151, 1, 0},    // far from the boundary: the face decides
      {235, 0, 0},    {236, 0, 1},     // 0 is kept up to a tenth above 213
      {195, 1, 1},    {194, 1, 0},     // 1 is kept down to a tenth below 214
      {470, 1, 1},    {471, 1, 2},     {390, 2, 2},    {389, 2, 1},      // and on every boundary
      {300, 3, 1},    {300, -1, 1},    // a choice far off, or out of range, is not kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extent << " px after " << (c.previous ? *c.previous : -9));
    EXPECT_EQ(faceHalvings(c.extent, c.previous), c.halvings);
  }
  EXPECT_EQ(largestFaceExtent(facesOf({{10, 10, 60, 90}, {100, 100, 190, 160}})), 90);
  EXPECT_EQ(largestFaceExtent(model::FaceInfos{}), 0);
}

TEST(LevelPlan, ValuesFollowThePortraitSize) {
  FilterParams user{};
  user.fineDetails = 25;
  user.detailBase = 20;
  user.autoSize = 1;
  user.specifiedSize = 160;
  user.portraitSize = 192;
  user.uniformity = 2047;
  user.strength = 75;
  const model::FaceInfos big = facesOf({{100, 100, 1100, 1000}});
  const struct {
    const char* what;
    std::int32_t renderScale, fullScale, autoSize;
    model::FaceInfos faces;
    std::int32_t portrait, fine, base, uniformity;
  } cases[] = {
      // No face: the pseudo-face 540 wide, x 3 = 1620, size class 30, v = 57:
      // below 96, so only uniformity moves (2047 x 57 x 3 / 768 + 511).
      {"no face", 1, 1, 1, {}, 57, 25, 20, 966},
      {"no render scale", 0, 4, 1, {}, 57, 25, 20, 966},
      // A face 1000 wide: 3000, class 75, v = 144, f = 48: fine 25 - 5,
      // base 5 + (48 x 20 + 20 x 48) / 128.
      {"large face", 1, 1, 1, big, 144, 20, 20, 1662},
      // At a quarter of the size: x 12, class 100, v = 192, v / s = 48.
      {"quarter size", 1, 4, 1, big, 192, 25, 20, 894},
      // Specified 160: f = 64, fine 25 - 6, base 5 + (32 x 20 + 19 x 64) / 128.
      {"specified size", 1, 1, 0, big, 160, 19, 19, 1790},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilterParams p = user;
    p.autoSize = c.autoSize;
    const FilterParams out = scaleValues(p, c.renderScale, c.fullScale, 1920, 1080, c.faces);
    EXPECT_EQ(out.portraitSize, c.portrait);
    EXPECT_EQ(out.fineDetails, c.fine);
    EXPECT_EQ(out.detailBase, c.base);
    EXPECT_EQ(out.uniformity, c.uniformity);
    // Everything else is the user's.
    FilterParams rest = out;
    rest.portraitSize = p.portraitSize, rest.fineDetails = p.fineDetails, rest.detailBase = p.detailBase,
    rest.uniformity = p.uniformity;
    EXPECT_EQ(rest, p);
  }
  // Fine details never go below 0.
  FilterParams few = user;
  few.fineDetails = 3;
  few.autoSize = 0;
  few.specifiedSize = 192;
  EXPECT_EQ(scaleValues(few, 1, 1, 1920, 1080, big).fineDetails, 0);
}

}  // namespace
}  // namespace bvv_pluginroot::filter::bv
