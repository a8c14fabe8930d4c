// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Halation and bloom at half resolution and their composite.
#include "glow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "look_test_support.h"
#include "metal_compare.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace mw = psdk::mw;
using lt::Arg;
using lt::Px16;

using Frame = std::vector<Px16>;

std::shared_ptr<psdk::xCPUDevice> cpu() { return std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline); }

// Eight bytes per pixel match Px16, four 16-bit channels. Callers leave f out for images that a
// kernel fills before anything reads them.
std::shared_ptr<psdk::xImage> picture(const psdk::xDevice& d, std::int32_t w, std::int32_t h, const Frame& f = {}) {
  return lt::image(d, lt::dims(w, h, 8), lt::asBytes(f));
}
Frame pixels(const psdk::xImage& image) { return lt::asValues<Px16>(lt::bytesOf(image)); }

// Rows come first: the kernels' work size is height, then width, so work(3, 2) gives {2, 3}. The
// parameters keep the usual width, height order, and the swap happens here.
std::pair<std::uint32_t, std::uint32_t> work(std::int32_t w, std::int32_t h) {
  return {std::uint32_t(h), std::uint32_t(w)};
}

// The first two numbers are switches and the last two are the falloffs, halation before bloom in
// both pairs. The record starts zeroed, so a field not set below reads as zero.
mw::CompositeRecord composite(std::int32_t h, std::int32_t b, float hue, float sat, float eh, float eb) {
  mw::CompositeRecord r{};
  r.halation = h;
  r.bloom = b;
  r.hue = hue;
  r.saturation = sat;
  r.halationFalloff = eh;
  r.bloomFalloff = eb;
  return r;
}

// Output pixel (x, y) is centred on source pixel (2x, 2y), so the 7 x 5 source gives 3 x 2 outputs
// with centres at columns 0, 2, 4 and rows 0, 2. The expected mean is worked out here in plain
// loops, independent of the kernel's own paths.
TEST(HalationInput, IsTheRoundedNineTapMeanAtTwoToOne) {
  const auto d = cpu();
  const std::int32_t w = 7, h = 5;  // odd: the last row and column are only neighbours
  const auto bytes = lt::randomBytes(std::size_t(w) * h * 8, 11);
  const Frame src = lt::asValues<Px16>(bytes);
  const auto in = picture(*d, w, h, src), out = picture(*d, w / 2, h / 2);
  ASSERT_TRUE(lt::run(*d, "process_createHalationInputImage", {Arg::in(in), Arg::out(out)}, work(w / 2, h / 2)));
  const Frame got = pixels(*out);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      // Nine samples of 65535 add up to 589815, which fits the integer and also converts to float
      // exactly, so rounding enters only at the multiplication below.
      std::uint32_t sum[4] = {};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Clamping repeats the edge sample. For output (0, 0) the offsets -1 and 0 both land on
          // index 0, so the corner sample counts four times, its right and lower neighbours twice
          // each and the diagonal one once, nine in all.
          const int sy = std::clamp(2 * y + dy, 0, h - 1), sx = std::clamp(2 * x + dx, 0, w - 1);
          const Px16& p = src[std::size_t(sy) * w + sx];
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      // The constant is one ninth as a float, and adding 0.5 before the truncating cast rounds to
      // nearest: a sum of 13 gives 1.94 and so 1, a sum of 14 gives 2.06 and so 2. Alpha is
      // averaged like the colours.
      const Px16 want{
          std::uint16_t(float(sum[0]) * 0.111111112f + 0.5f), std::uint16_t(float(sum[1]) * 0.111111112f + 0.5f),
          std::uint16_t(float(sum[2]) * 0.111111112f + 0.5f), std::uint16_t(float(sum[3]) * 0.111111112f + 0.5f)};
      EXPECT_EQ(got[std::size_t(y) * (w / 2) + x], want) << x << "," << y;
    }
}

TEST(HalationInput, EveryPathMakesTheSameMap) {
  // Even and odd sizes around the vector paths' edges (no inner column below
  // four source columns; an odd and an even count of inner outputs for the
  // two-pixel vectors), extreme samples, and the source read through a
  // flipped, offset view of a larger picture.
  const struct {
    // These are the sizes the kernel sees. With view set, the stored picture is larger and the
    // kernel gets a window into it.
    std::int32_t w, h;
    bool view;
  } shapes[] = {{4, 4, false},  {5, 3, false},  {3, 7, false},   {2, 2, false},  {8, 6, false},  {6, 4, false},
                {7, 3, false},  {9, 4, false},  {10, 5, false},  {67, 41, false}, {66, 9, true}, {131, 5, true},
                {1283, 7, false}, {1284, 4, true}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h << (shape.view ? " view" : ""));
    // The view leaves 5 columns and 3 rows of the store outside it. They hold random samples too,
    // so a path that strays beyond the view is likely to differ from one that does not.
    const std::int32_t sw = shape.w + (shape.view ? 5 : 0), sh = shape.h + (shape.view ? 3 : 0);
    auto bytes = lt::randomBytes(std::size_t(sw) * sh * 8, 90 + shape.w);
    auto* words = reinterpret_cast<std::uint16_t*>(bytes.data());
    // Steps of 13 and 17 are both one more than a multiple of four, so the extreme values move on
    // by one channel each time and reach red, green, blue and alpha in turn. Where the two series
    // meet, as at word 39, the later zero wins.
    for (std::size_t k = 0; k < bytes.size() / 2; k += 13) words[k] = 65535;
    for (std::size_t k = 5; k < bytes.size() / 2; k += 17) words[k] = 0;
    std::vector<std::uint8_t> reference;
    lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      const auto store = lt::image(d, lt::dims(sw, sh, 8), bytes);
      const auto source = shape.view ? lt::view(store->dims(), 3, 2, true, shape.w, shape.h) : store->dims();
      const auto out = picture(d, shape.w / 2, shape.h / 2);
      // A failed ASSERT returns from this lambda alone, so the remaining paths still run and
      // report under their own labels.
      ASSERT_TRUE(lt::run(d, "process_createHalationInputImage", {Arg::in(store, source), Arg::out(out)},
                          work(shape.w / 2, shape.h / 2)));
      const auto got = lt::bytesOf(*out);
      // The first path to run supplies the reference and the later ones must match it byte for
      // byte. This proves agreement; the values themselves are checked by the nine-tap test above.
      if (reference.empty())
        reference = got;
      else
        EXPECT_EQ(got, reference);
    });
  }
}

// The runner's halation and bloom chain on one frame, ending in the
// composite; the maps come back for inspection.
struct Chain {
  // The frame is both the source and the target of the chain, so after a run it holds the
  // composite. The temp image is scratch for the blurs and holds nothing worth checking
  // afterwards.
  std::shared_ptr<psdk::xImage> frame, input, halation, glow, bloom, temp;
};

// Blurs in two passes of one kernel that filters along rows and writes the result transposed. The
// first pass turns the w x h picture into h x w, and the second filters the other direction and
// turns it back, so dst has the orientation of src. The same radius serves both.
void boxBlur2D(psdk::xKernel& k, const std::shared_ptr<psdk::xImage>& src, const std::shared_ptr<psdk::xImage>& temp,
               const std::shared_ptr<psdk::xImage>& dst, std::int32_t w, std::int32_t h, float r) {
  // The record is laid out as a 32-bit float radius followed by a 32-bit row length, and the order
  // of the two members is what the kernel reads. The length is that of the rows being filtered: w
  // in the first pass, h in the second.
  const auto rec = [](float radius, std::int32_t length) {
    struct {
      float r;
      std::int32_t l;
    } v{radius, length};
    return lt::recordOf(v);
  };
  // These swapped dimensions stand in for the image's own, so temp may be any store large enough
  // for them. A 32 x 18 map goes through temp as 18 columns by 32 rows.
  auto tdims = lt::dims(h, w, 8);
  lt::queue(k, "process_boxBlurHorTranspose_RGB16", {Arg::in(src), Arg::out(temp, tdims), Arg::bytes(rec(r, w))},
            {std::uint32_t(h), 1});
  // Reads what the first pass wrote, so it has to be queued after it. The work is now w rows,
  // because the transposed picture has one row for each original column.
  lt::queue(k, "process_boxBlurHorTranspose_RGB16", {Arg::in(temp, tdims), Arg::out(dst), Arg::bytes(rec(r, h))},
            {std::uint32_t(w), 1});
}

// Everything goes into one kernel and relies on the queued order: the reduced input first, then
// halation, the glow made from it, the bloom, and the composite last. The three blurs share
// c.temp, so a blur must be finished with it before the next one starts.
Chain runChain(const psdk::xDevice& d, std::int32_t w, std::int32_t h, const Frame& f, const mw::CompositeRecord& rec) {
  const std::int32_t hw = w / 2, hh = h / 2;
  // The scratch image is a square with the longer half side, so the transposed picture fits
  // whichever way round the frame lies.
  Chain c{picture(d, w, h, f), picture(d, hw, hh), picture(d, hw, hh),
          picture(d, hw, hh),  picture(d, hw, hh), picture(d, std::max(hw, hh), std::max(hw, hh))};
  auto k = d.createKernel();
  lt::queue(*k, "process_createHalationInputImage", {Arg::in(c.frame), Arg::out(c.input)}, work(hw, hh));
  boxBlur2D(*k, c.input, c.temp, c.halation, hw, hh, 3.5f);
  // Compares the reduced picture with its blur and overwrites the blur with the result. Working in
  // place is possible because each output pixel depends on the same pixel of the two inputs and on
  // no neighbour.
  lt::queue(*k, "process_calcHalationColor",
            {Arg::in(c.input), Arg::in(c.halation), Arg::out(c.halation),
             Arg::bytes(lt::recordOf(mw::HalationColorRecord{24, 300, 0.5f}))},
            work(hw, hh));
  // The glow is a wider blur of the coloured halation, not of the picture, so it must follow the
  // colour step above.
  boxBlur2D(*k, c.halation, c.temp, c.glow, hw, hh, 6.0f);
  lt::queue(*k, "process_scaleRGB",
            {Arg::in(c.glow), Arg::out(c.glow), Arg::bytes(lt::recordOf(mw::ScaleRecord{0.9f}))}, work(hw, hh));
  // Bloom goes back to the reduced picture. Neither the halation nor the glow feeds into it.
  boxBlur2D(*k, c.input, c.temp, c.bloom, hw, hh, 5.0f);
  lt::queue(
      *k, "process_calcBloomColor",
      {Arg::in(c.input), Arg::in(c.bloom), Arg::out(c.bloom), Arg::bytes(lt::recordOf(mw::BloomColorRecord{2, 1}))},
      work(hw, hh));
  // Writes over the frame it reads. It has to come last, since the reduced input is taken from the
  // untouched frame.
  lt::queue(*k, "process_applyHalationBloomMax",
            {Arg::in(c.frame), Arg::in(c.halation), Arg::in(c.glow), Arg::in(c.bloom), Arg::out(c.frame),
             Arg::bytes(lt::recordOf(rec))},
            work(w, h));
  // EXPECT is used because an ASSERT cannot return from a function that has a return value.
  EXPECT_TRUE(k->run());
  return c;
}

// Blurring a flat picture changes nothing, so blur minus sharp is zero and both maps come out
// black. The maps' alpha is set to 65535 whatever the input holds, while the frame keeps its own
// 50000. With 37 rows the half-size maps have 18, which leaves the last frame row without a map
// row of its own.
TEST(HalationBloom, UniformFrameComesOutUnchanged) {
  const auto d = cpu();
  const std::int32_t w = 64, h = 37;
  const Frame f(std::size_t(w) * h, Px16{30000, 20000, 10000, 50000});
  const Chain c = runChain(*d, w, h, f, composite(1, 1, 0.5f, 1.0f, 2.0f, 1.5f));
  EXPECT_EQ(pixels(*c.frame), f);
  for (const Px16& p : pixels(*c.halation)) ASSERT_EQ(p, (Px16{0, 0, 0, 65535}));
  for (const Px16& p : pixels(*c.bloom)) ASSERT_EQ(p, (Px16{0, 0, 0, 65535}));
}

// A disc of radius 20 (400 is its square) has one sharp edge on black, so the maps should be lit
// near that edge and dark elsewhere.
TEST(HalationBloom, BrightDiscGlowsAroundItsEdge) {
  const auto d = cpu();
  const std::int32_t w = 96, h = 96;
  Frame f(std::size_t(w) * h, Px16{0, 0, 0, 65535});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - 48) * (x - 48) + (y - 48) * (y - 48) < 400) f[std::size_t(y) * w + x] = Px16{60000, 60000, 60000, 65535};
  const Chain c = runChain(*d, w, h, f, composite(1, 1, 0.5f, 1.0f, 2.0f, 1.5f));
  const Frame hal = pixels(*c.halation), bloom = pixels(*c.bloom), out = pixels(*c.frame);
  auto at = [](const Frame& m, int x, int y, int width) { return m[std::size_t(y) * width + x]; };
  // Half-size coordinates: the edge at radius 10 from (24, 24).
  EXPECT_GT(at(hal, 24 + 8, 24, 48).r, 0) << "inside the edge";
  // Halation squares the difference between blur and sharp, so it appears on both sides of the
  // edge. Bloom keeps the sign and clamps below zero, so it is looked for outside the disc.
  EXPECT_GT(at(hal, 24 + 12, 24, 48).r, 0) << "outside the edge";
  EXPECT_EQ(at(hal, 2, 2, 48).r, 0) << "far away";
  EXPECT_GT(at(bloom, 24 + 12, 24, 48).r, 0) << "bloom outside";
  // A box of radius 5 around the centre reaches about 7.1 at its corners, still inside the disc's
  // radius of 10. Blur and sharp are equal there and the difference is zero.
  EXPECT_EQ(at(bloom, 24, 24, 48).r, 0) << "no bloom in the flat middle";
  // Outside the disc the frame is lifted, red first (saturation 1).
  const Px16 lifted = at(out, 48 + 24, 48, w);
  EXPECT_GT(lifted.r, lifted.b);
  // The corner is far beyond the reach of the blurs, so the frame must come through exactly, alpha
  // included.
  EXPECT_EQ(at(out, 1, 1, w), (Px16{0, 0, 0, 65535}));
}

TEST(HalationBloom, ColourKernelsWorkedValues) {
  const auto d = cpu();
  const std::int32_t w = 300, h = 300;
  // Both inputs have alpha 0, so an alpha of 65535 in the results must come from the kernels
  // themselves.
  const auto sharp = picture(*d, w, h, Frame(std::size_t(w) * h, Px16{0, 0, 0, 0}));
  const auto blurred = picture(*d, w, h, Frame(std::size_t(w) * h, Px16{32768, 32768, 32768, 0}));
  {
    SCOPED_TRACE("halation: mean 0.5 of a difference 0.5, k 1, L 300");
    const auto out = picture(*d, w, h);
    ASSERT_TRUE(lt::run(
        *d, "process_calcHalationColor",
        {Arg::in(sharp), Arg::in(blurred), Arg::out(out), Arg::bytes(lt::recordOf(mw::HalationColorRecord{1, 300, 0}))},
        work(w, h)));
    // The mean and the difference are both 32768 / 65535. The squared difference times 65535 is
    // about 16384.25, the mean to the power 300 / 300 halves that to 8192.25, and the factor 300 /
    // 500 + 1 = 1.6 makes it 13107.6, truncated to 13107. Only red is written.
    for (const Px16& p : pixels(*out)) ASSERT_EQ(p, (Px16{13107, 0, 0, 65535}));
  }
  {
    SCOPED_TRACE("bloom: margins of 3 pixels, zero on the first row and column");
    const auto out = picture(*d, w, h);
    ASSERT_TRUE(
        lt::run(*d, "process_calcBloomColor",
                {Arg::in(sharp), Arg::in(blurred), Arg::out(out), Arg::bytes(lt::recordOf(mw::BloomColorRecord{1, 0}))},
                work(w, h)));
    const Frame b = pixels(*out);
    // Looking at red is enough, because the kernel writes one value to the three colours.
    auto v = [&](int x, int y) { return b[std::size_t(y) * w + x].r; };
    // More than 3 pixels from the borders the weight is 3 * 3 / 9 = 1, so the full difference of
    // 32768 comes through.
    EXPECT_EQ(v(150, 150), 32768);
    EXPECT_EQ(v(0, 150), 0);
    EXPECT_EQ(v(150, 0), 0);
    // dx = 1 in the last column: a third of the weight (trunc(32768 / 3)).
    EXPECT_EQ(v(299, 150), 10922);
    EXPECT_EQ(v(150, 299), 10922);
    EXPECT_EQ(b[150].a, 65535);
  }
  {
    SCOPED_TRACE("bloom is never negative; a short record writes black");
    const auto out = picture(*d, w, h);
    ASSERT_TRUE(
        lt::run(*d, "process_calcBloomColor",
                {Arg::in(blurred), Arg::in(sharp), Arg::out(out), Arg::bytes(lt::recordOf(mw::BloomColorRecord{1, 0}))},
                work(w, h)));
    // With the inputs swapped the difference is -32768, and the negative result is clamped to 0
    // instead of wrapping round to a large 16-bit value.
    for (const Px16& p : pixels(*out)) ASSERT_EQ(p, (Px16{0, 0, 0, 65535}));
    ASSERT_TRUE(lt::run(*d, "process_calcHalationColor",
                        {Arg::in(sharp), Arg::in(blurred), Arg::out(out), Arg::bytes({1, 2, 3})}, work(w, h)));
    for (const Px16& p : pixels(*out)) ASSERT_EQ(p, (Px16{0, 0, 0, 65535}));
  }
  {
    SCOPED_TRACE("scale: clamped colours, alpha kept");
    const auto img = picture(*d, 2, 1, {Px16{40000, 10, 0, 123}, Px16{50000, 65535, 1, 7}});
    ASSERT_TRUE(lt::run(*d, "process_scaleRGB",
                        {Arg::in(img), Arg::out(img), Arg::bytes(lt::recordOf(mw::ScaleRecord{1.5f}))}, work(2, 1)));
    // 40000 becomes 60000, while 50000 would become 75000 and stops at 65535. The sample 1 becomes
    // 1.5 and is truncated to 1, not rounded up. The alphas 123 and 7 are not scaled.
    EXPECT_EQ(pixels(*img), (Frame{Px16{60000, 15, 0, 123}, Px16{65535, 65535, 1, 7}}));
  }
}

// The colour kernels' per-pixel formulas written out, against random maps
// with black and white pixels, on every path.
std::int32_t truncSatRef(float v) {
  // Casting a float outside the int32 range, or one that is not a number, is undefined in C++, so
  // those cases are settled before the cast. The upper bound is 2^31 because a float cannot hold
  // 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}
std::uint16_t clamp16Ref(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

Frame randomMap(std::int32_t w, std::int32_t h, unsigned seed) {
  Frame f = lt::asValues<Px16>(lt::randomBytes(std::size_t(w) * h * 8, seed));
  // Fixed white and black pixels sit at the same places in each map, so at these two the
  // difference is zero whatever the seed. The map needs at least two pixels.
  f[0] = Px16{65535, 65535, 65535, 65535};
  f[1] = Px16{0, 0, 0, 0};
  return f;
}

TEST(HalationBloom, ColourAndScaleKernelsFollowTheirFormulasOnEveryPath) {
  const std::int32_t w = 237, h = 5;  // bloom margins of 2 rows and columns
  const Frame sharp = randomMap(w, h, 11), blurred = randomMap(w, h, 12);
  // A negative limiter makes the power of a black mean infinite; a
  // not-a-number gain makes every product one.
  const mw::HalationColorRecord colours[] = {{1, 300, 0},     {24, 150, 0.5f}, {0.5f, 37.5f, 0},
                                             {3, 0, 0},       {2, -300, 0},    {std::nanf(""), 300, 0}};
  // The last two factors test the conversion: 1e30 drives any nonzero sample to 65535 but leaves 0
  // at 0, and the not-a-number factor turns each colour into 0. The factor -2 gives negative
  // products, which clamp to 0.
  const float factors[] = {1.5f, 0.9f, 0.0f, -2.0f, 1e30f, std::nanf("")};
  lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    for (const auto& rec : colours) {
      SCOPED_TRACE(testing::Message() << "limiter " << rec.limiter);
      const auto out = picture(d, w, h);
      ASSERT_TRUE(lt::run(d, "process_calcHalationColor",
                          {Arg::in(picture(d, w, h, sharp)), Arg::in(picture(d, w, h, blurred)), Arg::out(out),
                           Arg::bytes(lt::recordOf(rec))},
                          work(w, h)));
      const Frame got = pixels(*out);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::int32_t sb = blurred[i].r + blurred[i].g + blurred[i].b, so = sharp[i].r + sharp[i].g + sharp[i].b;
        const float m = static_cast<float>(sb) / 3.0f / 65535.0f;
        const float dd = static_cast<float>(sb - so) / 3.0f / 65535.0f;
        // The comparison is exact, so the order and grouping of these float operations matter and
        // must not be rearranged. For a black pixel in both maps with limiter -300, the power is
        // infinite and the squared difference 0; their product is not a number and ends as 0.
        const float v = std::pow(m, rec.limiter / 300.0f) * (dd * dd * 65535.0f) * rec.gain * (rec.limiter / 500.0f + 1.0f);
        ASSERT_EQ(got[i], (Px16{clamp16Ref(truncSatRef(v)), 0, 0, 65535})) << "pixel " << i;
      }
    }
    // Gains up to 8192 keep the bloom's products inside int32; beyond, they
    // saturate.
    for (const float gain : {1.0f, 2.5f, -3.0f, 8192.0f, 9000.0f, 1e12f}) {
      SCOPED_TRACE(testing::Message() << "bloom gain " << gain);
      const auto out = picture(d, w, h);
      ASSERT_TRUE(lt::run(d, "process_calcBloomColor",
                          {Arg::in(picture(d, w, h, sharp)), Arg::in(picture(d, w, h, blurred)), Arg::out(out),
                           Arg::bytes(lt::recordOf(mw::BloomColorRecord{gain, 0}))},
                          work(w, h)));
      const Frame got = pixels(*out);
      // Margins are a hundredth of each side but at least 2: 237 / 100 = 2, and 5 / 100 = 0 is
      // raised to 2.
      const std::int32_t mx = std::max(w / 100, 2), my = std::max(h / 100, 2);
      for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
          const std::size_t i = std::size_t(y) * w + x;
          // The distance is x on the left but w - x on the right, so the first column gets weight
          // 0 while the last still gets 1 step. Rows behave the same way.
          const std::int32_t dx = std::min({x, w - x, mx}), dy = std::min({y, h - y, my});
          const float g = static_cast<float>(dx * dy) * gain / static_cast<float>(mx * my);
          // Each channel is truncated and saturated by itself before the sum, and the sum needs 64
          // bits: three channels at INT32_MAX add up to 6442450941. Divided by 3 as a float that
          // is 2^31, which saturates again and clamps to 65535.
          const std::int64_t s = std::int64_t{truncSatRef(static_cast<float>(blurred[i].r - sharp[i].r) * g)} +
                                 truncSatRef(static_cast<float>(blurred[i].g - sharp[i].g) * g) +
                                 truncSatRef(static_cast<float>(blurred[i].b - sharp[i].b) * g);
          const std::uint16_t v = clamp16Ref(truncSatRef(static_cast<float>(s) / 3.0f));
          ASSERT_EQ(got[i], (Px16{v, v, v, 65535})) << x << "," << y;
        }
    }
    for (const float factor : factors) {
      SCOPED_TRACE(testing::Message() << "factor " << factor);
      // The kernel scales this image in place, so the expected values below are taken from sharp,
      // which stays as it was.
      const auto img = picture(d, w, h, sharp);
      ASSERT_TRUE(lt::run(d, "process_scaleRGB",
                          {Arg::in(img), Arg::out(img), Arg::bytes(lt::recordOf(mw::ScaleRecord{factor}))},
                          work(w, h)));
      const Frame got = pixels(*img);
      for (std::size_t i = 0; i < got.size(); ++i) {
        auto scaled = [&](std::uint16_t c) { return clamp16Ref(truncSatRef(static_cast<float>(c) * factor)); };
        ASSERT_EQ(got[i], (Px16{scaled(sharp[i].r), scaled(sharp[i].g), scaled(sharp[i].b), sharp[i].a}))
            << "pixel " << i;
      }
    }
  });
}

TEST(HalationBloom, CompositeCases) {
  const auto d = cpu();
  const std::int32_t w = 4, h = 4;
  // Each map is a flat 2 x 2, so the place a frame pixel samples does not matter and the 16
  // results of a case must be equal. In the black case red is 40000 + 300, with no trace of the
  // glow's 1000.
  const Frame halation(4, Px16{40000, 0, 0, 65535}), glow(4, Px16{1000, 0, 0, 65535}),
      bloom(4, Px16{300, 300, 300, 65535});
  struct Case {
    const char* what;
    Px16 pixel;
    mw::CompositeRecord rec;
    Px16 want;
  };
  const Case cases[] = {
      {"both switches off copy the frame", Px16{100, 200, 300, 400}, composite(0, 0, 0.5f, 1, 2, 1.5f),
       Px16{100, 200, 300, 400}},
      {"black: full halation turning orange, bloom added", Px16{0, 0, 0, 9}, composite(1, 1, 0.5f, 1, 2, 1.5f),
       Px16{40300, 12507, 300, 9}},
      {"saturation 0 adds the halation to every channel", Px16{0, 0, 0, 9}, composite(1, 0, 0.5f, 0, 2, 1.5f),
       Px16{40000, 40000, 40000, 9}},
      {"white gets nothing", Px16{65535, 65535, 65535, 1}, composite(1, 1, 0.5f, 1, 2, 1.5f),
       Px16{65535, 65535, 65535, 1}},
      {"bloom falloff 0 adds the bloom unweighted", Px16{30000, 30000, 30000, 2}, composite(0, 1, 0.5f, 1, 2, 0),
       Px16{30300, 30300, 30300, 2}},
      {"a short record copies the frame", Px16{5, 6, 7, 8}, mw::CompositeRecord{}, Px16{5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frame = picture(*d, w, h, Frame(16, c.pixel));
    const auto hi = picture(*d, 2, 2, halation), gi = picture(*d, 2, 2, glow), bi = picture(*d, 2, 2, bloom);
    auto rec = lt::recordOf(c.rec);
    // The short case is picked out by the word "short" in its label, so rewording that label would
    // silently send the full record.
    if (std::string(c.what).find("short") != std::string::npos) rec.resize(31);
    ASSERT_TRUE(lt::run(*d, "process_applyHalationBloomMax",
                        {Arg::in(frame), Arg::in(hi), Arg::in(gi), Arg::in(bi), Arg::out(frame), Arg::bytes(rec)},
                        work(w, h)));
    for (const Px16& p : pixels(*frame)) ASSERT_EQ(p, c.want);
  }
}

TEST(HalationBloom, FramesOnePixelHighOrWideReadNoEmptyMap) {
  const auto d = cpu();
  // Halving a side of 1 gives 0: 5 x 1 has maps of 2 x 0, 1 x 5 has 0 x 2, and 1 x 1 has 0 x 0.
  for (const auto& [w, h] : {std::pair{5, 1}, std::pair{1, 5}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const Frame f(std::size_t(w) * h, Px16{1000, 2000, 3000, 4000});
    const auto frame = picture(*d, w, h, f);
    // The half-size maps have no rows or no columns.
    const auto store = picture(*d, 3, 3, Frame(9, Px16{60000, 60000, 60000, 65535}));
    // The empty dimensions are laid over a real 3 x 3 store of bright pixels. The frame is dark
    // and both switches are on, so a sample wrongly taken from the store would show in the frame.
    const auto empty = lt::dims(w / 2, h / 2, 8);
    ASSERT_TRUE(
        lt::run(*d, "process_createHalationInputImage", {Arg::in(frame), Arg::out(store, empty)}, work(w / 2, h / 2)));
    ASSERT_TRUE(lt::run(*d, "process_applyHalationBloomMax",
                        {Arg::in(frame), Arg::in(store, empty), Arg::in(store, empty), Arg::in(store, empty),
                         Arg::out(frame), Arg::bytes(lt::recordOf(composite(1, 1, 0.5f, 1, 2, 1.5f)))},
                        work(w, h)));
    EXPECT_EQ(pixels(*frame), f);
  }
}

TEST(HalationBloom, CompositeIsTheSameOnEveryPath) {
  // Odd width, random frame and maps (white and black pixels included), and
  // records inside and outside the range the vector lanes take.
  const std::int32_t w = 41, h = 6;
  auto frameBytes = lt::randomBytes(std::size_t(w) * h * 8, 71);
  auto* words = reinterpret_cast<std::uint16_t*>(frameBytes.data());
  // Four words make a pixel, so this sets the first pixel to white and the third to black.
  for (int k = 0; k < 4; ++k) words[k] = 65535, words[8 + k] = 0;
  // One random block holds the three maps end to end, 20 x 3 pixels of 8 bytes each, so 480 bytes
  // apiece. It is cut up below into halation, glow and bloom.
  const auto maps = lt::randomBytes(std::size_t(w / 2) * (h / 2) * 8 * 3, 72);
  const mw::CompositeRecord records[] = {
      composite(1, 1, 0.5f, 1.0f, 2.0f, 1.5f), composite(1, 0, 1.0f, 0.0f, 2.0f, 0.0f),
      composite(0, 1, 0.3f, 0.7f, 2.0f, 5.66f), composite(1, 1, 2.5f, -0.5f, -1.0f, 0.5f),
      composite(3, 2, 0.5f, 1.0f, 2.0f, 1.5f)};
  for (const auto& rec : records) {
    std::vector<std::uint8_t> reference;
    lt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      // The composite overwrites its frame, so each path starts from a fresh copy of the same
      // bytes.
      const auto frame = lt::image(d, lt::dims(w, h, 8), frameBytes);
      const std::size_t part = maps.size() / 3;
      std::vector<std::shared_ptr<psdk::xImage>> m;
      for (int i = 0; i < 3; ++i)
        m.push_back(lt::image(d, lt::dims(w / 2, h / 2, 8),
                              std::vector<std::uint8_t>(maps.begin() + i * part, maps.begin() + (i + 1) * part)));
      ASSERT_TRUE(lt::run(
          d, "process_applyHalationBloomMax",
          {Arg::in(frame), Arg::in(m[0]), Arg::in(m[1]), Arg::in(m[2]), Arg::out(frame), Arg::bytes(lt::recordOf(rec))},
          work(w, h)));
      const auto got = lt::bytesOf(*frame);
      if (reference.empty())
        reference = got;
      else
        EXPECT_EQ(got, reference);
    });
  }
}

TEST(HalationBloom, EveryDeviceMakesTheSameBytes) {
  // Odd sizes, the frame read and written through a flipped, offset view.
  const std::int32_t w = 67, h = 41;
  const auto bytes = lt::randomBytes(std::size_t(w + 3) * (h + 2) * 8, 5);
  metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
    const auto store = lt::image(d, lt::dims(w + 3, h + 2, 8, 16), bytes);
    const auto frameView = lt::view(store->dims(), 2, 1, true, w, h);
    // The maps are 33 x 20, halved from the view's 67 x 41 and not from the larger store.
    const std::int32_t hw = w / 2, hh = h / 2;
    const auto input = picture(d, hw, hh), hal = picture(d, hw, hh), glow = picture(d, hw, hh),
               bloom = picture(d, hw, hh), temp = picture(d, hh, hw);
    // The lambda only queues work, and input and temp are not among the images it returns, so the
    // kernel is asked to hold on to them past the end of this scope.
    k.keep(input);
    k.keep(temp);
    lt::queue(k, "process_createHalationInputImage", {Arg::in(store, frameView), Arg::out(input)}, work(hw, hh));
    boxBlur2D(k, input, temp, hal, hw, hh, 2.5f);
    lt::queue(
        k, "process_calcHalationColor",
        {Arg::in(input), Arg::in(hal), Arg::out(hal), Arg::bytes(lt::recordOf(mw::HalationColorRecord{30, 200, 0}))},
        work(hw, hh));
    boxBlur2D(k, hal, temp, glow, hw, hh, 4.0f);
    lt::queue(k, "process_scaleRGB", {Arg::in(glow), Arg::out(glow), Arg::bytes(lt::recordOf(mw::ScaleRecord{1.2f}))},
              work(hw, hh));
    boxBlur2D(k, input, temp, bloom, hw, hh, 3.0f);
    lt::queue(k, "process_calcBloomColor",
              {Arg::in(input), Arg::in(bloom), Arg::out(bloom), Arg::bytes(lt::recordOf(mw::BloomColorRecord{2, 0}))},
              work(hw, hh));
    lt::queue(k, "process_applyHalationBloomMax",
              {Arg::in(store, frameView), Arg::in(hal), Arg::in(glow), Arg::in(bloom), Arg::out(store, frameView),
               Arg::bytes(lt::recordOf(composite(1, 1, 0.3f, 0.7f, 2, 1.4f)))},
              work(w, h));
    // The whole store is returned, margins included, so a device that writes outside the view is
    // caught as well as one that computes different pixels.
    return std::vector<std::shared_ptr<psdk::xImage>>{store, hal, glow, bloom};
  });
}

}  // namespace
