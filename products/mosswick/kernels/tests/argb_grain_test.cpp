// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The ARGB members of the grain application.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grain_apply.h"
#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = psdk::mw;
using lt::Arg;
using lt::Px16;

// One ARGB layout under test. The suffix completes the kernel name in render, and the byte count
// is both the destination's pixel size and the key by which stored picks its sample rule, so two
// layouts with equal pixel sizes could not be told apart here.
struct Layout {
  const char* suffix;
  int bytes;
};
const Layout kArgb[] = {{"ARGB8", 4}, {"ARGB15", 8}, {"ARGB32", 16}};

// The stored A, R, G, B of a 16-bit pixel, by the layouts' rules.
std::vector<std::uint8_t> stored(const Layout& l, const Px16& p) {
  // Alpha leads because these layouts keep A, R, G, B in that memory order. The 8-bit rule cuts
  // and does not round: 65535 >> 8 is 255 and 4000 >> 8 is 15.
  const std::int32_t v[4] = {p.a, p.r, p.g, p.b};
  std::vector<std::uint8_t> out;
  for (const std::int32_t s : v) {
    if (l.bytes == 4) {
      out.push_back(std::uint8_t(s >> 8));
    } else if (l.bytes == 8) {
      // Divided first and scaled second, in single precision, because the result is compared byte
      // for byte. Full scale 65535 gives 32768, or 0x8000, which is pushed low byte first as 0x00,
      // 0x80.
      const auto q = std::uint16_t(std::int32_t(float(s) / 65535.0f * 32768.0f));
      out.push_back(std::uint8_t(q)), out.push_back(std::uint8_t(q >> 8));
    } else {
      const float f = float(s) / 65535.0f;
      std::uint8_t b[4];
      std::memcpy(b, &f, 4);
      out.insert(out.end(), b, b + 4);
    }
  }
  return out;
}

// A grain record with fixed strength in which blend, view and divider position vary. The tests
// expect blend 0 to give the source and 128 the graded picture; modes 0, 1 and 2 are the plain,
// split and side-by-side views.
mw::GrainApplyArgs args(std::int32_t blend, std::int32_t mode, std::int32_t offset) {
  mw::GrainApplyArgs a{};
  for (auto& s : a.responseCurve) s = 128;
  a.amplitudeY = 16;
  a.blend = blend;
  a.viewMode = mode;
  a.splitOffset = offset;
  return a;
}

// Inputs of one call. Source and graded are both w x h, while the destination has dstRows rows,
// which may exceed h: the view geometry can then be tested for a 1080-row picture with a single
// row of pixels. An empty grain vector means zero grain.
struct Scene {
  std::int32_t w, h, dstRows;
  std::vector<Px16> source, graded;
  std::int32_t gw = 3, gh = 2;
  std::vector<std::int32_t> grain;  // the three planes, each gw x gh
};
Scene scene(std::int32_t w, std::int32_t h, std::int32_t dstRows, std::vector<Px16> source, std::vector<Px16> graded) {
  Scene s;
  s.w = w, s.h = h, s.dstRows = dstRows;
  s.source = std::move(source);
  s.graded = std::move(graded);
  return s;
}

// Runs the member over the scene; the destination bytes.
std::vector<std::uint8_t> render(const psdk::xDevice& d, const Layout& l, const Scene& s,
                                 const mw::GrainApplyArgs& rec) {
  const auto src = lt::image(d, lt::dims(s.w, s.h, 8), lt::asBytes(s.source));
  const auto graded = lt::image(d, lt::dims(s.w, s.h, 8), lt::asBytes(s.graded));
  const auto dst = lt::image(d, lt::dims(s.w, s.dstRows, l.bytes));
  std::vector<std::shared_ptr<psdk::xImage>> planes;
  // The planes lie one after another in s.grain, so plane k starts at k * gw * gh, six values
  // apart at the default 3 x 2. A non-empty vector must hold 3 * gw * gh values, or the copy would
  // read past its end.
  for (int k = 0; k < 3; ++k) {
    std::vector<std::int32_t> p(std::size_t(s.gw) * s.gh, 0);
    if (!s.grain.empty()) std::copy_n(s.grain.begin() + k * p.size(), p.size(), p.begin());
    planes.push_back(lt::image(d, lt::dims(s.gw, s.gh, 4), lt::asBytes(p)));
  }
  // The work size is rows first, then columns, and covers s.h rows, not dstRows. A failed run is
  // reported without stopping, so the bytes are still returned and compared.
  EXPECT_TRUE(lt::run(d, std::string("process_applyMWGrain_") + l.suffix,
                      {Arg::in(src), Arg::in(graded), Arg::out(dst), Arg::in(planes[0]), Arg::in(planes[1]),
                       Arg::in(planes[2]), Arg::bytes(lt::recordOf(rec))},
                      {std::uint32_t(s.h), std::uint32_t(s.w)}));
  return lt::bytesOf(*dst);
}

std::vector<Px16> randomPixels(std::size_t n, std::uint32_t seed) {
  return lt::asValues<Px16>(lt::randomBytes(n * 8, seed));
}

TEST(ArgbGrain, BlendZeroWritesTheSourceWithItsAlpha) {
  Scene s = scene(7, 3, 3, randomPixels(21, 1), randomPixels(21, 2));
  s.grain = std::vector<std::int32_t>(18, 0);
  // Values spread over -2000..2000, starting -2000, -1003, so that grain leaking through at blend
  // 0 would change the bytes. The graded picture is unrelated noise for the same reason.
  for (std::size_t k = 0; k < s.grain.size(); ++k) s.grain[k] = std::int32_t(k * 997 % 4001) - 2000;
  lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    for (const Layout& l : kArgb) {
      SCOPED_TRACE(label + " " + l.suffix);
      std::vector<std::uint8_t> want;
      for (const Px16& p : s.source) {
        const auto b = stored(l, p);
        want.insert(want.end(), b.begin(), b.end());
      }
      EXPECT_EQ(render(d, l, s, args(0, 0, 0)), want);
    }
  });
}

TEST(ArgbGrain, WithoutGrainTheGradedPictureComesBackWithinTheRoundTrip) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Scene s = scene(64, 2, 2, randomPixels(128, 3), {});
  // Graded colours away from white, where the highlight guard never acts.
  for (const Px16& p : randomPixels(128, 4))
    s.graded.push_back(Px16{std::uint16_t(p.r / 2), std::uint16_t(p.g / 2), std::uint16_t(p.b / 2), p.a});
  const auto got = lt::asValues<float>(render(*d, kArgb[2], s, args(128, 0, 0)));
  // Alpha, sample 0 of each pixel, must equal the source's exactly since it is only converted to
  // float. The colours may be off by 100 steps of 65535, about 0.15 percent, for the conversions
  // they pass through.
  for (std::size_t i = 0; i < s.graded.size(); ++i) {
    EXPECT_EQ(got[i * 4], float(s.source[i].a) / 65535.0f) << i;
    const std::uint16_t c[3] = {s.graded[i].r, s.graded[i].g, s.graded[i].b};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i * 4 + 1 + k] * 65535.0f, float(c[k]), 100.0f) << i;
  }
}

// Source and graded ramps across the width, so that columns can be told
// apart; one row of a 1080-row destination.
Scene ramps(std::int32_t w) {
  // The red ramps stay within 16 bits for the widths used: at x = 1920 they reach 30720 and 33720.
  // Source alpha is 65535 against 40000 in the graded picture, so a wrongly chosen alpha shows
  // too.
  Scene s = scene(w, 1, 1080, {}, {});
  for (std::int32_t x = 0; x < w; ++x) {
    s.source.push_back(Px16{std::uint16_t(x * 16), 4000, 1000, 65535});
    s.graded.push_back(Px16{std::uint16_t(x * 16 + 3000), 30000, 20000, 40000});
  }
  return s;
}

TEST(ArgbGrain, SplitAndSideBySideGeometryAt1920x1080) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Layout& l = kArgb[0];
  const Scene s = ramps(1920);
  // The plain view serves as the reference for the graded side of the other views, so the geometry
  // checks need no computed grain result. Pixels are compared in ARGB8, where 255, 0, 0, 0 is
  // opaque black.
  const auto plain = render(*d, l, s, args(128, 0, 0));
  auto px = [](const std::vector<std::uint8_t>& b, std::int32_t x) {
    return std::vector<std::uint8_t>(b.begin() + x * 4, b.begin() + x * 4 + 4);
  };
  {
    SCOPED_TRACE("split view, offset 0: the divider at 960, two pixels each side");
    const auto split = render(*d, l, s, args(128, 1, 0));
    for (std::int32_t x = 0; x < 1920; ++x) {
      std::vector<std::uint8_t> want;
      if (x == 958 || x == 962)
        want = {255, 255, 255, 255};
      else if (x >= 959 && x <= 961)
        want = {255, 0, 0, 0};
      else if (x < 958)
        want = stored(l, s.source[std::size_t(x)]);
      else
        want = px(plain, x);
      ASSERT_EQ(px(split, x), want) << x;
    }
  }
  {
    SCOPED_TRACE("split view at offsets 128 and -128: W - W/8 and W/8");
    // An offset of 128 moves the divider 720 columns from the centre: 960 + 720 = 1680 and 960 -
    // 720 = 240. The white edge lies two columns to its left, and the third column is source
    // again.
    for (const auto& [offset, at] : {std::pair{128, 1680}, std::pair{-128, 240}}) {
      const auto split = render(*d, l, s, args(128, 1, offset));
      EXPECT_EQ(px(split, at), (std::vector<std::uint8_t>{255, 0, 0, 0})) << offset;
      EXPECT_EQ(px(split, at - 2), (std::vector<std::uint8_t>{255, 255, 255, 255})) << offset;
      EXPECT_EQ(px(split, at - 3), stored(l, s.source[std::size_t(at - 3)])) << offset;
    }
  }
  {
    SCOPED_TRACE("side by side, offset 0: source columns 480..1439 on both halves");
    const auto sbs = render(*d, l, s, args(128, 2, 0));
    // Each half shows the middle 960 columns. Output 0 takes source column 480, and output 961
    // takes graded column 481; graded column 480 is hidden under the one-pixel divider at 960.
    for (std::int32_t x = 0; x < 1920; ++x) {
      std::vector<std::uint8_t> want;
      if (x < 960)
        want = stored(l, s.source[std::size_t(x + 480)]);
      else if (x == 960)
        want = {255, 0, 0, 0};
      else
        want = px(plain, x - 480);
      ASSERT_EQ(px(sbs, x), want) << x;
    }
  }
}

TEST(ArgbGrain, SideBySideDividerSurvivesAnOddWidth) {
  // 1921 / 2 is 960 in integer division, so the divider stays at column 960 although the halves
  // are unequal. Its expected bytes come from stored, because opaque black differs by layout:
  // alpha is 255, 32768 or 1.0.
  const Scene s = ramps(1921);
  lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    for (const Layout& l : kArgb) {
      SCOPED_TRACE(label + " " + l.suffix);
      const auto sbs = render(d, l, s, args(128, 2, 0));
      const auto divider = stored(l, Px16{0, 0, 0, 65535});
      EXPECT_EQ(std::vector<std::uint8_t>(sbs.begin() + 960 * l.bytes, sbs.begin() + 961 * l.bytes), divider);
    }
  });
}

TEST(ArgbGrain, EveryDeviceWritesTheSameBytes) {
  // Odd width, tiled grain, the destination written through a flipped,
  // offset view.
  const std::int32_t w = 37, h = 9;
  const auto source = randomPixels(std::size_t(w) * h, 5), graded = randomPixels(std::size_t(w) * h, 6);
  std::vector<std::int32_t> grain(3 * 5 * 3);
  // Values within -3000..3000 for three 5 x 3 planes of 15 values. Width 37 is not a multiple of
  // 5, so the last repeat of the grain across a row is cut short.
  for (std::size_t k = 0; k < grain.size(); ++k) grain[k] = std::int32_t(k * 7919 % 6001) - 3000;
  for (const Layout& l : kArgb) {
    SCOPED_TRACE(l.suffix);
    for (const std::int32_t mode : {0, 1, 2}) {
      SCOPED_TRACE(mode);
      metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
        const auto src = lt::image(d, lt::dims(w, h, 8), lt::asBytes(source));
        const auto grd = lt::image(d, lt::dims(w, h, 8), lt::asBytes(graded));
        const auto dst = lt::image(d, lt::dims(w + 2, h + 3, l.bytes, 8));
        std::vector<std::shared_ptr<psdk::xImage>> planes;
        for (int p = 0; p < 3; ++p) {
          planes.push_back(
              lt::image(d, lt::dims(5, 3, 4),
                        lt::asBytes(std::vector<std::int32_t>(grain.begin() + p * 15, grain.begin() + (p + 1) * 15))));
          // The lambda only queues the call, and these images are local to it, so they are handed
          // to the kernel to outlive the return. The destination lives on through the returned
          // vector.
          k.keep(planes.back());
        }
        k.keep(src);
        k.keep(grd);
        lt::queue(
            k, std::string("process_applyMWGrain_") + l.suffix,
            {Arg::in(src), Arg::in(grd), Arg::out(dst, lt::view(dst->dims(), 1, 2, true, w, h)), Arg::in(planes[0]),
             Arg::in(planes[1]), Arg::in(planes[2]), Arg::bytes(lt::recordOf(args(100, mode, 17)))},
            {std::uint32_t(h), std::uint32_t(w)});
        return std::vector<std::shared_ptr<psdk::xImage>>{dst};
      });
    }
  }
}

}  // namespace
