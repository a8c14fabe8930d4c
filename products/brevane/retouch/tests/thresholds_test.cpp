// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/thresholds.h"

#include <gtest/gtest.h>

namespace bvv_pluginroot::filter::bv {
namespace {

// The base settings for the expected tables; fields not set here are 0. Portrait size is a
// parameter because the level gates depend on it.
FilterParams worked(std::int32_t portrait = 192) {
  FilterParams p{};
  p.fineDetails = 25;
  p.detailBase = 20;
  p.portraitSize = portrait;
  p.strength = 75;
  return p;
}

// Clears the fourth component, so that comparisons made through this helper ignore it.
Entry4 rgb(const Entry4& e) { return {e.x, e.y, e.z, 0}; }

TEST(NoiseProfile, BuiltInLevels) {
  const QFNOISEPROFILE01& p = builtInNoiseProfile();
  EXPECT_EQ(p.profileLevels, 8);
  EXPECT_EQ(p.reserved, 256);
  // The values are interleaved in threes, luma first and then two chroma values. Each finer list
  // is level 0 divided and cut to an integer: level 2 chroma by 8, level 7 luma by 64 and level 7
  // chroma by 256, so 192 becomes 24, 3 and 0.
  const int level0Luma[11] = {192, 384, 480, 576, 660, 660, 660, 660, 576, 480, 384};
  const int level2Chroma[11] = {24, 48, 60, 72, 82, 82, 82, 82, 72, 60, 48};
  const int level7Luma[11] = {3, 6, 7, 9, 10, 10, 10, 10, 9, 7, 6};
  const int level7Chroma[11] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1};
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.levels[0].values[3 * i], level0Luma[i]);
    EXPECT_EQ(p.levels[0].values[3 * i + 1], level0Luma[i] / 2);
    EXPECT_EQ(p.levels[2].values[3 * i], level0Luma[i] / 2);
    EXPECT_EQ(p.levels[2].values[3 * i + 1], level2Chroma[i]);
    EXPECT_EQ(p.levels[2].values[3 * i + 2], level2Chroma[i]);
    EXPECT_EQ(p.levels[7].values[3 * i], level7Luma[i]);
    EXPECT_EQ(p.levels[7].values[3 * i + 2], level7Chroma[i]);
    EXPECT_EQ(p.levels[5].weights[3 * i], 0);
  }
  // Ten levels are filled in although the profile announces 8; the test of profile shapes reads
  // all ten.
  for (int b = 0; b < 10; ++b) {
    EXPECT_EQ(p.levels[b].binCount, 11);
    EXPECT_EQ(p.levels[b].levelIndex, b);
  }
}

// The worked values for fineDetails 25, detailBase 20, portraitSize 192,
// strength 75.
TEST(Thresholds, WorkedTablesGolden) {
  // The tables are flat, with 23 entries to a level, so 8 levels give 184 and an entry is found at
  // level x 23 + entry.
  const CalcValues v = prepareFilterParams(worked());
  ASSERT_EQ(v.count, 184u);
  ASSERT_TRUE(v.edge && v.combine);
  const struct {
    int level, entry;
    Entry4 edge;
  } edges[] = {
      {1, 0, {4198, 582, 582, 0}},  {1, 1, {2464, 684, 684, 0}}, {1, 2, {11316, 1571, 1571, 0}},
      {3, 0, {2098, 177, 177, 0}},  {3, 1, {3695, 275, 275, 0}}, {3, 11, {21656, 1492, 1492, 0}},
      {5, 11, {5452, 361, 361, 0}}, {7, 11, {1152, 64, 64, 0}},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(testing::Message() << "level " << e.level << " entry " << e.entry);
    EXPECT_EQ(rgb(v.edge[e.level * 23 + e.entry]), e.edge);
  }
  for (int w = 0; w < 23; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(rgb(v.edge[w]), (Entry4{}));
    EXPECT_EQ(rgb(v.combine[w]), (Entry4{}));
    // At level 1 the weights alternate: even entries have half of the level 2 weights and odd ones
    // a quarter, so 122 becomes 61 and then 30. The check ends at entry 20.
    if (w <= 20) {
      EXPECT_EQ(rgb(v.combine[23 + w]), w % 2 == 0 ? (Entry4{61, 64, 64, 0}) : (Entry4{30, 32, 32, 0}));
    }
    EXPECT_EQ(rgb(v.combine[2 * 23 + w]), (Entry4{122, 128, 128, 0}));
    EXPECT_EQ(rgb(v.combine[3 * 23 + w]), (Entry4{122, 128, 128, 0}));
    for (int k = 4; k <= 6; ++k) EXPECT_EQ(rgb(v.combine[k * 23 + w]), (Entry4{128, 128, 128, 0}));
    EXPECT_EQ(rgb(v.combine[7 * 23 + w]), (Entry4{64, 128, 128, 0}));
  }
  // The dark ramp: entry 10 at about 0.913 of entry 11's level, entry 0 a third.
  const Entry4 e10 = v.edge[3 * 23 + 10], e11 = v.edge[3 * 23 + 11];
  // The expected ratio is 0.333 + 0.580 = 0.913; the tolerance leaves room for the rounding of
  // integer entries.
  EXPECT_NEAR(static_cast<double>(e10.x) / e11.x, 1.0 / 3 + 10 * (2.0 / 3) / 11.5, 0.02);
}

// At portrait size 192 the scaling Q = T / 4 + 192 T / 256 returns T itself, so the worked tables
// show unscaled thresholds. At 96, level 7 goes from 1152 to 288 + 432 = 720.
TEST(Thresholds, PortraitSizeGates) {
  const struct {
    std::int32_t portrait;
    int level, entry;
    Entry4 edge, combine;
  } cases[] = {
      // 96: level 7 weights halved, thresholds unscaled (Q = T / 4 + 96 T / 256).
      {96, 7, 11, {720, 40, 40, 0}, {32, 64, 64, 0}},
      // 32: level 6 weights halved (its thresholds T 2611 and 170 only scaled
      // by Q), level 7 off.
      {32, 6, 11, {978, 63, 63, 0}, {64, 64, 64, 0}},
      {32, 7, 11, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {32, 7, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // 160: level 7 thresholds halved first: T 576 and 32, Q = T / 4 + 160 T / 256.
      {160, 7, 11, {504, 28, 28, 0}, {64, 128, 128, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.portrait << " level " << c.level << " entry " << c.entry);
    // Calls the threshold step directly, so the profile is passed in explicitly.
    const Thresholds t = PrepareThresholds(worked(c.portrait), builtInNoiseProfile());
    ASSERT_EQ(t.count, 184u);
    EXPECT_EQ(rgb(t.edge[c.level * 23 + c.entry]), c.edge);
    EXPECT_EQ(rgb(t.combine[c.level * 23 + c.entry]), c.combine);
  }
  // 96 moves V to 125: level 2's weights.
  EXPECT_EQ(PrepareThresholds(worked(96), builtInNoiseProfile()).combine[2 * 23 + 4].x, 125);
}

// Strength affects the edge thresholds alone: at 0 they vanish, while the weights must equal those
// at strength 75.
TEST(Thresholds, StrengthZeroAndSmallDetails) {
  FilterParams p = worked();
  p.strength = 0;
  const Thresholds t = PrepareThresholds(p, builtInNoiseProfile());
  const Thresholds ref = PrepareThresholds(worked(), builtInNoiseProfile());
  for (std::uint64_t i = 0; i < t.count; ++i) {
    ASSERT_EQ(rgb(t.edge[i]), (Entry4{})) << i;
    // Compares whole entries, the fourth component included, unlike the edge check above.
    ASSERT_EQ(t.combine[i], ref.combine[i]) << i;
  }
  // fineDetails + detailBase small: t = (20 / 3) x 128 + 2560 = 3328, u = 83.
  FilterParams small = worked();
  small.fineDetails = 0;
  small.detailBase = 0;
  // The division 20 / 3 is an integer one and gives 6, hence 768 + 2560 = 3328.
  EXPECT_EQ(PrepareThresholds(small, builtInNoiseProfile()).combine[3 * 23 + 4].y, 83);
  FilterParams large = worked();
  large.fineDetails = 50;
  large.detailBase = 100;
  // Larger details give 128, the same weight as the worked 25 and 20.
  EXPECT_EQ(PrepareThresholds(large, builtInNoiseProfile()).combine[3 * 23 + 4].y, 128);
}

TEST(Thresholds, ProfileShapes) {
  QFNOISEPROFILE01 none = builtInNoiseProfile();
  none.profileLevels = 0;
  const Thresholds empty = PrepareThresholds(worked(), none);
  // A profile without levels is a valid input that yields empty tables.
  EXPECT_EQ(empty.count, 0u);
  // A profile claiming more levels than it holds is read as far as it goes.
  QFNOISEPROFILE01 many = builtInNoiseProfile();
  many.profileLevels = 1000;
  // The count is limited to the ten stored levels: 10 x 23 = 230.
  EXPECT_EQ(PrepareThresholds(worked(), many).count, 230u);
  QFNOISEPROFILE01 fewer = builtInNoiseProfile();
  fewer.profileLevels = 4;
  const Thresholds four = PrepareThresholds(worked(), fewer);
  ASSERT_EQ(four.count, 92u);
  // Level 3 has the same values as with eight levels, so dropping the coarser levels does not
  // change the ones that remain.
  EXPECT_EQ(rgb(four.edge[3 * 23 + 11]), (Entry4{21656, 1492, 1492, 0}));
}

}  // namespace
}  // namespace bvv_pluginroot::filter::bv
