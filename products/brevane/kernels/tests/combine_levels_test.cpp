// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Level combination: the worked cases, the luma band clamp, level 1's copy,
// and a reference from the rule on every path and device.
#include <algorithm>
#include <random>

#include "bv_test_support.h"
#include "metal_compare.h"
#include "records.h"

namespace {

using bt::Px4;
using bt::Ycc;
namespace psdk = VT_PSDK_NS;
using Params = psdk::bv::combine::CombineLevelsParams;

// A right shift would round down instead: quot(-65, 64) is -1, while -65 >> 6 is -2.
std::int64_t quot(std::int64_t a, std::int64_t b) { return a / b; }  // toward zero

// The rule for one pixel; weights (Y, Cr, Cb, A) and entry (tY, tCr, tCb, tA).
Ycc combineRef(const Ycc& s, const Ycc& su, const Ycc& r, const Ycc& c, const Px4& w, const bt::Entry& t,
               const Params& p) {
  // Channels are widened to 64 bits before any arithmetic, so the products below cannot overflow.
  // Luma enters with its sign, and alpha at twice its stored value, which the final shift undoes.
  auto ch = [](const Ycc& q) { return std::array<std::int64_t, 4>{bt::lumaOf(q), q.cr, q.cb, bt::alphaOf(q)}; };
  const auto S = ch(s), Su = ch(su), R = ch(r), C = ch(c);
  const std::int64_t tw[4] = {t.y, t.cr, t.cb, t.a};
  std::int64_t o[4];
  for (int k = 0; k < 4; ++k) {
    // The weight moves the base along the line through C and R: 0 gives C, 64 gives R and 128
    // gives 2R - C. Levels up to blendAbove ignore the weight and R and take C.
    const std::int64_t b = p.level > p.blendAbove ? R[k] - quot((std::int64_t{w.s[k]} - 64) * (C[k] - R[k]), 64) : C[k];
    // The detail is measured from the base, so base plus detail is S - Su + C whatever the weight
    // was.
    const std::int64_t d = S[k] - Su[k] + C[k] - b;
    // An entry of 128 leaves the base alone, 0 adds the full detail and 256 subtracts it. Entries
    // outside that range extrapolate.
    o[k] = b - quot((tw[k] - 128) * d, 128);
  }
  Ycc out;
  // Luma is stored as a magnitude, with its sign in the top bit of a: -300 becomes y 300 and bit
  // 0x8000. Zero keeps the bit clear.
  out.y = static_cast<std::uint16_t>(o[0] < 0 ? -o[0] : o[0]);
  out.a = static_cast<std::uint16_t>(((o[3] >> 1) & 0x7fff) | (o[0] < 0 ? 0x8000 : 0));
  // Chroma wraps to 16 bits instead of saturating, so 40000 is stored as -25536.
  out.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(o[1]));
  out.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(o[2]));
  return out;
}

struct Inputs {
  std::vector<Ycc> s, su, r, c;
  std::vector<Px4> w;
  // Kept apart from the image height so that a test can supply fewer weight rows than pixel rows.
  int wRows;  // rows of the weight image
};

std::vector<Ycc> runCombine(const psdk::xDevice& d, const std::string& name, const Inputs& in, int w, int h,
                            const std::vector<bt::Entry>& t, const Params& p) {
  // This one image is bound both as the input R and as the output, so R is gone after the run;
  // in.r keeps the original for the caller.
  const auto r = bt::image(d, w, h, in.r);
  EXPECT_TRUE(bt::run(d, name,
                      {bt::Arg::in(bt::image(d, w, h, in.s)), bt::Arg::in(bt::image(d, w, h, in.su)), bt::Arg::in(r),
                       bt::Arg::in(bt::image(d, w, h, in.c)), bt::Arg::out(r),
                       bt::Arg::in(bt::image(d, w, in.wRows, in.w)), bt::Arg::table(t), bt::Arg::bytes(p)},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return bt::valuesOf<Ycc>(*r);  // written in place, as the level stages do
}

TEST(CombineLevels, WorkedCases) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  struct Case {
    const char* what;
    std::int32_t level;
    std::uint8_t weight;
    std::int32_t t;
    Ycc s, su, r, c;
    Ycc expected;
  };
  const Ycc s = bt::ycc(20000, 300, -200, 0x4000), su = bt::ycc(19000, 100, -100, 0x3000);
  const Ycc r = bt::ycc(18000, 50, -50, 0x2000), c = bt::ycc(17000, 10, -20, 0x1000);
  const Case cases[] = {
      {"t 128 keeps the base, level 2 takes C", 2, 200, 128, s, su, r, c, c},
      {"t 0 gives the reconstruction S - Su + C", 2, 200, 0, s, su, r, c,
       bt::ycc(18000, 210, -120, (0x4000 * 2 - 0x3000 * 2 + 0x1000 * 2) / 2)},
      {"level 3, weight 64: the base is R", 3, 64, 128, s, su, r, c, r},
      {"weight 0: the base is C", 3, 0, 128, s, su, r, c, c},
      {"weight 128: the base is 2R - C", 3, 128, 128, s, su, r, c, bt::ycc(19000, 90, -80, 0x3000)},
      // (63 - 64) x 65 / 64 = -1 toward zero: B = R + 1.
      {"correction toward zero", 3, 63, 128, s, s, bt::ycc(100), bt::ycc(165), bt::ycc(101)},
      // t 0: S - Su + C = -500 - 0 + 200.
      {"negative result", 3, 64, 0, bt::ycc(-500, 0, 0, 7), bt::ycc(0, 0, 0, 7), bt::ycc(0, 0, 0, 7),
       bt::ycc(200, 0, 0, 7), bt::ycc(-300, 0, 0, 7)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto t = bt::table(4, [&](int, int) { return bt::Entry{k.t, k.t, k.t, k.t}; });
    const Inputs in{{k.s}, {k.su}, {k.r}, {k.c}, {Px4{{k.weight, k.weight, k.weight, k.weight}}}, 1};
    // The third value is the blendAbove threshold: level 2 does not exceed 2 and takes C as its
    // base, while level 3 blends by weight.
    const Params p{k.level, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    const auto got = runCombine(*dev, "process_bv_combineLevels", in, 1, 1, t, p);
    EXPECT_EQ(got[0], k.expected);
    // Holding the reference to the same hand-worked cases matters because the random test below
    // has no other source of expected values.
    EXPECT_EQ(got[0], combineRef(k.s, k.su, k.r, k.c, in.w[0], t[std::size_t(k.level) * 23], p));
  }
}

TEST(CombineLevels, TheBandOfCLumaStaysInTheLevelsRow) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // Level 1 is the table's last level; each band carries its own t.
  const auto t = bt::table(2, [](int l, int b) {
    // The other level's entries are 999, so reading the wrong row shows in the result. As level 1
    // is the last row, a band above 22 would lie past the end of the table.
    return l == 1 ? bt::Entry{b * 5, 0, 0, 0} : bt::Entry{999, 0, 0, 0};
  });
  struct Case {
    std::int32_t cLuma;
    int band;
  };
  for (const Case k :
       {Case{45055, 21}, Case{0, 0}, Case{-7000, 0}, Case{47103, 22}, Case{47104, 22}, Case{65535, 22}}) {
    SCOPED_TRACE(k.cLuma);
    const Ycc s = bt::ycc(1000), c = bt::ycc(k.cLuma);
    const Inputs in{{s}, {bt::ycc(0)}, {bt::ycc(0)}, {c}, {Px4{}}, 1};
    const Params p{1, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    // B = C, D = 1000: O_Y = C - (5 band - 128) x 1000 / 128.
    const std::int64_t expected = k.cLuma - (std::int64_t{5} * k.band - 128) * 1000 / 128;
    // The magnitude wraps to 16 bits like the stored y: 65535 + 140 gives 139.
    EXPECT_EQ(runCombine(*dev, "process_bv_combineLevels", in, 1, 1, t, p)[0].y,
              static_cast<std::uint16_t>(expected < 0 ? -expected : expected));
  }
}

TEST(CombineLevels, MissingWeightRowsWeighZero) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int w = 3, h = 4;
  // Six weights fill two of the four rows. With t at 128 the result is the base itself, so weight
  // 64 returns R, 900, and a missing row, weighing 0, returns C, 100.
  Inputs in{std::vector<Ycc>(12, bt::ycc(500)),         std::vector<Ycc>(12, bt::ycc(500)),
            std::vector<Ycc>(12, bt::ycc(900)),         std::vector<Ycc>(12, bt::ycc(100)),
            std::vector<Px4>(6, Px4{{64, 64, 64, 64}}), 2};
  const auto t = bt::table(4, [](int, int) { return bt::Entry{128, 128, 128, 128}; });
  const auto got = runCombine(*dev, "process_bv_combineLevels", in, w, h, t, Params{3, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bt::lumaOf(got[i]), i < 6 ? 900 : 100) << i;
}

TEST(CombineLevel1, CombinesOnlyAtPyramidIndexOne) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const int w = 19, h = 5;
  const auto n = std::size_t(w) * h;
  Inputs in{
      bt::randomPixels(n, 1), bt::randomPixels(n, 2), bt::randomPixels(n, 3), bt::randomPixels(n, 4, -900, 900), {}, h};
  std::mt19937 gen(5);
  for (std::size_t i = 0; i < n; ++i) in.w.push_back(Px4{{std::uint8_t(gen()), std::uint8_t(gen()), 64, 0}});
  in.c[0] = bt::ycc(0);
  // Luma is unpacked to an integer, where minus zero is plain zero, so this pixel shows whether
  // the copy repacks luma or moves raw bytes.
  in.c[0].a = 0x8123;  // a negative zero
  const auto t = bt::table(6, [](int l, int b) { return bt::Entry{l * 20 + b, 100 - b, 3 * b, 128}; });
  for (const int base : {0, 1, 2}) {
    SCOPED_TRACE(base);
    // The pyramid index is the level minus the second value: level 3 with 2 gives index 1 and
    // combines, while 0 and 1 give indices 3 and 2 and copy C.
    const Params p{3, base, 2, 77, 0, 0, 0, 0, 0, 0};
    const auto got = runCombine(*dev, "process_bv_combineLevel1", in, w, h, t, p);
    if (base == 2) {
      // Each run builds its own images from `in`, so the first call's in-place output does not
      // reach the second.
      EXPECT_EQ(got, runCombine(*dev, "process_bv_combineLevels", in, w, h, t, p));
    } else {
      auto expected = in.c;
      expected[0].a = 0x0123;  // zero luma comes out with a clear sign
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(CombineLevels, MatchesTheRuleOnEveryPathAndDevice) {
  // A width of 33 leaves one pixel over after groups of eight or sixteen, so the end of a row is
  // tested along with full vectors.
  const int w = 33, h = 7;
  const auto n = std::size_t(w) * h;
  Inputs in{bt::randomPixels(n, 31, -20000, 65535, 32000),
            bt::randomPixels(n, 32, -20000, 65535, 32000),
            bt::randomPixels(n, 33, -20000, 65535, 32000),
            bt::randomPixels(n, 34, -20000, 65535, 32000),
            {},
            h};
  std::mt19937 gen(35);
  for (std::size_t i = 0; i < n; ++i) {
    in.w.push_back(Px4{{std::uint8_t(gen()), std::uint8_t(gen()), std::uint8_t(gen()), std::uint8_t(gen())}});
  }
  // Entries run from -300 to 299, well outside 0 to 256, so results often go negative or exceed 16
  // bits. The lambda continues the generator that drew the weights, so moving either step changes
  // the data.
  const auto t = bt::table(5, [&](int, int) {
    return bt::Entry{int(gen() % 600) - 300, int(gen() % 600) - 300, int(gen() % 600) - 300, int(gen() % 600) - 300};
  });
  // Level 4 is above the threshold of 2 and blends C with R by weight; level 2 takes C alone.
  for (const Params p : {Params{4, 1, 2, 0, 0, 0, 0, 0, 0, 0}, Params{2, 0, 2, 0, 0, 0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(p.level);
    std::vector<Ycc> expected(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Negative luma is raised to 0 before the shift, and the band is capped at 22 to stay within
      // its level's 23 entries.
      const int band = std::min(std::max(bt::lumaOf(in.c[i]), 0) >> 11, 22);
      expected[i] = combineRef(in.s[i], in.su[i], in.r[i], in.c[i], in.w[i], t[std::size_t(p.level) * 23 + band], p);
    }
    bt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      EXPECT_EQ(runCombine(d, "process_bv_combineLevels", in, w, h, t, p), expected);
    });
  }
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    std::vector<std::shared_ptr<psdk::xImage>> images = {bt::image(d, w, h, in.s), bt::image(d, w, h, in.su),
                                                         bt::image(d, w, h, in.r), bt::image(d, w, h, in.c),
                                                         bt::image(d, w, h, in.w)};
    // Both kernels write to images[2], so the second takes the first one's output as its R and the
    // order affects the result. Level 4 with a second value of 3 has index 1, so the second kernel
    // combines too.
    for (const char* name : {"process_bv_combineLevels", "process_bv_combineLevel1"}) {
      bt::queue(k, name,
                {bt::Arg::in(images[0]), bt::Arg::in(images[1]), bt::Arg::in(images[2]), bt::Arg::in(images[3]),
                 bt::Arg::out(images[2]), bt::Arg::in(images[4]), bt::Arg::table(t),
                 bt::Arg::bytes(Params{4, 3, 2, 0, 0, 0, 0, 0, 0, 0})},
                {h, w});
    }
    // The inputs are returned along with the result, so a stray write to one of them would also
    // show as a difference between devices.
    return images;
  });
}

}  // namespace
