// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Threshold and strength tables against the worked examples.
#include <gtest/gtest.h>

#include <tuple>

#include "quenfold/runner.h"

namespace {

namespace fq = VT_PLUGINROOT_NS::filter::qf;
using Entry = fq::ThresholdEntry;

// Checks PrepareThresholds, which fills a threshold table and a strength table from filter
// parameters and a noise profile, against fixed numbers. The tests start from neutral settings and
// the built-in profile, alter what they are about, make the call and read entries back through
// this struct. Both tables are flat with 23 entries to a level, so entry 0 of level 3 sits at 3 *
// 23 = 69, and a k of 23 or more would land in the next level.
struct Tables {
  fq::Table thresholds{new Entry[fq::kTableEntries]()};
  fq::Table strengths{new Entry[fq::kTableEntries]()};
  const Entry& t(int level, int k) const { return thresholds[level * 23 + k]; }
  const Entry& s(int level, int k) const { return strengths[level * 23 + k]; }
};

// Settings at their neutral values: amounts and tones 0, ramp 128.
fq::FilterParams neutral(int lumaFilter = 114, int colorFilter = 114, int ramp = 128) {
  fq::FilterParams p;
  p.fields[13] = lumaFilter;
  p.fields[14] = colorFilter;
  p.fields[18] = ramp;
  return p;
}

// Leaves out w, so a test that cares about w has to check it separately.
std::tuple<int, int, int> xyz(const Entry& e) { return {e.x, e.y, e.z}; }

TEST(QuenfoldThresholds, NeutralSettings) {
  Tables t;
  ASSERT_TRUE(fq::PrepareThresholds(t.thresholds, t.strengths, neutral(), fq::builtinProfile()));
  struct Row {
    int level, k, x, y;
  } rows[] = {{0, 0, 5600, 3200},  {0, 1, 5788, 3292}, {0, 20, 4119, 2103}, {0, 21, 4090, 2074},
              {0, 22, 4061, 2045}, {1, 0, 3520, 3200}, {3, 0, 2028, 2618}};
  for (auto const& r : rows) {
    SCOPED_TRACE(testing::Message() << "level " << r.level << " entry " << r.k);
    // The rows hold no z: y and z are expected to be equal.
    EXPECT_EQ(xyz(t.t(r.level, r.k)), std::make_tuple(r.x, r.y, r.y));
    EXPECT_EQ(t.t(r.level, r.k).w, 0);
  }
  for (int k = 0; k < 23; ++k) {
    SCOPED_TRACE(k);
    // The finest level ends below the filter setting of 114 because the ramp acts on it; levels 1
    // to 7 keep the full 114.
    EXPECT_EQ(xyz(t.s(0, k)), std::make_tuple(106, 106, 106));
    for (int l = 1; l <= 7; ++l) EXPECT_EQ(xyz(t.s(l, k)), std::make_tuple(114, 114, 114)) << "level " << l;
    EXPECT_EQ(xyz(t.s(8, k)), std::make_tuple(0, 0, 0));
    // The profile's nine levels: level 9 repeats level 8.
    EXPECT_EQ(t.t(9, k), t.t(8, k));
    EXPECT_EQ(t.s(9, k), t.s(8, k));
  }
}

TEST(QuenfoldThresholds, AmountsAboveOneHundredPercent) {
  Tables t;
  fq::FilterParams p = neutral();
  p.fields[5] = 100;
  p.fields[6] = 100;
  ASSERT_TRUE(fq::PrepareThresholds(t.thresholds, t.strengths, p, fq::builtinProfile()));
  // Three times the neutral 5600 and 3200. The gain shrinks with the level: level 1 gets 2.5
  // times, 3520 to 8800 and 3200 to 8000.
  EXPECT_EQ(xyz(t.t(0, 0)), std::make_tuple(16800, 9600, 9600));
  EXPECT_EQ(xyz(t.t(1, 0)), std::make_tuple(8800, 8000, 8000));
  EXPECT_EQ(xyz(t.t(2, 0)), std::make_tuple(6144, 6144, 6144));
}

TEST(QuenfoldThresholds, ToneCurve) {
  Tables t;
  fq::FilterParams p = neutral();
  p.fields[9] = 100;   // Shadows
  p.fields[8] = 0;     // Midtones
  p.fields[7] = -100;  // Highlights
  ASSERT_TRUE(fq::PrepareThresholds(t.thresholds, t.strengths, p, fq::builtinProfile()));
  const std::tuple<int, int, int> even[] = {
      {11200, 6400, 6400}, {10397, 5885, 5885}, {8737, 4897, 4897}, {7116, 3948, 3948},
      {5534, 3038, 3038},  {5252, 2852, 2852},  {4975, 2671, 2671}, {3272, 1736, 1736},
      {1412, 740, 740},    {0, 0, 0},           {0, 0, 0}};
  // Bin b lands on entry 2 * b, so bin 10 is entry 20. Bin 0 doubles from the neutral 5600 to
  // 11200, while the two brightest bins drop to 0.
  for (int b = 0; b <= 10; ++b) EXPECT_EQ(xyz(t.t(0, 2 * b)), even[b]) << "bin " << b;
}

TEST(QuenfoldThresholds, RampZeroRemovesOnlyTheFinestStrengths) {
  Tables a, b;
  ASSERT_TRUE(fq::PrepareThresholds(a.thresholds, a.strengths, neutral(100, 60, 0), fq::builtinProfile()));
  ASSERT_TRUE(fq::PrepareThresholds(b.thresholds, b.strengths, neutral(100, 60, 128), fq::builtinProfile()));
  for (int k = 0; k < 23; ++k) {
    EXPECT_EQ(xyz(a.s(0, k)), std::make_tuple(0, 0, 0));
    // x follows the luma filter (100), y and z the colour filter (60).
    EXPECT_EQ(xyz(a.s(1, k)), std::make_tuple(100, 60, 60));
    for (int l = 0; l < 10; ++l) EXPECT_EQ(a.t(l, k), b.t(l, k)) << "level " << l << " entry " << k;
  }
}

TEST(QuenfoldThresholds, ShortProfilesFillEveryLevel) {
  Tables t;
  fq::QFNOISEPROFILE01 one = fq::builtinProfile();
  one.levelCount = 1;
  ASSERT_TRUE(fq::PrepareThresholds(t.thresholds, t.strengths, neutral(), one));
  EXPECT_EQ(xyz(t.t(0, 0)), std::make_tuple(5600, 3200, 3200));
  // Levels past the profile's last one copy it in both tables, the rule that also makes level 9
  // repeat level 8 in the built-in profile.
  for (int l = 1; l < 10; ++l)
    for (int k = 0; k < 23; ++k) {
      EXPECT_EQ(t.t(l, k), t.t(0, k)) << "level " << l << " entry " << k;
      EXPECT_EQ(t.s(l, k), t.s(0, k)) << "level " << l << " entry " << k;
    }
}

TEST(QuenfoldThresholds, RefusedProfilesWriteNothing) {
  struct Row {
    const char* what;
    int levels;
    int level;  // the level whose bin count is set
    int bins;
  } rows[] = {{"no levels", 0, 0, 11},
              {"negative level count", -3, 0, 11},
              {"one bin", 9, 4, 1},
              {"twelve bins", 9, 8, 12},
              {"negative bins", 9, 0, -1}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    Tables t;
    // A non-zero fill makes a stray write visible, even one that only clears an entry.
    for (int i = 0; i < fq::kTableEntries; ++i) t.thresholds[i] = t.strengths[i] = Entry{7, 7, 7, 7};
    fq::QFNOISEPROFILE01 p = fq::builtinProfile();
    p.levelCount = r.levels;
    // The twelve-bin row spoils level 8, the last one in use, so the whole profile must be checked
    // before level 0 is written.
    p.levels[r.level].bins = r.bins;
    EXPECT_FALSE(fq::PrepareThresholds(t.thresholds, t.strengths, neutral(), p));
    for (int i = 0; i < fq::kTableEntries; ++i) {
      ASSERT_EQ(t.thresholds[i], (Entry{7, 7, 7, 7})) << i;
      ASSERT_EQ(t.strengths[i], (Entry{7, 7, 7, 7})) << i;
    }
  }
  // A level count above ten counts as ten; bin counts from 2 to 11 are taken.
  fq::QFNOISEPROFILE01 p = fq::builtinProfile();
  p.levelCount = 11;
  p.levels[9] = p.levels[8];
  // The copy brought level 8's index along, so it is set to match the new position.
  p.levels[9].index = 9;
  p.levels[2].bins = 2;
  Tables t;
  EXPECT_TRUE(fq::PrepareThresholds(t.thresholds, t.strengths, neutral(), p));
  Tables empty;
  // An empty strengths table is refused even though the settings and profile are valid.
  EXPECT_FALSE(fq::PrepareThresholds(empty.thresholds, fq::Table{}, neutral(), fq::builtinProfile()));
}

}  // namespace
