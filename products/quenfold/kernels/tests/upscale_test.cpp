// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The reconstruction's 2x upscale: a clean step comes out without the
// cubic's ringing on either side, across columns and across rows, and random
// images match a reference written from the rules (the four-tap cubic, its
// border substitutions, each interpolated sample held between the two
// samples it lies between) on every path and worker count.
#include <algorithm>
#include <cstdint>

#include "qf_test_support.h"

namespace {

using qt::Ycc;

struct Lanes {
  std::int64_t v[4];
};
Lanes lanesOf(const Ycc& p) { return {{qt::lumaOf(p), p.cr, p.cb, qt::alphaOf(p)}}; }
Ycc pixelOf(const Lanes& l) {
  const std::int64_t a16 = std::clamp<std::int64_t>(l.v[3], 0, 65535);
  return qt::ycc(static_cast<std::int32_t>(l.v[0]), static_cast<std::int32_t>(l.v[1]),
                 static_cast<std::int32_t>(l.v[2]), static_cast<std::int32_t>(a16 >> 1));
}
std::int64_t held(std::int64_t v, std::int64_t a, std::int64_t b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// The destination (dw x dh) of a w x h source, from the rules.
std::vector<Ycc> reference(const std::vector<Ycc>& src, int w, int h, int dw, int dh) {
  // 64 x the horizontally interpolated rows, one per source row.
  std::vector<std::vector<Lanes>> rows(static_cast<std::size_t>(h), std::vector<Lanes>(static_cast<std::size_t>(dw)));
  for (int s = 0; s < h; ++s) {
    const auto at = [&](int j) { return lanesOf(src[static_cast<std::size_t>(s * w + j)]); };
    for (int x = 0; x < dw; ++x) {
      const int j = x / 2;
      Lanes u{};
      for (int k = 0; k < 4; ++k) {
        const std::int64_t p0 = at(j).v[k];
        if (x % 2 == 0) {
          u.v[k] = 64 * p0;
        } else if (j > 0 && j + 2 < w) {
          const std::int64_t p1 = at(j + 1).v[k];
          u.v[k] = held(36 * (p0 + p1) - 4 * (at(j - 1).v[k] + at(j + 2).v[k]), 64 * p0, 64 * p1);
        } else if (j + 1 < w) {
          u.v[k] = 32 * (p0 + at(j + 1).v[k]);
        } else {
          u.v[k] = 64 * p0;
        }
      }
      rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(x)] = u;
    }
  }
  std::vector<Ycc> out(static_cast<std::size_t>(dw * dh));
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      Lanes r{};
      if (y % 2 == 0) {
        const int s = std::min(y / 2, h - 1);
        if (x % 2 == 0) {
          out[static_cast<std::size_t>(y * dw + x)] = src[static_cast<std::size_t>(s * w + x / 2)];
          continue;
        }
        for (int k = 0; k < 4; ++k) r.v[k] = rows[static_cast<std::size_t>(s)][static_cast<std::size_t>(x)].v[k] / 64;
      } else {
        // Odd row y between intermediate rows g = y - 1 and g + 2 (source
        // rows (y - 1) / 2 and the next), the last row a copy of the row above.
        const int g = (y - 1) / 2;
        const auto t = [&](int s) { return rows[static_cast<std::size_t>(std::min(s, h - 1))][static_cast<std::size_t>(x)]; };
        for (int k = 0; k < 4; ++k) {
          if (y == dh - 1) {
            r.v[k] = (128 * t(g).v[k]) / 8192;
            continue;
          }
          const std::int64_t a = t(g).v[k], b = t(g + 1).v[k];
          const std::int64_t before = g > 0 ? t(g - 1).v[k] : a;
          const std::int64_t after = y < dh - 3 ? t(g + 2).v[k] : b;
          r.v[k] = held(72 * (a + b) - 8 * (before + after), 128 * a, 128 * b) / 8192;
        }
      }
      out[static_cast<std::size_t>(y * dw + x)] = pixelOf(r);
    }
  }
  return out;
}

std::vector<Ycc> upscale(const qt::psdk::xDevice& d, const std::vector<Ycc>& src, int w, int h, int dw, int dh) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(src));
  const auto out = qt::image(d, qt::dims(dw, dh, 8));
  const auto mid = qt::image(d, qt::dims(dw, dh + 4, 16));
  const auto rows = static_cast<std::uint32_t>(h + 1);
  EXPECT_TRUE(qt::run(d, "process_qf_scaleUp2Held_stage1", {qt::Arg::in(in), qt::Arg::out(out), qt::Arg::out(mid)},
                      {rows, static_cast<std::uint32_t>(w)}));
  EXPECT_TRUE(qt::run(d, "process_qf_scaleUp2Held_stage2", {qt::Arg::in(mid), qt::Arg::out(out)},
                      {rows, static_cast<std::uint32_t>(dw)}));
  return qt::asValues<Ycc>(qt::bytesOf(*out));
}

// A step of 0 | 1600 (luma; Cr the opposite way) across six samples: the
// plain cubic gives -100 and 1700 beside the step, the held one 0 and 1600.
TEST(HeldUpscale, CleanStepsDoNotRing) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const std::int32_t step[6] = {0, 0, 0, 1600, 1600, 1600};
  const std::int32_t want[11] = {0, 0, 0, 0, 0, 800, 1600, 1600, 1600, 1600, 1600};
  const struct {
    const char* what;
    bool acrossColumns;
  } cases[] = {{"across columns", true}, {"across rows", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = c.acrossColumns ? 6 : 1, h = c.acrossColumns ? 1 : 6;
    const int dw = c.acrossColumns ? 11 : 1, dh = c.acrossColumns ? 1 : 11;
    std::vector<Ycc> src;
    for (const std::int32_t v : step) src.push_back(qt::ycc(v, -v, 0));
    const auto out = upscale(*d, src, w, h, dw, dh);
    ASSERT_EQ(out.size(), 11u);
    for (int i = 0; i < 11; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(qt::lumaOf(out[static_cast<std::size_t>(i)]), want[i]);
      EXPECT_EQ(out[static_cast<std::size_t>(i)].cr, -want[i]);
      EXPECT_EQ(qt::alphaOf(out[static_cast<std::size_t>(i)]), 65535);
    }
  }
}

TEST(HeldUpscale, MatchesTheReferenceOnRandomImagesOnEveryPath) {
  const struct {
    int w, h, dw, dh;
  } sizes[] = {{9, 7, 18, 13}, {9, 7, 17, 12}, {2, 2, 4, 3}, {1, 5, 1, 9}, {23, 4, 45, 8}};
  std::uint32_t seed = 5;
  for (const auto& s : sizes) {
    for (const bool near : {false, true}) {
      SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " into " << s.dw << " x " << s.dh << (near ? ", near" : ""));
      auto src = qt::randomYcc(static_cast<std::size_t>(s.w * s.h), ++seed, near);
      // Luma and chroma within the range the pyramid holds, so that no sum wraps.
      for (Ycc& p : src) p = qt::ycc(qt::lumaOf(p) / 2, p.cr / 2, p.cb / 2, p.a & 0x7fff);
      const auto want = reference(src, s.w, s.h, s.dw, s.dh);
      qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
        SCOPED_TRACE(label);
        const auto got = upscale(d, src, s.w, s.h, s.dw, s.dh);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "pixel " << i;
      });
    }
  }
}

}  // namespace
