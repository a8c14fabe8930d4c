// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The YCC-to-RGB rule and the host-layout writers, on the worked values of
// their rules; each writer through its scalar and its vector path.
#include "writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "retouch_support.h"

namespace {

namespace px = VT_PSDK_NS::pixel;
using px::RGB;

// The expected values are v >> 10, plus 2 when that quotient is odd, then held to 0..65535: 1024
// gives 1 + 2 = 3, 2048 gives 2. The shift rounds down for negatives, so -1 gives -1 + 2 = 1,
// while -1025 gives an even -2, held at 0.
TEST(YccToRgb, RoundingAddsTwoWhenBitTenIsSet) {
  const struct {
    std::int32_t v, expected;
  } cases[] = {{1023, 0}, {1024, 3},  {2047, 3},  {2048, 2},         {3072, 5},
               {-1, 1},   {-1024, 1}, {-1025, 0}, {INT32_MAX, 65535}};
  for (const auto& c : cases) EXPECT_EQ(px::rnd16(c.v), c.expected) << c.v;
}

// The four-lane division toward zero against the integer division, for every
// divisor the level-0 kernels use: exact multiples of both signs and their
// neighbours up to the ends of int32.
TEST(LaneDivision, EqualsIntegerDivisionTowardZero) {
  for (const std::int32_t d : {4095, 43983, 44951}) {
    SCOPED_TRACE(d);
    std::vector<std::int32_t> xs = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, d, -d, d - 1, 1 - d};
    // k climbs by one to 4096 and then roughly triples (12289, 36868), which samples large
    // quotients without walking them all. It is 64-bit so that the product that ends the loop can
    // pass INT32_MAX without overflowing.
    for (std::int64_t k = 1; k * d <= INT32_MAX; k = k < 4096 ? k + 1 : k * 3 + 1) {
      for (const std::int64_t off : {-1, 0, 1}) {
        // INT32_MAX is prime, so k x d stays at least one below it and adding 1 still fits the
        // cast.
        xs.push_back(static_cast<std::int32_t>(k * d + off));
        xs.push_back(static_cast<std::int32_t>(-k * d - off));
      }
    }
    for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
      alignas(16) std::int32_t q[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(q),
                      px::detail::divTrunc4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&xs[i])), d));
      for (int k = 0; k < 4; ++k) ASSERT_EQ(q[k], xs[i + k] / d) << xs[i + k];
    }
  }
}

TEST(YccToRgb, WhiteClampsAndNegativeLumaIsBlack) {
  // 1526 x 43983 >> 10 is 65544, just above the 16-bit range, so this luma already needs the clamp
  // on all three channels.
  const RGB white = px::yccToRGB(43983, 0, 0);
  EXPECT_EQ(white.r, 65535);
  EXPECT_EQ(white.g, 65535);
  EXPECT_EQ(white.b, 65535);
  const RGB black = px::yccToRGB(-20000, 0, 0);
  EXPECT_EQ(black.r + black.g + black.b, 0);
  // Wider values are reduced first: luma 65536 + 1000 acts as 1000, chroma
  // 65536 + 100 as 100.
  const RGB narrow = px::yccToRGB(1000, 100, -100), wide = px::yccToRGB(66536, 65636, -65636);
  EXPECT_EQ(narrow.r, wide.r);
  EXPECT_EQ(narrow.g, wide.g);
  EXPECT_EQ(narrow.b, wide.b);
  // A red pixel: t = 1526 x 20000, R = rnd(t + 2092 x 5000).
  const RGB red = px::yccToRGB(20000, 5000, 0);
  const std::int32_t t = 1526 * 20000;
  // In numbers: 40980000 >> 10 = 40019 is odd, so red is 40021; green is 25190000 >> 10 = 24599,
  // also odd, so 24601.
  EXPECT_EQ(red.r, ((t + 2092 * 5000) >> 10) + (((t + 2092 * 5000) >> 10 & 1) ? 2 : 0));
  EXPECT_EQ(red.g, ((t - 1066 * 5000) >> 10) + (((t - 1066 * 5000) >> 10 & 1) ? 2 : 0));
}

// Stores through both paths and checks they agree; returns the scalar pixel.
template <class W>
typename W::Pixel store(const RGB& c, std::int32_t a15) {
  typename W::Pixel scalar{}, vector{};
  W::template put<false>(&scalar, c, a15);
  W::template put<true>(&vector, c, a15);
  // Bytes are compared, not values, so the float writers must agree to the last bit: 0.0 against
  // -0.0 would fail here.
  EXPECT_EQ(std::memcmp(&scalar, &vector, sizeof scalar), 0) << c.r << " " << c.g << " " << c.b << " " << a15;
  return scalar;
}

RGB grey(std::int32_t v) { return {v, v, v}; }

TEST(HostWriters, EightBitSamplesAndOrder) {
  using Bgra = px::setterBGRA<VT_PSDK_NS::num::numeric4<unsigned char>>;
  using Rgba = px::setterRGBA<VT_PSDK_NS::num::numeric4<unsigned char>>;
  using Argb = px::setterARGB<VT_PSDK_NS::num::numeric4<unsigned char>>;
  const struct {
    std::int32_t v;
    std::uint8_t expected;
  } samples[] = {{255, 0}, {256, 1}, {65535, 255}};
  for (const auto& s : samples) EXPECT_EQ(store<Rgba>(grey(s.v), 0).x, s.expected) << s.v;
  EXPECT_EQ(store<Rgba>(grey(0), 32767).w, 255);
  // Alpha arrives on 15 bits and loses its low seven: 32767 >> 7 = 255, 127 >> 7 = 0.
  EXPECT_EQ(store<Rgba>(grey(0), 127).w, 0);
  const RGB c{0x1100, 0x2200, 0x3300};
  // Four different bytes, with 0x44 shifted into the top eight alpha bits, make any two swapped
  // channels show in the lists below.
  const auto b = store<Bgra>(c, 0x44 << 7);
  const auto r = store<Rgba>(c, 0x44 << 7);
  const auto a = store<Argb>(c, 0x44 << 7);
  EXPECT_EQ((std::vector<int>{b.x, b.y, b.z, b.w}), (std::vector<int>{0x33, 0x22, 0x11, 0x44}));
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.z, r.w}), (std::vector<int>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.z, a.w}), (std::vector<int>{0x44, 0x11, 0x22, 0x33}));
}

TEST(HostWriters, FloatSamplesAreValueOver65535) {
  for (const std::int32_t v : {0, 1, 255, 32768, 65534, 65535}) {
    const auto p = store<px::setterRGBA128>(RGB{v, 65535 - v, v / 2}, 32767);
    // The comparison is exact, so a writer that multiplies by a rounded reciprocal instead of
    // dividing could fail on some values.
    EXPECT_EQ(p.s[0], static_cast<float>(v) / 65535.0f);
    EXPECT_EQ(p.s[1], static_cast<float>(65535 - v) / 65535.0f);
    EXPECT_EQ(p.s[2], static_cast<float>(v / 2) / 65535.0f);
    EXPECT_EQ(p.s[3], 1.0f);
  }
  const auto b = store<px::setterBGRA128>(RGB{65535, 0, 0}, 0);
  const auto a = store<px::setterARGB128>(RGB{65535, 0, 0}, 0);
  EXPECT_EQ(b.s[2], 1.0f);
  EXPECT_EQ(a.s[1], 1.0f);
  // Alpha 0 must stay exactly 0. A plain 2a + 1 would match the 3 expected at a = 1 and the 65535
  // at a = 32767, but would miss this end.
  EXPECT_EQ(a.s[0], 0.0f);
  // A16 of a = 1 is 3.
  EXPECT_EQ(store<px::setterRGBA128>(grey(0), 1).s[3], 3.0f / 65535.0f);
}

TEST(HostWriters, Fixed15SamplesOnZeroTo32768) {
  // Neither plain halving nor rounding up fits these cases: 65535 >> 1 is 32767, one short of the
  // full-scale 32768, and rounding up would turn 1 into 1 instead of 0.
  const struct {
    std::int32_t v;
    std::uint16_t expected;
  } samples[] = {{0, 0}, {1, 0}, {2, 1}, {32768, 16384}, {65535, 32768}};
  for (const auto& s : samples) {
    const auto p = store<px::setterARGB15>(RGB{s.v, 0, 0}, 32767);
    EXPECT_EQ(p.s[1], s.expected) << s.v;
    EXPECT_EQ(p.s[0], 32768);
  }
}

using rt::nearestHalf;

TEST(HostWriters, HalfSamplesRoundTiesUp) {
  // 1 / 65535 is about 256 steps of 2^-24, hence the subnormal 0x0100. Just below a power of two
  // the result carries into the next exponent: 32767 / 65535 = 0.49999 is nearer to 0.5 (0x3800)
  // than to the half value 2^-12 beneath it.
  const struct {
    std::int32_t v;
    std::uint16_t expected;
  } samples[] = {{0, 0},          {1, 0x0100},     {255, 0x1bf8},   {256, 0x1c00},
                 {32767, 0x3800}, {32768, 0x3800}, {65534, 0x3c00}, {65535, 0x3c00}};
  for (const auto& s : samples) EXPECT_EQ(store<px::setterRGBAHalf>(grey(s.v), 0).s[0], s.expected) << s.v;
  EXPECT_EQ(store<px::setterBGRAHalf>(RGB{65535, 0, 0}, 32767).s[2], 0x3c00);
  EXPECT_EQ(store<px::setterBGRAHalf>(RGB{65535, 0, 0}, 32767).s[3], 0x3c00);
}

TEST(HostWriters, HalfOfEverySixteenBitValueIsTheNearestHalf) {
  // Both paths on every channel value, the subnormal range included; the
  // nearest-half reference is checked on a stride to keep the test short.
  for (std::int32_t v = 0; v <= 65535; ++v) {
    // The path comparison inside store runs for every v. Red climbs while green falls, so both
    // channels see the full range, and v >> 1 takes alpha through all its 15-bit values.
    const auto p = store<px::setterRGBAHalf>(RGB{v, 65535 - v, v >> 4}, v >> 1);
    // Values under 64 skip the stride because the nonzero subnormal halves, those below 2^-14,
    // come only from v = 1 to 3, which steps of 97 would jump over.
    if (v % 97 == 0 || v < 64) {
      ASSERT_EQ(p.s[0], nearestHalf(static_cast<float>(v) / 65535.0f)) << v;
    }
  }
}

TEST(HostWriters, VuyaFromRgb) {
  using Vuya8 = px::setterVUYA<VT_PSDK_NS::num::numeric4<unsigned char>>;
  const auto white = store<Vuya8>(grey(65535), 32767);
  const auto black = store<Vuya8>(grey(0), 0);
  // Neutral chroma is 127, not 128: 22472 x 255 / 44951 = 127.48 is truncated. White leaves a
  // chroma of 7, which only moves it to 127.52.
  EXPECT_EQ((std::vector<int>{white.x, white.y, white.z, white.w}), (std::vector<int>{127, 127, 255, 255}));
  EXPECT_EQ((std::vector<int>{black.x, black.y, black.z, black.w}), (std::vector<int>{127, 127, 0, 0}));
  // Pure red: V = ((2810 x 65535 >> 13) + 22472) x 255 / 44951, clamped.
  const auto red = store<Vuya8>(RGB{65535, 0, 0}, 0);
  // The shift gives 22479, and 22479 + 22472 = 44951, so V lands exactly on 255. Luma is 13159 x
  // 255 / 43983 = 76.
  EXPECT_EQ(red.x, std::min(255, (((2810 * 65535) >> 13) + 22472) * 255 / 44951));
  EXPECT_EQ(red.z, ((1645 * 65535) >> 13) * 255 / 43983);

  const auto fw = store<px::setterVUYA128>(grey(65535), 32767);
  const auto fb = store<px::setterVUYA128>(grey(0), 0);
  EXPECT_EQ(fw.s[2], 1.0f);
  // Positive chroma is divided by 22479, the V that pure red reaches, so that red would give 1.0;
  // the 7 is what white leaves in both chroma channels.
  EXPECT_EQ(fw.s[0], 7.0f / 22479.0f);
  EXPECT_EQ(fw.s[1], 7.0f / 22479.0f);
  EXPECT_EQ(fw.s[3], 1.0f);
  EXPECT_EQ(fb.s[0], 0.0f);
  EXPECT_EQ(fb.s[2], 0.0f);
  // Negative chroma is scaled by 22472 and limited at -1.
  const auto blue = store<px::setterVUYA128>(RGB{0, 0, 65535}, 0);
  // The shift rounds down, so -3631.9 becomes -3632; an integer division would give -3631 and fail
  // the exact comparison. The result, about -0.16, stays clear of the limit.
  EXPECT_EQ(blue.s[0], static_cast<float>((-454 * 65535) >> 13) / 22472.0f);
}

}  // namespace
