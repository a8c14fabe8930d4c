// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cmath>

#include "faces/temporal.h"

namespace model::temporal::detail {
namespace {

FaceInfo face(int x1, int y1, int x2, int y2, float score = 0.9f) { return FaceInfo{Rect{x1, y1, x2, y2}, score}; }

TEST(FaceMatching, CostOfSizeMotionAndOverlap) {
  const struct {
    FaceInfo a, b;
    int gap;
    double cost;  // negative: no match
  } cases[] = {
      {face(0, 0, 100, 100), face(0, 0, 100, 100), 1, 0.0},
      // Width ratio 1.76 is above 1.75; 1.74 is not.
      {face(0, 0, 100, 100), face(0, 0, 176, 100), 1, -1},
      {face(0, 0, 100, 100), face(0, 0, 174, 100), 1,
       std::log(1.74) * 0.5 + std::pow(37.0 / 137.0, 2) + 0.25 * (1.0f - 10000.0f / 17400.0f)},
      // A centre 0.8 sizes away: too far for one frame, allowed across two.
      {face(0, 0, 100, 100), face(80, 0, 180, 100), 1, -1},
      {face(0, 0, 100, 100), face(80, 0, 180, 100), 2, 0.64 / 4 + 0.25 * (1.0f - 2000.0f / 18000.0f)},
      // Disjoint boxes within reach: the whole non-overlap term.
      {face(0, 0, 100, 100), face(100, 0, 200, 100), 2, 1.0 / 4 + 0.25},
      // A box without area never matches.
      {face(0, 0, 0, 100), face(0, 0, 100, 100), 1, -1},
      {face(0, 0, 100, 100), face(0, 0, 100, 0), 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.box.x1 << "," << c.b.box.x2 << " gap " << c.gap);
    const double cost = matchCost(c.a, c.b, c.gap);
    if (c.cost < 0)
      EXPECT_EQ(cost, kNoMatch);
    else
      EXPECT_NEAR(cost, c.cost, 1e-6);
  }
}

TEST(FaceMatching, PairsAreMutualAndClearlyBest) {
  const std::vector<FaceInfo> one{face(0, 0, 100, 100)};
  // A second candidate 30 px away costs 0.205 more than the exact one: the
  // exact one wins. 10 px away it costs only 0.056 more: nothing is paired.
  EXPECT_EQ(match(one, {face(30, 0, 130, 100), face(0, 0, 100, 100)}, 1), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(match(one, {face(10, 0, 110, 100), face(0, 0, 100, 100)}, 1), (std::vector<std::int32_t>{-1}));
  // Two candidates at exactly the same cost: no margin.
  EXPECT_EQ(match(one, {face(10, 0, 110, 100), face(-10, 0, 90, 100)}, 1), (std::vector<std::int32_t>{-1}));
  // The row side is clear but the column side has two close choices.
  EXPECT_EQ(match({face(0, 0, 100, 100), face(5, 0, 105, 100)}, {face(0, 0, 100, 100)}, 1),
            (std::vector<std::int32_t>{-1, -1}));
  // Only impossible pairs; an empty side.
  EXPECT_EQ(match(one, {face(500, 0, 600, 100)}, 1), (std::vector<std::int32_t>{-1}));
  EXPECT_EQ(match(one, {}, 1), (std::vector<std::int32_t>{-1}));
  EXPECT_TRUE(match({}, one, 1).empty());
  // Two faces each with its own partner, listed in the other order.
  EXPECT_EQ(match({face(0, 0, 100, 100), face(300, 0, 400, 100)}, {face(302, 2, 402, 102), face(3, 0, 103, 100)}, 1),
            (std::vector<std::int32_t>{1, 0}));
}

TEST(FaceMatching, ConsistentMotionAtTheToleranceEdge) {
  // First and last centres 20 and 220: the midpoint is 120; the middle box
  // is 40 wide, so its centre may be 7 off.
  const Rect first{0, 0, 40, 40}, last{200, 0, 240, 40};
  EXPECT_TRUE(consistentMotion(first, Rect{107, 0, 147, 40}, last));
  EXPECT_TRUE(consistentMotion(first, Rect{93, 0, 133, 40}, last));
  EXPECT_FALSE(consistentMotion(first, Rect{108, 0, 148, 40}, last));
  EXPECT_FALSE(consistentMotion(first, Rect{100, 15, 140, 55}, last));
  // Sizes: ln 40 + ln 40 - 2 ln w within 0.2 means w within 40 e^(-0.1) .. 40 e^(0.1).
  EXPECT_TRUE(consistentMotion(first, Rect{101, 0, 145, 40}, last));   // 44
  EXPECT_FALSE(consistentMotion(first, Rect{100, 0, 145, 40}, last));  // 45
}

std::vector<Observation> line(const std::vector<std::pair<int, int>>& offsetAndX1, int y1 = 100, int size = 100) {
  std::vector<Observation> obs;
  for (const auto& [t, x1] : offsetAndX1) obs.push_back({face(x1, y1, x1 + size, y1 + size, 0.9f), t});
  return obs;
}

TEST(BoxSmoothing, WeightedFitAndItsFallbacks) {
  const struct {
    const char* what;
    std::vector<Observation> obs;
    Rect expected;
  } cases[] = {
      {"two observations: the centre box", line({{0, 106}, {1, 110}}), {106, 100, 206, 200}},
      // A line of 10 px per frame with the centre 6 px off it: the weighted
      // mean 152.4 of the centres (weights 1, 1/2, 1/4).
      {"jitter pulled to the line", line({{0, 106}, {-1, 90}, {1, 110}, {-2, 80}, {2, 120}}), {102, 100, 203, 200}},
      // The +-2 boxes break the line: refit on the centre and +-1 (153).
      {"outliers at +-2 dropped", line({{0, 106}, {-1, 90}, {1, 110}, {-2, 140}, {2, 180}}), {103, 100, 203, 200}},
      // Even the centre and +-1 do not fit one line: the centre box.
      {"no fit: the centre box", line({{0, 100}, {-1, 160}, {1, 160}}), {100, 100, 200, 200}},
      {"no fit after refit", line({{0, 100}, {-1, 160}, {1, 160}, {-2, 0}, {2, 300}}), {100, 100, 200, 200}},
      // Neighbours 37 px to the right: the mean moves 22.2, more than 0.2
      // widths; it stops at 20.
      {"move limited", line({{0, 100}, {-1, 137}, {1, 137}, {-2, 137}, {2, 137}}), {120, 100, 220, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(smooth(c.obs, 640, 480), c.expected);
  }
  // Scores of zero give no weight at all.
  auto zero = line({{0, 100}, {-1, 90}, {1, 110}});
  for (auto& o : zero) o.face.score = 0.0f;
  EXPECT_EQ(smooth(zero, 640, 480), (Rect{100, 100, 200, 200}));
  // Without weight at the centre, every other observation at one offset: no
  // line through them.
  auto oneSided = line({{0, 100}, {1, 120}, {1, 124}});
  oneSided[0].face.score = 0.0f;
  EXPECT_EQ(smooth(oneSided, 640, 480), (Rect{100, 100, 200, 200}));
  // The smoothed box stays inside the picture.
  EXPECT_EQ(smooth(line({{0, 560}, {-1, 550}, {1, 570}}), 640, 480), (Rect{560, 100, 640, 200}));
}

TEST(ShortTrackRejection, ModeTwoNeedsOnePartner) {
  std::array<std::vector<FaceInfo>, 5> lists;
  lists[2] = {face(100, 100, 200, 200, 0.3f), face(400, 100, 500, 200, 0.3f), face(250, 300, 330, 380, 0.95f)};
  lists[1] = {face(102, 100, 202, 200, 0.5f)};
  lists[3] = {face(402, 100, 502, 200, 0.35f)};
  FusionDiagnostics diag;
  rejectShortDetections(lists, 0.4f, 0.85f, 2, &diag);
  // The first centre face has a partner scoring 0.5; the second only one of
  // 0.35; the third needs none.
  ASSERT_EQ(lists[2].size(), 2u);
  EXPECT_EQ(lists[2][0].box.x1, 100);
  EXPECT_EQ(lists[2][1].box.x1, 250);
  EXPECT_EQ(lists[1].size(), 1u);
  EXPECT_TRUE(lists[3].empty());
  EXPECT_EQ(diag.rejected, 1u);
  ASSERT_EQ(diag.decisions.size(), 3u);
  EXPECT_EQ(diag.decisions[0].matchedFrames, 0b00110);
  EXPECT_FLOAT_EQ(diag.decisions[0].bestScore, 0.5f);
  EXPECT_EQ(diag.decisions[1].accepted, 0);
  EXPECT_EQ(diag.decisions[2].matchedFrames, 0b00100);
  EXPECT_EQ(diag.decisions[2].accepted, 1);
}

TEST(ShortTrackRejection, ModeThreeNeedsTwoPartnersOnALine) {
  auto run = [](int x0) {
    std::array<std::vector<FaceInfo>, 5> lists;
    lists[2] = {face(100, 100, 200, 200, 0.3f)};
    lists[1] = {face(90, 100, 190, 200, 0.5f)};
    lists[3] = {face(x0, 100, x0 + 100, 200, 0.3f)};
    rejectShortDetections(lists, 0.4f, 0.85f, 3, nullptr);
    return lists[2].size();
  };
  // Frames 1, 2, 3 with centres 140, 150 and 160, 194 or 196: the middle
  // is 0, 17 or 18 px off the line through the others; the tolerance is
  // 0.175 of its width, 17.5.
  EXPECT_EQ(run(110), 1u);
  EXPECT_EQ(run(144), 1u);
  EXPECT_EQ(run(146), 0u);
}

}  // namespace
}  // namespace model::temporal::detail
