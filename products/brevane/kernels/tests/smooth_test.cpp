// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge-aware level smoothing: worked cases and a reference written from the
// rule, on the interior and the border paths, every worker count and device.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "bv_test_support.h"
#include "metal_compare.h"

namespace {

using bt::Px4;
using bt::Ycc;
namespace psdk = VT_PSDK_NS;

struct Maps {
  std::vector<Px4> edges, dirs;
};

// The rule, every tap checked against the image.
std::vector<Ycc> smoothRef(const std::vector<Ycc>& src, int w, int h, const Maps& m, const std::vector<bt::Entry>& t,
                           int level) {
  if (level <= 0) return src;
  const int far[9][2] = {{0, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {-1, 2}, {-2, 2}, {-2, 1}};
  const std::int64_t s = std::min(32 * level, 128);
  std::vector<Ycc> out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      const Ycc& c = src[i];
      const int band = std::min(std::max(bt::lumaOf(c), 0) >> 11, 22);
      const bt::Entry& e = t[std::size_t(level) * 23 + band];
      auto value = [&](const Ycc& p, int ch) -> std::int64_t {
        return ch == 0 ? bt::lumaOf(p) : ch == 1 ? p.cr : p.cb;
      };
      std::int64_t result[3];
      for (int ch = 0; ch < 3; ++ch) {
        const std::int64_t v = value(c, ch);
        const int k = m.dirs[i].s[ch];
        const std::int64_t thr = std::max<std::int64_t>(ch == 0 ? e.y : ch == 1 ? e.cr : e.cb, 1);
        if (k == 0) {
          result[ch] = v;
          continue;
        }
        std::int64_t sum = 6 * v;
        for (const int side : {-1, 1}) {
          const int fx = side * far[k][0], fy = side * far[k][1];
          auto take = [&](int dx, int dy, std::int64_t& p) {
            if (x + dx < 0 || x + dx >= w || y + dy < 0 || y + dy >= h) return false;
            p = value(src[std::size_t(y + dy) * w + x + dx], ch);
            return std::abs(p - v) < thr;
          };
          std::int64_t n = 0, f = 0;
          if (!take(fx / 2, fy / 2, n))
            sum += 2 * v;
          else if (!take(fx, fy, f))
            sum += n + v;
          else
            sum += n + ((thr - std::abs(f - v)) * f + std::abs(f - v) * v) / thr;
        }
        result[ch] = sum / 10;
      }
      const std::int64_t edge = std::min<std::int64_t>(m.edges[i].s[0], s);
      const std::int64_t luma = (result[0] * edge + (s - edge) * bt::lumaOf(c)) / s;
      Ycc o = bt::ycc(static_cast<std::int32_t>(luma), static_cast<std::int32_t>(result[1]),
                      static_cast<std::int32_t>(result[2]), c.a & 0x7fff);
      out[i] = o;
    }
  }
  return out;
}

std::vector<Ycc> runSmooth(const psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, const Maps& m,
                           const std::vector<bt::Entry>& t, const bt::Arg& record) {
  const auto out = bt::image<Ycc>(d, w, h);
  EXPECT_TRUE(
      bt::run(d, "process_bv_smoothEdges",
              {bt::Arg::in(bt::image(d, w, h, src)), bt::Arg::out(out), bt::Arg::in(bt::image(d, w, h, m.edges)),
               bt::Arg::in(bt::image(d, w, h, m.dirs)), bt::Arg::table(t), record},
              {std::uint32_t(h), std::uint32_t(w)}));
  return bt::valuesOf<Ycc>(*out);
}

TEST(SmoothEdges, WorkedCasesAlongARow) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  struct Case {
    const char* what;
    std::vector<std::int32_t> luma;  // one row of 7; the centre is column 3
    std::int32_t threshold;
    std::uint8_t edge;
    std::int32_t level;
    std::int32_t expected;
  };
  const Case cases[] = {
      // (6 x 130 + 120 + 110 + 140 + 149) / 10, far values pulled to 110 and 149.
      {"all taps accepted", {100, 110, 120, 130, 140, 150, 160}, 1000, 32, 1, 129},
      {"a threshold beyond 16 bits", {100, 110, 120, 130, 140, 150, 160}, 100000, 32, 1, 129},
      {"large values, large threshold", {0, 65535, 65535, 60000, 65535, 65535, 0}, 70000, 64, 2, 62126},
      // Half the smoothed change at edge 16 of S = 32: (129 x 16 + 130 x 16) / 32.
      {"half edge", {100, 110, 120, 130, 140, 150, 160}, 1000, 16, 1, 129},
      {"edge 0 keeps luma", {100, 110, 120, 130, 140, 150, 160}, 1000, 0, 1, 130},
      // Near difference 10 equals the threshold: rejected, 2v on that side; the
      // other near accepted with its far (difference 20) rejected: n + v.
      {"strict threshold", {0, 0, 90, 100, 105, 120, 0}, 10, 64, 2, 100},
      // Level 4 and above: S = 128, strength 64 weighs half.
      // Far 1000 pulled to 1200: (12000 + 2200 + 4000) / 10 = 1820, then (1820 + 2000) / 2.
      {"level 5 caps S", {0, 1000, 1000, 2000, 2000, 2000, 0}, 5000, 64, 5, 1910},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Ycc> src;
    for (const auto l : c.luma) src.push_back(bt::ycc(l, 0, 0, 1234));
    Maps m{std::vector<Px4>(7, Px4{{c.edge, c.edge, c.edge, c.edge}}), std::vector<Px4>(7, Px4{{1, 0, 0, 0}})};
    const auto t = bt::table(6, [&](int, int) { return bt::Entry{c.threshold, 0, 0, 0}; });
    const auto got = runSmooth(*dev, src, 7, 1, m, t, bt::Arg::bytes(c.level));
    EXPECT_EQ(bt::lumaOf(got[3]), c.expected);
    EXPECT_EQ(got[3].a & 0x7fff, 1234);
    EXPECT_EQ(got, smoothRef(src, 7, 1, m, t, c.level));
  }
}

TEST(SmoothEdges, LevelZeroOrAnotherRecordCopies) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int w = 9, h = 5;
  const auto src = bt::randomPixels(std::size_t(w) * h, 4, -500, 43983);
  Maps m{std::vector<Px4>(src.size(), Px4{{64, 64, 64, 64}}), std::vector<Px4>(src.size(), Px4{{3, 3, 3, 0}})};
  const auto t = bt::table(2, [](int, int) { return bt::Entry{60000, 60000, 60000, 0}; });
  EXPECT_EQ(runSmooth(*dev, src, w, h, m, t, bt::Arg::bytes(std::int32_t{0})), src);
  EXPECT_EQ(runSmooth(*dev, src, w, h, m, t, bt::Arg::bytes(std::int32_t{-3})), src);
  EXPECT_EQ(runSmooth(*dev, src, w, h, m, t, bt::Arg::raw({1, 0, 0})), src);
  // A level the table does not hold smooths with thresholds of 1: only equal
  // neighbours count, so nothing changes.
  EXPECT_EQ(runSmooth(*dev, src, w, h, m, t, bt::Arg::bytes(std::int32_t{9})), src);
}

TEST(SmoothEdges, ChromaFollowsItsOwnCodeWhateverTheEdge) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // One column; Cr along the vertical (code 5), Cb without a direction.
  std::vector<Ycc> src;
  for (const int cr : {-400, -300, -200, -100, 0}) src.push_back(bt::ycc(1000, cr, 77));
  Maps m{std::vector<Px4>(5, Px4{{0, 0, 0, 0}}), std::vector<Px4>(5, Px4{{5, 5, 0, 0}})};
  const auto t = bt::table(2, [](int, int) { return bt::Entry{100, 1000, 1000, 0}; });
  const auto got = runSmooth(*dev, src, 1, 5, m, t, bt::Arg::bytes(std::int32_t{1}));
  // (6 x -200 + (-300 + b(-400)) + (-100 + b(0))) / 10 with b pulling the far
  // values by 200/1000 towards the centre: -360 and -40.
  EXPECT_EQ(got[2].cr, (6 * -200 + (-300 - 360) + (-100 - 40)) / 10);
  EXPECT_EQ(got[2].cb, 77);
  EXPECT_EQ(bt::lumaOf(got[2]), 1000);
  // At the top the taps above fall outside and hand their weight to the centre.
  EXPECT_EQ(got[0].cr, (6 * -400 + 2 * -400 + (-300 + (800 * -200 + 200 * -400) / 1000)) / 10);
}

TEST(SmoothEdges, MatchesTheRuleInsideAndAlongTheBorders) {
  const int w = 21, h = 17;
  std::mt19937 gen(11);
  // Neighbouring values close enough for many taps to be accepted.
  auto src = bt::randomPixels(std::size_t(w) * h, 12, -3000, 40000, 2000);
  for (std::size_t i = 1; i < src.size(); i += 2)
    src[i] = bt::ycc(bt::lumaOf(src[i - 1]) + int(gen() % 300) - 150, src[i - 1].cr + 40, src[i - 1].cb - 40, src[i].a);
  Maps m;
  for (std::size_t i = 0; i < src.size(); ++i) {
    m.edges.push_back(Px4{{std::uint8_t(gen() % 80), 0, 0, 0}});
    m.dirs.push_back(Px4{{std::uint8_t(gen() % 9), std::uint8_t(gen() % 9), std::uint8_t(gen() % 9), 0}});
  }
  const auto t = bt::table(6, [](int l, int b) { return bt::Entry{l * 300 + b * 40, 500 + b * 17, 900 - b * 9, 0}; });
  for (const int level : {1, 2, 3, 5}) {
    SCOPED_TRACE(level);
    const auto expected = smoothRef(src, w, h, m, t, level);
    bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      EXPECT_EQ(runSmooth(d, src, w, h, m, t, bt::Arg::bytes(level)), expected);
    });
  }
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto out = bt::image<Ycc>(d, w, h), in = bt::image(d, w, h, src);
    const auto edges = bt::image(d, w, h, m.edges), dirs = bt::image(d, w, h, m.dirs);
    bt::queue(k, "process_bv_smoothEdges",
              {bt::Arg::in(in), bt::Arg::out(out), bt::Arg::in(edges), bt::Arg::in(dirs), bt::Arg::table(t),
               bt::Arg::bytes(std::int32_t{2})},
              {h, w});
    // The inputs are returned too, to live until the run.
    return std::vector<std::shared_ptr<psdk::xImage>>{out, in, edges, dirs};
  });
}

}  // namespace
