// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Overshoot control of the sharpened level: a halo beside a clean step is
// cut back to the source's range around each pixel, values inside that
// range, chroma and alpha stay, and random images match a reference written
// from the rule on every path and worker count.
#include <algorithm>

#include "qf_test_support.h"

namespace {

using qt::Ycc;

// The sharpened image may be narrower (ow columns) than the source.
std::vector<Ycc> limit(const qt::psdk::xDevice& d, const std::vector<Ycc>& source, const std::vector<Ycc>& sharpened,
                       int w, int h, int ow = 0) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(source));
  const auto out = qt::image(d, qt::dims(ow > 0 ? ow : w, h, 8), qt::asBytes(sharpened));
  EXPECT_TRUE(qt::run(d, "process_qf_limitSharpening", {qt::Arg::in(in), qt::Arg::out(out)},
                      {std::uint32_t(h), std::uint32_t(w)}));
  return qt::asValues<Ycc>(qt::bytesOf(*out));
}

TEST(LimitSharpening, AHaloBesideACleanStepIsCutBack) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  // One row (every neighbour row is the row itself): a step from -200 to
  // 26000 with a sharpened halo on both sides and a value inside the range.
  const std::vector<std::int32_t> source = {-200, -200, -200, -200, 26000, 26000, 26000, 26000};
  const std::vector<std::int32_t> sharpened = {-200, -200, 300, -1900, 25000, 27500, 26400, 26000};
  const std::vector<std::int32_t> want = {-200, -200, -200, -200, 25000, 26000, 26000, 26000};
  std::vector<Ycc> src, sharp;
  for (std::size_t x = 0; x < source.size(); ++x) {
    src.push_back(qt::ycc(source[x], 500, -600));
    sharp.push_back(qt::ycc(sharpened[x], 700 + int(x), -800, 0x1234));
  }
  const auto out = limit(*d, src, sharp, 8, 1);
  for (std::size_t x = 0; x < want.size(); ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(qt::lumaOf(out[x]), want[x]);
    EXPECT_EQ(out[x].cr, 700 + int(x));
    EXPECT_EQ(out[x].cb, -800);
    EXPECT_EQ(out[x].a & 0x7fff, 0x1234);
  }
}

TEST(LimitSharpening, MatchesTheReferenceOnRandomImagesOnEveryPath) {
  const struct {
    int w, h, ow;  // ow: the sharpened image's width where narrower
  } sizes[] = {{17, 11, 0}, {1, 1, 0}, {2, 5, 0}, {40, 3, 0}, {13, 4, 9}, {9, 3, 8}};
  std::uint32_t seed = 21;
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", into " << s.ow);
    const int ow = s.ow > 0 ? s.ow : s.w;
    const auto src = qt::randomYcc(std::size_t(s.w * s.h), ++seed, true);
    const auto sharp = qt::randomYcc(std::size_t(ow * s.h), ++seed, true);
    std::vector<Ycc> want = sharp;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < ow; ++x) {
        std::int32_t lo = 1 << 20, hi = -(1 << 20);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int sy = std::clamp(y + dy, 0, s.h - 1), sx = std::clamp(x + dx, 0, s.w - 1);
            lo = std::min(lo, qt::lumaOf(src[std::size_t(sy * s.w + sx)]));
            hi = std::max(hi, qt::lumaOf(src[std::size_t(sy * s.w + sx)]));
          }
        Ycc& p = want[std::size_t(y * ow + x)];
        p = qt::ycc(std::clamp(qt::lumaOf(p), lo, hi), p.cr, p.cb, p.a & 0x7fff);
      }
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      EXPECT_EQ(limit(d, src, sharp, s.w, s.h, s.ow), want);
    });
  }
}

}  // namespace
