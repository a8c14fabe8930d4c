// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge-directed smoothing against a reference written from its rules, on
// the worked cases (inside and at the border) and on random images.
#include <algorithm>
#include <cstdlib>

#include "qf_test_support.h"

namespace {

using qt::Map;
using qt::Table;
using qt::Ycc;

// Checks process_qf_smoothEdges against smoothRef, which computes one output pixel at a time. For
// a channel with a direction, smoothRef walks up to five samples to either side of the centre and
// averages those close enough to it, with weights that shrink as the difference grows. smooth
// packs the same image, direction map, table and record into a kernel call and returns the output
// pixels. Some tests compare these with values worked out by hand, others with smoothRef over
// whole images and on every path.
const int kSides[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                             {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                             {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// The fields stand in the order of the kernel's record, which the tests build as ints({copy,
// level, chroma}).
struct Params {
  int copy, level, chroma;
};

// The 64-bit result keeps the products of value and weight in smoothRef from overflowing at table
// values near the int32 range.
std::int64_t channelOf(const Ycc& p, int ch) { return ch == 0 ? qt::lumaOf(p) : ch == 1 ? p.cr : p.cb; }

Ycc smoothRef(const std::vector<Ycc>& img, const std::vector<Map>& dir, int w, int h, int x, int r, const Table& t,
              Params p) {
  const Ycc& c = img[std::size_t(r) * w + x];
  // Copy returns before anything is changed, so a negative luma and bit 15 of a survive.
  if (p.copy != 0) return c;
  const int lvl = std::clamp(p.level, 0, 9);
  const std::int64_t y = qt::lumaOf(c);
  // The signed luma of the centre picks the band for all three channels: 20000 >> 11 is band 9, a
  // negative luma uses band 0, and bright values stop at band 22, the last of the 23 in a level.
  const qt::Entry& e = t[std::size_t(lvl) * 23 + std::min<int>(std::max<std::int64_t>(y, 0) >> 11, 22)];
  auto walk = [&](int ch, int d, std::int64_t threshold) {
    const std::int64_t centre = channelOf(c, ch);
    std::int64_t limit = (lvl < 2 ? 4 : 2) * threshold;
    // A zero limit would leave a zero weight to divide by. With 1, only samples equal to the
    // centre can count, so the centre comes back. A negative limit stays as it is: every
    // difference reaches it, both sides end at once and centre * limit / limit is again the
    // centre.
    if (limit == 0) limit = 1;
    std::int64_t sum = centre * limit, weight = limit;
    for (const auto& side : kSides[d]) {
      for (int k = 1; k <= 5; ++k) {
        // The offsets are in half steps and the division truncates towards zero, which keeps the
        // two sides mirrored. Direction 2 goes to (-1, 0), (-2, -1), (-3, -1), (-4, -2) and (-5,
        // -2) on its first side.
        const int sx = x + (k * side[0]) / 2, sy = r + (k * side[1]) / 2;
        if (sx < 0 || sx >= w || sy < 0 || sy >= h) break;
        const std::int64_t v = channelOf(img[std::size_t(sy) * w + sx], ch);
        const std::int64_t diff = std::abs(v - centre);
        // Samples further out must be closer to the centre: a limit of 200 allows differences
        // below 200, 200, 133, 100 and 100 at steps 1 to 5.
        const std::int64_t stepLimit = k <= 2 ? limit : k == 3 ? (2 * limit) / 3 : limit >> 1;
        // Leaving the loop ends this side for good, so a similar sample beyond an edge never
        // counts; the other side is still walked.
        if (diff >= stepLimit) break;
        // The weight comes from the full limit, not from stepLimit: at limit 200 a difference of
        // 99 weighs 101 at step 5 as at step 1.
        sum += v * (limit - diff);
        weight += limit - diff;
      }
    }
    return sum / weight;
  };
  const Map& m = dir[std::size_t(r) * w + x];
  // Without a direction the luma is only raised to zero. The walk below starts from the signed
  // value instead, and its result is cut off at zero afterwards.
  std::int64_t luma = std::max<std::int64_t>(y, 0);
  if (m.b[0] != 0) {
    luma = walk(0, m.b[0], e[0]);
    if (luma < 1) luma = 0;
  }
  std::int64_t cr = c.cr, cb = c.cb;
  if (p.chroma == 1) {
    if (m.b[1] != 0) cr = walk(1, m.b[1], e[1]);
    if (m.b[2] != 0) cb = walk(2, m.b[2], e[2]);
  }
  Ycc o;
  o.y = std::uint16_t(luma);
  o.a = std::uint16_t(c.a & 0x7fff);
  o.cr = std::int16_t(cr);
  o.cb = std::int16_t(cb);
  return o;
}

// The record is passed as raw bytes so that a test can also hand over one of the wrong size.
std::vector<Ycc> smooth(const qt::psdk::xDevice& d, const std::vector<Ycc>& img, const std::vector<Map>& dir, int w,
                        int h, const Table& t, std::vector<std::uint8_t> record) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(img));
  const auto out = qt::image(d, qt::dims(w, h, 8));
  const auto dm = qt::image(d, qt::dims(w, h, 4), qt::asBytes(dir));
  EXPECT_TRUE(qt::run(
      d, "process_qf_smoothEdges",
      {qt::Arg::in(in), qt::Arg::out(out), qt::Arg::in(dm), qt::Arg::table(t), qt::Arg::bytes(std::move(record))},
      {std::uint32_t(h), std::uint32_t(w)}));
  return qt::asValues<Ycc>(qt::bytesOf(*out));
}

// A row case: the centre at column cx of a w-wide row (placed as row cr of a
// w x h image, every row alike), every direction byte 1.
struct RowCase {
  const char* what;
  std::vector<std::int32_t> lumas;  // the row, column by column
  int cx;
  int level;
  int tY;
  std::int32_t want;
};

TEST(SmoothEdges, WorkedCasesInsideAndAtTheBorder) {
  // In the first case the limit is 2 x 100 = 200. On the left 1050 weighs 150 and 1100 weighs 100,
  // then 1300 ends the side; on the right 1250 ends it at once. (1000 x 200 + 1050 x 150 + 1100 x
  // 100) / 450 truncates to 1038.
  const RowCase cases[] = {
      {"level 3, tY 100: one side to step 2, the other none",
       {5000, 5000, 1300, 1100, 1050, 1000, 1250, 5000, 5000, 5000, 5000},
       5,
       3,
       100,
       1038},
      {"level 1 limit is four times the threshold",
       {5000, 5000, 1300, 1100, 1050, 1000, 1250, 5000, 5000, 5000, 5000},
       5,
       1,
       50,
       1038},
      {"level 2 limit is two times the threshold",
       {5000, 5000, 1300, 1100, 1050, 1000, 1250, 5000, 5000, 5000, 5000},
       5,
       2,
       50,
       1016},
      {"a difference equal to the limit ends the side",
       {5000, 5000, 5000, 1100, 1200, 1000, 5000, 5000, 5000, 5000, 5000},
       5,
       3,
       100,
       1000},
      {"flat line: every sample counts and the centre stays",
       {777, 777, 777, 777, 777, 777, 777, 777, 777, 777, 777},
       5,
       0,
       100,
       777},
      {"column 0: the left side ends at once",
       {1000, 1100, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000},
       0,
       3,
       100,
       1033},
      {"negative threshold: no sample counts",
       {900, 900, 900, 900, 900, 1000, 900, 900, 900, 900, 900},
       5,
       3,
       -7,
       1000},
  };
  qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
    for (const auto& c : cases) {
      // Row 5 of 11 rows reaches the border-free path; a 1-row image does not.
      for (const int h : {11, 1}) {
        SCOPED_TRACE(label + ": " + c.what + (h == 1 ? " (one row)" : ""));
        const int w = int(c.lumas.size());
        std::vector<Ycc> img;
        for (int r = 0; r < h; ++r) {
          for (const int v : c.lumas) img.push_back(qt::ycc(v, 3, -3, 1234));
        }
        // The chroma bytes have a direction too, but the record's chroma flag is 0, so 3 and -3
        // must come back unchanged.
        const std::vector<Map> dir(img.size(), qt::map(1, 1, 1));
        const auto out = smooth(d, img, dir, w, h, qt::flatTable(c.tY, 100, 100), qt::ints({0, c.level, 0}));
        const std::size_t at = std::size_t(h / 2) * w + c.cx;
        EXPECT_EQ(out[at], qt::ycc(c.want, 3, -3, 1234));
      }
    }
  });
}

TEST(SmoothEdges, ChromaOnlyWithTheChromaFlag) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const std::int32_t crs[] = {5000, 5000, 400, 200, 150, 100, 350, 5000, 5000, 5000, 5000};
  // Both signs are run because truncation and rounding down part below zero: -138.9 has to become
  // -138, not -139.
  for (const int sign : {1, -1}) {
    std::vector<Ycc> img;
    for (const int cr : crs) img.push_back(qt::ycc(20000, sign * cr, -sign * cr, 77));
    const std::vector<Map> dir(img.size(), qt::map(0, 1, 1));
    const Table t = qt::flatTable(100, 100, 100);
    // (100 x 200 + 150 x 150 + 200 x 100) / 450, truncated towards zero.
    EXPECT_EQ(smooth(*d, img, dir, 11, 1, t, qt::ints({0, 3, 1}))[5], qt::ycc(20000, sign * 138, -sign * 138, 77));
    EXPECT_EQ(smooth(*d, img, dir, 11, 1, t, qt::ints({0, 3, 0}))[5], img[5]);
  }
}

TEST(SmoothEdges, NoDirectionClearsANegativeLumaAndCopyKeepsIt) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const std::vector<Ycc> img(9, qt::ycc(-300, 5, 6, 99));
  const std::vector<Map> dir(9, qt::map(0, 0, 0));
  const Table t = qt::flatTable(100, 100, 100);
  EXPECT_EQ(smooth(*d, img, dir, 3, 3, t, qt::ints({0, 0, 1}))[4], qt::ycc(0, 5, 6, 99));
  EXPECT_EQ(smooth(*d, img, dir, 3, 3, t, qt::ints({1, 0, 1})), img);
}

TEST(SmoothEdges, RecordOfTheWrongSizeSmoothsLumaOnlyAtTheLevelZeroLimit) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const auto img = qt::randomYcc(13 * 9, 31, true);
  const auto dir = qt::randomMaps(img.size(), 32, 8);
  const Table t = qt::randomTable(33, 300);
  const auto levelZero = smooth(*d, img, dir, 13, 9, t, qt::ints({0, 0, 0}));
  // This record has four integers instead of three. Reading its first three anyway would copy the
  // image, which the comparison would show.
  EXPECT_EQ(smooth(*d, img, dir, 13, 9, t, qt::ints({1, 5, 1, 0})), levelZero);
  EXPECT_EQ(smooth(*d, img, dir, 13, 9, t, {}), levelZero);
}

TEST(SmoothEdges, MatchesTheReferenceOnRandomImagesOnEveryPath) {
  // far: the largest threshold of the widely spread images (up to the
  // int32 range: sums of about 2^52).
  const struct {
    int w, h, far;
  } sizes[] = {{1, 1, 30000}, {2, 3, 30000},   {3, 2, 30000},   {1, 9, 30000},
               {9, 1, 30000}, {11, 11, 30000}, {37, 23, 30000}, {64, 14, 2000000000}};
  // The levels lie on both sides of the change from four to two times the threshold, and 12 must
  // act as 9, the last level of the table.
  const Params params[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 0}, {0, 3, 1}, {0, 9, 1}, {0, 12, 1}, {1, 3, 1}};
  std::uint32_t seed = 120;
  for (const auto& s : sizes) {
    // shared: Cr and Cb take one direction, as they mostly do in frames.
    for (const auto& [near, shared] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
      const auto img = qt::randomYcc(std::size_t(s.w) * s.h, ++seed, near);
      auto dir = qt::randomMaps(img.size(), ++seed, 8);
      if (shared) {
        for (Map& m : dir) m.b[2] = m.b[1];
      }
      const Table t = qt::randomTable(++seed, near ? 300 : s.far);
      for (const Params& p : params) {
        std::vector<Ycc> want;
        for (int r = 0; r < s.h; ++r) {
          for (int x = 0; x < s.w; ++x) want.push_back(smoothRef(img, dir, s.w, s.h, x, r, t, p));
        }
        qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
          SCOPED_TRACE(label + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " level " +
                       std::to_string(p.level) + (shared ? " shared chroma direction" : ""));
          EXPECT_EQ(smooth(d, img, dir, s.w, s.h, t, qt::ints({p.copy, p.level, p.chroma})), want);
        });
      }
    }
  }
}

TEST(SmoothEdges, SumsStayExactAtTheLargestLimits) {
  // Every sample of a side just inside half the limit, all on one side of
  // the centre: the largest sums of weighted differences a limit allows.
  // Column 9 holds the centres, every other pixel the samples.
  const int w = 27, h = 11;
  // At level 2 the limit is 2t and each sample differs by t - 1, so it adds (t - 1)(t + 1) to the
  // weighted differences. Five samples of one side give 2147420875 for t = 20724, just under 2^31,
  // and 2147628120 for 20725, just over it. The ten samples of both sides cross 2^32 between the
  // same two thresholds.
  for (const int t : {20724, 20725}) {
    const int e = t - 1;
    std::vector<Ycc> img(std::size_t(w) * h, qt::ycc(30000 + e, -10000 + e, 10000 - e, 5));
    for (int r = 0; r < h; ++r) img[std::size_t(r) * w + 9] = qt::ycc(30000, -10000, 10000, 5);
    const std::vector<Map> dir(img.size(), qt::map(1, 1, 1));
    const Table table = qt::flatTable(t, t, t);
    const Params p{0, 2, 1};
    std::vector<Ycc> want;
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < w; ++x) want.push_back(smoothRef(img, dir, w, h, x, r, table, p));
    }
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label + " threshold " + std::to_string(t));
      EXPECT_EQ(smooth(d, img, dir, w, h, table, qt::ints({p.copy, p.level, p.chroma})), want);
    });
  }
}

}  // namespace
