// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Host layouts to YCC, YCC and float RGBA to 8-bit RGB, and the two-pass
// half-size average, against references written from the conversion rules.
#include <algorithm>
#include <array>
#include <cmath>

#include "kernel_test_support.h"

namespace {

using kt::Ycc;

// Runs the conversion and half-size kernels on generated and hand-worked pixels and compares their
// output bytes with plain scalar references. Host samples are decoded to double, passed to the
// reference of their layout and collected row by row; the kernel then runs on each path's device
// against that one expected list. The references keep the exact truncation, wrapping and clamping
// of the rules, since the comparisons allow no tolerance. Sums are formed in 64 bits and cut back
// to 32 here, which gives wrapping without signed overflow.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Luma and chroma of R', G', B' with 32-bit sums; the alpha bits are given.
Ycc fromPrimes(std::int64_t r, std::int64_t g, std::int64_t b, std::uint32_t alphaBits) {
  // The weights add up to 5498, so 8-bit white, 65280 in each channel, gives 358909440, and >> 13
  // makes that 43812.
  const std::int32_t l = wrap32(1645 * r + 3226 * g + 627 * b);
  // The shift rounds towards minus infinity, so a small negative sum still becomes -1 and is
  // stored as magnitude 1 with the sign bit. The 64-bit copy keeps the negation below from
  // overflowing.
  const std::int64_t v = l >> 13;
  Ycc p;
  p.y = static_cast<std::uint16_t>(static_cast<std::uint64_t>(v < 0 ? -v : v));
  p.a = static_cast<std::uint16_t>(alphaBits | (l < 0 ? 0x8000u : 0u));
  // Chroma is cut to 16 bits, not saturated. A red of 131070 gives 368306700 >> 13 = 44959, which
  // is stored as -20577.
  p.cr = static_cast<std::int16_t>(wrap32(2810 * r - 2355 * g - 454 * b) >> 13);
  p.cb = static_cast<std::int16_t>(wrap32(2810 * b - 947 * r - 1862 * g) >> 13);
  return p;
}

// NaN and range are tested before the cast, because converting a float outside the integer range
// is undefined. 2.0 and 1e30 give 65535; NaN and negatives give 0.
std::int32_t clamped(float s) {
  const float f = s * 65535.0f;
  if (std::isnan(f) || f <= 0.0f) return 0;
  return f >= 65535.0f ? 65535 : static_cast<std::int32_t>(f);
}
// Halves the 16-bit alpha and keeps 15 bits, leaving bit 15 free for the luma sign. The unsigned
// cast makes the shift logical; values past 65535 wrap under the mask, so 131072 gives 0.
std::uint32_t unclampedAlpha(std::int32_t a) { return (static_cast<std::uint32_t>(a) >> 1) & 0x7fff; }

// half and u16 are both two bytes wide but decode differently: half as floating point, u16 as a
// plain integer.
enum class Sample { u8, half, u16, f32 };

// Ties a kernel name suffix to the way its four samples are stored and to the reference that
// predicts its result. The positions index the samples in memory order; the two VUYA references
// ignore them and use fixed places.
struct Layout {
  const char* name;
  Sample sample;
  int r, g, b, a;  // sample positions (VUYA: V, U, Y, A)
  // The reference of one pixel from its four samples as double.
  Ycc (*ref)(const double* s, const Layout& l);
};

// Bytes are widened by 256, not 257, so 255 becomes 65280 and white stays just under full scale.
// Alpha 255 becomes 255 x 128 = 32640, not 32767.
Ycc rgb8(const double* s, const Layout& l) {
  return fromPrimes(256 * std::int64_t(s[l.r]), 256 * std::int64_t(s[l.g]), 256 * std::int64_t(s[l.b]),
                    std::uint32_t(s[l.a]) * 128);
}
// All four samples are clamped to 0..65535 before the matrix, so the 32-bit sums cannot wrap here,
// and a full alpha becomes 65535 >> 1 = 32767.
Ycc clampedGroup(const double* s, const Layout& l) {
  auto c = [&](int k) { return clamped(static_cast<float>(s[k])); };
  return fromPrimes(c(l.r), c(l.g), c(l.b), static_cast<std::uint32_t>(c(l.a)) >> 1);
}
// Without a clamp, values above 1 or below 0 reach the matrix, so negative luma and wrapped chroma
// are expected results for this layout.
Ycc halfUnclamped(const double* s, const Layout& l) {
  auto c = [&](int k) { return kt::truncRef(static_cast<float>(s[k]) * 65535.0f); };
  return fromPrimes(c(l.r), c(l.g), c(l.b), unclampedAlpha(c(l.a)));
}
// 32768 stands for 1.0. Alpha 16384 becomes 0.5 x 65535 = 32767.5, truncated to 32767 and halved
// to 16383. Samples above 32768 are not clamped.
Ycc fixed15(const double* s, const Layout& l) {
  auto c = [&](int k) { return kt::truncRef((static_cast<float>(s[k]) / 32768.0f) * 65535.0f); };
  return fromPrimes(c(l.r), c(l.g), c(l.b), unclampedAlpha(c(l.a)));
}
// Already luma and chroma, so there is no matrix, just integer scaling with truncating division.
// Chroma 0 maps to -22472 and 255 to 22479; the middle byte 128 gives 22563 - 22472 = 91, not 0.
Ycc vuya8(const double* s, const Layout&) {
  const auto v = std::int32_t(s[0]), u = std::int32_t(s[1]), y = std::int32_t(s[2]), a = std::int32_t(s[3]);
  Ycc p;
  p.y = static_cast<std::uint16_t>(y * 43983 / 255);
  p.a = static_cast<std::uint16_t>((a * 257) >> 1);
  p.cr = static_cast<std::int16_t>(v * 44951 / 255 - 22472);
  p.cb = static_cast<std::int16_t>(u * 44951 / 255 - 22472);
  return p;
}
// Positive and negative chroma have separate scales so that +1 and -1 land on 22479 and -22472,
// the same ends as the 8-bit layout. Luma truncates towards zero: -0.1 gives -4398, stored as 4398
// with the sign bit set.
Ycc vuyaFloat(const double* s, const Layout&) {
  auto chroma = [](float c) { return kt::truncRef(c * (c >= 0.0f ? 22479.0f : 22472.0f)); };
  const std::int64_t v = kt::truncRef(static_cast<float>(s[2]) * 43983.0f);
  Ycc p;
  p.y = static_cast<std::uint16_t>(static_cast<std::uint64_t>(v < 0 ? -v : v));
  p.a = static_cast<std::uint16_t>(unclampedAlpha(kt::truncRef(static_cast<float>(s[3]) * 65535.0f)) |
                                   (v < 0 ? 0x8000u : 0u));
  p.cr = static_cast<std::int16_t>(chroma(static_cast<float>(s[0])));
  p.cb = static_cast<std::int16_t>(chroma(static_cast<float>(s[1])));
  return p;
}

// Each name is appended to "process_YCC_from_" to find the kernel, so it must match the registered
// name exactly. The numbers are the positions of r, g, b and a within a pixel: BGRA has red at 2,
// ARGB has alpha at 0.
const Layout kLayouts[] = {
    {"VUYA8", Sample::u8, 0, 1, 2, 3, vuya8},          {"VUYA32", Sample::f32, 0, 1, 2, 3, vuyaFloat},
    {"BGRA8", Sample::u8, 2, 1, 0, 3, rgb8},           {"BGRAHalf", Sample::half, 2, 1, 0, 3, clampedGroup},
    {"BGRA32", Sample::f32, 2, 1, 0, 3, clampedGroup}, {"RGBA8", Sample::u8, 0, 1, 2, 3, rgb8},
    {"RGBA16", Sample::half, 0, 1, 2, 3, halfUnclamped}, {"RGBA16_alt", Sample::half, 0, 1, 2, 3, halfUnclamped},
    {"RGBA32", Sample::f32, 0, 1, 2, 3, clampedGroup}, {"ARGB8", Sample::u8, 1, 2, 3, 0, rgb8},
    {"ARGB15", Sample::u16, 1, 2, 3, 0, fixed15},      {"ARGB32", Sample::f32, 1, 2, 3, 0, clampedGroup},
};

int sampleBytes(Sample s) { return s == Sample::u8 ? 1 : s == Sample::f32 ? 4 : 2; }

// Host bytes of n samples covering the layout's edge values.
std::vector<std::uint8_t> hostSamples(Sample s, std::size_t n, std::uint32_t seed) {
  switch (s) {
    case Sample::u8: {
      auto b = kt::randomBytes(n, seed);
      // Puts both byte extremes into the first two pixels; random bytes alone might miss them.
      for (std::size_t i = 0; i < n && i < 8; ++i) b[i] = i % 2 ? 255 : 0;
      return b;
    }
    case Sample::half: return kt::asBytes(kt::edgeHalves(n, seed));
    case Sample::u16: {
      auto w = kt::asValues<std::uint16_t>(kt::randomBytes(2 * n, seed));
      const std::uint16_t edges[] = {0, 32768, 16384, 65535, 32767, 1};
      // A step of 7 is not a multiple of the four samples in a pixel, so successive edge values
      // fall on samples 0, 3, 2, 1 and so on instead of always hitting the same channel.
      for (std::size_t i = 0; i < n; i += 7) w[i] = edges[(i / 7) % 6];
      return kt::asBytes(w);
    }
    case Sample::f32: return kt::asBytes(kt::edgeFloats(n, seed));
  }
  return {};
}

// Copies through memcpy because the byte buffer promises no alignment for wider types. A double
// holds every finite value of these formats exactly, so the references can cast back to float
// without loss.
double sampleAt(Sample s, const std::uint8_t* p) {
  switch (s) {
    case Sample::u8: return *p;
    case Sample::half: {
      std::uint16_t h;
      std::memcpy(&h, p, 2);
      return kt::halfValue(h);
    }
    case Sample::u16: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case Sample::f32: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
  }
  return 0;
}

// Odd widths, a padded row, and a flipped view with row and column offsets.
struct Geometry {
  const char* name;
  std::int32_t width, rows, pad;
  bool flippedView;
};
// Widths such as 37 and 7 leave pixels over after groups of four or eight, and width 1 never fills
// a group. Padding shows up a kernel that steps by width instead of by row bytes.
const Geometry kGeometries[] = {
    {"37 x 6 padded", 37, 6, 12, false}, {"1 x 3", 1, 3, 0, false}, {"7 x 2", 7, 2, 4, false},
    {"flipped, offset view of 41 x 9", 41, 9, 8, true},
};

TEST(HostToYCC, EveryLayoutMatchesItsRulesOnEveryPath) {
  for (const Layout& layout : kLayouts) {
    for (const Geometry& g : kGeometries) {
      SCOPED_TRACE(std::string(layout.name) + ", " + g.name);
      const int sb = sampleBytes(layout.sample), pb = 4 * sb;
      const auto host = kt::dims(g.width, g.rows, pb, g.pad);
      // The count comes from the row bytes, so the padding is filled with samples as well and
      // reading it by mistake would change the result.
      const auto bytes = hostSamples(layout.sample, static_cast<std::size_t>(host.rowBytes) * g.rows / sb, 7u + g.width);
      auto view = host;
      if (g.flippedView) {
        // The view keeps 38 of 41 columns, starting at column 2, and 7 of 9 rows. Host pixels
        // remain outside it on every side.
        view.width -= 3, view.rows -= 2, view.xOffset = 2, view.yOffset = 1, view.flip = 1;
      }
      // The pixel of view row r, column c.
      std::vector<Ycc> expected;
      for (int r = 0; r < view.rows; ++r) {
        // A flipped view counts its rows from the last stored one. With 9 stored rows and offset
        // 1, view row 0 is stored row 7 and view row 6 is stored row 1.
        const int stored = g.flippedView ? view.totalRows - 1 - (r + view.yOffset) : r;
        for (int c = 0; c < view.width; ++c) {
          const std::uint8_t* px = bytes.data() + std::size_t(stored) * host.rowBytes + std::size_t(c + view.xOffset) * pb;
          double s[4];
          for (int k = 0; k < 4; ++k) s[k] = sampleAt(layout.sample, px + k * sb);
          expected.push_back(layout.ref(s, layout));
        }
      }
      kt::forEachPath([&](const std::string& label, const auto& device) {
        SCOPED_TRACE(label);
        const auto in = kt::image(device, host, bytes);
        const auto out = kt::image(device, kt::dims(view.width, view.rows, 8, 0, VT_PSDK_NS::common::kPixelYCC));
        // The work size is rows first, then columns, and is taken from the view, not from the
        // larger host image.
        ASSERT_TRUE(kt::run(device, std::string("process_YCC_from_") + layout.name,
                            {kt::Arg::in(in, view), kt::Arg::out(out)},
                            {std::uint32_t(view.rows), std::uint32_t(view.width)}));
        const auto got = kt::asValues<Ycc>(kt::bytesOf(*out));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "pixel " << i;
      });
    }
  }
}

// One host pixel against the values worked out by hand.
struct Worked {
  // The pixel is given as raw host bytes in the layout's own sample order; its length also sets
  // the bytes per pixel of the input image.
  const char* layout;
  std::vector<std::uint8_t> pixel;
  Ycc expected;
};

std::vector<std::uint8_t> floats(float a, float b, float c, float d) { return kt::asBytes(std::vector<float>{a, b, c, d}); }
std::vector<std::uint8_t> words(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
  return kt::asBytes(std::vector<std::uint16_t>{a, b, c, d});
}

TEST(HostToYCC, WorkedExamples) {
  // Used in a case whose other samples are 2.0, -0.5 and 1e30: after clamping it must equal plain
  // opaque red.
  const float nan = std::nanf("");
  const Worked cases[] = {
      {"BGRA8", {255, 255, 255, 255}, {43812, 32640, 7, 7}},
      {"RGBA32", floats(1, 1, 1, 1), {43983, 32767, 7, 7}},
      {"RGBA8", {255, 0, 0, 255}, {13108, 32640, 22392, -7547}},
      {"RGBA32", floats(1, 0, 0, 1), {13159, 32767, 22479, -7576}},
      {"VUYA8", {128, 128, 0, 0}, {0, 0, 91, 91}},
      {"VUYA8", {0, 255, 255, 255}, {43983, 32767, -22472, 22479}},
      {"VUYA32", floats(-1.0f, 1.0f, -0.1f, 1.0f), {4398, 0x8000 | 32767, -22472, 22479}},
      {"RGBA32", floats(2.0f, -0.5f, nan, 1e30f), {13159, 32767, 22479, -7576}},
      {"RGBA16", words(0x4000, 0, 0, 0x3c00), {26319, 32767, -20577, -15152}},
      {"ARGB15", words(32768, 0, 0, 0), {0, 32767, 0, 0}},
      {"ARGB15", words(16384, 0, 0, 0), {0, 16383, 0, 0}},
  };
  const auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  for (const Worked& w : cases) {
    SCOPED_TRACE(w.layout);
    const auto pb = static_cast<std::int32_t>(w.pixel.size());
    const auto in = kt::image(*device, kt::dims(1, 1, pb), w.pixel);
    const auto out = kt::image(*device, kt::dims(1, 1, 8));
    ASSERT_TRUE(kt::run(*device, std::string("process_YCC_from_") + w.layout, {kt::Arg::in(in), kt::Arg::out(out)}, {1, 1}));
    EXPECT_EQ(kt::asValues<Ycc>(kt::bytesOf(*out))[0], w.expected);
  }
}

TEST(HostToYCC, WidthZeroWritesNothing) {
  const auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  const auto in = kt::image(*device, kt::dims(8, 2, 4), kt::randomBytes(64, 1));
  // A known fill over the whole output, 8 x 2 pixels of 8 bytes, so that any write made for zero
  // columns shows in the comparison.
  const std::vector<std::uint8_t> marks(128, 0xab);
  const auto out = kt::image(*device, kt::dims(8, 2, 8), marks);
  ASSERT_TRUE(kt::run(*device, "process_YCC_from_BGRA8", {kt::Arg::in(in), kt::Arg::out(out)}, {2, 0}));
  EXPECT_EQ(kt::bytesOf(*out), marks);
}

// Working-to-RGB: P = +-(|Y| & 65535) x 1526, then R, G, B from the chroma,
// each >> 10 plus 2 when bit 10 is set, clamped.
std::int32_t rgbChannel(std::int64_t v) {
  const std::int64_t s = v >> 10;
  // Bit 10 of v is the lowest bit of s, so odd results gain 2 and even ones do not. Y 1 gives 1526
  // >> 10 = 1, then 3, while Y 2 gives 2980 more or less the same path to an even 2.
  const std::int64_t r = s + ((v & 1024) ? 2 : 0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, 0, 65535));
}
std::array<std::int32_t, 3> rgbRef(std::int64_t y, std::int64_t cr, std::int64_t cb) {
  // The magnitude is masked to 16 bits before the sign is put back, so the product is symmetric
  // around zero; the rounding down comes later, in the shift.
  const std::int64_t p = (y < 0 ? -1 : 1) * ((y < 0 ? -y : y) & 65535) * 1526;
  return {rgbChannel(p + 2092 * cr), rgbChannel(p - 1066 * cr - 516 * cb), rgbChannel(p + 2644 * cb)};
}

TEST(ToRGB8, YccAndFloatRGBAMatchTheirRulesOnEveryPath) {
  const int w = 29, rows = 4;
  const auto ycc = kt::randomBytes(std::size_t(w) * rows * 8, 5);
  const auto rgba = kt::asBytes(kt::edgeFloats(std::size_t(w) * rows * 4, 6));
  std::vector<std::uint8_t> fromYcc, fromRgba;
  for (int i = 0; i < w * rows; ++i) {
    Ycc p;
    std::memcpy(&p, ycc.data() + 8 * i, 8);
    for (const auto c : rgbRef(kt::lumaOf(p), p.cr, p.cb)) fromYcc.push_back(static_cast<std::uint8_t>(c >> 8));
    float f[4];
    std::memcpy(f, rgba.data() + 16 * i, 16);
    // Samples are taken as 2, 1, 0 because this kernel writes blue first. The 16-bit value is cut
    // to its high byte, not rounded.
    for (const int k : {2, 1, 0}) fromRgba.push_back(static_cast<std::uint8_t>(clamped(f[k]) >> 8));
  }
  kt::forEachPath([&](const std::string& label, const auto& device) {
    SCOPED_TRACE(label);
    const auto a = kt::image(device, kt::dims(w, rows, 8), ycc);
    const auto b = kt::image(device, kt::dims(w, rows, 16), rgba);
    const auto outA = kt::image(device, kt::dims(w, rows, 3));
    const auto outB = kt::image(device, kt::dims(w, rows, 3));
    ASSERT_TRUE(kt::run(device, "process_RGB8_from_YCC", {kt::Arg::in(a), kt::Arg::out(outA)}, {rows, w}));
    ASSERT_TRUE(kt::run(device, "process_BGR8_from_RGBA32", {kt::Arg::in(b), kt::Arg::out(outB)}, {rows, w}));
    EXPECT_EQ(kt::bytesOf(*outA), fromYcc);
    EXPECT_EQ(kt::bytesOf(*outB), fromRgba);
  });
}

TEST(ToRGB8, WorkedExamples) {
  struct Case {
    Ycc in;
    std::array<std::uint8_t, 3> rgb;
  };
  // The last case is luma -100, from the sign bit in the alpha word; its negative channels clamp
  // to black.
  const Case cases[] = {
      {{43983, 0, 0, 0}, {255, 255, 255}}, {{20000, 0, 0, 0}, {116, 116, 116}},
      {{13108, 0, 22392, -7547}, {255, 0, 0}}, {{100, 0x8000, 0, 0}, {0, 0, 0}},
  };
  // The 16-bit values behind them: white clamps to 65535, Y 20000 gives
  // 29804, Y 1, 2, 3 give 3, 2, 4, the red gives (65280, 26, 49).
  EXPECT_EQ(rgbRef(43983, 0, 0)[0], 65535);
  EXPECT_EQ(rgbRef(20000, 0, 0)[1], 29804);
  EXPECT_EQ((std::array{rgbRef(1, 0, 0)[0], rgbRef(2, 0, 0)[0], rgbRef(3, 0, 0)[0]}), (std::array{3, 2, 4}));
  EXPECT_EQ(rgbRef(13108, 22392, -7547), (std::array{65280, 26, 49}));
  const auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto in = kt::image(*device, kt::dims(1, 1, 8), kt::asBytes(std::vector<Ycc>{c.in}));
    const auto out = kt::image(*device, kt::dims(1, 1, 3));
    ASSERT_TRUE(kt::run(*device, "process_RGB8_from_YCC", {kt::Arg::in(in), kt::Arg::out(out)}, {1, 1}));
    const auto got = kt::bytesOf(*out);
    EXPECT_EQ((std::array{got[0], got[1], got[2]}), c.rgb);
  }
}

// The two-pass 3 x 3 average at half size, from its edge rules.
std::vector<Ycc> halfAverageRef(const std::vector<Ycc>& src, int w, int rows, int dw, int dr) {
  // Lane order is luma, Cr, Cb, alpha, with the luma sign already applied so that negative and
  // positive pixels average correctly.
  auto lanes = [](const Ycc& p) { return std::array<std::int64_t, 4>{kt::lumaOf(p), p.cr, p.cb, kt::alphaOf(p)}; };
  std::vector<std::array<std::int64_t, 4>> mid(std::size_t(dw) * rows);
  for (int y = 0; y < rows; ++y) {
    for (int j = 0; j < dw; ++j) {
      // At the left edge the centre pixel counts twice. At the right edge of an odd width the left
      // neighbour does: with w = 5 and j = 2 the pixels are 3, 4 and 3.
      const int c = 2 * j, left = j > 0 ? c - 1 : c, right = c < w - 1 ? c + 1 : left;
      for (int k = 0; k < 4; ++k) {
        mid[std::size_t(y) * dw + j][k] = lanes(src[std::size_t(y) * w + left])[k] + lanes(src[std::size_t(y) * w + c])[k] +
                                        lanes(src[std::size_t(y) * w + right])[k];
      }
    }
  }
  std::vector<Ycc> out;
  for (int i = 0; i < dr; ++i) {
    int n[3];
    // The first-row rule is tested first, so it also serves a single output row: 2 source rows
    // give 0, 0, 1. For the last of 5 output rows from 9, the rows are 7, 7, 8; inner row 1 reads
    // 1, 2, 3.
    if (i == 0) n[0] = 0, n[1] = 0, n[2] = 1;
    else if (i == dr - 1) n[0] = 2 * i - 1, n[1] = 2 * i - 1, n[2] = 2 * i < rows ? 2 * i : 2 * i - 1;
    else n[0] = 2 * i - 1, n[1] = 2 * i, n[2] = 2 * i + 1;
    for (int j = 0; j < dw; ++j) {
      std::int64_t v[4];
      for (int k = 0; k < 4; ++k) {
        const std::int64_t s = mid[std::size_t(n[0]) * dw + j][k] + mid[std::size_t(n[1]) * dw + j][k] + mid[std::size_t(n[2]) * dw + j][k];
        // The first pass stores plain sums, so the whole division by 9 happens here. Sums stay far
        // below 2^24 and convert to float exactly.
        v[k] = static_cast<std::int64_t>(std::trunc(static_cast<float>(s) / 9.0f + 0.5f));
      }
      // The lanes are reordered here, since alpha comes second in the pixel but last in the lanes.
      out.push_back(kt::yccOf(v[0], v[3], v[1], v[2]));
    }
  }
  return out;
}

TEST(HalfSizeAverage, TwoPassesMatchTheirEdgeRulesOnEveryPath) {
  struct Case {
    int w, rows;
  };
  // Covers an odd size, an even size and a height that yields one output row. 17 x 9 becomes 9 x
  // 5, 16 x 8 becomes 8 x 4, and 5 x 2 becomes 3 x 1.
  for (const Case c : {Case{17, 9}, Case{16, 8}, Case{5, 2}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.rows));
    const int dw = (c.w + 1) / 2, dr = c.rows / 2 + (c.rows % 2);
    const auto src = kt::asValues<Ycc>(kt::randomBytes(std::size_t(c.w) * c.rows * 8, 3));
    const auto expected = halfAverageRef(src, c.w, c.rows, dw, dr);
    kt::forEachPath([&](const std::string& label, const auto& device) {
      SCOPED_TRACE(label);
      const auto in = kt::image(device, kt::dims(c.w, c.rows, 8), kt::asBytes(src));
      // The intermediate keeps every source row and has 16 bytes per pixel, because a sum of three
      // 16-bit values, up to 196605, no longer fits 16 bits.
      const auto mid = kt::image(device, kt::dims(dw, c.rows, 16));
      const auto out = kt::image(device, kt::dims(dw, dr, 8));
      ASSERT_TRUE(kt::run(device, "process_scaleDown2AverageYCC_stage1", {kt::Arg::in(in), kt::Arg::out(mid)},
                          {std::uint32_t(c.rows), std::uint32_t(dw)}));
      ASSERT_TRUE(kt::run(device, "process_scaleDown2AverageYCC_stage2", {kt::Arg::in(mid), kt::Arg::out(out)},
                          {std::uint32_t(dr), std::uint32_t(dw)}));
      EXPECT_EQ(kt::asValues<Ycc>(kt::bytesOf(*out)), expected);
    });
  }
}

TEST(HalfSizeAverage, ConstantImagesKeepTheirValuesButNegativeOnesRoundUp) {
  const auto device = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
  const std::vector<Ycc> src(8 * 6, Ycc{500, 20000, -100, 300});
  const auto in = kt::image(*device, kt::dims(8, 6, 8), kt::asBytes(src));
  const auto mid = kt::image(*device, kt::dims(4, 6, 16));
  const auto out = kt::image(*device, kt::dims(4, 3, 8));
  ASSERT_TRUE(kt::run(*device, "process_scaleDown2AverageYCC_stage1", {kt::Arg::in(in), kt::Arg::out(mid)}, {6, 4}));
  ASSERT_TRUE(kt::run(*device, "process_scaleDown2AverageYCC_stage2", {kt::Arg::in(mid), kt::Arg::out(out)}, {3, 4}));
  // Cr sums to -900; -900 / 9 + 0.5 = -99.5, which truncates towards zero to -99. Positive values
  // come back unchanged: 500.5 truncates to 500.
  for (const Ycc& p : kt::asValues<Ycc>(kt::bytesOf(*out))) EXPECT_EQ(p, (Ycc{500, 20000, -99, 300}));
}

}  // namespace
