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

TEST(LevelPlan, LargeFramesAreRetouchedFromTheLevelNearestTheReferenceSize) {
  // The working level halves the full frame's shorter side to 363..724
  // pixels; its plan is that of a frame of that size at full size.
  const struct {
    PyramidInfo plan;
    std::int32_t width, height;
    WorkingLevels levels;
  } cases[] = {
      {{7, 0}, 512, 512, {0, {7, 0}}},        // the reference size itself
      {{7, 0}, 724, 1000, {0, {7, 0}}},       // 362 at half size: stays
      {{7, 0}, 726, 1000, {1, {6, 0}}},       // 363 at half size, with its six levels
      {{8, 0}, 1920, 1080, {1, {7, 0}}},      // 540 at level 1
      {{8, 0}, 3840, 2160, {2, {7, 0}}},      // 540 at level 2
      {{8, 0}, 7680, 4320, {3, {7, 0}}},      // 540 at level 3
      {{8, 0}, 1280, 720, {0, {8, 0}}},       // 360 at half size: stays
      {{7, 1}, 1920, 1080, {1, {7, 0}}},      // half of 3840 x 2160: as the full frame's level 2
      {{6, 1}, 960, 540, {0, {7, 0}}},        // half of 1920 x 1080: as the full frame's level 1
      {{5, 1}, 640, 360, {0, {5, 1}}},        // half of 1280 x 720: the plan as it is
      {{0, 0}, 0, 1080, {0, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " half " << c.plan.halfResolution);
    EXPECT_EQ(workingLevels(c.plan, c.width, c.height), c.levels);
  }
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
