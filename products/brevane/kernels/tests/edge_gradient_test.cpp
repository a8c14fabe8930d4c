// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge strength, direction search and majority correction, against
// references written from their rules and the worked cases.
#include "edge_gradient.h"

#include <algorithm>
#include <cstdlib>

#include "bv_test_support.h"
#include "metal_compare.h"
#include "records.h"

namespace {

using bt::Px4;
using bt::Ycc;
namespace psdk = VT_PSDK_NS;
namespace grad = psdk::bv::grad;

// Handed to the kernel as raw bytes by Arg::bytes, so the field order and the size of four int32
// are part of the call. These tests vary only level, which picks the row of 23 thresholds.
struct EdgeRecord {
  std::int32_t level, one, below, above;
};

// Edge map of the rule: per neighbour min(64, floor(|d| x 16384 / (256 t + 1))),
// the largest over the 5 x 5 window; rows clamped, columns skipped.
std::vector<Px4> edgeRef(const std::vector<Ycc>& src, int w, int h, const std::vector<bt::Entry>& t, int level) {
  // Kept as a plain loop in 64-bit arithmetic, so that it shares no shortcut with the kernel it is
  // compared with.
  std::vector<Px4> out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::int64_t c = bt::lumaOf(src[std::size_t(y) * w + x]);
      // Each band spans 2048 luma steps. Negative luma falls into band 0, and everything from
      // 45056 up shares band 22: 60000 >> 11 is 29 and is cut to 22.
      const int band = std::min<std::int64_t>(std::max<std::int64_t>(c, 0) >> 11, 22);
      // The + 1 keeps the divisor above zero when the threshold is 0. It also puts a difference
      // equal to the threshold just below the cap: for t = 100 the divisor is 25601, so a
      // difference of 100 gives 1638400 / 25601 = 63 and 101 gives 64.
      const std::int64_t div = std::int64_t{t[std::size_t(level) * 23 + band].y} * 256 + 1;
      std::int64_t m = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          // A column outside the image is left out, while a row outside it is replaced by the
          // nearest one. With a clamped row the loop can meet the centre pixel again, which adds a
          // difference of 0 and leaves the maximum as it was.
          if ((dx == 0 && dy == 0) || x + dx < 0 || x + dx >= w) continue;
          const int yy = std::clamp(y + dy, 0, h - 1);
          const std::int64_t n = bt::lumaOf(src[std::size_t(yy) * w + x + dx]);
          m = std::max(m, std::min<std::int64_t>(std::abs(c - n) * 16384 / div, 64));
        }
      }
      const auto b = static_cast<std::uint8_t>(m);
      // The strength is repeated in all four bytes, and the comparisons with the kernel output
      // cover all of them.
      out[std::size_t(y) * w + x] = Px4{{b, b, b, b}};
    }
  }
  return out;
}

// Runs the kernel on one device and returns the whole map. The work size is given rows first. The
// check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value;
// after a failed run the caller still gets whatever the output image holds.
std::vector<Px4> runEdges(const psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h,
                          const std::vector<bt::Entry>& t, int level) {
  const auto in = bt::image(d, w, h, src);
  const auto out = bt::image<Px4>(d, w, h);
  EXPECT_TRUE(
      bt::run(d, "process_bv_edgeDetector",
              {bt::Arg::in(in), bt::Arg::out(out), bt::Arg::table(t), bt::Arg::bytes(EdgeRecord{level, 1, 1, 1})},
              {std::uint32_t(h), std::uint32_t(w)}));
  return bt::valuesOf<Px4>(*out);
}

TEST(EdgeDetector, WorkedCases) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *dev;
  struct Case {
    const char* what;
    std::int32_t threshold, centre, neighbour;
    std::uint8_t strength;
  };
  // The strengths also show which band was read. For the negative centre, threshold 40 gives 20 x
  // 16384 / 10241 = 31, while the 7 stored in the middle bands would give 182, capped to 64.
  const Case cases[] = {
      {"flat", 100, 1000, 1000, 0},
      {"difference equal to the threshold", 100, 1000, 1100, 63},
      {"difference above the threshold", 100, 1000, 1101, 64},
      {"threshold 0, difference 1", 0, 1000, 1001, 64},
      {"negative centre, band 0", 40, -3000, -2980, 31},
      // Luma 60000 lies past the 23 bands: the last band's threshold applies.
      {"luma above the last band", 1000, 60000, 60500, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Band 0 and band 22 carry the threshold, the others a different one.
    const auto t = bt::table(1, [&](int, int b) { return bt::Entry{b == 0 || b == 22 ? c.threshold : 7, 0, 0, 0}; });
    std::vector<Ycc> src(25, bt::ycc(c.centre));
    src[0] = bt::ycc(c.neighbour);  // (0, 0) is a neighbour of the centre (2, 2)
    // Index 12 is row 2, column 2, the only pixel whose window covers the full 5 x 5 image. The
    // other 23 neighbours equal the centre, so the strength comes from the corner pixel alone.
    EXPECT_EQ(runEdges(device, src, 5, 5, t, 0)[12].s[0], c.strength);
  }
}

TEST(EdgeDetector, RowZeroAndOnePixelWideImages) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *dev;
  const auto t = bt::table(2, [](int, int) { return bt::Entry{0, 0, 0, 0}; });
  // One row: the missing rows are the row itself, so only columns count.
  std::vector<Ycc> row = {bt::ycc(100), bt::ycc(100), bt::ycc(100), bt::ycc(100),
                          bt::ycc(100), bt::ycc(100), bt::ycc(101)};
  const auto one = runEdges(device, row, 7, 1, t, 1);
  // Only column 6 differs, and a window reaches two columns to each side. Columns 4 and 5
  // therefore see it, column 6 sees them, and columns 0 to 3 see a flat row. With threshold 0 a
  // difference of 1 already reaches the cap of 64.
  const std::uint8_t expected[] = {0, 0, 0, 0, 64, 64, 64};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(one[x].s[0], expected[x]) << x;
  // One column: only the pixels straight above and below.
  const std::vector<Ycc> column = {bt::ycc(5), bt::ycc(5), bt::ycc(5), bt::ycc(5), bt::ycc(9)};
  const auto col = runEdges(device, column, 1, 5, t, 1);
  // The same reach applied vertically: row 4 holds the odd value, rows 2 and 3 see it, and row 4
  // sees them. Rows clamped at the lower end repeat row 4 and add nothing to it.
  const std::uint8_t colExpected[] = {0, 0, 64, 64, 64};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(col[y].s[0], colExpected[y]) << y;
}

TEST(EdgeDetector, MatchesTheRuleOnEveryPath) {
  // A width of 37 is prime, so a path that handles several columns at a time is left with a
  // remainder at the end of each row.
  const int w = 37, h = 11;
  const auto src = bt::randomPixels(std::size_t(w) * h, 3, -2000, 65535, 100);
  // Since 57 shares no factor with 400, the 23 thresholds of a level all differ, and neighbouring
  // levels are 31 apart modulo 400. Reading the wrong band or level thus changes the divisor.
  const auto t = bt::table(3, [](int l, int b) { return bt::Entry{(l * 31 + b * 57) % 400, 0, 0, 0}; });
  const auto expected = edgeRef(src, w, h, t, 2);
  bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    EXPECT_EQ(runEdges(d, src, w, h, t, 2), expected);
  });
  // A record of another size counts as level 0; a level the table lacks reads
  // threshold 0.
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& d = *dev;
  // edgeRef indexes the table without a bounds check, so level 7 must not be passed to it. The
  // expected map comes from a one-level table of zeros read at level 0 instead.
  EXPECT_EQ(runEdges(d, src, w, h, t, 7), edgeRef(src, w, h, bt::table(1, [](int, int) { return bt::Entry{}; }), 0));
}

// The direction search of the rule, with rows given by the whole image.
int directionRef(const std::vector<Ycc>& src, int w, int h, int x, int y, int edge) {
  // Strengths 0 and 1 give code 0, meaning no direction; the search starts at 2.
  if (edge < 2) return 0;
  const std::int64_t c = bt::lumaOf(src[std::size_t(y) * w + x]);
  auto cost = [&](int dx, int dy) -> std::int64_t {
    const int px = x + dx, py = y + dy;
    // A neighbour outside the image costs a fixed 2^27 - 1 rather than ruling the direction out. A
    // real neighbour can cost more: a difference of 23172 halves to 11586, whose square is
    // 134235396. The value must match the kernel's for border pixels to agree.
    if (px < 0 || px >= w || py < 0 || py >= h) return 134217727;
    const std::int64_t d = (c - bt::lumaOf(src[std::size_t(py) * w + px]));
    // C++ division rounds towards zero, so negative differences need their own branch. For d = -3
    // this gives -2 and a cost of 4, while d = 3 gives 1 and a cost of 1; the cost is not
    // symmetric in the sign.
    const std::int64_t half = d >= 0 ? d / 2 : -((-d + 1) / 2);  // floor(d / 2)
    return half * half;
  };
  // Entry k belongs to code k + 1, and each offset is paired with its opposite. Rows count
  // downwards, so (2, 0) is the horizontal, (2, 2) the falling diagonal, (0, 2) the vertical and
  // (-2, 2) the rising diagonal.
  const int dxs[] = {2, 2, 2, 1, 0, -1, -2, -2}, dys[] = {0, 1, 2, 2, 2, 2, 2, 1};
  std::int64_t best = 2147483647;
  int code = 0;
  for (int k = 0; k < 8; ++k) {
    const std::int64_t v = cost(dxs[k], dys[k]) + cost(-dxs[k], -dys[k]);
    // The strict comparison keeps the lowest code on a tie. Two neighbours outside cost 268435454
    // together, still below the starting value, so a pixel with no neighbours at all ends with
    // code 1 and not 0.
    if (v < best) best = v, code = k + 1;
  }
  return code;
}

TEST(DirectionSearch, WorkedCases) {
  Ycc single = bt::ycc(10);
  // The five pointers stand for rows y - 2 to y + 2. In a one-row image only the middle one
  // exists, and the search has to skip the null rows by the image bounds it is given.
  const psdk::bv::pixelYCC* rows[5] = {nullptr, nullptr, reinterpret_cast<const psdk::bv::pixelYCC*>(&single), nullptr,
                                       nullptr};
  // A weak edge has no direction; a lone pixel with an edge takes code 1.
  EXPECT_EQ(grad::_gradientCalculator<false>(0, &rows, 1, 0, 0, 10, 1, 1), 0);
  EXPECT_EQ(grad::_gradientCalculator<false>(0, &rows, 2, 0, 0, 10, 1, 1), 1);
  struct Case {
    const char* what;
    std::function<int(int x, int y)> luma;
    int code;
  };
  const Case cases[] = {
      {"flat: every cost 0, the lowest code", [](int, int) { return 500; }, 1},
      {"horizontal line", [](int, int y) { return y == 3 ? 9000 : 0; }, 1},
      {"vertical line", [](int x, int) { return x == 3 ? 9000 : 0; }, 5},
      {"falling diagonal", [](int x, int y) { return x == y ? 9000 : 0; }, 3},
      {"rising diagonal", [](int x, int y) { return x + y == 6 ? 9000 : 0; }, 7},
      {"steep line (1, 2)", [](int x, int y) { return 2 * x - y == 3 ? 9000 : 0; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ycc> img(49);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) img[std::size_t(y) * 7 + x] = bt::ycc(c.luma(x, y));
    const psdk::bv::pixelYCC* r5[5];
    // Rows 1 to 5 of the 7 x 7 image surround the pixel at (3, 3), whose index is 24. It is far
    // enough from the border that all sixteen neighbours exist, so both template forms must give
    // the same code.
    for (int k = 0; k < 5; ++k) r5[k] = reinterpret_cast<const psdk::bv::pixelYCC*>(&img[std::size_t(1 + k) * 7]);
    EXPECT_EQ(grad::_gradientCalculator<true>(0, &r5, 64, 3, 3, bt::lumaOf(img[24]), 7, 7), c.code);
    EXPECT_EQ(grad::_gradientCalculator<false>(0, &r5, 64, 3, 3, bt::lumaOf(img[24]), 7, 7), c.code);
  }
}

TEST(DirectionKernel, MatchesTheRuleOnEveryPathAndDevice) {
  const int w = 23, h = 9;
  // Few distinct lumas make ties common.
  auto src = bt::randomPixels(std::size_t(w) * h, 8, 0, 3, 0);
  // A luma of 0 becomes -900 and a luma of 3 becomes 1200, so differences are multiples of 700 and
  // centres can be negative.
  for (auto& p : src) p = bt::ycc(bt::lumaOf(p) * 700 - 900);
  std::vector<Px4> edges(src.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Strengths cycle through 0 to 4, so two pixels in five lie below the cutoff of 2. As 23 is no
    // multiple of 5, the pattern shifts from row to row. Only byte 0 is filled, which is the byte
    // the reference reads.
    const auto e = static_cast<std::uint8_t>(i % 5);
    edges[i] = Px4{{e, 0, 0, 0}};
  }
  std::vector<Px4> expected(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto g = static_cast<std::uint8_t>(directionRef(src, w, h, x, y, edges[std::size_t(y) * w + x].s[0]));
      // The code goes into the first three bytes, one for each channel the correction later
      // handles, and the fourth stays 0.
      expected[std::size_t(y) * w + x] = Px4{{g, g, g, 0}};
    }
  }
  bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    const auto out = bt::image<Px4>(d, w, h);
    ASSERT_TRUE(bt::run(d, "process_bv_gradientTempBuffer",
                        {bt::Arg::in(bt::image(d, w, h, src)), bt::Arg::in(bt::image(d, w, h, edges)),
                         bt::Arg::out(out), bt::Arg::raw({1, 2, 3})},
                        {std::uint32_t(h), std::uint32_t(w)}));
    EXPECT_EQ(bt::valuesOf<Px4>(*out), expected);
  });
}

// The majority correction on a 5 x 5 map of byte-0 codes.
int correct(const std::array<int, 25>& codes, int channel, int level) {
  // The map starts zeroed and only the requested channel's byte is filled. A corrector that read
  // another byte would find no directions and return a different code.
  std::vector<Px4> map(25);
  for (int i = 0; i < 25; ++i) map[i].s[channel] = static_cast<std::uint8_t>(codes[i]);
  const psdk::bv::Px4x8* rows[5];
  for (int k = 0; k < 5; ++k) rows[k] = reinterpret_cast<const psdk::bv::Px4x8*>(&map[std::size_t(k) * 5]);
  return grad::_gradientCorrector(channel, &rows, 2, level);
}

TEST(GradientCorrector, MajorityRules) {
  // Ring of code 6 around a 3 x 3 of five 4s and four 6s.
  const std::array<int, 25> ringed = {6, 6, 6, 6, 6,  //
                                      6, 4, 6, 4, 6,  //
                                      6, 6, 4, 4, 6,  //
                                      6, 4, 6, 6, 6,  //
                                      6, 6, 6, 6, 6};
  EXPECT_EQ(correct(ringed, 0, 2), 6);  // 4 x 2 + 16 = 24 against 10
  EXPECT_EQ(correct(ringed, 1, 0), 6);  // the ring counts for chroma at any level
  EXPECT_EQ(correct(ringed, 0, 1), 4);  // luma below level 2: 3 x 3 only, 8 against 10
  // Equal counts: the lower code is the majority, and the centre survives a tie.
  const std::array<int, 25> tie = {0, 0, 0, 0, 0,  //
                                   0, 2, 2, 5, 0,  //
                                   0, 2, 5, 5, 0,  //
                                   0, 2, 5, 0, 0,  //
                                   0, 0, 0, 0, 0};
  // Codes 2 and 5 both occur four times in the 3 x 3, so they weigh 8 each. The ring of zeros adds
  // no weight, although its 16 entries would otherwise win.
  EXPECT_EQ(correct(tie, 0, 2), 5);
  std::array<int, 25> lone{};
  lone.fill(3);
  lone[12] = 8;
  // Code 3 weighs 8 x 2 + 16 = 32 against 2 for the lone centre, so the centre is replaced.
  EXPECT_EQ(correct(lone, 2, 3), 3);
  lone[12] = 0;
  EXPECT_EQ(correct(lone, 0, 3), 0);  // no direction stays none
}

TEST(GradientCorrectionKernel, CorrectsTheInteriorAndCopiesTheRest) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  const psdk::xCPUDevice& device = *dev;
  struct Case {
    int w, h;
    std::int32_t allChannels;
  };
  // The 9 x 8 map has an interior of columns 2 to 6 and rows 2 to 5. With four columns or four
  // rows no pixel has two neighbours on both sides, so the whole map must come back as a copy.
  for (const Case c : {Case{9, 8, 1}, Case{9, 8, 0}, Case{4, 8, 1}, Case{9, 4, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " all " + std::to_string(c.allChannels));
    std::vector<Px4> map(std::size_t(c.w) * c.h, Px4{{3, 5, 7, 9}});
    for (std::size_t i = 0; i < map.size(); i += 3) map[i] = Px4{{8, 8, 8, 9}};  // scattered odd codes
    const auto out = bt::image<Px4>(device, c.w, c.h);
    ASSERT_TRUE(bt::run(device, "process_bv_gradientCorrection",
                        {bt::Arg::in(bt::image(device, c.w, c.h, map)), bt::Arg::out(out),
                         bt::Arg::bytes(psdk::bv::grad::GradientCorrectionParams{3, c.allChannels})},
                        {std::uint32_t(c.h), std::uint32_t(c.w)}));
    const auto got = bt::valuesOf<Px4>(*out);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const std::size_t i = std::size_t(y) * c.w + x;
        const bool inner = c.w >= 5 && y >= 2 && y < c.h - 2 && x >= 2 && x < c.w - 2;
        if (!inner) {
          // Border pixels keep all four bytes, including the 9 in the last one. Corrected pixels
          // have 0 there, so the fourth byte tells the two cases apart.
          EXPECT_EQ(got[i], map[i]) << x << "," << y;
          continue;
        }
        std::array<int, 25> codes[3];
        for (int k = 0; k < 25; ++k) {
          // k walks the window row by row: k = 0 is two rows up and two columns left, and k = 12
          // is the pixel itself. The inner test above keeps every index inside the map.
          const Px4& p = map[std::size_t(y + k / 5 - 2) * c.w + x + k % 5 - 2];
          for (int ch = 0; ch < 3; ++ch) codes[ch][k] = p.s[ch];
        }
        // With allChannels at 0, bytes 1 and 2 are written as 0 and not copied from the input.
        const Px4 want = c.allChannels != 0
                             ? Px4{{std::uint8_t(correct(codes[0], 0, 3)), std::uint8_t(correct(codes[1], 1, 3)),
                                    std::uint8_t(correct(codes[2], 2, 3)), 0}}
                             : Px4{{std::uint8_t(correct(codes[0], 0, 3)), 0, 0, 0}};
        EXPECT_EQ(got[i], want) << x << "," << y;
      }
    }
  }
}

TEST(EdgeAndDirection, SameOnCpuAndMetal) {
  const int w = 29, h = 13;
  const auto src = bt::randomPixels(std::size_t(w) * h, 21, 0, 60000, 3000);
  const auto t = bt::table(2, [](int l, int b) { return bt::Entry{50 + 10 * l + b, 0, 0, 0}; });
  // The three kernels are queued in order, each reading the image the one before it writes: edges
  // feed the direction search, and directions feed the correction.
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto in = bt::image(d, w, h, src);
    const auto edges = bt::image<Px4>(d, w, h), dirs = bt::image<Px4>(d, w, h), fixed = bt::image<Px4>(d, w, h);
    bt::queue(k, "process_bv_edgeDetector",
              {bt::Arg::in(in), bt::Arg::out(edges), bt::Arg::table(t), bt::Arg::bytes(EdgeRecord{1, 1, 1, 1})},
              {h, w});
    bt::queue(k, "process_bv_gradientTempBuffer",
              {bt::Arg::in(in), bt::Arg::in(edges), bt::Arg::out(dirs), bt::Arg::bytes(std::int64_t{1})}, {h, w});
    bt::queue(k, "process_bv_gradientCorrection",
              {bt::Arg::in(dirs), bt::Arg::out(fixed), bt::Arg::bytes(psdk::bv::grad::GradientCorrectionParams{2, 1})},
              {h, w});
    // The intermediate maps are returned along with the final one, so a difference can be traced
    // to the first stage that shows it. The source is included too.
    return std::vector<std::shared_ptr<psdk::xImage>>{edges, dirs, fixed, in};
  });
}

}  // namespace
