// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The shared pixel rules: descale, binary16 coding, 8-bit VUYA symmetry.
#include <gtest/gtest.h>

#include <cmath>

#include "mw_test_support.h"
#include "pixel_codec.h"

namespace {

namespace mw = VT_PSDK_NS::mw;

// Pins the kernels' integer, half-float and 8-bit pixel conversions to worked values and to full
// sweeps. Half encoding is compared, for each 16-bit value, with a search over mwt::halfNumber,
// and half decoding with that same function for each bit pattern. The tests share no state, so
// their order does not matter.
TEST(Descale, WorkedValues) {
  struct Case {
    std::int32_t v, want;
  };
  // With q = v >> 10, the wanted results are q for even q and q + 2 for odd q, clamped to
  // 0..65535: 1024 gives 1 + 2 = 3, 2048 gives 2, and -1025 gives -2, clamped to 0.
  const Case cases[] = {{1023, 0},
                        {1024, 3},
                        {2047, 3},
                        {2048, 2},
                        {3072, 5},
                        {-1025, 0},
                        {-1 << 20, 0},
                        {65535 * 1024, 65535},
                        {65535 * 1024 + 5000, 65535},
                        {2147483647, 65535}};
  for (const Case& c : cases) EXPECT_EQ(mw::descale(c.v), c.want) << c.v;
  for (std::int32_t v = -1024; v <= -1; ++v) ASSERT_EQ(mw::descale(v), 1) << v;
}

// The nearest half by search over the halves' exact values, ties upward in
// magnitude.
std::uint16_t nearestHalf(double x) {
  std::uint16_t lo = 0;
  while (lo < 0x7bff && mwt::halfNumber(static_cast<std::uint16_t>(lo + 1)) <= x) ++lo;
  const double a = mwt::halfNumber(lo), b = mwt::halfNumber(static_cast<std::uint16_t>(lo + 1));
  // 65519 lies 15 above 65504 and 17 below 65536, so lo stays; at equal distances >= picks the
  // upper half.
  return x - a >= b - x ? static_cast<std::uint16_t>(lo + 1) : lo;
}

TEST(Half, EncodesEvery16BitValueToTheNearestHalfTiesAway) {
  EXPECT_EQ(mw::halfFromFloat(mw::toUnit(65535)), 0x3c00);
  EXPECT_EQ(mw::halfFromFloat(mw::toUnit(32768)), 0x3800);
  EXPECT_EQ(mw::halfFromFloat(mw::toUnit(1)), 0x0100);
  // 65423 / 65535, rounded to single precision, is 2044.5 steps of 2^-11, exactly midway between
  // two halves.
  EXPECT_EQ(mw::halfFromFloat(mw::toUnit(65423)), 0x3bfd);  // tie; to even would be 0x3bfc
  EXPECT_EQ(mw::halfFromFloat(mw::toUnit(65487)), 0x3bff);  // tie; to even would be 0x3bfe
  EXPECT_EQ(mw::halfFromFloat(0.0f), 0x0000);
  // Every v / 65535, against a search of the halves (walking upwards once).
  std::uint16_t lo = 0;
  // x rises with v, so lo never has to step back and one walk up to 0x3c00 serves the whole sweep.
  for (std::int32_t v = 0; v <= 65535; ++v) {
    const double x = mw::toUnit(v);
    while (mwt::halfNumber(static_cast<std::uint16_t>(lo + 1)) <= x) ++lo;
    const double a = mwt::halfNumber(lo), b = mwt::halfNumber(static_cast<std::uint16_t>(lo + 1));
    const std::uint16_t want = x - a >= b - x ? static_cast<std::uint16_t>(lo + 1) : lo;
    ASSERT_EQ(mw::halfFromFloat(static_cast<float>(x)), want) << v;
  }
  // Beyond 0..1: sign, the smallest subnormal tie, overflow.
  EXPECT_EQ(mw::halfFromFloat(-0.5f), 0xb800);
  // 2^-25 is midway between zero and the smallest subnormal, 2^-24, and so rounds up; 2^-26 is
  // nearer to zero.
  EXPECT_EQ(mw::halfFromFloat(std::ldexp(1.0f, -25)), 0x0001);
  EXPECT_EQ(mw::halfFromFloat(std::ldexp(1.0f, -26)), 0x0000);
  EXPECT_EQ(mw::halfFromFloat(65520.0f), 0x7c00);
  EXPECT_EQ(mw::halfFromFloat(65519.0f), nearestHalf(65519.0));
}

TEST(Half, DecodesByDefinitionWithoutSpecialExponent) {
  // The counter is wider than 16 bits because a uint16_t would wrap at 0xffff and the loop would
  // never end.
  for (std::uint32_t h = 0; h <= 0xffff; ++h) {
    const float want = mwt::halfNumber(static_cast<std::uint16_t>(h));
    ASSERT_EQ(mw::halfToFloat(static_cast<std::uint16_t>(h)), want) << h;
  }
  EXPECT_EQ(mw::fromUnit(mw::halfToFloat(0x7c00)), 65535);  // "infinity"
  EXPECT_EQ(mw::fromUnit(mw::halfToFloat(0x7e00)), 65535);  // "not-a-number"
  EXPECT_EQ(mw::fromUnit(mw::halfToFloat(0xfc00)), 0);
}

TEST(FloatRule, WorkedValues) {
  EXPECT_EQ(mw::fromUnit(1.0f), 65535);
  EXPECT_EQ(mw::fromUnit(-0.5f), 0);
  EXPECT_EQ(mw::fromUnit(1e10f), 65535);
  EXPECT_EQ(mw::fromUnit(std::nanf("")), 0);
  // 0.5 * 65535 = 32767.5, so the fraction is dropped, not rounded.
  EXPECT_EQ(mw::fromUnit(0.5f), 32767);
  EXPECT_EQ(mw::from15(32768), 65535);
  EXPECT_EQ(mw::from15(16384), 32767);
  EXPECT_EQ(mw::from15(65535), 65535);  // saturates
  EXPECT_EQ(mw::to15(65535), 32768);
  EXPECT_EQ(mw::to15(32767), 16383);
}

TEST(Vuya8, NeutralBytesSurviveDecodeAndEncode) {
  for (int y = 0; y < 256; ++y) {
    // The luma byte sits at index 2 and alpha at 3; chroma of 128 must decode to equal colour
    // channels.
    const mw::Px16 p = mw::decodePixel<mw::Host::VUYA8>({{128, 128, static_cast<std::uint8_t>(y), 200}});
    ASSERT_EQ(p.c[0], p.c[1]) << y;
    ASSERT_EQ(p.c[1], p.c[2]) << y;
    const auto back = mw::encodePixel<mw::Host::VUYA8>(p.c[0], p.c[1], p.c[2], p.c[3]);
    EXPECT_EQ(back.s[0], 128) << y;
    EXPECT_EQ(back.s[1], 128) << y;
    EXPECT_EQ(back.s[2], y);
    EXPECT_EQ(back.s[3], 200);
  }
}

}  // namespace
