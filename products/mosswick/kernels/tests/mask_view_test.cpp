// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The halation and bloom mask display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "glow.h"
#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = psdk::mw;
using lt::Arg;
using lt::Px16;

// Runs the process_showMaskHalationBloom kernels on synthetic pictures and checks the bytes they
// store. A Scene and a record from view() go through render(), which runs one layout's kernel and
// returns the destination, and px() and rgba8() reduce result and expectation to four bytes. The
// plain mask of view mode 0 is the reference for the split and side by side geometry. The last
// test bypasses render() and has the devices compared with each other. A layout's suffix completes
// the kernel name, and its bytes are the size of one destination pixel.
struct Layout {
  const char* suffix;
  int bytes;
};
// The order matters: two tests pick RGBA8 as kLayouts[5].
const Layout kLayouts[] = {{"VUYA8", 4},   {"VUYA32", 16}, {"BGRA8", 4},  {"BGRAHalf", 8},
                           {"BGRA32", 16}, {"RGBA8", 4},   {"RGBA16", 8}, {"RGBA16_alt", 8},
                           {"RGBA32", 16}, {"ARGB8", 4},   {"ARGB15", 8}, {"ARGB32", 16}};

// Hue and both falloffs are fixed because the expected mask colours below were worked out for
// these values; changing one changes those numbers.
mw::MaskViewRecord view(std::int32_t h, std::int32_t b, std::int32_t mode, std::int32_t offset, float sat = 1.0f) {
  mw::MaskViewRecord r{};
  r.halation = h;
  r.bloom = b;
  r.hue = 0.5f;
  r.saturation = sat;
  r.halationFalloff = 2.0f;
  r.bloomFalloff = 1.5f;
  r.viewMode = mode;
  r.viewOffset = offset;
  return r;
}

// The three maps are flat colours, so an expected value does not depend on where a map is sampled.
// dstRows is separate from h so that a destination can be taller than the rows actually drawn.
struct Scene {
  std::int32_t w = 0, h = 0, dstRows = 0;
  std::vector<Px16> source;
  Px16 halation{40000, 0, 0, 65535}, glow{1000, 0, 0, 65535}, bloom{300, 300, 300, 65535};
};

std::vector<std::uint8_t> render(const psdk::xDevice& d, const Layout& l, const Scene& s,
                                 const std::vector<std::uint8_t>& record) {
  // The maps are half the source size, at least 1: the one-row ramp would otherwise get maps of 1
  // / 2 = 0 rows.
  const std::int32_t hw = std::max(s.w / 2, 1), hh = std::max(s.h / 2, 1);
  const auto src = lt::image(d, lt::dims(s.w, s.h, 8), lt::asBytes(s.source));
  const auto hal = lt::image(d, lt::dims(hw, hh, 8), lt::asBytes(std::vector<Px16>(std::size_t(hw) * hh, s.halation)));
  const auto glo = lt::image(d, lt::dims(hw, hh, 8), lt::asBytes(std::vector<Px16>(std::size_t(hw) * hh, s.glow)));
  const auto blo = lt::image(d, lt::dims(hw, hh, 8), lt::asBytes(std::vector<Px16>(std::size_t(hw) * hh, s.bloom)));
  const auto dst = lt::image(d, lt::dims(s.w, s.dstRows, l.bytes));
  // The sizes go rows first, then columns. A failed run is recorded but the bytes are still
  // returned, since a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(lt::run(d, std::string("process_showMaskHalationBloom_") + l.suffix,
                      {Arg::in(src), Arg::in(hal), Arg::in(glo), Arg::in(blo), Arg::out(dst), Arg::bytes(record)},
                      {std::uint32_t(s.h), std::uint32_t(s.w)}));
  return lt::bytesOf(*dst);
}

// One source row of a 1080-row destination: a red ramp over black-ish.
Scene ramp(std::int32_t w) {
  // Red is x * 16, at most 30720 for width 1921, so it fits 16 bits. In RGBA8 it becomes x / 16,
  // one step per 16 pixels, and alpha 50000 becomes 195.
  Scene s;
  s.w = w, s.h = 1, s.dstRows = 1080;
  for (std::int32_t x = 0; x < w; ++x) s.source.push_back(Px16{std::uint16_t(x * 16), 500, 100, 50000});
  return s;
}

// Holds only for 4-byte layouts. Rows are read as contiguous, so an x past the width lands in the
// next row; x * 4 + 4 must not exceed the buffer.
std::vector<std::uint8_t> px(const std::vector<std::uint8_t>& b, std::int32_t x) {
  return std::vector<std::uint8_t>(b.begin() + x * 4, b.begin() + x * 4 + 4);
}
// RGBA8 of a 16-bit pixel.
std::vector<std::uint8_t> rgba8(const Px16& p) {
  // The shift drops the low byte without rounding: 40300 gives 157 and 12507 gives 48.
  return {std::uint8_t(p.r >> 8), std::uint8_t(p.g >> 8), std::uint8_t(p.b >> 8), std::uint8_t(p.a >> 8)};
}

TEST(MaskView, SplitAndSideBySideGeometryAt1920x1080) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Layout& l = kLayouts[5];  // RGBA8
  const Scene s = ramp(1920);
  const auto mask = render(*d, l, s, lt::recordOf(view(1, 1, 0, 0)));
  // The mask must not be black here, or it could not be told from the separator in the checks that
  // follow.
  ASSERT_NE(px(mask, 100), (std::vector<std::uint8_t>{0, 0, 0, 195}));
  {
    SCOPED_TRACE("split view, offset 0");
    // The separator is five pixels around 1920 / 2 = 960: white at 958 and 962, black between.
    // Source and mask keep their own columns on either side, without any shift.
    const auto split = render(*d, l, s, lt::recordOf(view(1, 1, 1, 0)));
    for (std::int32_t x = 0; x < 1920; ++x) {
      std::vector<std::uint8_t> want;
      if (x == 958 || x == 962)
        want = {255, 255, 255, 195};
      else if (x >= 959 && x <= 961)
        want = {0, 0, 0, 195};
      else if (x < 958)
        want = rgba8(s.source[std::size_t(x)]);
      else
        want = px(mask, x);
      ASSERT_EQ(px(split, x), want) << x;
    }
  }
  // An offset of 128 moves the centre by 720 pixels, 5.625 a unit: 960 + 720 = 1680 and 960 - 720
  // = 240. The checks take the black centre, the white edge two pixels on and the first mask pixel
  // after it.
  for (const auto& [offset, at] : {std::pair{128, 1680}, std::pair{-128, 240}}) {
    SCOPED_TRACE(testing::Message() << "split view, offset " << offset);
    const auto split = render(*d, l, s, lt::recordOf(view(1, 1, 1, offset)));
    EXPECT_EQ(px(split, at), (std::vector<std::uint8_t>{0, 0, 0, 195}));
    EXPECT_EQ(px(split, at + 2), (std::vector<std::uint8_t>{255, 255, 255, 195}));
    EXPECT_EQ(px(split, at + 3), px(mask, at + 3));
  }
  {
    SCOPED_TRACE("side by side, offset 0");
    const auto sbs = render(*d, l, s, lt::recordOf(view(1, 1, 2, 0)));
    // Both halves show the middle of the picture: column 0 takes source column 480, column 959
    // takes 1439, and column 1919 takes mask column 1439. Mask column 480 is hidden by the
    // separator.
    for (std::int32_t x = 0; x < 1920; ++x) {
      std::vector<std::uint8_t> want;
      if (x < 960)
        want = rgba8(s.source[std::size_t(x + 480)]);
      else if (x == 960)
        want = {0, 0, 0, 195};
      else
        want = px(mask, x - 480);
      ASSERT_EQ(px(sbs, x), want) << x;
    }
  }
  {
    SCOPED_TRACE("side by side, odd width: the separator stays");
    // 1921 / 2 rounds down, so the separator is still expected at 960.
    const auto sbs = render(*d, l, ramp(1921), lt::recordOf(view(1, 1, 2, 0)));
    EXPECT_EQ(px(sbs, 960), (std::vector<std::uint8_t>{0, 0, 0, 195}));
  }
}

TEST(MaskView, MaskValues) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const Layout& l = kLayouts[5];
  Scene s;
  s.w = 4, s.h = 2, s.dstRows = 2;
  // The first row's alphas differ in their high bytes (255, 1, 2, 3), so an alpha taken from the
  // wrong pixel shows.
  s.source = {Px16{0, 0, 0, 65535}, Px16{65535, 65535, 65535, 256}, Px16{0, 0, 0, 512},   Px16{0, 0, 0, 768},
              Px16{0, 0, 0, 65535}, Px16{0, 0, 0, 65535},           Px16{0, 0, 0, 65535}, Px16{0, 0, 0, 65535}};
  {
    SCOPED_TRACE("black: halation turning orange plus bloom; white: nothing");
    const auto got = render(*d, l, s, lt::recordOf(view(1, 1, 0, 0)));
    // Red is the halation's 40000 plus the bloom's 300, and blue is the bloom alone. The stored
    // bytes are 157, 48, 1 and 255.
    EXPECT_EQ(px(got, 0), rgba8(Px16{40300, 12507, 300, 65535}));
    EXPECT_EQ(px(got, 1), rgba8(Px16{0, 0, 0, 256}));
  }
  {
    SCOPED_TRACE("saturation 0 makes the halation grey");
    // Bloom is off here, so its 300 is absent and each colour byte is 40000 >> 8 = 156.
    const auto got = render(*d, l, s, lt::recordOf(view(1, 0, 0, 0, 0.0f)));
    EXPECT_EQ(px(got, 0), rgba8(Px16{40000, 40000, 40000, 65535}));
  }
  {
    SCOPED_TRACE("both switches 0: black with the source alpha, the view still drawn");
    const auto got = render(*d, l, s, lt::recordOf(view(0, 0, 0, 0)));
    for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(px(got, x), rgba8(Px16{0, 0, 0, s.source[std::size_t(x)].a})) << x;
  }
  {
    SCOPED_TRACE("a record of another length: black with the source alpha");
    auto rec = lt::recordOf(view(1, 1, 1, 0));
    // One extra byte is enough to make the length wrong. The record asks for a split view with
    // both switches on, yet no separator or mask may appear, and the run itself must still
    // succeed.
    rec.push_back(0);
    const auto got = render(*d, l, s, rec);
    for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(px(got, x), rgba8(Px16{0, 0, 0, s.source[std::size_t(x)].a})) << x;
  }
}

TEST(MaskView, EveryLayoutStoresTheMask) {
  const auto d = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  Scene s;
  s.w = 2, s.h = 2, s.dstRows = 2;
  s.source = std::vector<Px16>(4, Px16{0, 0, 0, 65535});
  // The same mask colour as for the black pixel in MaskValues, scaled to 0 ... 1.
  const float r = 40300.0f / 65535.0f, g = 12507.0f / 65535.0f, b = 300.0f / 65535.0f;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.suffix);
    const auto got = render(*d, l, s, lt::recordOf(view(1, 1, 0, 0)));
    const std::string name = l.suffix;
    if (l.bytes == 4 && name != "VUYA8") {
      const std::uint8_t c[3] = {40300 >> 8, 12507 >> 8, 300 >> 8};
      const std::vector<std::uint8_t> want = name == "BGRA8"   ? std::vector<std::uint8_t>{c[2], c[1], c[0], 255}
                                             : name == "ARGB8" ? std::vector<std::uint8_t>{255, c[0], c[1], c[2]}
                                                               : std::vector<std::uint8_t>{c[0], c[1], c[2], 255};
      EXPECT_EQ(px(got, 0), want);
    } else if (name == "ARGB15") {
      const auto v = lt::asValues<std::uint16_t>(got);
      // ARGB15 also has 8 bytes, so it must be handled before the half-float branch. Alpha comes
      // first and full scale is 32768.
      EXPECT_EQ(v[0], 32768);
      EXPECT_EQ(v[1], std::uint16_t(r * 32768.0f));
      // The cast truncates: 12507 / 65535 * 32768 is about 6253.6 and must be stored as 6253.
      EXPECT_EQ(v[2], std::uint16_t(g * 32768.0f));
      EXPECT_EQ(v[3], std::uint16_t(b * 32768.0f));
    } else if (l.bytes == 16 && name != "VUYA32") {
      const auto v = lt::asValues<float>(got);
      const std::vector<float> want = name == "BGRA32"   ? std::vector<float>{b, g, r, 1}
                                      : name == "ARGB32" ? std::vector<float>{1, r, g, b}
                                                         : std::vector<float>{r, g, b, 1};
      // Floats are compared exactly, without a tolerance.
      EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4), want);
    } else if (l.bytes == 8) {
      // Half floats: the nearest binary16 of each sample.
      const auto v = lt::asValues<std::uint16_t>(got);
      // Decodes positive normal halves only, which is enough because the smallest sample, 300 /
      // 65535, is far above 2^-14. For 0x3C00 the exponent field is 15 and the mantissa 0, giving
      // 1.
      auto value = [](std::uint16_t h) { return std::ldexp(1.0f + float(h & 1023) / 1024.0f, ((h >> 10) & 31) - 15); };
      const float want[4] = {name == "BGRAHalf" ? b : r, g, name == "BGRAHalf" ? r : b, 1.0f};
      // want / 2048 is never less than half a binary16 step at that value, so correct rounding
      // passes.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(value(v[std::size_t(k)]), want[k], want[k] / 2048.0f) << k;
    } else {
      // Video layouts: white-free mask, the separator colour of black.
      const auto sbs = render(*d, l, s, lt::recordOf(view(0, 0, 2, 0)));
      if (name == "VUYA8")
        EXPECT_EQ(px(sbs, 1), (std::vector<std::uint8_t>{128, 128, 0, 255}));
      else
        EXPECT_EQ(lt::asValues<float>(sbs)[4 * 1 + 2], 0.0f);
    }
  }
}

TEST(MaskView, EveryDeviceWritesTheSameBytes) {
  // Odd sizes make the halves round down: the maps are 18 x 5.
  const std::int32_t w = 37, h = 11;
  const auto source = lt::asValues<Px16>(lt::randomBytes(std::size_t(w) * h * 8, 14));
  const auto maps = lt::randomBytes(std::size_t(w / 2) * (h / 2) * 8 * 3, 15);
  for (const Layout& l : kLayouts) {
    for (const std::int32_t mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << l.suffix << " mode " << mode);
      metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
        const auto src = lt::image(d, lt::dims(w, h, 8), lt::asBytes(source));
        // One map takes 18 * 5 * 8 = 720 bytes, so map i starts at byte 720 * i of the shared
        // random block.
        const std::size_t part = std::size_t(w / 2) * (h / 2) * 8;
        std::vector<std::shared_ptr<psdk::xImage>> m;
        for (int i = 0; i < 3; ++i) {
          m.push_back(lt::image(d, lt::dims(w / 2, h / 2, 8),
                                std::vector<std::uint8_t>(maps.begin() + i * part, maps.begin() + (i + 1) * part)));
          // The maps and the source are locals of this lambda, so the kernel is given a reference
          // to each; dst is returned instead.
          k.keep(m.back());
        }
        k.keep(src);
        // The destination is 40 x 12, larger than the 37 x 11 picture, and the kernel writes
        // through a view into it. The whole image is returned, not just the view.
        const auto dst = lt::image(d, lt::dims(w + 3, h + 1, l.bytes, 4));
        lt::queue(k, std::string("process_showMaskHalationBloom_") + l.suffix,
                  {Arg::in(src), Arg::in(m[0]), Arg::in(m[1]), Arg::in(m[2]),
                   Arg::out(dst, lt::view(dst->dims(), 2, 1, true, w, h)),
                   Arg::bytes(lt::recordOf(view(1, 1, mode, -40, 0.6f)))},
                  {std::uint32_t(h), std::uint32_t(w)});
        return std::vector<std::shared_ptr<psdk::xImage>>{dst};
      });
    }
  }
}

}  // namespace
