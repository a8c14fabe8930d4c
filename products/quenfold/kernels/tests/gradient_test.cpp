// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Direction estimate and correction against references written from their
// rules, on the worked cases and on random images, scalar and vector paths.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "qf_test_support.h"

namespace {

using qt::Map;
using qt::Ycc;

const int kPairs[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                             {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                             {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// Among equally good candidates (want(d) true), the direction a mirrored
// picture mirrors: 1 first, then the pairs 2 | 8, 3 | 7 and 4 | 6, then 5; a
// pair wanted in full gives the direction between its two (for 3 | 7, 1
// when `horizontal`, else 5).
template <typename Want>
int tieBreakRef(Want want, bool horizontal) {
  if (want(1)) return 1;
  const struct { int a, b, between; } pairs[] = {{2, 8, 1}, {3, 7, horizontal ? 1 : 5}, {4, 6, 5}};
  for (const auto& p : pairs) {
    if (want(p.a) && want(p.b)) return p.between;
    if (want(p.a)) return p.a;
    if (want(p.b)) return p.b;
  }
  return want(5) ? 5 : 0;
}

std::int64_t channelOf(const Ycc& p, int ch) { return ch == 0 ? qt::lumaOf(p) : ch == 1 ? p.cr : p.cb; }

int directionRef(const std::vector<Ycc>& img, int w, int h, int x, int r, int ch) {
  // The two rows and columns along each border take the direction of the
  // nearest pixel whose 5 x 5 window lies inside.
  if (w >= 5) x = std::clamp(x, 2, w - 3);
  if (h >= 5) r = std::clamp(r, 2, h - 3);
  const std::int64_t c = channelOf(img[std::size_t(r) * w + x], ch);
  std::int64_t cost[9] = {};
  for (int d = 1; d <= 8; ++d) {
    for (const auto& s : kPairs[d]) {
      const int sx = x + s[0], sy = r + s[1];
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
        cost[d] += 134217727;
      } else {
        const std::int64_t v = channelOf(img[std::size_t(sy) * w + sx], ch);
        const std::int64_t t = (c - v) >> 1;
        cost[d] += t * t;
      }
    }
  }
  cost[1] = std::min<std::int64_t>(cost[1], 2147483647);
  const std::int64_t lowest = *std::min_element(cost + 1, cost + 9);
  const int best = tieBreakRef([&](int d) { return cost[d] == lowest; }, cost[1] <= cost[5]);
  return best == 1 && cost[1] == 2147483647 ? 0 : best;
}

std::vector<Map> estimateRef(const std::vector<Ycc>& img, const std::vector<Map>& edge, int w, int h, int color) {
  std::vector<Map> out(img.size());
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      const Map& e = edge[std::size_t(r) * w + x];
      Map& o = out[std::size_t(r) * w + x];
      if (color == 1) {
        for (int ch = 0; ch < 3; ++ch) o.b[ch] = std::uint8_t(e.b[ch] >= 2 ? directionRef(img, w, h, x, r, ch) : 0);
      } else {
        const auto d = std::uint8_t(e.b[0] >= 2 ? directionRef(img, w, h, x, r, 0) : 0);
        o = qt::map(d, d, d, 0);
      }
    }
  }
  return out;
}

std::vector<Map> estimate(const qt::psdk::xDevice& d, const std::vector<Ycc>& img, const std::vector<Map>& edge, int w,
                          int h, std::vector<std::uint8_t> record) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(img));
  const auto e = qt::image(d, qt::dims(w, h, 4), qt::asBytes(edge));
  const auto out = qt::image(d, qt::dims(w, h, 4));
  EXPECT_TRUE(qt::run(d, "process_qf_gradientTempBuffer",
                      {qt::Arg::in(in), qt::Arg::in(e), qt::Arg::out(out), qt::Arg::bytes(std::move(record))},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return qt::asValues<Map>(qt::bytesOf(*out));
}

// Pixel (x, r) of a w x h image whose channels follow f(column, row).
template <typename F>
std::vector<Ycc> imageOf(int w, int h, F f) {
  std::vector<Ycc> img;
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) img.push_back(f(x, r));
  }
  return img;
}

// Images 11 wide, so that column 3 goes through the four-column vector step.
TEST(DirectionEstimate, WorkedCases) {
  const struct {
    const char* what;
    std::vector<Ycc> img;
    int x, r, color;
    Map want;
  } cases[] = {
      {"flat area marked as edge", imageOf(11, 7, [](int, int) { return qt::ycc(500); }), 3, 3, 0, qt::map(1, 1, 1)},
      {"horizontal structure", imageOf(11, 7, [](int, int r) { return qt::ycc(1000 * r); }), 3, 3, 0, qt::map(1, 1, 1)},
      {"vertical structure, 100 per column", imageOf(11, 7, [](int x, int) { return qt::ycc(100 * x); }), 3, 3, 0,
       qt::map(5, 5, 5)},
      // Border rows and columns take the direction two pixels in: vertical
      // structure stays vertical at the top row, horizontal structure
      // horizontal at the first column.
      {"row 0 of vertical structure", imageOf(11, 7, [](int x, int) { return qt::ycc(100 * x); }), 3, 0, 0,
       qt::map(5, 5, 5)},
      {"row 6 of vertical structure", imageOf(11, 7, [](int x, int) { return qt::ycc(100 * x); }), 4, 6, 0,
       qt::map(5, 5, 5)},
      {"column 0 of horizontal structure", imageOf(11, 7, [](int, int r) { return qt::ycc(1000 * r); }), 0, 3, 0,
       qt::map(1, 1, 1)},
      {"column 10 of horizontal structure", imageOf(11, 7, [](int, int r) { return qt::ycc(1000 * r); }), 10, 1, 0,
       qt::map(1, 1, 1)},
      {"corner: the direction of (2, 2)",
       imageOf(11, 7, [](int x, int r) { return qt::ycc(x == 2 && r == 2 ? 40000 : -30000); }), 0, 0, 0,
       qt::map(0, 0, 0)},
      {"cost(1) at the cap and nothing lower",
       imageOf(11, 7, [](int x, int r) { return qt::ycc(x == 3 && r == 3 ? 40000 : -30000); }), 3, 3, 0,
       qt::map(0, 0, 0)},
      {"colour: each channel its own direction",
       imageOf(11, 7, [](int x, int r) { return qt::ycc(100 * x, 300 * r, 7); }), 3, 3, 1, qt::map(5, 1, 1)},
      {"no colour: chroma bytes carry the luma direction",
       imageOf(11, 7, [](int x, int r) { return qt::ycc(100 * x, 300 * r, 7); }), 3, 3, 0, qt::map(5, 5, 5)},
  };
  qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(label + ": " + c.what);
      const auto out = estimate(d, c.img, std::vector<Map>(77, qt::map(255, 255, 255)), 11, 7, qt::ints({3, c.color}));
      EXPECT_EQ(out[std::size_t(c.r) * 11 + c.x], c.want);
    }
  });
}

TEST(DirectionEstimate, WeakEdgesGiveNoDirection) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const auto img = imageOf(5, 5, [](int x, int) { return qt::ycc(100 * x); });
  for (const int strength : {0, 1, 2}) {
    SCOPED_TRACE(strength);
    const auto out = estimate(*d, img, std::vector<Map>(25, qt::map(strength, strength, 200)), 5, 5, qt::ints({3, 1}));
    EXPECT_EQ(out[12], strength < 2 ? qt::map(0, 0, 1) : qt::map(5, 1, 1));
  }
}

TEST(DirectionEstimate, MatchesTheReferenceOnRandomImagesOnEveryPath) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {1, 9}, {9, 1}, {4, 9}, {9, 4}, {5, 5}, {6, 6}, {37, 23}, {300, 5}};
  std::uint32_t seed = 70;
  // Values near each other, over the full range, and only the two ends of
  // a 65535 span (costs up to 2^31, so direction 1 at the cap, and ties).
  enum Values { near, full, ends };
  for (const auto& s : sizes) {
    for (const Values values : {near, full, ends}) {
      const auto img = values == ends ? imageOf(s.w, s.h,
                                                [gen = std::mt19937(++seed)](int, int) mutable {
                                                  const bool y = gen() % 2, c = gen() % 2;
                                                  return qt::ycc(y ? 65535 : 0, c ? 32767 : -32768,
                                                                 gen() % 2 ? 32767 : -32768);
                                                })
                                      : qt::randomYcc(std::size_t(s.w) * s.h, ++seed, values == near);
      const auto edge = qt::randomMaps(img.size(), ++seed, 4);
      for (const int color : {0, 1}) {
        const auto want = estimateRef(img, edge, s.w, s.h, color);
        qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
          SCOPED_TRACE(label + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " colour " +
                       std::to_string(color) + (values == near ? " near" : values == full ? " full range" : " ends"));
          EXPECT_EQ(estimate(d, img, edge, s.w, s.h, qt::ints({3, color})), want);
        });
      }
    }
  }
}

int correctorRef(const std::vector<Map>& raw, int w, int h, int x, int r, int ch) {
  auto at = [&](int xx, int rr) { return int(raw[std::size_t(std::clamp(rr, 0, h - 1)) * w + xx].b[ch]); };
  const int a = at(x, r);
  if (a == 0) return 0;
  const int values[9] = {a,
                         at(x - 1, r),
                         at(x + 1, r),
                         at(x - 1, r - 1),
                         at(x, r - 1),
                         at(x + 1, r - 1),
                         at(x - 1, r + 1),
                         at(x, r + 1),
                         at(x + 1, r + 1)};
  auto score = [&](int i) {
    int s = 0;
    for (const int n : values) {
      if (n == 0) continue;
      const int dist = std::min(std::abs(n - i), 8 - std::abs(n - i));
      s += (8 - dist) * (8 - dist);
    }
    return s;
  };
  int top = 0;
  for (int i = 1; i <= 8; ++i) top = std::max(top, score(i));
  if (a <= 8 && score(a) == top) return a;
  if (top == 0) return 0;
  return tieBreakRef([&](int i) { return score(i) == top; }, score(1) >= score(5));
}

std::vector<Map> correctionRef(const std::vector<Map>& raw, int w, int h, int color) {
  std::vector<Map> out = raw;
  for (int r = 0; r < h; ++r) {
    for (int x = 1; x < w - 1; ++x) {
      for (int ch = 0; ch < (color == 1 ? 3 : 1); ++ch)
        out[std::size_t(r) * w + x].b[ch] = std::uint8_t(correctorRef(raw, w, h, x, r, ch));
    }
  }
  return out;
}

std::vector<Map> correct(const qt::psdk::xDevice& d, const std::vector<Map>& raw, int w, int h, int color) {
  const auto in = qt::image(d, qt::dims(w, h, 4), qt::asBytes(raw));
  const auto out = qt::image(d, qt::dims(w, h, 4));
  EXPECT_TRUE(qt::run(d, "process_qf_gradientCorrection",
                      {qt::Arg::in(in), qt::Arg::out(out), qt::Arg::bytes(qt::ints({3, color}))},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return qt::asValues<Map>(qt::bytesOf(*out));
}

TEST(DirectionCorrection, WorkedCases) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  // Centre 2 among 1, 1, 1 (above), 2, 2 (left, right), 2, 8, 8 (below):
  // 1 scores 486 against 475 for 2.
  const std::vector<Map> raw = {qt::map(1, 3), qt::map(1, 3), qt::map(1, 3), qt::map(2, 3), qt::map(2, 3),
                                qt::map(2, 3), qt::map(2, 3), qt::map(8, 3), qt::map(8, 3)};
  EXPECT_EQ(correct(*d, raw, 3, 3, 1)[4], qt::map(1, 3));
  // With colour flag 0 the chroma bytes stay as estimated.
  std::vector<Map> mixed = raw;
  for (auto& m : mixed) m.b[1] = m.b[2] = m.b[0];
  EXPECT_EQ(correct(*d, mixed, 3, 3, 0)[4], qt::map(1, 2, 2));
  // A centre 0 stays 0.
  std::vector<Map> zero = raw;
  zero[4] = qt::map(0);
  EXPECT_EQ(correct(*d, zero, 3, 3, 1)[4], qt::map(0, 0, 0));
  // Border columns keep their values.
  const auto out = correct(*d, raw, 3, 3, 1);
  for (const int i : {0, 2, 3, 5, 6, 8}) EXPECT_EQ(out[i], raw[i]) << i;
}

// A raw map narrower than the output and the work: only its own columns are
// read, so its last column keeps its value (a read past the row would see
// the next row's first pixel and turn the 2 into a 1).
TEST(DirectionCorrection, ARawMapNarrowerThanTheOutputIsReadWithinItsRows) {
  const int w = 4, h = 3, wide = 8;
  std::vector<Map> raw(std::size_t(w) * h, qt::map(1, 1, 1));
  for (int r = 0; r < h; ++r) raw[std::size_t(r) * w + 3] = qt::map(2, 2, 2);
  std::vector<Map> want(std::size_t(wide) * h, qt::map(9, 9, 9));
  const auto narrow = correctionRef(raw, w, h, 1);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) want[std::size_t(r) * wide + x] = narrow[std::size_t(r) * w + x];
  qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    const auto in = qt::image(d, qt::dims(w, h, 4), qt::asBytes(raw));
    const auto out = qt::image(d, qt::dims(wide, h, 4), qt::asBytes(std::vector<Map>(want.size(), qt::map(9, 9, 9))));
    EXPECT_TRUE(qt::run(d, "process_qf_gradientCorrection",
                        {qt::Arg::in(in), qt::Arg::out(out), qt::Arg::bytes(qt::ints({3, 1}))},
                        {std::uint32_t(h), std::uint32_t(wide)}));
    EXPECT_EQ(qt::asValues<Map>(qt::bytesOf(*out)), want);
  });
}

TEST(DirectionCorrection, MatchesTheReferenceOnRandomMaps) {
  const struct { int w, h; } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {1, 9}, {9, 1}, {37, 23}, {300, 4}};
  std::uint32_t seed = 90;
  for (const auto& s : sizes) {
    // Directions (0..8), any bytes up to 12, and directions with a byte
    // above 8 here and there, so that runs of both kinds meet in a row.
    for (const int limit : {8, 12, 0}) {
      auto raw = qt::randomMaps(std::size_t(s.w) * s.h, ++seed, limit == 0 ? 8 : limit);
      for (std::size_t k = 0; limit == 0 && k < raw.size(); k += 97) raw[k].b[k % 3] = std::uint8_t(9 + k % 200);
      for (const int color : {0, 1}) {
        const auto want = correctionRef(raw, s.w, s.h, color);
        qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
          SCOPED_TRACE(label + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
          EXPECT_EQ(correct(d, raw, s.w, s.h, color), want);
        });
      }
    }
  }
}

// A left-right mirror keeps directions 0, 1 and 5 and swaps 2 and 8, 3 and
// 7, 4 and 6: a mirrored image, or a mirrored raw map with its directions
// mirrored, gives the mirrored directions, also where candidates tie (few
// distinct values make ties common).
TEST(DirectionMaps, MirroredInputGivesMirroredDirections) {
  const auto mirrorOf = [](std::uint8_t d) { return std::uint8_t(d >= 2 && d <= 8 && d != 5 ? 10 - d : d); };
  const auto mirrored = [](const auto& v, int w, int h) {
    auto out = v;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) out[std::size_t(r) * w + x] = v[std::size_t(r) * w + (w - 1 - x)];
    return out;
  };
  const auto expectMirrored = [&](const std::vector<Map>& plain, const std::vector<Map>& flipped, int w, int h) {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(int(flipped[std::size_t(r) * w + x].b[ch]),
                    int(mirrorOf(plain[std::size_t(r) * w + (w - 1 - x)].b[ch])))
              << "column " << x << " row " << r << " byte " << ch;
  };
  const struct { int w, h; } sizes[] = {{23, 9}, {12, 7}, {40, 5}};
  std::uint32_t seed = 300;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    std::mt19937 gen(++seed);
    const auto img = imageOf(s.w, s.h, [&](int, int) {
      return qt::ycc(400 * int(gen() % 3), 300 * int(gen() % 3) - 300, 500 * int(gen() % 2));
    });
    const std::vector<Map> edges(std::size_t(s.w) * s.h, qt::map(255, 255, 255));
    const auto raw = qt::randomMaps(std::size_t(s.w) * s.h, ++seed, 8);
    auto rawMirrored = mirrored(raw, s.w, s.h);
    for (Map& m : rawMirrored)
      for (int ch = 0; ch < 3; ++ch) m.b[ch] = mirrorOf(m.b[ch]);
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      SCOPED_TRACE("estimate");
      expectMirrored(estimate(d, img, edges, s.w, s.h, qt::ints({3, 1})),
                     estimate(d, mirrored(img, s.w, s.h), edges, s.w, s.h, qt::ints({3, 1})), s.w, s.h);
      SCOPED_TRACE("correction");
      expectMirrored(correct(d, raw, s.w, s.h, 1), correct(d, rawMirrored, s.w, s.h, 1), s.w, s.h);
    });
  }
}

}  // namespace
