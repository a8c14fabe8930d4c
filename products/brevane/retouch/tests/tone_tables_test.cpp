// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/tone_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bvv_pluginroot::filter::bv {
namespace {

constexpr std::int32_t kOrigin = 49151;

TEST(ExposureLUT, ZeroIntensityIsTheIdentity) {
  const LUT lut = CreateExposureLUT(2.0f, 0.0f);
  ASSERT_TRUE(lut);
  // A kernel reading entry origin + x gets x: entry 49151 holds 0.
  for (std::uint64_t k = 0; k < kExposureLUTCount; ++k) {
    ASSERT_EQ(lut[k], static_cast<std::int32_t>(k) - kOrigin) << k;
  }
}

TEST(ExposureLUT, CurveAgainstTanh) {
  // 43983 tanh(-c x / 87966) with c = -2 (128 + 0.75 s) / 128 at factor 2.
  for (const float s : {1.0f, 64.0f, 128.0f}) {
    SCOPED_TRACE(s);
    const LUT lut = CreateExposureLUT(2.0f, s);
    const double c = -2.0 * (128.0 + 0.75 * s) / 128.0;
    EXPECT_EQ(lut[kOrigin], 0);
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(kExposureLUTCount); k += 97) {
      const double x = static_cast<double>(k - kOrigin);
      EXPECT_NEAR(lut[k], 43983.0 * std::tanh(-c * x / 87966.0), 1.0) << k;
    }
    for (std::uint64_t k = 1; k < kExposureLUTCount; ++k) ASSERT_LE(lut[k - 1], lut[k]) << k;
    for (std::int32_t x : {1, 100, 20000, 43983, 49151}) EXPECT_EQ(lut[kOrigin + x], -lut[kOrigin - x]) << x;
  }
  // Intensity 64: c is exactly -2.75.
  const LUT lut = CreateExposureLUT(2.0f, 64.0f);
  EXPECT_EQ(lut[kOrigin + 43983], static_cast<std::int32_t>(43983.0 * (2.0 / (std::exp(-2.75) + 1.0) - 1.0)));
  // The factor counts from 2.5 up.
  const LUT strong = CreateExposureLUT(4.5f, 64.0f);
  EXPECT_EQ(strong[kOrigin + 43983], static_cast<std::int32_t>(43983.0 * (2.0 / (std::exp(-3.75) + 1.0) - 1.0)));
}

TEST(EnhancementLUTs, ZeroToneGivesZeroTables) {
  const auto tables = CreateEnhancementLUTs({});
  for (const auto& t : tables) {
    ASSERT_TRUE(t);
    for (std::uint64_t k = 0; k < kEnhancementLUTCount; ++k) ASSERT_EQ(t[k], 0) << k;
  }
}

TEST(EnhancementLUTs, ToneCurveThroughItsKnots) {
  const struct {
    CalcEnhancements::Color color;
    std::int32_t quarter, middle, threeQuarters;  // near entries 16384, 32766, 49152
  } cases[] = {
      // Brightness 50: lift (40 x 65535) / 144 / 2 at the middle; at the
      // quarter points the lift curve through 0, lift, lift, 0 with end
      // slopes lift / 32767 holds 5688.6 (a separate evaluation of the
      // clamped spline).
      {{0, 0, 50, 0}, 5688, 9102, 5688},
      // Contrast 50: -+ trunc(120 x 65535 / 1280) at the quarter points.
      {{0, 0, 0, 50}, -6143, 0, 6143},
      // Negative contrast counts half.
      {{0, 0, 0, -50}, 3071, 0, -3071},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color.brightness << " " << c.color.contrast);
    const auto tables = CreateEnhancementLUTs(c.color);
    const std::int32_t* tone = tables[0].get();
    EXPECT_NEAR(tone[16384], c.quarter, 4);
    EXPECT_NEAR(tone[32766], c.middle, 4);
    EXPECT_NEAR(tone[49152], c.threeQuarters, 4);
    EXPECT_EQ(tone[0], 0);
    EXPECT_EQ(tone[65534], tone[65533]);
    EXPECT_EQ(tone[65535], tone[65533]);
    for (std::int32_t i = 0; i < 65536; ++i) {
      ASSERT_GE(i + tone[i], 0) << i;
      ASSERT_LE(i + tone[i], 65535) << i;
    }
    // Odd entries average their even neighbours.
    EXPECT_EQ(tone[1001], (tone[1000] + tone[1002]) >> 1);
  }
}

TEST(EnhancementLUTs, HueCurvesPeakAtFiftyDegrees) {
  // At 50 degrees (position 9102) the curves hold 64 h2; at 20 degrees
  // (position 3641) 64 h1.
  const struct {
    CalcEnhancements::Color color;
    int table;
    std::int32_t at20, at50;
  } cases[] = {
      {{0, 100, 0, 0}, 1, 13 * 64, 20 * 64},          // tint: h1 = 40 / 3, h2 = 20
      {{0, -100, 0, 0}, 1, -13 * 64, -20 * 64},       // no doubling for tint
      {{100, 0, 0, 0}, 2, 2 * 42 * 64, 2 * 64 * 64},  // warmth: positive amounts doubled
      {{-100, 0, 0, 0}, 2, -42 * 64, -64 * 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color.warmth << " " << c.color.tint);
    const auto tables = CreateEnhancementLUTs(c.color);
    const std::int32_t* t = tables[static_cast<std::size_t>(c.table)].get();
    EXPECT_NEAR(t[3640], c.at20, 8);
    EXPECT_NEAR(t[9100], c.at50, 8);
    // h5 and h6 are 0: nothing around 235 degrees.
    EXPECT_NEAR(t[42780], 0, 8);
    EXPECT_EQ(t[65533], t[65532]);
    EXPECT_EQ(t[65535], t[65532]);
    EXPECT_EQ(t[9099], (t[9100] + t[9096]) >> 1);
    EXPECT_EQ(t[9097], t[9099]);
    // The other hue table stays zero.
    const std::int32_t* other = tables[static_cast<std::size_t>(3 - c.table)].get();
    EXPECT_EQ(other[9100], 0);
  }
}

TEST(Spline, ReproducesACubicWithItsEndSlopes) {
  // y = x^3 - 2x with its true end slopes: the clamped spline is the cubic.
  const double x[6] = {0, 0, 1, 2, 3, 4};
  double y[6];
  for (int k = 1; k <= 5; ++k) y[k] = x[k] * x[k] * x[k] - 2 * x[k];
  double y2[6];
  calculator::spline(x, y, 5, -2.0, 46.0, y2);
  for (double X : {0.0, 0.5, 2.5, 3.9}) EXPECT_NEAR(calculator::splineValue(x, y, y2, 5, X), X * X * X - 2 * X, 1e-9);
  // Natural ends (slopes above 9.9e29) on a line: the line.
  const double ly[6] = {0, 1, 3, 5, 7, 9};
  calculator::spline(x, ly, 5, 1e30, 1e30, y2);
  EXPECT_NEAR(calculator::splineValue(x, ly, y2, 5, 1.25), 3.5, 1e-9);
  EXPECT_DOUBLE_EQ(y2[1], 0.0);
  EXPECT_DOUBLE_EQ(y2[5], 0.0);
}

TEST(ToneState, TablesAreKeptWhileTheirKeyHolds) {
  FilterParams p{};
  p.fillIntensity = 64;
  p.brightness = 20;
  const CalcColors first = calcColors(std::nullopt, p);
  EXPECT_EQ(first.count, kExposureLUTCount);
  EXPECT_EQ(first.fillIntensity, 64);
  const CalcEnhancements firstE = calcEnhancements(p, std::nullopt);
  EXPECT_EQ(firstE.color, (CalcEnhancements::Color{0, 0, 20, 0}));

  // Same values: nothing rebuilt.
  EXPECT_EQ(calcColors(first, p).lut, first.lut);
  const CalcEnhancements same = calcEnhancements(p, firstE);
  EXPECT_EQ(same.toneLUT, firstE.toneLUT);
  EXPECT_EQ(same.tintLUT, firstE.tintLUT);
  EXPECT_EQ(same.warmthLUT, firstE.warmthLUT);

  // Only Brightness changes: the three enhancement tables, not the fill light.
  FilterParams q = p;
  q.brightness = 21;
  EXPECT_EQ(calcColors(first, q).lut, first.lut);
  const CalcEnhancements changed = calcEnhancements(q, firstE);
  EXPECT_NE(changed.toneLUT, firstE.toneLUT);
  EXPECT_NE(changed.tintLUT, firstE.tintLUT);
  EXPECT_NE(changed.warmthLUT, firstE.warmthLUT);

  // Another intensity, or a record without a table or count: a new table.
  q.fillIntensity = 65;
  EXPECT_NE(calcColors(first, q).lut, first.lut);
  CalcColors empty = first;
  empty.count = 0;
  EXPECT_NE(calcColors(empty, p).lut, first.lut);
  CalcEnhancements partial = firstE;
  partial.tintLUT.reset();
  EXPECT_NE(calcEnhancements(p, partial).toneLUT, firstE.toneLUT);
}

}  // namespace
}  // namespace bvv_pluginroot::filter::bv
