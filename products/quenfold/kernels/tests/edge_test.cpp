// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge detectors, weak-edge suppression and the edge blur, against
// references written from their rules (one division per neighbour, clamped
// rows and columns) and the worked cases.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>

#include "qf_test_support.h"

namespace {

using qt::Map;
using qt::Table;
using qt::Ycc;

// Checks the two edge detectors, the edge blur and the weak-edge suppression against hand-worked
// numbers and against slow, plain references. detect uploads an image, runs one detector by name
// and returns both of its maps; edgeRef computes the same pixel in 64-bit integers, and blurRef
// does so for the blur. The worked cases tie edgeRef to known values for the full detector, and
// the random and near-integer cases then use it to judge every CPU path. The suppression has no
// reference, only worked cases.
const char* const kFull = "process_qf_edgeDetector";
const char* const kFast = "process_qf_edgeDetectorFast";

// Computes the map of one pixel (x, r): for each channel the strongest scaled difference to eight
// neighbours, luma as 0 to 255 and chroma halved to 0 to 127. It indexes t without a bounds check,
// so the table must hold all 10 x 23 entries.
Map edgeRef(const std::vector<Ycc>& img, int w, int h, int x, int r, const Table& t, int level, bool full) {
  const int lvl = std::clamp(level, 0, 9);
  const Ycc& c = img[std::size_t(r) * w + x];
  const std::int64_t yc = qt::lumaOf(c);
  // Each band spans 2048 luma steps. Negative luma falls into band 0 and everything from 45056 up
  // into band 22: 43983 >> 11 is 21, while 65535 >> 11 would be 31 and is held at 22.
  const int band = std::min<int>(std::max<std::int64_t>(yc, 0) >> 11, 22);
  const qt::Entry& e = t[std::size_t(lvl) * 23 + band];
  // The eight points two steps away, straight or diagonal; the four direct neighbours are not
  // compared.
  const int ring[8][2] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
  std::int64_t l = 0, kcr = 0, kcb = 0;
  // 64-bit values keep twice the largest threshold from overflowing. A difference equal to the
  // threshold gives half the range: 100 x 255 / 200 = 127, rounded down.
  auto s = [](std::int64_t d, std::int64_t th) { return std::min<std::int64_t>(255, std::abs(d) * 255 / (2 * th)); };
  for (const auto& o : ring) {
    const Ycc& n = img[std::size_t(std::clamp(r + o[1], 0, h - 1)) * w + std::clamp(x + o[0], 0, w - 1)];
    // A threshold of zero or less gives the top strength whatever the difference is, which also
    // keeps the division from meeting a zero.
    l = std::max(l, e[0] <= 0 ? 255 : s(qt::lumaOf(n) - yc, e[0]));
    kcr = std::max(kcr, e[1] <= 0 ? 127 : s(n.cr - c.cr, e[1]) >> 1);
    kcb = std::max(kcb, e[2] <= 0 ? 127 : s(n.cb - c.cb, e[2]) >> 1);
  }
  if (!full) {
    // Fine levels: chroma against four times its thresholds, no luma floor.
    std::int64_t fcr = 0, fcb = 0;
    auto fine = [](std::int64_t d, std::int64_t th) {
      return std::min<std::int64_t>(255, std::abs(d) * 255 / (8 * th));
    };
    for (const auto& o : ring) {
      const Ycc& n = img[std::size_t(std::clamp(r + o[1], 0, h - 1)) * w + std::clamp(x + o[0], 0, w - 1)];
      fcr = std::max(fcr, e[1] <= 0 ? 127 : fine(n.cr - c.cr, e[1]) >> 1);
      fcb = std::max(fcb, e[2] <= 0 ? 127 : fine(n.cb - c.cb, e[2]) >> 1);
    }
    return qt::map(int(l), int(fcr), int(fcb), 0);
  }
  // The floor that luma sets for chroma shrinks with the level. With a luma strength of 127 it is
  // 63 at level 0, (127 / 4) / 2 = 15 at level 3 and (127 / 10) / 2 = 6 at level 9.
  const std::int64_t f = (l / (lvl + 1)) / 2;
  return qt::map(int(l), int(std::max(kcr, f)), int(std::max(kcb, f)), 0);
}

struct Maps {
  std::vector<Map> edge, scratch;
};

// Runs one detector over the whole image and reads back both outputs. A failed run is recorded
// without stopping the test, so the maps are still returned and compared.
Maps detect(const qt::psdk::xDevice& d, const char* name, const std::vector<Ycc>& img, int w, int h, const Table& t,
            std::vector<std::uint8_t> record) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(img));
  const auto edge = qt::image(d, qt::dims(w, h, 4));
  const auto scratch = qt::image(d, qt::dims(w, h, 4));
  EXPECT_TRUE(qt::run(d, name,
                      {qt::Arg::in(in), qt::Arg::out(edge), qt::Arg::out(scratch), qt::Arg::table(t),
                       qt::Arg::bytes(std::move(record))},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return {qt::asValues<Map>(qt::bytesOf(*edge)), qt::asValues<Map>(qt::bytesOf(*scratch))};
}

// Centre (2, 2) of a 5 x 5 image of the centre pixel, the neighbour two rows
// up carrying the difference.
TEST(EdgeDetector, WorkedCases) {
  // Threshold band b of every level: tY = 50 + 50 b (so band 0 is 50).
  Table bands(230);
  // The band cases below use a luma step equal to their band's threshold, so the right band gives
  // 127. Reading band 22 instead of 21 for a step of 1100 would give 1100 x 255 / 2300 = 121.
  for (int i = 0; i < 230; ++i) bands[i] = {50 + 50 * (i % 23), 40, 40, 0};
  const struct {
    const char* what;
    Ycc centre;
    int lumaStep, crStep;
    Table table;
    int level;
    Map full, fast;
  } cases[] = {
      {"level 0, tY 100, difference 100", qt::ycc(1000, 5, 5), 100, 0, qt::flatTable(100, 50, 50), 0,
       qt::map(127, 63, 63), qt::map(127)},
      {"threshold 0: every strength at its top", qt::ycc(1000), 0, 0, qt::flatTable(0, 0, 0), 0, qt::map(255, 127, 127),
       qt::map(255, 127, 127)},
      {"negative luma threshold", qt::ycc(1000), 0, 0, qt::flatTable(-3, 10, 10), 0, qt::map(255, 127, 127),
       qt::map(255)},
      {"largest thresholds: twice the threshold does not overflow", qt::ycc(1000), 30000, 30000,
       qt::flatTable(2147483647, 1073741824, 2147483647), 0, qt::map(0, 0, 0), qt::map(0)},
      {"level 3: chroma at least L / 8", qt::ycc(1000), 100, 0, qt::flatTable(100, 50, 50), 3, qt::map(127, 15, 15),
       qt::map(127)},
      // Fast: 100 x 255 / (8 x 50) = 63, halved.
      {"chroma stronger than L / 2", qt::ycc(1000, 0, 0), 10, 100, qt::flatTable(100, 50, 50), 0, qt::map(12, 127, 6),
       qt::map(12, 31, 0)},
      {"negative centre luma: band 0", qt::ycc(-5000), 50, 0, bands, 0, qt::map(127, 63, 63), qt::map(127)},
      {"full-scale white: band 21", qt::ycc(43983), -1100, 0, bands, 0, qt::map(127, 63, 63), qt::map(127)},
      {"band 22 from 45056", qt::ycc(45056), -1150, 0, bands, 0, qt::map(127, 63, 63), qt::map(127)},
      {"super-white luma stays in band 22", qt::ycc(65535), -1150, 0, bands, 0, qt::map(127, 63, 63), qt::map(127)},
      {"level above the table reads level 9", qt::ycc(1000), 100, 0, qt::flatTable(100, 50, 50), 12, qt::map(127, 6, 6),
       qt::map(127)},
      {"negative level reads level 0", qt::ycc(1000), 100, 0, qt::flatTable(100, 50, 50), -4, qt::map(127, 63, 63),
       qt::map(127)},
  };
  const auto device = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ycc> img(25, c.centre);
    // Index 2 is column 2 of row 0, two rows above the centre at index 12. Its fourth value is
    // 0x7fff, unlike the centre's, and must not show in the result.
    img[2] = qt::ycc(qt::lumaOf(c.centre) + c.lumaStep, c.centre.cr + c.crStep, c.centre.cb, 0x7fff);
    Table t = c.table;
    if (c.level == 12 || c.level == -4) {
      // Only the clamped level holds these thresholds.
      for (int i = 0; i < 230; ++i) t[i] = {1, 1, 1, 0};
      // Level -4 fills entries 0 to 22 and level 12 entries 207 to 229. From any other level the
      // thresholds of 1 would push the luma strength to 255 instead of 127.
      for (int b = 0; b < 23; ++b) t[(c.level < 0 ? 0 : 9) * 23 + b] = c.table[0];
    }
    const auto rec = qt::ints({c.level, 1, 1, c.level >= 2});
    const Maps full = detect(*device, kFull, img, 5, 5, t, rec);
    const Maps fast = detect(*device, kFast, img, 5, 5, t, rec);
    EXPECT_EQ(full.edge[12], c.full);
    EXPECT_EQ(fast.edge[12], c.fast);
    // The chain at the fine levels blurs straight from scratch into edge, so both outputs must
    // hold the same map.
    EXPECT_EQ(full.scratch, full.edge);
    EXPECT_EQ(fast.scratch, fast.edge);
    EXPECT_EQ(full.edge[12], edgeRef(img, 5, 5, 2, 2, t, c.level, true));
  }
}

// A table buffer that ends early is read up to its end: the entries it lacks
// count as thresholds of 0.
TEST(EdgeDetector, AShortTableReadsZeroPastItsEnd) {
  const auto device = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const Table one = {{100, 50, 50, 0}};  // level 0, band 0 only
  // Luma 1000 lies in band 0, the one entry present. Luma 5000 lies in band 2, past the end, so
  // its thresholds count as 0 and every strength goes to its top.
  for (const int luma : {1000, 5000}) {
    SCOPED_TRACE(luma);
    std::vector<Ycc> img(25, qt::ycc(luma));
    img[2] = qt::ycc(luma + 100);
    const Maps full = detect(*device, kFull, img, 5, 5, one, qt::ints({0, 1, 1, 0}));
    EXPECT_EQ(full.edge[12], luma < 2048 ? qt::map(127, 63, 63) : qt::map(255, 127, 127));
  }
}

TEST(EdgeDetector, OneRowCountsOnlyHorizontalDifferences) {
  const auto device = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  std::vector<Ycc> img(7, qt::ycc(0));
  img[3] = qt::ycc(200);
  const Maps fast = detect(*device, kFast, img, 7, 1, qt::flatTable(100, 50, 50), qt::ints({0, 1, 1, 0}));
  // With a single row the upper and lower neighbours clamp back onto it: the ones two rows away
  // become the pixel itself, the diagonal ones its left and right neighbours. The bump at column 3
  // thus reaches columns 1 to 5, with 200 x 255 / 200 = 255.
  const int want[7] = {0, 255, 255, 255, 255, 255, 0};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(fast.edge[x], qt::map(want[x])) << x;
}

// Thresholds at the limits of the quotients: not positive, tiny, and about
// where 2 t or 8 t passes 2^25 and where 2 t gives way to 2^31.
Table limitTable(std::uint32_t seed) {
  // The pairs sit on either side of a limit: 8 t reaches 2^25 at 1 << 22, 2 t reaches it at 1 <<
  // 24, and 2 t reaches 2^31, too large for a signed 32-bit value, at 1 << 30.
  const int limits[] = {
      0, -7, 1, 2, 3, 255, 65535, (1 << 22) - 1, 1 << 22, (1 << 24) - 1, 1 << 24, (1 << 30) - 1, 1 << 30, 2147483647};
  std::mt19937 gen(seed);
  Table t(230);
  for (auto& e : t) {
    // Each channel draws its own threshold, so one entry can mix a zero, a tiny and a huge one.
    for (int c = 0; c < 3; ++c) e[c] = limits[gen() % std::size(limits)];
  }
  return t;
}

TEST(EdgeDetector, MatchesTheReferenceOnRandomImagesOnEveryPath) {
  // 300 columns: a chunk of 256 and one of 44, eight-pixel steps and a tail.
  const struct { int w, h; } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {1, 9}, {9, 1}, {37, 23}, {300, 4}};
  // 12 and -1 lie outside the table and must read as levels 9 and 0.
  const int levels[] = {0, 1, 3, 9, 12, -1};
  std::uint32_t seed = 1, limitSeed = 500;
  for (const auto& s : sizes) {
    for (const int kind : {0, 1, 2, 3}) {
      // The four kinds pair close or widely spread pixels with ordinary or limit thresholds: 0 is
      // close and ordinary, 3 is spread and at the limits.
      const bool near = kind % 2 == 0, limits = kind >= 2;
      // The limit kinds count their seeds separately, so they do not shift the images and tables
      // that the ordinary kinds get.
      std::uint32_t& from = limits ? limitSeed : seed;
      const auto img = qt::randomYcc(std::size_t(s.w) * s.h, ++from, near);
      const Table t = limits ? limitTable(++from) : qt::randomTable(++from, near ? 400 : 40000);
      for (const int level : levels) {
        std::vector<Map> full(img.size()), fast(img.size());
        for (int r = 0; r < s.h; ++r) {
          for (int x = 0; x < s.w; ++x) {
            full[std::size_t(r) * s.w + x] = edgeRef(img, s.w, s.h, x, r, t, level, true);
            fast[std::size_t(r) * s.w + x] = edgeRef(img, s.w, s.h, x, r, t, level, false);
          }
        }
        qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
          SCOPED_TRACE(label + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " level " +
                       std::to_string(level));
          // The last value stays 0 at levels 3 and 9 too, where the worked cases pass 1; the
          // reference takes nothing but the level into account.
          const auto rec = qt::ints({level, 1, 1, 0});
          EXPECT_EQ(detect(d, kFull, img, s.w, s.h, t, rec).edge, full);
          EXPECT_EQ(detect(d, kFast, img, s.w, s.h, t, rec).edge, fast);
        });
      }
    }
  }
}

// Differences whose quotient m x 255 / den lies on or just below an integer,
// where a single-precision quotient lands one off: every centre of row 2
// sees the one difference two rows up.
TEST(EdgeDetector, QuotientsNextToAnIntegerOnEveryPath) {
  // The halved chroma results still reveal an error of one: 170 gives 85 but 169 gives 84, and 235
  // gives 117 but 236 gives 118. In the last case 55137 x 255 = 14059935 is one less than 236 x
  // 59576.
  const struct {
    const char* what;
    bool full;
    int channel;  // 0 luma, 1 Cr
    int threshold, difference, want;
  } cases[] = {
      {"luma 158 x 255 / 474 = 85 exactly", true, 0, 237, 158, 85},
      {"fast, luma 158 x 255 / 474 = 85 exactly", false, 0, 237, 158, 85},
      {"luma 52087 x 255 / 55574 just below 239", true, 0, 27787, 52087, 238},
      {"Cr 316 x 255 / 474 = 170 exactly", true, 1, 237, 316, 85},
      {"fast, Cr 1264 x 255 / 1896 = 170 exactly", false, 1, 237, 1264, 85},
      {"fast, Cr 55137 x 255 / 59576 just below 236", false, 1, 7447, 55137, 117},
  };
  const int w = 19, h = 5;  // two steps of eight and a tail
  for (const auto& c : cases) {
    // The other channels have no difference, and their large positive threshold keeps them from
    // the top strength that a threshold of 0 would force.
    Table t = qt::flatTable(1 << 30, 1 << 30, 1 << 30);
    for (auto& e : t) e[c.channel] = c.threshold;
    // Cr starts at -27000 so that the largest step still fits a signed 16-bit value: -27000 +
    // 55137 = 28137.
    std::vector<Ycc> img(std::size_t(w) * h, qt::ycc(1000, -27000, 0));
    for (int x = 0; x < w; ++x) {
      img[x] = c.channel == 0 ? qt::ycc(1000 + c.difference, -27000, 0) : qt::ycc(1000, -27000 + c.difference, 0);
    }
    std::vector<Map> want(img.size());
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < w; ++x) want[std::size_t(r) * w + x] = edgeRef(img, w, h, x, r, t, 0, c.full);
    }
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label + " " + c.what);
      const auto got = detect(d, c.full ? kFull : kFast, img, w, h, t, qt::ints({0, 1, 1, 0})).edge;
      // Row 2 is checked against the hand-worked number first, so a mistake shared by kernel and
      // reference would still show; the whole image is then compared with the reference.
      for (int x = 0; x < w; ++x) EXPECT_EQ(got[2 * w + x].b[c.channel], c.want) << x;
      EXPECT_EQ(got, want);
    });
  }
}

TEST(EdgeDetector, RecordOfTheWrongSizeCountsAsLevelZero) {
  const auto device = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const auto img = qt::randomYcc(11 * 7, 5, true);
  const Table t = qt::randomTable(6, 400);
  // Clears earlier reports, so that the message looked for below can only come from the calls that
  // follow.
  qt::psdk::diag::clearReportedFailures();
  // Three values instead of four: the 3 in front must be ignored and the result must match level
  // 0.
  const Maps shortRecord = detect(*device, kFull, img, 11, 7, t, qt::ints({3, 1, 1}));
  const Maps levelZero = detect(*device, kFull, img, 11, 7, t, qt::ints({0, 1, 1, 0}));
  EXPECT_EQ(shortRecord.edge, levelZero.edge);
#ifndef NDEBUG
  EXPECT_THAT(qt::psdk::diag::reportedFailures(), testing::Contains(testing::HasSubstr("Record of the wrong size")));
#endif
}

// Weighs the 3 x 3 neighbourhood 4, 2 and 1 and divides by 16, so a sum of at most 16 x 255 still
// fits a byte. Only luma is blurred; the two chroma bytes come from the centre and the fourth
// becomes 0. out arrives with the output's earlier contents, and pixels that are not written keep
// them.
std::vector<Map> blurRef(const std::vector<Map>& in, int w, int h, int work, std::vector<Map> out) {
  for (int r = 0; r < h; ++r) {
    const int up = std::max(r - 1, 0), down = std::min(r + 1, h - 1);
    // The last column is never written, whatever the work width. With 37 columns and a work width
    // of 20, columns 1 to 19 are written and column 20 is only read.
    const int n = std::min(work, w - 1);
    auto at = [&](int y, int x) { return int(in[std::size_t(y) * w + x].b[0]); };
    for (int x = 1; x < n; ++x) {
      const int v = (4 * at(r, x) + 2 * (at(r, x - 1) + at(r, x + 1) + at(up, x) + at(down, x)) + at(up, x - 1) +
                     at(up, x + 1) + at(down, x - 1) + at(down, x + 1)) >>
                    4;
      const Map& c = in[std::size_t(r) * w + x];
      out[std::size_t(r) * w + x] = qt::map(v, c.b[1], c.b[2], 0);
    }
  }
  return out;
}

TEST(BlurEdges, MatchesTheReferenceAndLeavesTheBorderColumns) {
  // 14 columns: one step of eight, one of four.
  const struct {
    int w, h, work;
  } sizes[] = {{1, 4, 1}, {2, 5, 2}, {3, 4, 3}, {9, 1, 9}, {37, 23, 37}, {37, 23, 20}, {14, 3, 14}};
  std::uint32_t seed = 40;
  for (const auto& s : sizes) {
    const auto in = qt::randomMaps(std::size_t(s.w) * s.h, ++seed, 255);
    // Random earlier contents in the output make a stray write to a border column or past the work
    // width visible.
    const auto before = qt::randomMaps(in.size(), ++seed, 255);
    const auto want = blurRef(in, s.w, s.h, s.work, before);
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
      const auto a = qt::image(d, qt::dims(s.w, s.h, 4), qt::asBytes(in));
      const auto b = qt::image(d, qt::dims(s.w, s.h, 4), qt::asBytes(before));
      ASSERT_TRUE(qt::run(d, "process_blurEdges", {qt::Arg::in(a), qt::Arg::out(b)},
                          {std::uint32_t(s.h), std::uint32_t(s.work)}));
      EXPECT_EQ(qt::asValues<Map>(qt::bytesOf(*b)), want);
    });
  }
  // Two columns: nothing written; three: only column 1.
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  for (const int w : {2, 3}) {
    // A flat map blurs to itself, (16 x 160) >> 4 = 160, so the fourth byte going from 3 to 0
    // shows that the pixel was written and not just copied.
    const auto a = qt::image(*d, qt::dims(w, 3, 4), qt::asBytes(std::vector<Map>(w * 3, qt::map(160, 1, 2, 3))));
    const auto b = qt::image(*d, qt::dims(w, 3, 4), qt::asBytes(std::vector<Map>(w * 3, qt::map(9, 9, 9, 9))));
    ASSERT_TRUE(qt::run(*d, "process_blurEdges", {qt::Arg::in(a), qt::Arg::out(b)}, {3, std::uint32_t(w)}));
    const auto got = qt::asValues<Map>(qt::bytesOf(*b));
    for (int i = 0; i < w * 3; ++i)
      EXPECT_EQ(got[i], (w == 3 && i % 3 == 1) ? qt::map(160, 1, 2, 0) : qt::map(9, 9, 9, 9));
  }
}

TEST(SuppressWeakEdges, HalvesWeakLumaByMode) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const struct {
    const char* what;
    int level, mode;
    int below2;             // luma byte below column 2
    std::vector<int> want;  // luma bytes of row 0 after the call
    int below2After;        // and of that pixel (the last row is its own row below)
  } cases[] = {
      {"mode 1, all at the level-0 limit 63", 0, 1, 63, {63, 31, 31, 31, 63}, 31},
      {"mode 1, one stronger pixel below", 0, 1, 64, {63, 63, 63, 63, 63}, 64},
      {"mode 1, level 4 limit 42", 4, 1, 63, {63, 63, 63, 63, 63}, 63},
      {"mode 0 halves everything inside", 4, 0, 200, {63, 31, 31, 31, 63}, 100},
      {"another mode copies", 0, 7, 63, {63, 63, 63, 63, 63}, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Map> in(10, qt::map(63, 5, 6, 0));
    // Index 7 is column 2 of row 1, which touches columns 1 to 3 of row 0. In mode 1 a pixel is
    // halved only if no neighbour exceeds the limit, so a single 64 there keeps all three at 63.
    in[7] = qt::map(c.below2, 5, 6, 0);
    const auto a = qt::image(*d, qt::dims(5, 2, 4), qt::asBytes(in));
    const auto b = qt::image(*d, qt::dims(5, 2, 4));
    ASSERT_TRUE(qt::run(*d, "process_qf_suppressWeakEdges",
                        {qt::Arg::in(a), qt::Arg::out(b), qt::Arg::bytes(qt::ints({c.level, 0, c.mode}))}, {2, 5}));
    const auto got = qt::asValues<Map>(qt::bytesOf(*b));
    // The border columns are expected to be copied at full strength, unlike in the blur, which
    // leaves them unwritten, and the chroma bytes 5 and 6 pass through in every mode.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(got[x], qt::map(c.want[x], 5, 6, 0)) << x;
    EXPECT_EQ(got[7].b[0], c.below2After);
  }
}

}  // namespace
