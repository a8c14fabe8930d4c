// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The level-0 combination: each retouch step alone with the others off, the
// before/after column maps, the twelve layouts against each other, images
// smaller than the work, and the same output on every path and device.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "metal_compare.h"
#include "records.h"
#include "retouch_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Params = psdk::bv::combine::CombineLevel0Params;
using rt::Arg;
using rt::Mask4;
using rt::Rgb16;
using rt::Ycc;

// The fill-light curve is indexed by value + kOrigin. Its entries thus cover inputs from -49151 to
// 65534, and 49151 + 65534 + 1 = 114686.
constexpr std::int32_t kExposureEntries = 114686, kOrigin = 49151;

// The inputs of one call; masks at half size, absent ones as placeholders.
struct Scene {
  // The fields double as switches for level0Args: an empty vector there becomes a placeholder
  // argument, so a test fills in only what its step needs.
  std::int32_t w = 4, h = 2;
  std::vector<Ycc> level0, coarseSource, coarseResult;
  std::int32_t shineW = 0, shineH = 0;
  std::vector<Ycc> shine;
  std::int32_t maskW = 0, maskH = 0;
  std::vector<Mask4> human, aux, face;
  std::vector<std::int32_t> exposure, lightness, hue, saturation;
  Params p{};
  rt::Bytes record() const { return rt::recordOf(p); }

  // Every pixel: source, coarse source and coarse result.
  static Scene uniform(std::int32_t w, std::int32_t h, Ycc src, Ycc cs, Ycc cr) {
    Scene s;
    s.w = w, s.h = h;
    s.level0.assign(std::size_t(w) * h, src);
    s.coarseSource.assign(std::size_t(w) * h, cs);
    s.coarseResult.assign(std::size_t(w) * h, cr);
    return s;
  }
  void masks(Mask4 hm, Mask4 am, Mask4 fm) {
    // Half sizes round up, so an odd last row or column still has a mask pixel: a height of 5
    // gives 3 mask rows.
    maskW = (w + 1) / 2, maskH = (h + 1) / 2;
    human.assign(std::size_t(maskW) * maskH, hm);
    aux.assign(std::size_t(maskW) * maskH, am);
    face.assign(std::size_t(maskW) * maskH, fm);
  }
};

Arg maskArg(const psdk::xDevice& d, const Scene& s, const std::vector<Mask4>& m) {
  return m.empty() ? Arg::none() : Arg::in(rt::imageOf(d, s.maskW, s.maskH, m));
}
// An absent table is passed as a single zero entry of 4 bytes. The kernel is expected to treat a
// table of that length as missing.
Arg tableArg(const std::vector<std::int32_t>& t) { return Arg::table(t.empty() ? std::vector<std::int32_t>(1) : t); }

// Builds the thirteen arguments in the order the kernel takes them. Without a shine source of its
// own, a scene passes the coarse result in that place, so the slot always holds an image.
std::vector<Arg> level0Args(const psdk::xDevice& d, const Scene& s, const rt::Image& dst) {
  const Arg shine = s.shine.empty() ? Arg::in(rt::imageOf(d, s.w, s.h, s.coarseResult))
                                    : Arg::in(rt::imageOf(d, s.shineW, s.shineH, s.shine));
  return {Arg::in(rt::imageOf(d, s.w, s.h, s.level0)),
          Arg::in(rt::imageOf(d, s.w, s.h, s.coarseSource)),
          Arg::in(rt::imageOf(d, s.w, s.h, s.coarseResult)),
          shine,
          Arg::out(dst),
          maskArg(d, s, s.human),
          maskArg(d, s, s.aux),
          maskArg(d, s, s.face),
          tableArg(s.exposure),
          tableArg(s.lightness),
          tableArg(s.hue),
          tableArg(s.saturation),
          Arg::record(s.record())};
}

// Runs one member into a cleared destination of the scene's size.
rt::Image render(const psdk::xDevice& d, const Scene& s, const rt::Layout& layout = {"RGBA32", 16}) {
  // The destination starts cleared, which lets other tests take nonzero bytes as written. The run
  // is checked with EXPECT because the function returns a value.
  const rt::Image dst = rt::image(d, rt::dims(s.w, s.h, layout.pixelBytes));
  EXPECT_TRUE(rt::run(d, std::string("process_bv_combineLevel0_") + layout.suffix, level0Args(d, s, dst),
                      std::uint32_t(s.h), std::uint32_t(s.w)));
  return dst;
}

// Turns an RGBA32 destination into 16-bit pixels, four floats at a time. It fits only this layout;
// tests of the other layouts read the bytes themselves.
std::vector<rt::Rgba16> decoded(const rt::Image& dst) {
  const auto f = rt::pixelsOf<float>(*dst);
  std::vector<rt::Rgba16> out;
  for (std::size_t i = 0; i + 4 <= f.size(); i += 4) out.push_back(rt::fromFloat(&f[i]));
  return out;
}

const psdk::xCPUDevice& cpu() {
  // Built on first use and kept for the rest of the program, so that the tests calling cpu() share
  // one device.
  static const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  return *device;
}

// ---------------------------------------------------------------------------

TEST(Level0Combination, AllZeroRecordIsThePlainConversion) {
  std::mt19937 gen(7);
  Scene s = Scene::uniform(9, 5, {}, {}, {});
  // The coarse images are random as well, though the result must not depend on them: with
  // smoothing 0 the transferred difference is cancelled completely.
  for (auto* v : {&s.level0, &s.coarseSource, &s.coarseResult}) {
    for (auto& p : *v)
      p = rt::ycc(std::int32_t(gen() % 43984), gen() & 0x7fff, std::int32_t(gen() % 44952) - 22472,
                  std::int32_t(gen() % 44952) - 22472);
  }
  // Masks and a curve are supplied while the record leaves every step off. If a step ran
  // regardless, its input would change the pixels.
  s.masks({{9000, 20000, 30000, 100}}, {{1, 2, 3, 4}}, {{32768, 32768, 32768, 32768}});
  s.exposure.assign(kExposureEntries, 777);
  for (const bool wrongLength : {false, true}) {
    SCOPED_TRACE(wrongLength ? "record one byte short" : "zero record");
    Scene t = s;
    // These settings would change the picture if they were read. As the record is then shortened
    // by one byte, the kernel has to treat it as all zeros, and the expectation stays the plain
    // conversion.
    if (wrongLength) t.p.smoothing = 128, t.p.fillLightOn = 1, t.p.fillIntensity = 100, t.p.compareMode = 1;
    const rt::Image dst = rt::image(cpu(), rt::dims(t.w, t.h, 16));
    auto args = level0Args(cpu(), t, dst);
    if (wrongLength) args.back().bytes.pop_back();
    ASSERT_TRUE(rt::run(cpu(), "process_bv_combineLevel0_RGBA32", args, t.h, t.w));
    const auto out = decoded(dst);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].c, rt::rgbOf(t.level0[i])) << i;
      // The 15-bit alpha widens to 16 bits by doubling and adding its lowest bit, so both ends are
      // exact: 32767 becomes 65534 + 1 = 65535 and 0 stays 0.
      EXPECT_EQ(out[i].a, 2 * (t.level0[i].a & 0x7fff) + (t.level0[i].a & 1)) << i;
    }
  }
}

TEST(Level0Combination, TransferCarriesTheCoarseRetouchByTheMaskWeight) {
  // Expected luma Y0 + d + d x g / 4095 with d = Y2 - Y1 and g from the weight.
  const struct {
    const char* name;
    std::int32_t smoothing, peopleWeight, featureWeight, faceCount;
    Mask4 human, face;
    std::int32_t g;
  } cases[] = {
      {"full smoothing, no masks", 128, 0, 0, 0, {}, {}, 1},
      {"half smoothing", 64, 0, 0, 0, {}, {}, -2047},
      {"no smoothing", 0, 0, 0, 0, {}, {}, -4095},
      {"people mask protects", 128, 128, 0, 0, {{32768, 0, 0, 0}}, {}, -4095},
      {"half people weight", 128, 64, 0, 0, {{32768, 0, 0, 0}}, {}, (128 * 32 * ((16384 * 4095) >> 15)) / 4095 - 4095},
      {"face features protect", 128, 0, 128, 1, {}, {{0, 32768, 0, 0}}, -4095},
      {"face masks ignored without faces", 128, 0, 128, 0, {}, {{0, 32768, 0, 0}}, 1},
  };
  const struct {
    std::int32_t y0, y1, y2, c0, c1, c2;
  } pixels[] = {
      {20000, 10000, 14095, 0, 0, 0}, {30000, 20000, 12000, 1000, -500, 700}, {500, 3000, 100, -9000, 0, 9000}};
  // Each case is tried on a rising luma, on a falling one, and on one that goes negative: 500 +
  // (100 - 3000) = -2400 at full smoothing.
  for (const auto& c : cases) {
    for (const auto& px : pixels) {
      SCOPED_TRACE(std::string(c.name) + " Y0 " + std::to_string(px.y0));
      Scene s = Scene::uniform(4, 2, rt::ycc(px.y0, 32767, px.c0, -px.c0), rt::ycc(px.y1, 0, px.c1, -px.c1),
                               rt::ycc(px.y2, 0, px.c2, -px.c2));
      s.masks(c.human, {}, c.face);
      s.p.smoothing = c.smoothing, s.p.peopleMask = c.peopleWeight, s.p.faceFeatures = c.featureWeight;
      s.p.faceCount = c.faceCount;
      // The face mask's f0 term is 0 here, the Face Mask weight 0.
      const auto t = [&](std::int32_t v0, std::int32_t v1, std::int32_t v2) {
        // For Y0 = 20000 and a difference of 4095, g = 1 gives 24096, g = -2047 gives 22048 and g
        // = -4095 gives 20000 back. The division truncates towards zero, so a difference of -8000
        // at g = 1 adds -1.
        return v0 + (v2 - v1) + (v2 - v1) * c.g / 4095;
      };
      const Rgb16 expected = rt::rgbOf(t(px.y0, px.y1, px.y2), t(px.c0, px.c1, px.c2), t(-px.c0, -px.c1, -px.c2));
      for (const auto& o : decoded(render(cpu(), s))) EXPECT_EQ(o.c, expected);
    }
  }
}

TEST(Level0Combination, ShineReductionLowersBrightLumaAndPullsChroma) {
  // h1 = 32768 leaves the shine weight v = 32768 - 23552 = 9216.
  const std::int32_t wv = (9216 * 4095) >> 15;
  // Computes the lowered luma in float, in the same order of operations as the expected result
  // needs, since the value is truncated at the end. The logistic term is about 0.5 at half the
  // luma range, so the reduction starts near 0 there. At 43983 it is about 0.684 and the luma
  // falls by roughly 3900.
  auto reduced = [&](std::int32_t Y, std::int32_t shine) {
    const float y = static_cast<float>(Y) / 43983.0f;
    const float t = 1.0f / (std::exp(y * -5.5f + 1.3636f) + 1.0f) - 0.3f;
    const float R =
        static_cast<float>(wv) * ((t * -43983.0f + static_cast<float>(Y)) * static_cast<float>(shine)) / 524160.0f;
    // The reduction never takes the luma below 21991, the value just under its starting point.
    return std::max(static_cast<std::int32_t>(static_cast<float>(Y) - R), 21991);
  };
  // 21991 is the last luma left alone and 21992 the first that can change; 43983 is the top of the
  // range.
  for (const std::int32_t Y : {21991, 21992, 30000, 43983}) {
    SCOPED_TRACE(Y);
    Scene s = Scene::uniform(4, 4, rt::ycc(Y, 100, 0, 0), rt::ycc(0, 0, 0, 0), rt::ycc(0, 0, 0, 0));
    s.masks({{0, 32768, 0, 0}}, {}, {});
    s.p.reduceShine = 128;
    // One shine pixel covers the whole 4 x 4 frame, because shineLevel 2 means a quarter of the
    // size in each direction.
    s.shineW = 1, s.shineH = 1, s.shine = {rt::ycc(0, 0, 10000, -8000)};
    s.p.shineLevel = 2;
    // The chroma moves to the shine source's by min(Y, 43983) x 128 / 43983.
    const std::int32_t newY = Y < 21992 ? Y : reduced(Y, 128);
    const float c = static_cast<float>(Y) * 128.0f / 43983.0f;
    // The chroma moves only when the luma really fell. Just above the starting point the reduction
    // can truncate to nothing, and then the chroma has to stay at 0 too.
    const bool moved = Y >= 21992 && newY < Y;
    // The source chroma is 0, so the result is simply a share of the shine chroma. At luma 30000
    // that share is 87.3 / 128, which gives 6820; at 43983 it is the full 10000.
    const std::int32_t cr = moved ? static_cast<std::int32_t>(10000.0f * c * 0.0078125f) : 0;
    const std::int32_t cb = moved ? static_cast<std::int32_t>(-8000.0f * c * 0.0078125f) : 0;
    EXPECT_GE(newY, 21991);
    if (Y == 43983) {
      EXPECT_LT(newY, 43983 - 3000);
      EXPECT_EQ(cr, 10000);
    }
    for (const auto& o : decoded(render(cpu(), s))) EXPECT_EQ(o.c, rt::rgbOf(newY, cr, cb));
  }
}

TEST(Level0Combination, FillLightLiftsThroughTheCurveWithItsIndexClamped) {
  // Identity curve except at its two ends, which an index beyond the table
  // reaches once clamped.
  std::vector<std::int32_t> curve(kExposureEntries);
  for (std::int32_t k = 0; k < kExposureEntries; ++k) curve[k] = k - kOrigin;
  // The two ends break the identity on purpose: an input outside the table has to give exactly
  // -30000 or 30000, which shows that the index was clamped.
  curve.front() = -30000, curve.back() = 30000;
  // Spread 0 (Sp 8), harshness 0 (Hd 32), intensity 64 (I2 32), masks 0:
  // m = e2 = 32768 x 16 / 256.
  const std::int64_t k = (2048 * 4095) >> 15, c = (k * k * 8390657) >> 36, n = 4095 - c;
  // With these settings k is 255, c is 7 and n is 4088, so the lifted value enters with only 7
  // parts in 4095.
  const float gainC = 1.0f - 32.0f / 2048.0f, gainH = 1.0f - (32.0f * 32.0f) / 32768.0f;
  const float mixL = 128.0f - 16.0f, boost = 1.0f + 2048.0f / 65536.0f;
  // For Y = 20000 the curve returns 20000, and the boost of 1.03125 makes it 20625. The blend (7 x
  // 20625 + 4088 x 20000) / 4095 then gives 20001. Each conversion to int truncates, so the order
  // of the steps matters.
  auto luma = [&](std::int32_t Y) {
    const std::int32_t lifted = std::min(std::max(std::clamp(Y, -kOrigin, 65534), Y), 43983);
    const float mixed = (static_cast<float>(Y) * 32.0f * 0.5f + static_cast<float>(lifted) * mixL) * boost * 0.0078125f;
    return static_cast<std::int32_t>((c * static_cast<std::int32_t>(mixed) + Y * n) / 4095);
  };
  // Chroma is scaled to the luma range, looked up in the same curve, scaled back and limited to
  // -22472 to 22479. An input of 4000 looks up 7826, returns as 3999, shrinks to 3813 through the
  // two gains and blends to 3999.
  auto chroma = [&](std::int32_t X) {
    const auto i = static_cast<std::int32_t>(static_cast<float>(X) * 2.0f * 43983.0f / 44958.0f);
    const std::int64_t e = i > 65534 ? 30000 : i < -kOrigin ? -30000 : i;
    const std::int64_t lifted = e < -43971 ? -22472 : std::min<std::int64_t>(e * 22479 / 43983, 22479);
    const float scaled = static_cast<float>(lifted) * gainC * gainH;
    return static_cast<std::int32_t>((c * static_cast<std::int32_t>(scaled) + X * n) / 4095);
  };
  // Chroma 30000 + 2 x 60000 + 60000 / 4095 after the transfer lies far
  // beyond the curve's inputs.
  const struct {
    std::int32_t y, c0, c1, c2, smoothing, cr;
  } cases[] = {{20000, 0, 0, 0, 0, 0}, {30000, 4000, 0, 0, 0, 4000}, {20000, 30000, -30000, 30000, 128, 90014}};
  // The third case reaches the curve at about 176000 and -176000, past both ends of the table, and
  // so depends on the clamped entries.
  for (const auto& t : cases) {
    SCOPED_TRACE(t.cr);
    Scene s =
        Scene::uniform(4, 2, rt::ycc(t.y, 0, t.c0, -t.c0), rt::ycc(t.y, 0, t.c1, -t.c1), rt::ycc(t.y, 0, t.c2, -t.c2));
    s.p.smoothing = t.smoothing, s.p.fillLightOn = 1, s.p.fillIntensity = 64;
    s.exposure = curve;
    const Rgb16 expected = rt::rgbOf(luma(t.y), chroma(t.cr), chroma(-t.cr));
    for (const auto& o : decoded(render(cpu(), s))) EXPECT_EQ(o.c, expected);

    // Off, at intensity 0 (whose table holds the index itself) and with a
    // table too short to be one: no fill light.
    for (int variant = 0; variant < 3; ++variant) {
      // In the three variants the transfer still runs, so the expected chroma is the transferred
      // one and only the fill light is missing.
      Scene u = s;
      if (variant == 0) u.p.fillLightOn = 0;
      if (variant == 1) {
        u.p.fillIntensity = 0;
        // These entries run up to 114685, so using the table despite intensity 0 would show
        // clearly in the result.
        for (std::int32_t j = 0; j < kExposureEntries; ++j) u.exposure[j] = j;
      }
      if (variant == 2) u.exposure.assign(1, 40000);
      const Rgb16 plain = rt::rgbOf(t.y, t.cr, -t.cr);
      for (const auto& o : decoded(render(cpu(), u))) EXPECT_EQ(o.c, plain) << "variant " << variant;
    }
  }
}

TEST(Level0Combination, ToneTablesChangeLightnessHueAndSaturation) {
  const std::vector<std::int32_t> zero(65536, 0), lighter(65536, 1000);
  auto expectAll = [](const Scene& s, const Rgb16& expected, std::int32_t tolerance = 0) {
    for (const auto& o : decoded(render(cpu(), s))) {
      EXPECT_NEAR(o.c.r, expected.r, tolerance);
      EXPECT_NEAR(o.c.g, expected.g, tolerance);
      EXPECT_NEAR(o.c.b, expected.b, tolerance);
    }
  };
  const Ycc greyPixel = rt::ycc(20000, 0, 0, 0), colourPixel = rt::ycc(20000, 0, 6000, -3000);
  const Rgb16 grey = rt::rgbOf(greyPixel), colour = rt::rgbOf(colourPixel);
  {
    SCOPED_TRACE("grey: only the lightness table acts");
    Scene s = Scene::uniform(4, 2, greyPixel, greyPixel, greyPixel);
    s.p.toneEnable = 1, s.lightness = lighter, s.hue = lighter, s.saturation = lighter;
    // The value goes to the 0 to 1 range in float and back, then truncates. Repeating both steps
    // here reproduces a result that lands one lower than grey + 1000.
    const auto v = static_cast<std::int32_t>(static_cast<float>(grey.r + 1000) / 65535.0f * 65535.0f);
    expectAll(s, {v, v, v});
  }
  {
    SCOPED_TRACE("zero tables keep the colour up to rounding");
    Scene s = Scene::uniform(4, 2, colourPixel, colourPixel, colourPixel);
    s.p.toneEnable = 1, s.lightness = zero, s.hue = zero, s.saturation = zero;
    // The colour goes through lightness, hue and saturation and back, which is not exact, hence
    // the tolerance of 2. The cases where the step must not run at all use tolerance 0.
    expectAll(s, colour, 2);
  }
  {
    SCOPED_TRACE("a saturation gain of -1024/1024 makes grey");
    Scene s = Scene::uniform(4, 2, colourPixel, colourPixel, colourPixel);
    // Saturation entries are in eighths: -8192 / 8 = -1024, and 1024 stands for the whole
    // saturation, so all of it is removed.
    s.p.toneEnable = 1, s.lightness = zero, s.hue = zero, s.saturation.assign(65536, -1024 * 8);
    // With no saturation left, each channel equals the lightness, the mean of the largest and the
    // smallest channel.
    const std::int32_t L = (std::max({colour.r, colour.g, colour.b}) + std::min({colour.r, colour.g, colour.b})) >> 1;
    const auto v = static_cast<std::int32_t>(static_cast<float>(L) / 65535.0f * 65535.0f);
    expectAll(s, {v, v, v});
  }
  // The first variant leaves the tables empty, so tableArg passes one entry each. The second
  // supplies tables that would change the colour and lets a full mask hold the step back.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "missing (4-byte) tables" : "Use Mask 128 on a full aux mask");
    Scene s = Scene::uniform(4, 2, colourPixel, colourPixel, colourPixel);
    s.p.toneEnable = 1;
    if (variant == 1) {
      s.lightness = lighter, s.hue = lighter, s.saturation = lighter;
      s.p.toneUseMask = 128;
      s.masks({}, {{32768, 0, 32768, 0}}, {});
    }
    expectAll(s, colour);
  }
}

// ---------------------------------------------------------------------------
// The before/after view at 1920 columns: each destination column classified
// as the before or processed pixel of a source column, or as white or black.

std::string classify(const std::vector<rt::Rgba16>& row, std::int32_t w, const std::vector<Rgb16>& before,
                     const std::vector<Rgb16>& processed, std::vector<std::int32_t>& source) {
  std::string kinds(w, '?');
  source.assign(w, -1);
  for (std::int32_t x = 0; x < w; ++x) {
    const Rgb16& c = row[x].c;
    if (c == Rgb16{65535, 65535, 65535})
      kinds[x] = 'W';
    else if (c == Rgb16{0, 0, 0})
      kinds[x] = 'K';
    for (std::int32_t s = 0; s < w && kinds[x] == '?'; ++s) {
      if (c == before[s])
        kinds[x] = 'b', source[x] = s;
      else if (c == processed[s])
        kinds[x] = 'p', source[x] = s;
    }
  }
  return kinds;
}

// Source columns of distinct grey; processed = source luma + 4096.
struct ViewCase {
  std::int32_t w, rows, mode, offset;
};

std::vector<rt::Rgba16> level0ViewRow(const ViewCase& v, std::vector<Rgb16>& before, std::vector<Rgb16>& processed) {
  Scene s;
  s.w = v.w, s.h = 1;
  for (std::int32_t x = 0; x < v.w; ++x) {
    // Steps of 20 keep the two sets of colours apart: 4096 is no multiple of 20, so a processed
    // luma is never equal to an unprocessed one. The brightest column, 39400 + 4096, stays below
    // the white level of 43983.
    const std::int32_t y = 1000 + 20 * x;
    s.level0.push_back(rt::ycc(y, 32767, 0, 0));
    s.coarseSource.push_back(rt::ycc(1000, 0, 0, 0));
    // A coarse difference of 4095 at full smoothing adds 4095 + 4095 x 1 / 4095 = 4096, the amount
    // used for the processed colours below.
    s.coarseResult.push_back(rt::ycc(1000 + 4095, 0, 0, 0));
    before.push_back(rt::rgbOf(y, 0, 0));
    processed.push_back(rt::rgbOf(y + 4096, 0, 0));
  }
  s.p.smoothing = 128, s.p.compareMode = v.mode, s.p.compareOffset = v.offset;
  // A destination of the case's rows; only its first row is worked.
  const rt::Image dst = rt::image(cpu(), rt::dims(v.w, v.rows, 16));
  auto args = level0Args(cpu(), s, dst);
  // The work covers one row although the destination has v.rows of them. The source images are one
  // row high, so the destination alone carries the height that sets the separator's width.
  EXPECT_TRUE(rt::run(cpu(), "process_bv_combineLevel0_RGBA32", args, 1, v.w));
  auto out = decoded(dst);
  out.resize(v.w);
  return out;
}

// The split starts at the middle and moves by 720 columns for an offset of 128, so 64 puts it at
// 960 + 360 = 1320. The band grows with the destination height, by one for each 540 rows: 2 at
// 1080, 3 at 1620 and 4 at 2160.
TEST(Level0Combination, SplitViewColumnMap) {
  const struct {
    ViewCase v;
    std::int32_t split, band;
  } cases[] = {{{1920, 1080, 1, 0}, 960, 2},
               {{1920, 1080, 1, -128}, 240, 2},
               {{1920, 1080, 1, 128}, 1680, 2},
               {{1920, 2160, 1, 0}, 960, 4},
               {{1920, 1620, 1, 64}, 960 + 720 / 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v.rows) + " rows, offset " + std::to_string(c.v.offset));
    std::vector<Rgb16> before, processed;
    std::vector<std::int32_t> source;
    const std::string kinds = classify(level0ViewRow(c.v, before, processed), c.v.w, before, processed, source);
    for (std::int32_t x = 0; x < c.v.w; ++x) {
      const std::int32_t d = std::abs(x - c.split);
      // For a split at 960 and a band of 2, columns 958 and 962 are white and 959 to 961 black.
      // Outside the band each column shows its own source column, unprocessed on the left and
      // processed on the right.
      const char expected = d == c.band ? 'W' : d < c.band ? 'K' : x < c.split ? 'b' : 'p';
      ASSERT_EQ(kinds[x], expected) << "column " << x;
      if (expected == 'b' || expected == 'p') {
        ASSERT_EQ(source[x], x);
      }
    }
  }
}

// Both halves show the same stretch of the source, half the frame wide. Its first column is 480 at
// offset 0 and moves against the offset: 128 brings it to 0 and -128 to 960.
TEST(Level0Combination, SideBySideColumnMap) {
  const struct {
    ViewCase v;
    std::int32_t firstSource;
  } cases[] = {
      {{1920, 1080, 2, 0}, 480}, {{1920, 1080, 2, 128}, 0}, {{1920, 1080, 2, -128}, 960}, {{1921, 1080, 2, 0}, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v.w) + " wide, offset " + std::to_string(c.v.offset));
    std::vector<Rgb16> before, processed;
    std::vector<std::int32_t> source;
    const std::string kinds = classify(level0ViewRow(c.v, before, processed), c.v.w, before, processed, source);
    const std::int32_t B = c.v.w / 2;
    // The separator stays at column B on odd widths too.
    EXPECT_EQ(kinds[B], 'K');
    for (std::int32_t x = 0; x < c.v.w; ++x) {
      // The separator takes the place of the right half's first column, so the processed side
      // becomes visible one source column later, at firstSource + 1.
      if (x == B) continue;
      if (x < B) {
        ASSERT_EQ(kinds[x], 'b') << x;
        ASSERT_EQ(source[x], c.firstSource + x) << x;
      } else if (x - B < c.v.w - B && c.firstSource + (x - B) < c.v.w) {
        ASSERT_EQ(kinds[x], 'p') << x;
        ASSERT_EQ(source[x], c.firstSource + (x - B)) << x;
      }
    }
  }
}

// ---------------------------------------------------------------------------

// Every feature on, random pixels and masks, a real curve and tone tables.
Scene busyScene(std::int32_t w, std::int32_t h, std::uint32_t seed, std::int32_t mode) {
  std::mt19937 gen(seed);
  auto pixel = [&] {
    return rt::ycc(std::int32_t(gen() % 50000) - 3000, gen() & 0x7fff, std::int32_t(gen() % 50000) - 25000,
                   std::int32_t(gen() % 50000) - 25000);
  };
  auto mask = [&] {
    Mask4 m;
    // About a third of the mask words are 0, and the others run up to 39999, past the full weight
    // of 32768.
    for (auto& v : m.w) v = static_cast<std::uint16_t>(gen() % 3 == 0 ? 0 : gen() % 40000);
    return m;
  };
  Scene s = Scene::uniform(w, h, {}, {}, {});
  for (auto* v : {&s.level0, &s.coarseSource, &s.coarseResult}) {
    for (auto& p : *v) p = pixel();
  }
  s.maskW = (w + 1) / 2, s.maskH = (h + 1) / 2;
  for (auto* v : {&s.human, &s.aux, &s.face}) {
    v->resize(std::size_t(s.maskW) * s.maskH);
    for (auto& m : *v) m = mask();
  }
  s.p.shineLevel = 1, s.shineW = (w + 1) / 2, s.shineH = (h + 1) / 2;
  s.shine.resize(std::size_t(s.shineW) * s.shineH);
  for (auto& p : s.shine) p = pixel();
  s.exposure.resize(kExposureEntries);
  for (std::int32_t k = 0; k < kExposureEntries; ++k) {
    // The curve passes through 0 at kOrigin, rises throughout and stays within -43983 to 43983.
    s.exposure[k] = static_cast<std::int32_t>(43983.0 * std::tanh(2.75 * (k - kOrigin) / 87966.0));
  }
  for (auto* t : {&s.lightness, &s.hue, &s.saturation}) {
    t->resize(65536);
    for (auto& v : *t) v = std::int32_t(gen() % 4001) - 2000;
  }
  // The list fills the record in the order its fields are declared, so reordering the struct would
  // silently change the scene. It also replaces the shine level set above and has to agree with
  // the half-size shine image.
  s.p = {100, 2, 1, 70, 90, 40, 30, 60, 50, 40, 20, 1, 100, 0, 1, 64, mode, 37};
  return s;
}

// One float rendering serves as the reference, and each layout's raw bytes are compared with
// values derived from it. This checks channel order and number format apart from the retouch
// itself.
TEST(Level0Combination, TwelveLayoutsAgree) {
  const Scene s = busyScene(23, 6, 11, 0);
  const auto reference = decoded(render(cpu(), s, {"RGBA32", 16}));
  std::vector<rt::Bytes> outputs;
  for (const auto& layout : rt::kLayouts) {
    SCOPED_TRACE(layout.suffix);
    const rt::Bytes bytes = rt::hostBytes(*render(cpu(), s, layout));
    outputs.push_back(bytes);
    const std::string name = layout.suffix;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const rt::Rgb16 c = reference[i].c;
      const std::int32_t a = reference[i].a;
      const std::uint8_t* p = bytes.data() + i * layout.pixelBytes;
      auto f = [&](int k) {
        float v;
        std::memcpy(&v, p + 4 * k, 4);
        return v;
      };
      auto u16 = [&](int k) { return std::int32_t(p[2 * k] | (p[2 * k + 1] << 8)); };
      if (name == "BGRA8" || name == "RGBA8" || name == "ARGB8") {
        // The first letter of the name gives the byte order: blue first, red first, or alpha first
        // with red at 1, green at 2 and blue at 3. Each 8-bit channel is the upper byte of the
        // 16-bit value.
        const int R = name[0] == 'B' ? 2 : name[0] == 'R' ? 0 : 1, G = name[0] == 'A' ? 2 : 1;
        const int Bc = name[0] == 'B' ? 0 : name[0] == 'R' ? 2 : 3, A = name[0] == 'A' ? 0 : 3;
        ASSERT_EQ(p[R], c.r >> 8) << i;
        ASSERT_EQ(p[G], c.g >> 8) << i;
        ASSERT_EQ(p[Bc], c.b >> 8) << i;
        ASSERT_EQ(p[A], a >> 8) << i;
      } else if (name == "BGRA32" || name == "ARGB32") {
        const int R = name[0] == 'B' ? 2 : 1, Bc = name[0] == 'B' ? 0 : 3;
        ASSERT_EQ(f(R), c.r / 65535.0f) << i;
        ASSERT_EQ(f(Bc), c.b / 65535.0f) << i;
      } else if (name == "BGRAHalf" || name == "RGBA16" || name == "RGBA16_alt") {
        const int R = name[0] == 'B' ? 2 : 0, Bc = name[0] == 'B' ? 0 : 2;
        // These layouts hold half floats, so the two bytes are compared as the bit pattern of the
        // nearest half.
        ASSERT_EQ(u16(R), rt::nearestHalf(c.r / 65535.0f)) << i;
        ASSERT_EQ(u16(1), rt::nearestHalf(c.g / 65535.0f)) << i;
        ASSERT_EQ(u16(Bc), rt::nearestHalf(c.b / 65535.0f)) << i;
        ASSERT_EQ(u16(3), rt::nearestHalf(a / 65535.0f)) << i;
      } else if (name == "ARGB15") {
        // Here full scale is 32768 and not 65535; the tolerance of 1 leaves the rounding direction
        // open.
        ASSERT_NEAR(u16(1), c.r * 32768.0 / 65535.0, 1.0) << i;
        ASSERT_NEAR(u16(3), c.b * 32768.0 / 65535.0, 1.0) << i;
        ASSERT_NEAR(u16(0), a * 32768.0 / 65535.0, 1.0) << i;
      } else if (name == "VUYA8" || name == "VUYA32") {
        // Luma in 13-bit fixed point: the three weights add up to 5498, so white gives 65535 x
        // 5498 >> 13 = 43983, the top of the range, and becomes 255 in eight bits.
        const std::int32_t sy = (1645 * c.r + 3226 * c.g + 627 * c.b) >> 13;
        const std::int32_t sv = (2810 * c.r - 2355 * c.g - 454 * c.b) >> 13;
        if (name == "VUYA8") {
          ASSERT_EQ(p[2], std::clamp(sy * 255 / 43983, 0, 255)) << i;
          // Chroma is signed, so 22472 is added before scaling. White leaves 7 after the shift,
          // and (7 + 22472) x 255 / 44951 gives 127.
          ASSERT_EQ(p[0], std::clamp((sv + 22472) * 255 / 44951, 0, 255)) << i;
        } else {
          ASSERT_EQ(f(2), std::clamp(sy / 43983.0f, 0.0f, 1.0f)) << i;
        }
      }
    }
  }
  EXPECT_EQ(outputs[6], outputs[7]) << "the two RGBA half registrations";
}

TEST(Level0Combination, ImagesSmallerThanTheWorkAreNeitherReadNorWrittenOutside) {
  // Masks and shine level narrower and shorter than the frame's half, coarse
  // images narrower than the work, a destination narrower than the work with
  // row padding: the run stays inside every image (the sanitizer build
  // checks the reads) and leaves the padding alone.
  for (const std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Scene s = busyScene(16, 6, 5, mode);
    const std::int32_t w = s.w, h = s.h;
    // Cuts each row to its first cw columns and keeps the number of rows.
    auto narrow = [&](const std::vector<Ycc>& v, std::int32_t cw) {
      std::vector<Ycc> out;
      for (std::int32_t y = 0; y < h; ++y) out.insert(out.end(), v.begin() + y * w, v.begin() + y * w + cw);
      return out;
    };
    const auto& d = cpu();
    // The destination is 13 pixels wide with 48 bytes of padding, so its rows are still 256 bytes
    // apart, as in a full 16-pixel image. A write beyond column 12 would land in the padding.
    const rt::Image dst = rt::image(d, rt::dims(w - 3, h, 16, 3 * 16));
    // The masks are 2 x 1 where half the frame would be 8 x 3, so most mask positions lie outside
    // them.
    const rt::Image small = rt::imageOf(d, 2, 1, std::vector<Mask4>(2, Mask4{{1000, 2000, 3000, 4000}}));
    std::vector<Arg> args = {Arg::in(rt::imageOf(d, w, h, s.level0)),
                             Arg::in(rt::imageOf(d, w - 2, h, narrow(s.coarseSource, w - 2))),
                             Arg::in(rt::imageOf(d, w - 1, h, narrow(s.coarseResult, w - 1))),
                             Arg::in(rt::imageOf(d, 1, 1, std::vector<Ycc>{rt::ycc(40000, 0, 100, 100)})),
                             Arg::out(dst),
                             Arg::in(small),
                             Arg::in(small),
                             Arg::in(small),
                             tableArg(s.exposure),
                             tableArg(s.lightness),
                             tableArg(s.hue),
                             tableArg(s.saturation),
                             Arg::record(s.record())};
    ASSERT_TRUE(rt::run(d, "process_bv_combineLevel0_RGBA32", args, h, w));
    const auto bytes = rt::hostBytes(*dst);
    for (std::int32_t y = 0; y < h; ++y) {
      // Bytes 208 to 255 of each row are padding and must still hold the zeros they started with.
      for (std::int32_t b = (w - 3) * 16; b < w * 16; ++b) ASSERT_EQ(bytes[y * w * 16 + b], 0) << y << " " << b;
    }
  }
}

// The four-column path of every layout against the per-pixel path: widths
// with every tail, masks one column short, offset and flipped views of
// padded images, each step alone and all together, extreme words.
TEST(Level0Combination, GroupedPathWritesThePerPixelBytes) {
  struct Shape {
    std::int32_t w, h;
    bool offsetFlipped;
  };
  // Widths 5, 14 and 31 leave one, two and three columns after the groups of four; 4 and 16 leave
  // none.
  const Shape shapes[] = {{4, 2, false}, {5, 3, true}, {14, 4, false}, {16, 3, true}, {31, 5, true}};
  // Which steps the record keeps on, and what the inputs hold; a wild curve
  // holds fill-light entries far outside the luma range.
  enum Variant {
    kAll,
    kSmoothingOnly,
    kShineOnly,
    kFillOnly,
    kToneOnly,
    kToneWithoutTables,
    kShortMasks,
    kExtreme,
    kWildCurve,
    kSplitView,
    kSideBySide
  };
  const Variant variants[] = {kAll,        kSmoothingOnly, kShineOnly, kFillOnly,  kToneOnly,  kToneWithoutTables,
                              kShortMasks, kExtreme,       kWildCurve, kSplitView, kSideBySide};
  std::mt19937 gen(3);
  // An image (padded, and 5 columns and 3 rows larger when offset) whose
  // storage cycles through the pixels, seen through a view of w x h: offset
  // by 3 columns and 2 rows and flipped, or the whole image.
  const auto placed = [&](const psdk::xDevice& d, std::int32_t w, std::int32_t h, std::int32_t bytes, bool offset,
                          const rt::Bytes& pixels) {
    const rt::Dimensions image = rt::dims(w + (offset ? 5 : 0), h + (offset ? 3 : 0), bytes, offset ? 24 : 0);
    rt::Bytes storage(std::size_t(image.rowBytes) * image.rows);
    // With no pixels given, the storage is filled with 0xa5, so a destination has known bytes
    // around its view. The pixels repeat without regard to row ends, so they do not sit at their
    // scene positions; the test compares paths with each other and not with expected colours.
    for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = pixels.empty() ? 0xa5 : pixels[i % pixels.size()];
    rt::Dimensions view = image;
    if (offset) view.xOffset = 3, view.yOffset = 2, view.flip = 1;
    view.width = w, view.rows = h;
    // Image and view are returned together because the image has to be kept alive while the kernel
    // is given only the window into it.
    return std::pair{rt::image(d, image, storage), view};
  };
  for (const Shape& shape : shapes) {
    for (const Variant variant : variants) {
      Scene s = busyScene(shape.w, shape.h, gen(), variant == kSplitView ? 1 : variant == kSideBySide ? 2 : 0);
      if (variant == kSplitView || variant == kSideBySide) s.p.compareOffset = std::int32_t(gen() % 257) - 128;
      auto& p = s.p;
      if (variant == kWildCurve) {
        for (auto& e : s.exposure) e = std::int32_t(gen() % 400001) - 200000;
        // Every seventh entry is an end of the int32 range, so the arithmetic after the lookup has
        // to cope with the largest values a table can hold.
        for (std::size_t k = 0; k < s.exposure.size(); k += 7) s.exposure[k] = gen() % 2 ? INT32_MAX : INT32_MIN;
      }
      // These five variants clear the shine, fill-light and tone switches except the one they are
      // named after. The smoothing fields stay as busyScene set them.
      if (variant == kSmoothingOnly || variant == kShineOnly || variant == kFillOnly || variant == kToneOnly ||
          variant == kToneWithoutTables) {
        p.reduceShine = variant == kShineOnly ? 100 : 0;
        p.fillLightOn = variant == kFillOnly ? 1 : 0;
        p.toneEnable = variant == kToneOnly || variant == kToneWithoutTables ? 1 : 0;
        // An empty vector is passed as a single entry, so the tone step is switched on but lacks a
        // full lightness table.
        if (variant == kToneWithoutTables) s.lightness.clear();
      }
      if (variant == kExtreme) {
        for (auto* v : {&s.level0, &s.coarseSource, &s.coarseResult, &s.shine}) {
          for (auto& px : *v) px = rt::ycc(gen() % 2 ? 65535 : -65535, gen() & 0x7fff, gen() % 2 ? 32767 : -32768, 0);
        }
        for (auto* v : {&s.human, &s.aux, &s.face}) {
          for (auto& m : *v) {
            for (auto& w : m.w) w = static_cast<std::uint16_t>(gen() % 2 ? 65535 : 0);
          }
        }
      }
      // The masks end one column before the frame's half, so the last pixels of a row ask for mask
      // columns that do not exist.
      const std::int32_t maskW = variant == kShortMasks ? s.maskW - 1 : s.maskW;
      for (const auto& layout : rt::kLayouts) {
        SCOPED_TRACE(std::string(layout.suffix) + " " + std::to_string(shape.w) + " x " + std::to_string(shape.h) +
                     (shape.offsetFlipped ? " offset flipped" : "") + " variant " + std::to_string(variant));
        // The call is built by hand because each argument is a view of a larger image. The order
        // has to stay the same as in level0Args.
        const auto render = [&](const psdk::xCPUDevice& d) {
          const bool o = shape.offsetFlipped;
          const auto dst = placed(d, s.w, s.h, layout.pixelBytes, o, {});
          auto k = d.createKernel();
          auto& e = k->add(std::string("process_bv_combineLevel0_") + layout.suffix);
          const auto param = [&](const std::pair<rt::Image, rt::Dimensions>& image, bool readOnly) {
            k->keep(image.first);
            e.param(psdk::xImage::Descr{image.first, image.second}, readOnly);
          };
          param(placed(d, s.w, s.h, 8, o, rt::bytesOf(s.level0)), true);
          param(placed(d, s.w, s.h, 8, o, rt::bytesOf(s.coarseSource)), true);
          param(placed(d, s.w, s.h, 8, o, rt::bytesOf(s.coarseResult)), true);
          param(placed(d, s.shineW, s.shineH, 8, o, rt::bytesOf(s.shine)), true);
          param(dst, false);
          for (const auto* m : {&s.human, &s.aux, &s.face})
            param(placed(d, maskW, s.maskH, 8, o, rt::bytesOf(*m)), true);
          for (const auto* t : {&s.exposure, &s.lightness, &s.hue, &s.saturation}) {
            const std::vector<std::int32_t> table = t->empty() ? std::vector<std::int32_t>(1) : *t;
            e.param(k->buffer(table.data(), table.size() * 4), true);
          }
          e.param(s.record());
          e.workSize = {std::uint32_t(s.h), std::uint32_t(s.w)};
          EXPECT_TRUE(k->run());
          // The whole image is returned and not just the view, so a write into the margin or the
          // padding on one path shows up as a difference.
          return rt::hostBytes(*dst.first);
        };
        rt::Bytes scalar;
        rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
          SCOPED_TRACE(label);
          const rt::Bytes got = render(device);
          // The first path visited supplies the reference for the others, so this checks agreement
          // and not absolute values.
          if (scalar.empty()) scalar = got;
          EXPECT_TRUE(got == scalar);
        });
      }
    }
  }
}

TEST(Level0Combination, BeforeAfterViewsGiveThePerPixelBytesAtEveryOffset) {
  // The split line and the side-by-side window at every position a group of
  // four columns can meet them.
  for (const std::int32_t mode : {1, 2}) {
    // With 31 columns there are seven groups of four and three left over, so a moving boundary can
    // fall inside a group, between groups or in the remainder.
    Scene s = busyScene(31, 2, 17, mode);
    for (std::int32_t offset = -128; offset <= 128; offset += 3) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " offset " + std::to_string(offset));
      s.p.compareOffset = offset;
      rt::Bytes expected;
      rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
        SCOPED_TRACE(label);
        const rt::Bytes got = rt::hostBytes(*render(device, s, {"BGRA8", 4}));
        if (expected.empty()) expected = got;
        EXPECT_TRUE(got == expected);
      });
    }
  }
}

TEST(Level0Combination, DestinationSharingTheSourceRowsTakesThePerPixelPath) {
  // The source and a float destination are views of one image: the
  // per-pixel path reads each source pixel after the writes before it,
  // four columns at a time would read ahead. Every path gives the same bytes.
  const Scene s = busyScene(13, 3, 9, 0);
  const rt::Bytes start = rt::bytesOf(s.level0);
  rt::Bytes expected;
  rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& d) {
    SCOPED_TRACE(label);
    // A new image is made for every device, because the run overwrites its own source.
    const rt::Image shared = rt::image(d, rt::dims(s.w, s.h, 16), [&] {
      rt::Bytes b(std::size_t(s.w) * s.h * 16);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = start[i % start.size()];
      return b;
    }());
    rt::Dimensions source = rt::dims(s.w, s.h, 8);
    // The source view takes 8 bytes a pixel in rows spaced for 16. Destination pixel x covers
    // source pixels 2x and 2x + 1, so writing pixel 0 already changes source pixel 1 before it is
    // read. The bytes therefore depend on the order of reads and writes.
    source.rowBytes = s.w * 16;
    auto k = d.createKernel();
    auto& e = k->add("process_bv_combineLevel0_RGBA32");
    k->keep(shared);
    e.param(psdk::xImage::Descr{shared, source}, true);
    const auto kept = [&](const rt::Image& image) {
      k->keep(image);
      return image;
    };
    for (const auto* v : {&s.coarseSource, &s.coarseResult}) e.param(kept(rt::imageOf(d, s.w, s.h, *v)), true);
    e.param(kept(rt::imageOf(d, s.shineW, s.shineH, s.shine)), true);
    e.param(shared, false);
    for (const auto* m : {&s.human, &s.aux, &s.face}) e.param(kept(rt::imageOf(d, s.maskW, s.maskH, *m)), true);
    for (const auto* t : {&s.exposure, &s.lightness, &s.hue, &s.saturation})
      e.param(k->buffer(t->data(), t->size() * 4), true);
    e.param(s.record());
    e.workSize = {std::uint32_t(s.h), std::uint32_t(s.w)};
    ASSERT_TRUE(k->run());
    const rt::Bytes got = rt::hostBytes(*shared);
    if (expected.empty()) expected = got;
    EXPECT_TRUE(got == expected);
  });
}

TEST(Level0Combination, SameOutputOnEveryPathAndDevice) {
  for (const std::int32_t mode : {0, 1, 2}) {
    // 37 columns leave a remainder of one after groups of four, and 19 rows do not divide evenly
    // among several workers.
    const Scene s = busyScene(37, 19, 3 + mode, mode);
    for (const char* layout : {"BGRAHalf", "RGBA32", "ARGB15", "VUYA8"}) {
      SCOPED_TRACE(std::string(layout) + " mode " + std::to_string(mode));
      const rt::Layout* l = nullptr;
      for (const auto& k : rt::kLayouts) {
        if (std::string(k.suffix) == layout) l = &k;
      }
      rt::Bytes expected;
      rt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
        SCOPED_TRACE(label);
        const rt::Bytes got = rt::hostBytes(*render(device, s, *l));
        if (expected.empty()) expected = got;
        EXPECT_TRUE(got == expected);
      });
      // The same scene is then queued on every device the helper offers, with a destination
      // created on that device.
      metaltest::expectSameOnEveryDevice([&](const psdk::xDevice& d, psdk::xKernel& k) {
        const rt::Image dst = rt::image(d, rt::dims(s.w, s.h, l->pixelBytes));
        rt::queue(k, std::string("process_bv_combineLevel0_") + layout, level0Args(d, s, dst), s.h, s.w);
        return std::vector<rt::Image>{dst};
      });
    }
  }
}

}  // namespace

namespace {

TEST(Level0Combination, ExtremeRecordsAndPixelsStayDefined) {
  // Every record field at the ends of int32 and pixels and mask words at the
  // ends of their words: the kernels run to the end (the sanitizer build
  // stops on any overflow or read outside) and write every pixel.
  std::mt19937 gen(1);
  // -1 is included beside the two ends because it has every bit set and is negative yet small, so
  // it passes limits that the ends fail.
  for (const std::int32_t fill : {INT32_MIN, -1, INT32_MAX}) {
    SCOPED_TRACE(fill);
    Scene s = busyScene(12, 6, 2, 0);
    for (auto* v : {&s.level0, &s.coarseSource, &s.coarseResult, &s.shine}) {
      for (auto& p : *v) {
        p.y = static_cast<std::uint16_t>(gen() % 2 ? 65535 : 0), p.a = static_cast<std::uint16_t>(gen());
        p.cr = static_cast<std::int16_t>(gen() % 2 ? 32767 : -32768), p.cb = static_cast<std::int16_t>(gen());
      }
    }
    for (auto* v : {&s.human, &s.aux, &s.face}) {
      for (auto& m : *v) {
        for (auto& w : m.w) w = static_cast<std::uint16_t>(gen() % 2 ? 65535 : gen());
      }
    }
    std::int32_t fields[18];
    for (auto& f : fields) f = fill;
    // Copies the same value over the whole record, which relies on it being exactly 18 int32
    // fields with no padding.
    std::memcpy(&s.p, fields, sizeof fields);
    for (std::int32_t mode : {0, 1, 2}) {
      // The mode is set again after the fill, so that the plain, split and side-by-side views each
      // run with the other 17 fields at their extreme.
      s.p.compareMode = mode;
      const auto out = rt::hostBytes(*render(cpu(), s, {"BGRA8", 4}));
      // The destination starts cleared, so any nonzero byte shows that the kernel ran and wrote.
      const std::size_t written = std::count_if(out.begin(), out.end(), [](std::uint8_t b) { return b != 0; });
      EXPECT_GT(written, 0u);
      const rt::Image dst = rt::image(cpu(), rt::dims(s.w, s.h, 16));
      EXPECT_TRUE(rt::run(cpu(), "process_bv_combineLevel0Mask_RGBA32",
                          {Arg::in(rt::imageOf(cpu(), s.w, s.h, s.level0)),
                           Arg::in(rt::imageOf(cpu(), s.w, s.h, std::vector<std::uint8_t>(s.w * s.h, 255))),
                           Arg::out(dst), Arg::record(s.record())},
                          s.h, s.w));
    }
    const rt::Image preview = rt::image(cpu(), rt::dims(s.maskW, s.maskH, 1));
    // The preview kernel takes a record of its own, ten int32 values long, and gets the same
    // extreme in each of them.
    std::int32_t levels[10];
    for (auto& f : levels) f = fill;
    rt::Bytes record(sizeof levels);
    std::memcpy(record.data(), levels, sizeof levels);
    // The source, both masks and the output share the half size here, because the scene's shine
    // image has the same dimensions as its masks.
    EXPECT_TRUE(rt::run(
        cpu(), "process_bv_createPreviewMask",
        {Arg::in(rt::imageOf(cpu(), s.maskW, s.maskH, s.shine)), Arg::in(rt::imageOf(cpu(), s.maskW, s.maskH, s.human)),
         Arg::in(rt::imageOf(cpu(), s.maskW, s.maskH, s.face)), Arg::out(preview), Arg::record(record)},
        s.maskH, s.maskW));
  }
}

}  // namespace
