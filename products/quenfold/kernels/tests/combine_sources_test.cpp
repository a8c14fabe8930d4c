// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Seven-source averaging: the worked cases, the chains, the edge hold, the
// record and level limits, a plain reference on random levels (in place, as
// the pipeline calls it), cancellation and every path and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "output_test_support.h"
#include "records.h"

namespace {

using qo::Arg;
using qo::Call;
using qo::Ycc;
using Params = VT_PSDK_NS::qf::CombineSourcesParams;

// The reference takes the three factors from here but gets its level as a separate argument, so a
// test can pass the clamped level while the record holds one outside the table.
Params params(std::int32_t level, float p1, float p2, float p3) {
  Params p{};
  p.level = level;
  p.fixedWord = 128;
  p.strengthOffset = 32;
  p.nearFactor = p1;
  p.middleFactor = p2;
  p.farFactor = p3;
  return p;
}

// Sources 1..7 (source 1 also the output), the edge map, the record; work
// rows x width.
Call sourcesCall(const std::vector<std::vector<Ycc>>& sources, const std::vector<std::uint32_t>& edges,
                 std::int32_t width, std::int32_t rows, std::vector<std::uint8_t> record) {
  Call c;
  c.name = "process_combineSources7";
  // The call needs exactly seven sources: the edge map then lands at image 7, where the eighth
  // input expects it.
  for (const auto& s : sources) c.images.push_back({qo::dims(width, rows, 8), qo::asBytes(s)});
  c.images.push_back({qo::dims(width, rows, 4), qo::asBytes(edges)});
  for (int k = 0; k < 8; ++k) c.args.push_back(Arg::In(k));
  // Image 0 is both source 1 and the output, so results are read back from images[0] and replace
  // the source.
  c.args.push_back(Arg::Out(0));
  c.args.push_back(Arg::Record(std::move(record)));
  c.work = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(width)};
  return c;
}

// The average of one channel, from its definition.
std::int64_t refChannel(const std::int64_t (&c)[7], std::int64_t scale, int edge, int level, const Params& p) {
  std::int64_t d[7] = {};
  // Differences from source 1 are scaled so that one of `scale` or more becomes 255. At scale 5461
  // a difference of 500 gives 23.
  for (int k = 1; k < 7; ++k) d[k] = std::min<std::int64_t>(255, std::abs(c[k] - c[0]) * 255 / scale);
  // Chains 2-4-6 and 3-5-7.
  const std::int64_t D[7] = {0,
                             d[1],
                             d[2],
                             std::max(d[1], d[3]),
                             std::max(d[2], d[4]),
                             std::max({d[1], d[3], d[5]}),
                             std::max({d[2], d[4], d[6]})};
  const float f[7] = {0, p.nearFactor, p.nearFactor, p.middleFactor, p.middleFactor, p.farFactor, p.farFactor};
  float num = 255.0f * static_cast<float>(c[0]), den = 255.0f;
  for (int k = 1; k < 7; ++k) {
    // Subtracting f x (D - 255) adds f x (255 - D), the source's weight. Source 1 has a fixed 255,
    // so with factors of 0 or more the divisor is at least 255. Keep the order of these float
    // steps, as results are compared exactly.
    num = num - f[k] * static_cast<float>(c[k] * (D[k] - 255));
    den = den - f[k] * static_cast<float>(D[k] - 255);
  }
  const auto a = static_cast<std::int64_t>(std::trunc(num / den));
  // The hold weakens as the level rises: the full edge 255 gives 7 at level 0, 3 at level 2 and 1
  // at level 11. The result keeps e / 255 of source 1.
  const auto e = static_cast<std::int64_t>(std::trunc(static_cast<float>(edge) / (32.0f * (1.0f + level / 2.0f))));
  return (c[0] * e + a * (255 - e)) / 255;
}
Ycc refPixel(const std::vector<Ycc>& px, std::uint32_t edge, int level, const Params& p) {
  // Rows are levels 0 to 11, columns luma, cr and cb divisors. A larger divisor means a smaller
  // scale, so sources drop out sooner: luma at level 2 gets 16384 / 3 = 5461, chroma 2048. The
  // level must already be in range.
  static const int t[12][3] = {{2, 2, 2},  {2, 2, 2},    {3, 4, 4},    {5, 4, 4},    {6, 4, 4},    {8, 4, 4},
                               {10, 4, 4}, {12, 24, 24}, {26, 24, 24}, {24, 24, 24}, {24, 24, 24}, {24, 24, 24}};
  std::int64_t y[7], cr[7], cb[7];
  for (int k = 0; k < 7; ++k)
    y[k] = qo::lumaOf(px[std::size_t(k)]), cr[k] = px[std::size_t(k)].cr, cb[k] = px[std::size_t(k)].cb;
  const std::int64_t ry = refChannel(y, 16384 / t[level][0], edge & 0xff, level, p);
  const std::int64_t rcr = refChannel(cr, 8192 / t[level][1], (edge >> 8) & 0xff, level, p);
  const std::int64_t rcb = refChannel(cb, 8192 / t[level][2], (edge >> 16) & 0xff, level, p);
  // Alpha is copied from source 1 and takes no part in the average.
  return qo::ycc(static_cast<std::int32_t>(ry), px[0].a & 0x7fff, static_cast<std::int32_t>(rcr),
                 static_cast<std::int32_t>(rcb));
}

std::vector<std::vector<Ycc>> single(const std::vector<Ycc>& perSource) {
  std::vector<std::vector<Ycc>> s;
  for (const Ycc& p : perSource) s.push_back({p});
  return s;
}

// Runs a single pixel with one value per source; perSource[0] is source 1, whose image then holds
// the result.
Ycc runOne(const std::vector<Ycc>& perSource, std::uint32_t edge, std::vector<std::uint8_t> record) {
  const auto got = qo::runInline(sourcesCall(single(perSource), {edge}, 1, 1, std::move(record)));
  EXPECT_TRUE(got.ran);
  return qo::asValues<Ycc>(got.images[0])[0];
}

TEST(SevenSources, WorkedCases) {
  const Ycc s1 = qo::ycc(1000, 300, -20, 40);
  // Three frames at Temporal 32, level 2: 1000, 1000, 1500 average to 1156.
  EXPECT_EQ(runOne({s1, qo::ycc(1000, 5, -20, 40), qo::ycc(1500, 5, -20, 40), qo::ycc(1500, 5, -20, 40),
                    qo::ycc(1500, 5, -20, 40), qo::ycc(1500, 5, -20, 40), qo::ycc(1500, 5, -20, 40)},
                   0, qo::recordOf(params(2, 1.0f, 0, 0))),
            qo::ycc(1156, 300, -20, 40));
  // No factor, or a record of another size: source 1 exactly.
  const std::vector<Ycc> spread = {s1,
                                   qo::ycc(-900, 1, 5, 5),
                                   qo::ycc(3000, 1, 5, 5),
                                   qo::ycc(20, 1, 5, 5),
                                   qo::ycc(7000, 1, 5, 5),
                                   qo::ycc(1, 1, 5, 5),
                                   qo::ycc(999, 1, 5, 5)};
  // With no factors the average is source 1 itself, so even full edge bytes have nothing to
  // change.
  EXPECT_EQ(runOne(spread, 0x00ffffff, qo::recordOf(params(2, 0, 0, 0))), s1);
  EXPECT_EQ(runOne(spread, 0, std::vector<std::uint8_t>(31, 0x3f)), s1);
  // All seven equal: source 1.
  EXPECT_EQ(runOne(std::vector<Ycc>(7, s1), 0x00808080, qo::recordOf(params(4, 1, 1, 1))), s1);
  // Source 2 differs by sY (5461 at level 2) or more: weight 0 for it and for
  // 4 and 6 behind it, even though they match source 1; chroma follows its
  // own differences.
  const Ycc far = qo::ycc(1000 + 5461, 1, -20, 40);
  EXPECT_EQ(runOne({s1, far, s1, s1, s1, s1, s1}, 0, qo::recordOf(params(2, 1, 1, 1))), s1);
  const Ycc near = qo::ycc(6461, 1, 0, 0);
  const auto blended = runOne({s1, near, s1, s1, s1, s1, s1}, 0, qo::recordOf(params(2, 1, 1, 1)));
  EXPECT_EQ(blended.y, 1000);
  // Its cr differs by 20, which scales to 2 at chroma scale 2048, leaving weight 253. The average
  // moves from -20 to -17.
  EXPECT_NE(blended.cr, s1.cr);  // chroma of source 2 still counts
  // Negative results keep their sign in bit 15; alpha is source 1's.
  const Ycc neg = qo::ycc(-1000, 77, 0, 0);
  EXPECT_EQ(runOne(std::vector<Ycc>(7, neg), 0, qo::recordOf(params(3, 1, 1, 1))), neg);
  // The strongest edge at level 2 holds 3 / 255 of source 1.
  const Ycc zero = qo::ycc(0, 0, 0, 0);
  const Ycc big = qo::ycc(2550, 0, 0, 0);
  // Luma 2550 against six zeros averages to 607; holding 3 / 255 of source 1 gives (2550 x 3 + 607
  // x 252) / 255 = 629.
  const Ycc held = runOne({big, zero, zero, zero, zero, zero, zero}, 0xff, qo::recordOf(params(2, 1, 1, 1)));
  EXPECT_EQ(held, refPixel({big, zero, zero, zero, zero, zero, zero}, 0xff, 2, params(2, 1, 1, 1)));
}

TEST(SevenSources, LevelOutsideTheScaleTableTakesTheNearestRow) {
  std::vector<Ycc> px = {qo::ycc(1000, 1, 100, 100), qo::ycc(1100, 1, 150, 50),  qo::ycc(1300, 1, 90, 120),
                         qo::ycc(900, 1, 100, 100),  qo::ycc(1000, 1, 100, 100), qo::ycc(1000, 1, 0, 100),
                         qo::ycc(1200, 1, 100, 300)};
  const Params p = params(40, 1, 0.5f, 0.25f);
  Params top = p;
  top.level = 11;
  const Ycc expected = refPixel(px, 0x00102030, 11, top);
  EXPECT_EQ(runOne(px, 0x00102030, qo::recordOf(p)), expected);
  Params negative = p;
  // The level must be clamped before the edge hold as well as for the table: -3 used directly
  // would make the divisor 32 x (1 - 1.5) = -16 and the hold negative.
  negative.level = -3;
  EXPECT_EQ(runOne(px, 0x00102030, qo::recordOf(negative)), refPixel(px, 0x00102030, 0, params(0, 1, 0.5f, 0.25f)));
}

TEST(SevenSources, RandomLevelsInPlaceMatchTheReference) {
  for (const auto& [w, h, level] : {std::tuple{1, 1, 2}, {2, 1, 3}, {3, 2, 4}, {5, 17, 5}, {9, 4, 6}, {4, 3, 8}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " level " << level);
    std::vector<std::vector<Ycc>> sources;
    const auto base = qo::asValues<Ycc>(qo::randomBytes(std::size_t(w) * h * 8, 1u + level));
    for (int k = 0; k < 7; ++k) {
      // Neighbours near source 1, so that weights fall between 0 and 255.
      auto s = base;
      const auto noise = qo::randomBytes(s.size() * 3, 50u + k);
      for (std::size_t i = 0; i < s.size() && k > 0; ++i) {
        // Luma moves by -1024 to 1016 and chroma by -128 to 127. Source 1 is left out of the loop
        // by k > 0, so it stays the exact base.
        s[i] = qo::ycc(qo::lumaOf(base[i]) + (noise[3 * i] - 128) * 8, base[i].a, base[i].cr + (noise[3 * i + 1] - 128),
                       base[i].cb + (noise[3 * i + 2] - 128));
      }
      sources.push_back(s);
    }
    const auto edges = qo::asValues<std::uint32_t>(qo::randomBytes(std::size_t(w) * h * 4, 77));
    const Params p = params(level, 1.0f, 0.75f, 0.5f);
    const auto got = qo::runInline(sourcesCall(sources, edges, w, h, qo::recordOf(p)));
    ASSERT_TRUE(got.ran);
    const auto out = qo::asValues<Ycc>(got.images[0]);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::vector<Ycc> px;
      for (const auto& s : sources) px.push_back(s[i]);
      ASSERT_EQ(out[i], refPixel(px, edges[i], level, p)) << "pixel " << i;
    }
    const Call c = sourcesCall(sources, edges, w, h, qo::recordOf(p));
    qo::expectSameOnEveryPath(c);
    // Factors no setting gives (negative, NaN, huge) still run alike on
    // every path.
    qo::expectSameOnEveryPath(sourcesCall(sources, edges, w, h, qo::recordOf(params(level, -0.75f, NAN, 3e38f))));
  }
}

TEST(SevenSources, CancelAndEveryDevice) {
  const int w = 7, h = 40;
  std::vector<std::vector<Ycc>> sources(7, std::vector<Ycc>(std::size_t(w) * h, qo::ycc(500, 1, 0, 0)));
  // With source 1 at 0 and the others at 500, a processed pixel becomes 422, so a nonzero luma
  // marks a row that was written.
  sources[0].assign(std::size_t(w) * h, qo::ycc(0, 0, 0, 0));
  const auto edges = std::vector<std::uint32_t>(std::size_t(w) * h, 0);
  VT_PSDK_NS::xCPUDevice::buildKernelMap();
  const auto& kernel = VT_PSDK_NS::xCPUDevice::_kernels.at(
      VT_PSDK_NS::xKernel::_names.at(VT_PSDK_NS::func::fnv1a64("process_combineSources7")));
  using In = VT_PSDK_NS::common::TImageInfo<1, const unsigned char*>;
  using Out = VT_PSDK_NS::common::TImageInfo<1, unsigned char*>;
  std::vector<VT_PSDK_NS::CPUArgument> args;
  for (auto& s : sources) args.push_back(In{reinterpret_cast<const unsigned char*>(s.data()), h, qo::dims(w, h, 8)});
  args.push_back(In{reinterpret_cast<const unsigned char*>(edges.data()), h, qo::dims(w, h, 4)});
  // Points at the same memory as the first input, as in the pipeline's in-place call, so
  // sources[0] must not be resized before the kernel returns.
  args.push_back(Out{reinterpret_cast<unsigned char*>(sources[0].data()), h, qo::dims(w, h, 8)});
  args.push_back(qo::recordOf(params(2, 1, 1, 1)));
  std::atomic<bool> abort{true};
  std::atomic<bool> failed{false};
  kernel(args, 0, h, {h, w}, VT_PSDK_NS::CPUKernelInfo{&abort, &failed});
  // The first pixel stands for its row. Rows 0 to 14 are done even though abort was already set.
  for (int r = 0; r < h; ++r) EXPECT_EQ(sources[0][std::size_t(r) * w].y != 0, r < 15) << "row " << r;

  std::vector<std::vector<Ycc>> random;
  // Unrelated random sources differ widely, so many weights reach 0 here, unlike the near
  // neighbours in the reference test.
  for (int k = 0; k < 7; ++k) random.push_back(qo::asValues<Ycc>(qo::randomBytes(37 * 23 * 8, 3u + k)));
  qo::expectSameEverywhere(sourcesCall(random, qo::asValues<std::uint32_t>(qo::randomBytes(37 * 23 * 4, 8)), 37, 23,
                                       qo::recordOf(params(3, 0.5f, 0.25f, 0.125f))));
}

}  // namespace
