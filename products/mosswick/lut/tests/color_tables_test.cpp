// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/color_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using VT_PLUGINROOT_NS::filter::mw::MWFILTER;
using VT_PLUGINROOT_NS::filter::mw::MWLUT;
namespace mw = VT_PLUGINROOT_NS::filter::mw;

constexpr int kN = 43983;
// Block starts inside a bank.
constexpr int kTone = 0, kRed = 1, kBlue = 2, kHue = 3, kSat = 4, kLum = 5;

std::unique_ptr<MWLUT> tablesOf(const MWFILTER& f) {
  auto lut = std::make_unique<MWLUT>();
  lut->CreateLUT(false);
  lut->Update(f);
  return lut;
}

std::int32_t at(const MWLUT& lut, int bank, int block, int index) { return lut.bank(bank)[block * 65536 + index]; }

// A clamped cubic spline reproduces a cubic exactly: its second derivatives
// are the cubic's.
TEST(ColorTables, SplineReproducesACubic) {
  const auto p = [](double x) { return x * x * x - 2 * x * x + 1; };
  const double x[5] = {-1.0, 0.0, 0.5, 2.0, 3.5};
  double y[5];
  for (int i = 0; i < 5; ++i) y[i] = p(x[i]);
  double y2[5];
  mw::spline(x, y, 5, 3 * 1 - 4 * -1.0, 3 * 3.5 * 3.5 - 4 * 3.5, y2);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(y2[i], 6 * x[i] - 4, 1e-9) << i;
  for (double v : {-1.0, -0.3, 1.1, 3.0, 3.5}) EXPECT_NEAR(mw::splineAt(x, y, y2, 5, v), p(v), 1e-9) << v;
}

TEST(ColorTables, ZeroRecordGivesZeroTables) {
  MWLUT lut;
  EXPECT_FALSE(lut.CalculateYContrastLUT()) << "no banks yet";
  lut.CreateLUT(false);
  lut.Update(MWFILTER{});
  EXPECT_EQ(lut._filter, MWFILTER{});
  ASSERT_TRUE(lut.CalculateYContrastLUT());
  for (int k = 0; k < 2; ++k) {
    for (std::size_t i = 0; i < mw::kBankEntries; ++i) ASSERT_EQ(lut.bank(k)[i], 0) << k << " " << i;
  }
  lut.Destroy();
  EXPECT_EQ(lut.bank(0), nullptr);
  EXPECT_EQ(lut._hueShift[1], nullptr);
}

TEST(ColorTables, ToneTableKnotsAndLimits) {
  MWFILTER f;
  f.brightness = {0, 100};
  f.contrast = {0, 256};
  f.shadows = {0, -120};
  f.highlights = {0, 90};
  f.blacks = {0, 80};
  f.whites = {0, -60};
  const auto lut = tablesOf(f);
  // Knots at 10995, 21991, 32987; the mid knot holds d0 = 100 * 43983 / 144 / 2.
  const double d0 = 100.0 * kN / 144 * 0.5;
  EXPECT_EQ(at(*lut, 1, kTone, 21991), static_cast<int>(std::trunc(d0)));
  EXPECT_EQ(at(*lut, 1, kTone, 0), 0);
  EXPECT_EQ(at(*lut, 1, kTone, kN), 0);
  for (int x = 0; x <= kN; ++x) {
    ASSERT_LE(std::abs(at(*lut, 1, kTone, x)), std::min(x, kN - x)) << x;
  }
  for (int x = kN + 1; x < 65536; ++x) {
    ASSERT_EQ(at(*lut, 1, kTone, x), 0) << x;
    ASSERT_EQ(at(*lut, 1, kRed, x), 0) << x;
    ASSERT_EQ(at(*lut, 1, kBlue, x), 0) << x;
  }
  // Bank 0 holds the look's values: all zero here.
  for (int x = 0; x <= kN; x += 97) ASSERT_EQ(at(*lut, 0, kTone, x), 0) << x;

  // A brightness beyond what the ends allow is limited at the mid knot.
  MWFILTER strong;
  strong.brightness = {256, 0};
  const auto big = tablesOf(strong);
  const double bigD0 = 256.0 * kN / 144 * 0.5;  // 39096, above 21991
  ASSERT_GT(bigD0, 21991);
  EXPECT_EQ(at(*big, 0, kTone, 21991), 21991);
}

// Knot positions 0 (red), 16384 (90 degrees: mean of yellow and green) and
// 32768 (cyan) of the three HSL tables.
TEST(ColorTables, HslTablesMeetTheirKnots) {
  MWFILTER f;
  f.hslHue[1] = {40, 0, 30, 0, 50, -20, 0, 0, 0};
  f.hslSaturation[1] = {60, 0, -40, 0, 20, -10, 0, 0, 0};
  f.hslLuminance[1] = {-30, 0, 10, 0, 50, 70, 0, 0, 0};
  f.hslHue[0] = {8, 0, 0, 0, 0, 4, 0, 0, 0};
  const auto lut = tablesOf(f);
  EXPECT_EQ(at(*lut, 1, kHue, 0), 64 * 40);
  EXPECT_EQ(at(*lut, 1, kHue, 16384), 64 * ((30 + 50) / 2));
  EXPECT_EQ(at(*lut, 1, kHue, 32768), 64 * -20);
  // Positive saturation values count twice.
  EXPECT_EQ(at(*lut, 1, kSat, 0), 128 * 60);
  // The yellow value takes the orange knot and the orange value (the mean of
  // reds and yellows, 10) the yellow knot: 90 degrees is (10 + 20) / 2.
  EXPECT_EQ(at(*lut, 1, kSat, 16384), 128 * ((10 + 20) / 2));
  EXPECT_EQ(at(*lut, 1, kSat, 32768), 64 * -10);
  EXPECT_EQ(at(*lut, 1, kLum, 0), 64 * -30);
  EXPECT_EQ(at(*lut, 1, kLum, 16384), 64 * 30);
  EXPECT_EQ(at(*lut, 1, kLum, 32768), 64 * 70);
  // The banks are independent.
  EXPECT_EQ(at(*lut, 0, kHue, 0), 64 * 8);
  EXPECT_EQ(at(*lut, 0, kHue, 32768), 64 * 4);
  EXPECT_EQ(at(*lut, 0, kSat, 0), 0);
  // The curve is periodic: the last entry leads back to red.
  EXPECT_NEAR(at(*lut, 1, kHue, 65535), 64 * 40, 64);
}

TEST(ColorTables, HueWrapsAndSaturationClamps) {
  struct Case {
    int hue, hueEntry;
    int saturation, saturationEntry;
  };
  const Case cases[] = {
      {361, 64 * -359, 200, 128 * 128},  {-361, 64 * 359, -200, 64 * -128}, {360, 64 * 360, -127, 64 * -127},
      {-360, 64 * -360, 128, 128 * 128}, {100, 64 * 100, 127, 128 * 127},
  };
  for (const auto& c : cases) {
    MWFILTER f;
    f.hslHue[1][0] = c.hue;
    f.hslSaturation[1][0] = c.saturation;
    const auto lut = tablesOf(f);
    EXPECT_EQ(at(*lut, 1, kHue, 0), c.hueEntry) << c.hue;
    EXPECT_EQ(at(*lut, 1, kSat, 0), c.saturationEntry) << c.saturation;
  }
}

TEST(ColorTables, MasterHueAndSkinProtection) {
  // Master hue 512 is a quarter turn: 180 half-degrees on every band.
  MWFILTER master;
  master.masterHue = {0, 512};
  master.masterSaturation = {0, -30};
  const auto m = tablesOf(master);
  EXPECT_EQ(at(*m, 1, kHue, 32768), 64 * 180);
  EXPECT_EQ(at(*m, 1, kSat, 32768), 64 * -30);

  // Full protection keeps 1/8 of the red shift (80 -> 10) and none of the
  // orange one, and leaves cyan alone; the tint pushes red by 2A/3.
  MWFILTER f;
  f.hslHue[1] = {80, 0, 0, 0, 40, 30, 0, 0, 0};
  f.skinProtect = {0, 100};
  auto lut = tablesOf(f);
  EXPECT_EQ(at(*lut, 1, kHue, 0), 64 * 10);
  EXPECT_EQ(at(*lut, 1, kHue, 32768), 64 * 30);
  f.skinTint = {0, 50};  // A = 10
  lut = tablesOf(f);
  EXPECT_EQ(at(*lut, 1, kHue, 0), 64 * 16);  // trunc(10 + 20 / 3)
}

TEST(ColorTables, MonochromeLuminanceFromTheMixer) {
  MWFILTER f;
  f.monochrome = 1;
  f.bwColorBalance[0] = {30, 0, 0, 0, 60, 0, 0, 0, 0};  // mean of the six bands: 15
  f.bwColorResponse[0] = {0, 0, 0, 0, 0, 12, 0, 0, 0};
  f.hslLuminance[0] = {100, 0, 100, 0, 100, 100, 100, 100, 0};  // ignored
  const auto lut = tablesOf(f);
  EXPECT_EQ(at(*lut, 0, kLum, 0), 64 * (30 - 15));
  EXPECT_EQ(at(*lut, 0, kLum, 16384), 64 * ((-15 + 45) / 2));
  EXPECT_EQ(at(*lut, 0, kLum, 32768), 64 * (12 - 15));
}

TEST(ColorTables, ToningTables) {
  MWFILTER f;
  f.shadowGreenRed = {128, 0};
  f.shadowStrength = {1024, 0};
  f.shadowBlueYellow = {128, 0};
  f.highlightGreenRed = {0, 64};
  f.highlightStrength = {0, 512};
  const auto lut = tablesOf(f);
  EXPECT_EQ(at(*lut, 0, kRed, 0), 22479);
  EXPECT_EQ(at(*lut, 0, kRed, 21991), 22479 >> 1) << "the mid knot holds the mean";
  EXPECT_EQ(at(*lut, 0, kRed, kN), 0);
  EXPECT_EQ(at(*lut, 0, kBlue, 0), -22472);
  // Highlight green/red 64 at half strength: (22479 * 64 / 128) * 512 >> 10.
  EXPECT_EQ(at(*lut, 1, kRed, kN), (22479 * 64 / 128 * 512) >> 10);
  EXPECT_EQ(at(*lut, 1, kRed, 0), 0) << "shadow strength 0";
  EXPECT_EQ(at(*lut, 1, kBlue, 100), 0);
}

// lumaColorBalance and highlightsSameAsShadows take no part in the change
// test, but do in equality; every other field does in both.
TEST(ColorTables, ChangeTestAndEquality) {
  const std::function<void(MWFILTER&)> read[] = {
      [](MWFILTER& f) { f.contrast[1] = 1; },
      [](MWFILTER& f) { f.brightness[0] = 1; },
      [](MWFILTER& f) { f.blacks[1] = 1; },
      [](MWFILTER& f) { f.shadows[0] = 1; },
      [](MWFILTER& f) { f.whites[1] = 1; },
      [](MWFILTER& f) { f.highlights[0] = 1; },
      [](MWFILTER& f) { f.midPoint[1] = 1; },
      [](MWFILTER& f) { f.shadowPoint = 1; },
      [](MWFILTER& f) { f.highlightPoint = 1; },
      [](MWFILTER& f) { f.hslHue[1][8] = 1; },
      [](MWFILTER& f) { f.hslSaturation[0][3] = 1; },
      [](MWFILTER& f) { f.hslLuminance[1][1] = 1; },
      [](MWFILTER& f) { f.masterHue[0] = 1; },
      [](MWFILTER& f) { f.masterSaturation[1] = 1; },
      [](MWFILTER& f) { f.skinProtect[0] = 1; },
      [](MWFILTER& f) { f.skinWarmth[1] = 1; },
      [](MWFILTER& f) { f.skinTint[0] = 1; },
      [](MWFILTER& f) { f.bwColorBalance[1][0] = 1; },
      [](MWFILTER& f) { f.bwColorResponse[0][7] = 1; },
      [](MWFILTER& f) { f.shadowBlueYellow[1] = 1; },
      [](MWFILTER& f) { f.shadowGreenRed[0] = 1; },
      [](MWFILTER& f) { f.shadowStrength[1] = 1; },
      [](MWFILTER& f) { f.highlightBlueYellow[0] = 1; },
      [](MWFILTER& f) { f.highlightGreenRed[1] = 1; },
      [](MWFILTER& f) { f.highlightStrength[0] = 1; },
      [](MWFILTER& f) { f.toningMidPoint[1] = 1; },
      [](MWFILTER& f) { f.monochrome = 1; },
  };
  int i = 0;
  for (const auto& change : read) {
    MWFILTER f;
    change(f);
    EXPECT_TRUE(MWLUT::NeedCalcYConstrast(f, MWFILTER{})) << i;
    EXPECT_FALSE(f == MWFILTER{}) << i;
    ++i;
  }
  MWFILTER f;
  f.lumaColorBalance = {3, 4};
  f.highlightsSameAsShadows = {0, 1};
  EXPECT_FALSE(MWLUT::NeedCalcYConstrast(f, MWFILTER{}));
  EXPECT_FALSE(f == MWFILTER{});
}

TEST(ColorTables, UpdateComputesOnceAndDegenerateRecordsStayDefined) {
  MWFILTER f;
  f.hslHue[1][0] = 40;
  MWLUT lut;
  lut.CreateLUT(false);
  lut.Update(f);
  EXPECT_EQ(lut._filter, f);
  EXPECT_EQ(at(lut, 1, kHue, 0), 64 * 40);

  // Mid knots at the very ends give defined numbers.
  MWFILTER odd;
  odd.midPoint = {256, -256};
  odd.toningMidPoint = {-256, 256};
  odd.brightness = {100, -100};
  odd.shadowGreenRed = {128, 128};
  odd.shadowStrength = {1024, 1024};
  auto degenerate = tablesOf(odd);
  EXPECT_EQ(at(*degenerate, 0, kTone, 0), 0);
}

}  // namespace
