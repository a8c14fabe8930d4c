// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The two fixed-point colour conversions and the host pixel writers, on the
// worked values of the writers' description and, for the half-float and
// 16-bit writers, on every 16-bit input against a plain reference.
#include "writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace pixel = VT_PSDK_NS::pixel;

// The table pins the parity step. With y = 1 the product 1526 >> 10 is 1, which is odd and becomes
// 3, while y = 2 gives an even 2 that stays. The output therefore falls from 3 to 2 between those
// rows, and a smoother rounding would fail here. Clamping to 0..65535 follows the step, as the
// first and the -100 rows show.
TEST(ColourConversions, YccToRgbRoundsOddQuotientsUpByTwo) {
  const struct {
    std::int32_t y, cr, cb;
    std::int32_t r, g, b;
  } rows[] = {
      {43983, 0, 0, 65535, 65535, 65535},  // 1526 x 43983 >> 10 is 65545
      {0, 0, 0, 0, 0, 0},
      {1, 0, 0, 3, 3, 3},
      {2, 0, 0, 2, 2, 2},
      {3, 0, 0, 4, 4, 4},
      {4, 0, 0, 7, 7, 7},
      {-100, 0, 0, 0, 0, 0},
      {43983, 7, 7, 65535, 65534, 65535},    // white there and back
      {13159, 22479, -7576, 65535, 26, 48},  // red there and back
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.y << " " << row.cr << " " << row.cb);
    const pixel::Rgb c = pixel::yccToRgb(row.y, row.cr, row.cb);
    EXPECT_EQ(c.r, row.r);
    EXPECT_EQ(c.g, row.g);
    EXPECT_EQ(c.b, row.b);
  }
}

TEST(ColourConversions, RgbToYccOfWhiteRedAndBlack) {
  const struct {
    std::int32_t r, g, b;
    std::int32_t y, cr, cb;
  } rows[] = {{65535, 65535, 65535, 43983, 7, 7}, {0, 0, 0, 0, 0, 0}, {65535, 0, 0, 13159, 22479, -7576}};
  for (const auto& row : rows) {
    const pixel::YccSums s = pixel::rgbToYccSums(row.r, row.g, row.b);
    // The sums carry 13 fractional bits. The right shift rounds down, not toward zero, so red's Cb
    // reads -7576, while the negated red in the layout test below gives 7575.
    EXPECT_EQ(s.y >> 13, row.y);
    EXPECT_EQ(s.cr >> 13, row.cr);
    EXPECT_EQ(s.cb >> 13, row.cb);
  }
}

// Stores one pixel through writer W and returns its bytes as samples of type T. The size of T must
// divide W::kBytes, because the copy back fills the vector with all of the pixel's bytes.
template <class W, typename T>
std::vector<T> stored(bool vector, std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
  unsigned char px[W::kBytes];
  // The filler makes a byte the writer leaves untouched show up as 0xcd; zeroed memory would hide
  // it wherever 0 is expected.
  std::memset(px, 0xcd, sizeof px);
  if (vector)
    W::storeVector(px, r, g, b, a);
  else
    W::store(px, r, g, b, a);
  std::vector<T> v(W::kBytes / sizeof(T));
  std::memcpy(v.data(), px, sizeof px);
  return v;
}

using U8 = std::vector<std::uint8_t>;
using U16 = std::vector<std::uint16_t>;
using F32 = std::vector<float>;

TEST(HostWriters, WorkedValuesOfEveryLayout) {
  // Both store forms are held to the same literals, so they must agree with each other bit for
  // bit.
  for (const bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector" : "scalar");
    // Black, opaque.
    EXPECT_EQ((stored<pixel::setterRGBA, std::uint8_t>(vector, 0, 0, 0, 32767)), (U8{0, 0, 0, 255}));
    EXPECT_EQ((stored<pixel::setterBGRA, std::uint8_t>(vector, 0, 0, 0, 32767)), (U8{0, 0, 0, 255}));
    EXPECT_EQ((stored<pixel::setterARGB, std::uint8_t>(vector, 0, 0, 0, 32767)), (U8{255, 0, 0, 0}));
    EXPECT_EQ((stored<pixel::setterRGBA128, float>(vector, 0, 0, 0, 32767)), (F32{0, 0, 0, 1.0f}));
    EXPECT_EQ((stored<pixel::setterRGBAHalf, std::uint16_t>(vector, 0, 0, 0, 32767)), (U16{0, 0, 0, 0x3c00}));
    // Full scale in this layout is 32768, not 65535 or 32767, and alpha comes first.
    EXPECT_EQ((stored<pixel::setterARGB15, std::uint16_t>(vector, 0, 0, 0, 32767)), (U16{32768, 0, 0, 0}));
    // The 8-bit form puts zero chroma at 127, in the order Cr, Cb, Y, alpha; the float form on the
    // next line keeps it at 0.
    EXPECT_EQ((stored<pixel::setterVUYA, std::uint8_t>(vector, 0, 0, 0, 32767)), (U8{127, 127, 0, 255}));
    EXPECT_EQ((stored<pixel::setterVUYA128, float>(vector, 0, 0, 0, 32767)), (F32{0, 0, 0, 1.0f}));
    // White, half transparent (a = 16384: 8-bit 128, float 32768 / 65535).
    EXPECT_EQ((stored<pixel::setterBGRA, std::uint8_t>(vector, 65535, 65535, 65535, 16384)), (U8{255, 255, 255, 128}));
    EXPECT_EQ((stored<pixel::setterBGRA128, float>(vector, 65535, 65535, 65535, 16384)),
              (F32{1.0f, 1.0f, 1.0f, 32768.0f / 65535.0f}));
    EXPECT_EQ((stored<pixel::setterARGB128, float>(vector, 65535, 65535, 65535, 16384)),
              (F32{32768.0f / 65535.0f, 1.0f, 1.0f, 1.0f}));
    // 32768 / 65535 lies just above 0.5, closer than half a step of the half format, so alpha
    // becomes exactly 0x3800.
    EXPECT_EQ((stored<pixel::setterBGRAHalf, std::uint16_t>(vector, 65535, 65535, 65535, 16384)),
              (U16{0x3c00, 0x3c00, 0x3c00, 0x3800}));
    EXPECT_EQ((stored<pixel::setterARGB15, std::uint16_t>(vector, 65535, 65535, 65535, 16384)),
              (U16{16384, 32768, 32768, 32768}));
    EXPECT_EQ((stored<pixel::setterVUYA, std::uint8_t>(vector, 65535, 65535, 65535, 16384)), (U8{127, 127, 255, 128}));
    // White keeps its chroma remainder of 7 from the integer conversion, so the float chroma is
    // small but not zero.
    EXPECT_EQ((stored<pixel::setterVUYA128, float>(vector, 65535, 65535, 65535, 32767)),
              (F32{7.0f / 22479.0f, 7.0f / 22479.0f, 1.0f, 1.0f}));
    // Colours.
    EXPECT_EQ((stored<pixel::setterVUYA, std::uint8_t>(vector, 65535, 0, 0, 0)), (U8{255, 84, 76, 0}));
    EXPECT_EQ((stored<pixel::setterVUYA, std::uint8_t>(vector, 0, 0, 65535, 0)), (U8{106, 255, 29, 0}));
    const F32 cyan = stored<pixel::setterVUYA128, float>(vector, 0, 65535, 65535, 0);
    EXPECT_EQ(cyan[0], -1.0f);
    EXPECT_NEAR(cyan[1], 0.3373f, 1e-4);
    // Cyan is white less red: (43983 - 13159) / 43983 is about 0.7008.
    EXPECT_NEAR(cyan[2], 0.7008f, 1e-4);
    // An input of 1 is 1 / 65535, about 256 units of 2^-24, hence the subnormal 0x0100.
    EXPECT_EQ((stored<pixel::setterRGBAHalf, std::uint16_t>(vector, 32768, 1, 0, 0)), (U16{0x3800, 0x0100, 0, 0}));
    // This layout truncates: 65534 scales to about 32767.5 and gives 32767, and 1 scales to just
    // over 0.5 and gives 0.
    EXPECT_EQ((stored<pixel::setterARGB15, std::uint16_t>(vector, 65534, 32768, 1, 0)), (U16{0, 32767, 16384, 0}));
    // Working YCC: low 16 bits as given, and the RGB-to-YCC form.
    EXPECT_EQ((stored<pixel::setterYCC, std::uint16_t>(vector, 70000, -5, 3, 32767)), (U16{4464, 32767, 65531, 3}));
    // The stored order is Y, alpha, Cr, Cb. Luma is kept as a magnitude with its sign in the top
    // bit of alpha: in the negative red case below, -13160 is stored as 13160 and alpha 5 becomes
    // 0x8005.
    EXPECT_EQ((stored<pixel::setterRGB2YCC, std::uint16_t>(vector, 65535, 65535, 65535, 16384)),
              (U16{43983, 16384, 7, 7}));
    // The RGB-to-YCC writer converts inputs out of range as they are.
    EXPECT_EQ((stored<pixel::setterRGB2YCC, std::uint16_t>(vector, -65535, 0, 0, 5)),
              (U16{13160, 0x8005, static_cast<std::uint16_t>(-22480), 7575}));
    // Inputs out of range reach the 8-bit writers as the nearest end.
    EXPECT_EQ((stored<pixel::setterRGBA, std::uint8_t>(vector, 70000, -3, 256, 32767)), (U8{255, 0, 1, 255}));
  }
}

// The nearest half of a value in [0, 1], halfway cases away from zero.
std::uint16_t nearestHalf(double x) {
  // Below 2^-14 a half has no implicit leading bit, so the count of 2^-24 units is the bit pattern
  // itself. Rounding up to 1024 gives 0x0400, the smallest normal half, without special handling.
  if (x < std::ldexp(1.0, -14)) {
    const double q = x * std::ldexp(1.0, 24);
    const double n = std::floor(q);
    return static_cast<std::uint16_t>(q - n >= 0.5 ? n + 1 : n);
  }
  int e = 0;
  const double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
  // Doubling m brings it to [1, 2); dropping the leading 1 leaves the ten fraction bits. For x =
  // 0.5, q is 0 and the exponent 14, giving 0x3800.
  const double q = (m * 2.0 - 1.0) * 1024.0;
  double n = std::floor(q);
  if (q - n >= 0.5) n += 1;
  int exponent = e - 1 + 15;
  // A fraction rounded up to 1024 no longer fits ten bits and must carry into the exponent: 65534
  // / 65535 ends as 0x3c00, which is 1.0.
  if (n == 1024) n = 0, exponent += 1;
  return static_cast<std::uint16_t>((exponent << 10) | static_cast<int>(n));
}

TEST(HostWriters, HalfAndSixteenBitSamplesOfEveryInput) {
  for (std::int32_t v = 0; v <= 65535; ++v) {
    const float unit = static_cast<float>(v) / 65535.0f;
    const std::uint16_t half = nearestHalf(unit);
    // Multiplying by a power of two is exact in float, so the only rounding before the truncation
    // is that of the division by 65535.
    const auto q = static_cast<std::uint16_t>(std::trunc(static_cast<double>(unit * 32768.0f)));
    for (const bool vector : {false, true}) {
      const U16 h = stored<pixel::setterRGBAHalf, std::uint16_t>(vector, v, v, v, 0);
      ASSERT_EQ(h[0], half) << v << (vector ? " vector" : " scalar");
      const U16 s = stored<pixel::setterARGB15, std::uint16_t>(vector, v, v, v, 0);
      ASSERT_EQ(s[1], q) << v << (vector ? " vector" : " scalar");
      const F32 f = stored<pixel::setterRGBA128, float>(vector, v, 0, 0, 0);
      ASSERT_EQ(f[0], unit) << v;
    }
  }
  // Every alpha too.
  for (std::int32_t a = 0; a <= 32767; ++a) {
    // Alpha has 15 bits and is widened by repeating its lowest bit: 32767 becomes 65535, exactly
    // 1.0, and 16384 becomes 32768.
    const float unit = static_cast<float>(2 * a + (a & 1)) / 65535.0f;
    for (const bool vector : {false, true}) {
      ASSERT_EQ((stored<pixel::setterBGRAHalf, std::uint16_t>(vector, 0, 0, 0, a)[3]), nearestHalf(unit)) << a;
    }
  }
}

// These rows reach past the [0, 1] range of the reference above. 65520 is halfway between 65504
// and 65536 and rounds up to the infinity pattern 0x7c00, whereas the much larger 1e6 gives
// 0x7fff, with the sign bit added for -1e6.
TEST(HostWriters, HalfConversionOfTheBitPattern) {
  const struct {
    float f;
    std::uint16_t h;
  } rows[] = {{1.0f, 0x3c00},
              {0.5f, 0x3800},
              {65504.0f, 0x7bff},
              {65520.0f, 0x7c00},
              {1e6f, 0x7fff},
              {-1e6f, 0xffff},
              {-2.0f, 0xc000},
              {std::ldexp(1.0f, -24), 0x0001},
              {std::ldexp(1.0f, -25), 0x0001},  // halfway: away from zero
              {std::ldexp(1.0f, -26), 0x0000},
              {0.0f, 0x0000}};
  for (const auto& row : rows) EXPECT_EQ(pixel::floatToHalf(row.f), row.h) << row.f;
}

}  // namespace
