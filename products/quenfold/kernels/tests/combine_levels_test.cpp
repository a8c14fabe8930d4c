// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Level combination: the edge weights, the bases and the strength mix at the
// levels above the finest (in place into the smoothed level), the finest
// level's filter mix, Light step and before-and-after views, the table
// limits, skip-finest, the record size, narrow images, cancel, and the same
// bytes on every path and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "output_test_support.h"
#include "records.h"

namespace {

using qo::Arg;
using qo::Call;
using qo::Ycc;
using Params = VT_PSDK_NS::qf::CombineLevelsParams;
using Entry = std::array<std::int32_t, 4>;
using Map = std::array<std::uint8_t, 4>;

// Images of one level; the strength table (230 entries) and the curve.
struct Level {
  std::int32_t width = 0, rows = 0;
  // Pixels run row by row, width x rows per image. Where s - u + f is the plain reconstruction, m
  // is what a strong edge byte in e pulls the base towards.
  std::vector<Ycc> s, u, m, f;
  std::vector<Map> e;
  // Indexed by level x 23 + luma band, so 10 levels of 23 bands make 230 entries. A strength of
  // 128 gives the base, 0 the plain reconstruction, and the default 64 lies halfway between them.
  std::vector<Entry> table = std::vector<Entry>(230, Entry{64, 64, 64, 0});
  // Indexed by a 16-bit channel value. The default maps everything to 0, so a test that turns on
  // Light or white balance needs a filled curve.
  std::vector<std::int32_t> curve = std::vector<std::int32_t>(65536, 0);
};

// Everything is drawn from the seed, so a failing case can be repeated with the same three
// arguments.
Level randomLevel(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  Level l;
  l.width = w;
  l.rows = h;
  const std::size_t n = std::size_t(w) * h;
  // Lumas within +-50000 and chroma within +-20000, as pyramid levels hold.
  auto img = [&](std::uint32_t k) {
    const auto b = qo::randomBytes(n * 8, seed * 17 + k);
    std::vector<Ycc> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int y = (b[8 * i] | b[8 * i + 1] << 8) % 100001 - 50000;
      // The second word is cut to 15 bits because its bit 15 carries the sign of the luma, which
      // qo::ycc is given separately.
      v[i] = qo::ycc(y, (b[8 * i + 2] | b[8 * i + 3] << 8) & 0x7fff, (b[8 * i + 4] | b[8 * i + 5] << 8) % 40001 - 20000,
                     (b[8 * i + 6] | b[8 * i + 7] << 8) % 40001 - 20000);
    }
    return v;
  };
  l.s = img(1), l.u = img(2), l.m = img(3), l.f = img(4);
  l.e = qo::asValues<Map>(qo::randomBytes(n * 4, seed * 17 + 5));
  const auto t = qo::randomBytes(230 * 3, seed + 9);
  // Strengths run from -16 to 144. Going past both 0 and 128 makes the mix extrapolate beyond the
  // plain reconstruction and beyond the base, as well as blend between them.
  for (int i = 0; i < 230; ++i) l.table[i] = {t[3 * i] % 161 - 16, t[3 * i + 1] % 161 - 16, t[3 * i + 2] % 161 - 16, 0};
  l.curve.resize(65536);
  // Values run from -2000 to 67999, so lookups meet the clamp at both ends of the 16-bit range.
  for (int i = 0; i < 65536; ++i) l.curve[i] = (i * 7 + 300) % 70000 - 2000;
  return l;
}

// The call as the pipeline queues it: output = image 4, or the smoothed
// level itself (image 2) when inPlace.
Call levelCall(const std::string& layout, const Level& l, const Params& p, std::int32_t outBytes, bool inPlace,
               std::int32_t outRows = 0) {
  Call c;
  c.name = "process_qf_combineLevels_" + layout;
  const auto d8 = qo::dims(l.width, l.rows, 8);
  // The order matters: args refer to these images by index, and tests read results from index 2 or
  // 4. Only the output's row count can differ from the level's, through outRows.
  c.images = {{d8, qo::asBytes(l.s)},
              {d8, qo::asBytes(l.u)},
              {d8, qo::asBytes(l.m)},
              {d8, qo::asBytes(l.f)},
              {qo::dims(l.width, outRows > 0 ? outRows : l.rows, outBytes), {}},
              {qo::dims(l.width, l.rows, 4), qo::asBytes(l.e)}};
  // In place, image 2 is both the third input and the output. Tests replace single arguments by
  // position (2, 5, 6 and 8), so inserting one here means changing those as well.
  c.args = {Arg::In(0),
            Arg::In(1),
            Arg::In(2),
            Arg::In(3),
            Arg::Out(inPlace ? 2 : 4),
            Arg::In(5),
            Arg::Buffer(qo::asBytes(l.table)),
            Arg::Buffer(qo::asBytes(l.curve)),
            Arg::Record(qo::recordOf(p))};
  // Rows come first, then width. The count stays at the level's own rows even when outRows
  // declares a taller output.
  c.work = {static_cast<std::uint32_t>(l.rows), static_cast<std::uint32_t>(l.width)};
  return c;
}

// Tests get the finest level by passing a proxy equal to the level, and a level above the finest
// by passing a lower proxy; (0, -1) puts level 0 itself above the finest.
Params levelParams(std::int32_t level, std::int32_t proxy) {
  Params p{};
  p.level = level;
  p.proxyLevel = proxy;
  p.exposure = 1.0f;
  p.redFactor = 1.0f;
  p.blueFactor = 1.0f;
  return p;
}

// ---------------------------------------------------------------------------
// The reference, written from the description of the kernel.

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Divides by 1024 rounding down, then raises an odd quotient by 2 before clamping: 2048 gives 2,
// 3072 gives 5. Floor matters below zero: -1 floors to -1, which is odd and ends as 1, where
// truncation would give 0.
std::int64_t q(std::int64_t s) {
  const std::int64_t f = floorDiv(s, 1024);
  return std::clamp<std::int64_t>(f + ((f & 1) ? 2 : 0), 0, 65535);
}
struct Rgb {
  std::int64_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// Weights are in 1/1024 units and q does the scaling. With zero chroma the three channels agree:
// luma 1000 gives 1526000 / 1024, so 1490 in each.
Rgb toRgb(std::int64_t y, std::int64_t cr, std::int64_t cb) {
  return {q(1526 * y + 2092 * cr), q(1526 * y - 1066 * cr - 516 * cb), q(1526 * y + 2644 * cb)};
}
// Widens 15-bit alpha to 16 bits by repeating the low bit, so 0 stays 0 and 0x7fff becomes 65535.
// Shifting right by one gives the 15-bit value back. Bit 15 is masked off first.
std::int64_t a16(const Ycc& p) { return 2 * (p.a & 0x7fff) + (p.a & 1); }

// Wide and unclamped, because filtered values may go below 0 or past 16 bits until the caller
// stores or converts them.
struct Yc {
  std::int64_t y, cr, cb;
};
// Builds a base between f and m from the edge bytes, then moves from it towards the plain
// reconstruction by the table strength. refAbove and refProcessed both start from this result.
Yc refFiltered(const Level& l, std::size_t i, const Params& p) {
  const Ycc &S = l.s[i], &U = l.u[i], &F = l.f[i];
  const Yc plain{qo::lumaOf(S) - qo::lumaOf(U) + qo::lumaOf(F), S.cr - U.cr + F.cr, S.cb - U.cb + F.cb};
  // Returning here, before m, e and the table are read, is what lets the skip-finest test pass
  // empty views for them.
  if (p.skipFinest != 0 && p.level == 0) return plain;
  const Ycc& M = l.m[i];
  const Map& E = l.e[i];
  int w;
  // Weak edges are remapped piecewise: 20 gives 0, 21 gives 1, 22 gives 5, 25 gives 17, 26 gives
  // 21 and 30 gives 29. From 31 on the byte is its own weight.
  if (E[0] <= 20)
    w = 0;
  else if (E[0] <= 25)
    w = 4 * E[0] - 83;
  else if (E[0] <= 30)
    w = 2 * E[0] - 31;
  else
    w = E[0];
  std::int64_t yb = qo::lumaOf(F);
  // Weights below 4 keep f exactly, so edge byte 21 (weight 1) still counts as no edge. Otherwise
  // u lies between -1 and 0 and its cube is negative, which moves the result from m towards f; at
  // weight 255 it is m.
  if (w >= 4) {
    const float u = static_cast<float>(w - 255) / 255.0f;
    // Keep the float type, the order (u * u) * u and the truncating cast: the comparison with the
    // kernel is exact, and another rounding could shift a luma by one.
    yb = static_cast<std::int64_t>(static_cast<float>(qo::lumaOf(M)) -
                                   static_cast<float>(qo::lumaOf(F) - qo::lumaOf(M)) * ((u * u) * u));
  }
  // Chroma edge bytes run to 127; twice the byte is the weight.
  auto base = [](std::int64_t cm, std::int64_t cf, int b) {
    // 16581375 is 255 cubed. Byte 50 gives k = 155; byte 127 gives k = 1, which the division
    // reduces to nothing for 16-bit chroma. The product needs 64 bits, and dividing last keeps the
    // fraction until the end.
    const std::int64_t k = 255 - std::min(2 * b, 255);
    return b >= 4 ? cm + ((cf - cm) * k * k * k) / 16581375 : cf;
  };
  const std::int64_t crb = base(M.cr, F.cr, E[1]), cbb = base(M.cb, F.cb, E[2]);
  // Bands are 2048 lumas wide. Negative lumas fall in band 0 and those from 45056 up share band
  // 22, so with the level held to 0..9 the largest index is 9 x 23 + 22 = 229.
  const int band = std::min(std::max<std::int64_t>(qo::lumaOf(F), 0) >> 11, std::int64_t{22});
  const int level = std::clamp(p.level, 0, 9);
  const Entry& t = l.table[std::size_t(level * 23 + band)];
  return {yb - ((plain.y - yb) * (t[0] - 128)) / 128, crb - ((plain.cr - crb) * (t[1] - 128)) / 128,
          cbb - ((plain.cb - cbb) * (t[2] - 128)) / 128};
}
// The working pixel a level above the finest stores.
Ycc refAbove(const Level& l, std::size_t i, const Params& p) {
  const Yc v = refFiltered(l, i, p);
  // Alpha follows s + f - u modulo 65536 instead of being clamped: with s and f at 0x7fff and u at
  // 0, 131070 wraps to 65534 and gives 0x7fff. The shift leaves bit 15 clear.
  const std::int64_t a = ((a16(l.s[i]) + a16(l.f[i]) - a16(l.u[i])) & 0xffff) >> 1;
  Ycc o;
  o.y = static_cast<std::uint16_t>(std::max<std::int64_t>(v.y, 0));
  o.a = static_cast<std::uint16_t>(a);
  // Chroma is cut to its low 16 bits, not clamped, so 50000 is stored as -15536. Luma above is
  // floored at 0 instead.
  o.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(v.cr));
  o.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(v.cb));
  return o;
}
// Both the index and the value found are clamped, so a channel scaled past 65535 reads the last
// entry and a negative entry gives 0.
std::int64_t curveAt(const Level& l, std::int64_t i) {
  return std::clamp<std::int64_t>(l.curve[std::size_t(std::clamp<std::int64_t>(i, 0, 65535))], 0, 65535);
}
Rgb refProcessed(const Level& l, std::size_t i, const Params& p) {
  const Yc v = refFiltered(l, i, p);
  const Ycc& S = l.s[i];
  // A filter of 128 gives the filtered value, 0 the source and 64 the midpoint. Luma alone is
  // floored at 0 here; chroma stays signed.
  const std::int64_t yf = std::max<std::int64_t>(0, (p.lumaFilter * v.y - (p.lumaFilter - 128) * qo::lumaOf(S)) / 128);
  const std::int64_t crf = (p.colorFilter * v.cr - (p.colorFilter - 128) * S.cr) / 128;
  const std::int64_t cbf = (p.colorFilter * v.cb - (p.colorFilter - 128) * S.cb) / 128;
  Rgb c = toRgb(yf, crf, cbf);
  // Either setting sends all three channels through the curve. Red and blue are scaled by their
  // factors and truncated before the lookup, green is looked up as it is.
  if (p.light > 0 || p.whiteBalance != 0) {
    c = {curveAt(l, static_cast<std::int64_t>(std::trunc(static_cast<float>(c.r) * p.redFactor))), curveAt(l, c.g),
         curveAt(l, static_cast<std::int64_t>(std::trunc(static_cast<float>(c.b) * p.blueFactor)))};
  }
  return c;
}
// Unlike refProcessed, luma is not floored at 0 before conversion. With luma -1000 and cr 2000,
// red is 2597 here but 4087 after flooring, so the two cannot be swapped even with both filters at
// 0.
Rgb refUnfiltered(const Level& l, std::size_t i) { return toRgb(qo::lumaOf(l.s[i]), l.s[i].cr, l.s[i].cb); }

// RGB and 15-bit alpha back from a float RGBA output.
struct Out {
  Rgb c;
  std::int64_t a;
};
// Scaling by 65535 and rounding recovers the 16-bit integers. Alpha then loses its repeated low
// bit, so it can be compared with the stored 15-bit value.
std::vector<Out> floatRgba(const std::vector<std::uint8_t>& bytes) {
  const auto f = qo::asValues<float>(bytes);
  std::vector<Out> o;
  for (std::size_t i = 0; i + 3 < f.size(); i += 4) {
    o.push_back({{std::lround(f[i] * 65535.0), std::lround(f[i + 1] * 65535.0), std::lround(f[i + 2] * 65535.0)},
                 std::lround(f[i + 3] * 65535.0) >> 1});
  }
  return o;
}

// ---------------------------------------------------------------------------

TEST(CombineLevels, AboveTheFinestLevelInPlaceMatchesTheReference) {
  // Sizes start at a single pixel to reach narrow images. Level 13 lies beyond the table and takes
  // the row of level 9.
  for (const auto& [w, h, level, proxy] :
       {std::tuple{1, 1, 1, 0}, {2, 1, 3, 0}, {3, 2, 4, 1}, {3, 17, 6, 2}, {29, 7, 9, 0}, {5, 3, 13, 0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " level " << level << " proxy " << proxy);
    const Level l = randomLevel(w, h, 3u * w + h);
    const Params p = levelParams(level, proxy);
    const auto inPlace = qo::runInline(levelCall("YCC", l, p, 8, true));
    const auto apart = qo::runInline(levelCall("YCC", l, p, 8, false));
    ASSERT_TRUE(inPlace.ran && apart.ran);
    // Equal bytes show that writing over m does not disturb pixels still to be read.
    EXPECT_EQ(inPlace.images[2], apart.images[4]);
    const auto out = qo::asValues<Ycc>(apart.images[4]);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], refAbove(l, i, p)) << "pixel " << i;
  }
}

// One pixel above the finest level; the stored working pixel.
Ycc onePixel(const Ycc& s, const Ycc& u, const Ycc& m, const Ycc& f, Map e, Entry t, std::int32_t level = 1) {
  Level l;
  l.width = l.rows = 1;
  l.s = {s}, l.u = {u}, l.m = {m}, l.f = {f}, l.e = {e};
  // The same strength in every entry makes the result independent of level and luma band.
  l.table.assign(230, t);
  const auto got = qo::runInline(levelCall("YCC", l, levelParams(level, 0), 8, true));
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(got.ran);
  return qo::asValues<Ycc>(got.images[2])[0];
}

TEST(CombineLevels, EdgeBytesSteerTheBases) {
  // The cases below pass s for u as well, so the detail cancels and the plain reconstruction is f.
  const Ycc s = qo::ycc(0, 0, 0, 0), m = qo::ycc(1000, 0, -300, 600), f = qo::ycc(3000, 0, 900, -100);
  const Entry base{128, 128, 128, 0};  // the output is the base itself
  for (int e = 0; e <= 21; ++e) EXPECT_EQ(onePixel(s, s, m, f, {std::uint8_t(e), 0, 0, 0}, base).y, 3000) << e;
  // 22: weight 5, the first blend; 255: the smoothed luma exactly.
  const float u = (5.0f - 255.0f) / 255.0f;
  // u is about -0.98 and its cube about -0.942, so 1000 + 1884.6 truncates to 2884.
  EXPECT_EQ(onePixel(s, s, m, f, {22, 0, 0, 0}, base).y, static_cast<int>(1000.0f - 2000.0f * ((u * u) * u)));
  EXPECT_EQ(onePixel(s, s, m, f, {255, 0, 0, 0}, base).y, 1000);
  for (int e = 0; e <= 3; ++e) {
    const Ycc o = onePixel(s, s, m, f, {0, std::uint8_t(e), std::uint8_t(e), 0}, base);
    EXPECT_EQ(o.cr, 900) << e;
    EXPECT_EQ(o.cb, -100) << e;
  }
  // The strongest chroma edge the detectors write, 127, takes the smoothed
  // chroma as 255 does.
  for (const std::uint8_t strong : {127, 128, 255}) {
    const Ycc strongest = onePixel(s, s, m, f, {0, strong, strong, 0}, base);
    EXPECT_EQ(strongest.cr, -300) << int(strong);
    EXPECT_EQ(strongest.cb, 600) << int(strong);
  }
  const Ycc some = onePixel(s, s, m, f, {0, 50, 100, 0}, base);
  // Byte 50 gives -300 + 269 = -31, and byte 100 (k = 55) gives 600 - 7 = 593. The LL keeps 1200 x
  // 155 cubed, about 4.5 billion, from overflowing int.
  EXPECT_EQ(some.cr, -300 + (1200LL * 155 * 155 * 155) / 16581375);
  EXPECT_EQ(some.cb, 600 + (-700LL * 55 * 55 * 55) / 16581375);
}

TEST(CombineLevels, StrengthMixesDetailAgainstTheBase) {
  // Base = upscaled result (edges 0) 3000; plain reconstruction 5000 - 1000 + 3000.
  const Ycc s = qo::ycc(5000, 0, 40, 40), u = qo::ycc(1000, 0, 0, 0), f = qo::ycc(3000, 0, 0, 0);
  const Ycc m = qo::ycc(0, 0, 0, 0);
  const struct {
    std::int32_t t;
    // The detail is 7000 - 3000 = 4000. Strength 192 takes half of it off the base for 1000, and
    // -64 adds one and a half times it for 9000.
    int y;
  } rows[] = {{128, 3000}, {0, 7000}, {64, 5000}, {192, 1000}, {-64, 9000}};
  for (const auto& row : rows) {
    EXPECT_EQ(onePixel(s, u, m, f, {0, 0, 0, 0}, {row.t, row.t, row.t, 0}).y, row.y) << row.t;
  }
  // A negative result stores luma 0 with the sign bit clear; chroma keeps
  // its low 16 bits.
  const Ycc o =
      onePixel(qo::ycc(-30000, 0, 30000, -30000), u, m, qo::ycc(0, 0, 20000, -20000), {0, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(o.a & 0x8000, 0);
  EXPECT_EQ(o.cr, static_cast<std::int16_t>(50000 - 65536));
  EXPECT_EQ(o.cb, static_cast<std::int16_t>(-50000 + 65536));
}

TEST(CombineLevels, BandAndLevelStayInsideTheTable) {
  Level l;
  l.width = 6;
  l.rows = 1;
  // Chosen around the band limits: 2047 is the last luma of band 0, 47103 the last before the cap
  // at 22 takes effect, and 60000 would be band 29 without it.
  const std::int32_t lumas[] = {0, 2047, 43983, 47103, 60000, -500};
  const int bands[] = {0, 0, 21, 22, 22, 0};
  for (const std::int32_t y : lumas) {
    l.s.push_back(qo::ycc(1000, 0, 0, 0));
    l.u.push_back(qo::ycc(0, 0, 0, 0));
    l.m.push_back(qo::ycc(0, 0, 0, 0));
    l.f.push_back(qo::ycc(y, 0, 0, 0));
    l.e.push_back({0, 0, 0, 0});
  }
  // Entry of level L, band b: strength 128 - (L x 23 + b) / 2, so every entry
  // leaves its own share of the detail 1000.
  for (int i = 0; i < 230; ++i) l.table[i] = {128 - i / 2, 128, 128, 0};
  // Proxy -1 keeps level 0 above the finest. Levels 12 and 300 must read row 9; unclamped, even
  // the first entry of level 12 would be 276, past the table's end.
  for (const auto& [level, row] : {std::pair{0, 0}, {5, 5}, {9, 9}, {12, 9}, {300, 9}}) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const auto got = qo::runInline(levelCall("YCC", l, levelParams(level, -1), 8, false));
    ASSERT_TRUE(got.ran);
    const auto out = qo::asValues<Ycc>(got.images[4]);
    for (int i = 0; i < 6; ++i) {
      const int entry = row * 23 + bands[i];
      const int t = 128 - entry / 2;
      const int yb = lumas[i];
      // At level 9, luma 60000 uses entry 229 with strength 14, so 1000 x 114 / 128 = 890 is
      // added. The floor at 0 matters for luma -500, which stays negative at levels 0 and 5.
      const int want = std::max(0, yb - ((yb + 1000 - yb) * (t - 128)) / 128);
      EXPECT_EQ(out[std::size_t(i)].y, want) << "luma " << lumas[i];
    }
  }
}

TEST(CombineLevels, SkipFinestNeverTouchesSmoothedEdgesOrTable) {
  Level l = randomLevel(5, 3, 21);
  Params p = levelParams(0, 0);
  p.skipFinest = 1;
  // The filters still apply after the skip, mixing the plain reconstruction with the source.
  p.lumaFilter = 100;
  p.colorFilter = 60;
  Call c = levelCall("RGBA32", l, p, 16, false);
  // Views with no rows and no table: any read of them would lose the row.
  c.args[2].view = qo::dims(0, 0, 8);
  c.args[5].view = qo::dims(0, 0, 4);
  c.args[6] = Arg::Buffer(std::vector<std::uint8_t>(4, 0xff));
  const auto got = qo::runInline(c);
  ASSERT_TRUE(got.ran);
  const auto out = floatRgba(got.images[4]);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].c, refProcessed(l, i, p)) << i;
    EXPECT_EQ(out[i].a, l.s[i].a & 0x7fff) << i;
  }
}

TEST(CombineLevels, FinestLevelFilterMixAndLight) {
  const Level l = randomLevel(7, 4, 5);
  const struct {
    const char* name;
    std::int32_t lf, cf, light, wb;
    float red, blue;
  } rows[] = {
      {"full filter", 128, 128, 0, 0, 1, 1},
      {"no filter", 0, 0, 0, 0, 1, 1},
      {"half", 64, 32, 0, 0, 1, 1},
      {"light", 128, 128, 64, 0, 1.25f, 0.75f},
      {"white balance only", 90, 90, 0, 40, 2.0f, 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Level 1 equals its proxy, so it is the finest level yet reads table row 1 and cannot take
    // the skip, which needs level 0.
    Params p = levelParams(1, 1);
    p.lumaFilter = row.lf, p.colorFilter = row.cf, p.light = row.light, p.whiteBalance = row.wb;
    p.redFactor = row.red, p.blueFactor = row.blue;
    const auto got = qo::runInline(levelCall("RGBA32", l, p, 16, false));
    ASSERT_TRUE(got.ran);
    const auto out = floatRgba(got.images[4]);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].c, refProcessed(l, i, p)) << i;
      ASSERT_EQ(out[i].a, l.s[i].a & 0x7fff) << i;
    }
    // Checked without refFiltered, so an error shared by the reference and the kernel's filter
    // would not hide a wrong unfiltered result.
    if (row.lf == 0 && row.cf == 0) {
      for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].c, toRgb(std::max(0, qo::lumaOf(l.s[i])), l.s[i].cr, l.s[i].cb)) << "source " << i;
      }
    }
  }
  // A record of another size: every level is the finest, no filter, no
  // Light: the source pixel converted.
  Call c = levelCall("RGBA32", l, Params{}, 16, false);
  c.args[8] = Arg::Record(std::vector<std::uint8_t>(59, 0x55));
  const auto got = qo::runInline(c);
  ASSERT_TRUE(got.ran);
  const auto out = floatRgba(got.images[4]);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].c, toRgb(std::max(0, qo::lumaOf(l.s[i])), l.s[i].cr, l.s[i].cb)) << i;
  }
}

TEST(CombineLevels, SplitViewLinePositionsAndWidths) {
  const Level l = randomLevel(64, 1, 8);  // B 32, Q 8
  const struct {
    // With half width 32 and margin 8, the split is 32 + offset x 24 / 128: offset 64 gives 44.
    // The line distance d fits rows / 540 with a minimum of 2, so 1620 rows give 3.
    std::int32_t offset, rows, split, d;
  } rows[] = {{0, 1, 32, 2}, {128, 1080, 56, 2}, {-128, 1620, 8, 3}, {64, 2160, 44, 4}, {-64, 540, 20, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "offset " << row.offset << " rows " << row.rows);
    Params p = levelParams(0, 0);
    p.lumaFilter = 128, p.colorFilter = 128, p.displayMode = 1, p.splitOffset = row.offset;
    // The output is declared with row.rows rows while one row is processed, so line thickness can
    // be tested for tall frames without filling them.
    const auto got = qo::runInline(levelCall("RGBA32", l, p, 16, false, row.rows));
    ASSERT_TRUE(got.ran);
    const auto out = floatRgba(got.images[4]);
    for (int x = 0; x < 64; ++x) {
      // For split 32 and d 2, columns 30 and 34 are white and 31 to 33 black. Alpha stays that of
      // the source pixel, lines included.
      const int dist = std::abs(x - row.split);
      const Rgb want = dist == row.d   ? Rgb{65535, 65535, 65535}
                       : dist < row.d  ? Rgb{0, 0, 0}
                       : x < row.split ? refUnfiltered(l, std::size_t(x))
                                       : refProcessed(l, std::size_t(x), p);
      EXPECT_EQ(out[std::size_t(x)].c, want) << "column " << x;
      EXPECT_EQ(out[std::size_t(x)].a, l.s[std::size_t(x)].a & 0x7fff) << "column " << x;
    }
  }
}

TEST(CombineLevels, SideBySideShowsOneWindowOfTheSourceTwice) {
  // The window starts at 16 - offset / 8 at these widths, so a positive offset moves it left. At
  // -128 it starts at 32 and its last column, 63, is still inside the source.
  for (const auto& [w, offset, firstSource] : {std::tuple{64, 0, 16}, {64, 128, 0}, {64, -128, 32}, {65, 0, 16}}) {
    SCOPED_TRACE(testing::Message() << "width " << w << " offset " << offset);
    const Level l = randomLevel(w, 2, 4);
    Params p = levelParams(0, 0);
    p.lumaFilter = 100, p.colorFilter = 128, p.displayMode = 2, p.splitOffset = offset;
    const auto got = qo::runInline(levelCall("RGBA32", l, p, 16, false));
    ASSERT_TRUE(got.ran);
    const auto out = floatRgba(got.images[4]);
    const int B = w / 2;
    for (int r = 0; r < 2; ++r) {
      for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(testing::Message() << "row " << r << " column " << x);
        const Out& o = out[std::size_t(r * w + x)];
        if (x < B) {
          const std::size_t src = std::size_t(r * w + firstSource + x);
          EXPECT_EQ(o.c, refUnfiltered(l, src));
          EXPECT_EQ(o.a, l.s[src].a & 0x7fff);
        } else if (x == B && w == 2 * B) {
          EXPECT_EQ(o.c, (Rgb{0, 0, 0}));
        } else if (x == B) {
          // Odd width: the black column is overwritten by x = 2B.
          EXPECT_EQ(o.c, refUnfiltered(l, std::size_t(r * w + firstSource + B)));
        } else {
          // Column x on the left and x + B on the right show the same source pixel, before and
          // after processing.
          EXPECT_EQ(o.c, refProcessed(l, std::size_t(r * w + firstSource + x - B), p));
        }
      }
    }
  }
  // Any other mode writes nothing.
  const Level l = randomLevel(9, 2, 4);
  Params p = levelParams(0, 0);
  p.displayMode = 3;
  const auto got = qo::runInline(levelCall("RGBA8", l, p, 4, false));
  ASSERT_TRUE(got.ran);
  EXPECT_EQ(got.images[4], std::vector<std::uint8_t>(9 * 2 * 4, 0));
}

TEST(CombineLevels, CancelStopsBeforeRow15) {
  const int rows = 40;
  Level l = randomLevel(3, rows, 2);
  // Full alpha makes a written pixel end in 255, which tells it from the zero-filled buffer
  // whatever its colour.
  for (auto& s : l.s) s.a = 0x7fff;
  // The map must be built before the lookup. The kernel is called directly so that the abort flag
  // can be set before it starts.
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  const auto& kernel = VT_PSDK_NS::xCPUDevice::_kernels.at(
      VT_PSDK_NS::xKernel::_names.at(VT_PSDK_NS::func::fnv1a64("process_qf_combineLevels_BGRA8")));
  using In = VT_PSDK_NS::common::TImageInfo<1, const unsigned char*>;
  using OutView = VT_PSDK_NS::common::TImageInfo<1, unsigned char*>;
  using Buf = VT_PSDK_NS::common::TBufferInfo<const unsigned char*>;
  std::vector<std::uint8_t> out(std::size_t(rows) * 3 * 4, 0);
  auto in = [&](const auto& v, int bytes) {
    // The view holds a bare pointer, so the vectors must stay alive and unresized until the kernel
    // returns.
    return In{reinterpret_cast<const unsigned char*>(v.data()), rows, qo::dims(3, rows, bytes)};
  };
  Params p = levelParams(0, 0);
  p.lumaFilter = 128;
  const std::vector<VT_PSDK_NS::CPUArgument> args = {
      in(l.s, 8),
      in(l.u, 8),
      in(l.m, 8),
      in(l.f, 8),
      OutView{out.data(), rows, qo::dims(3, rows, 4)},
      in(l.e, 4),
      Buf{reinterpret_cast<const unsigned char*>(l.table.data()), l.table.size() * 16},
      Buf{reinterpret_cast<const unsigned char*>(l.curve.data()), l.curve.size() * 4},
      qo::recordOf(p)};
  std::atomic<bool> abort{true};
  std::atomic<bool> failed{false};
  kernel(args, 0, rows, {rows, 3}, VT_PSDK_NS::CPUKernelInfo{&abort, &failed});
  // A row is 12 bytes, and byte 3 is the first pixel's alpha. Rows 0 to 14 are written although
  // abort was set from the start.
  for (int r = 0; r < rows; ++r) EXPECT_EQ(out[std::size_t(r) * 12 + 3], r < 15 ? 255 : 0) << "row " << r;
}

TEST(CombineLevels, SameBytesOnEveryPathAndDevice) {
  const Level l = randomLevel(67, 19, 12);
  Params above = levelParams(2, 0);
  Params finest = levelParams(1, 1);
  // Filters, Light and white balance are on together, so the comparison runs through every stage
  // of the finest level.
  finest.lumaFilter = 100, finest.colorFilter = 80, finest.light = 30, finest.whiteBalance = 60;
  finest.redFactor = 1.1f, finest.blueFactor = 0.9f;
  qo::expectSameOnEveryPath(levelCall("YCC", l, above, 8, true));
  qo::expectSameEverywhere(levelCall("YCC", l, above, 8, true));
  for (const auto& [layout, bytes] : {std::pair{"VUYA8", 4},
                                      {"VUYA32", 16},
                                      {"BGRA8", 4},
                                      {"BGRAHalf", 8},
                                      {"BGRA32", 16},
                                      {"RGBA8", 4},
                                      {"RGBA16", 8},
                                      {"RGBA16_alt", 8},
                                      {"RGBA32", 16},
                                      {"ARGB8", 4},
                                      {"ARGB15", 8},
                                      {"ARGB32", 16},
                                      {"RGB2YCC", 8}}) {
    SCOPED_TRACE(layout);
    for (const std::int32_t mode : {0, 1, 2}) {
      finest.displayMode = mode;
      finest.splitOffset = 20;
      const Call c = levelCall(layout, l, finest, bytes, false);
      qo::expectSameOnEveryPath(c);
      // Split and side-by-side modes are compared across paths; the comparison across devices is
      // kept to mode 0.
      if (mode == 0) qo::expectSameEverywhere(c);
    }
  }
}

}  // namespace
