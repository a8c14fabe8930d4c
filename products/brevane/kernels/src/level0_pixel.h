// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One processed pixel of the level-0 combination: mask weight, transfer of
// the coarse retouch, shine reduction, fill light, conversion to RGB, tone
// and colour. Fixed point on a 0..32768 weight scale mixed on 0..4095; the
// curves in single precision, evaluated only where a step needs them.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "parallelsdk/kernel_views.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {

// The fill-light table covers inputs -49151..65534; the tone tables 0..65535.
inline constexpr std::int32_t kExposureOrigin = 49151;
// 49151 negative inputs, zero and 65534 positive ones: 49151 + 1 + 65534 = 114686.
inline constexpr std::size_t kExposureEntries = 114686;
inline constexpr std::size_t kToneEntries = 65536;

// The record with every field limited to its documented range, and the
// constants derived from it once per row.
struct Level0Settings {
  CombineLevel0Params p;
  std::int32_t shineLevel;
  std::int32_t spread, hardness, halfIntensity;
  float gainC, gainH, mixL, boost;
  std::int32_t useMask, useMask2, useMask4;

  // Works on a copy, so the caller's record stays unchanged. The limits must be applied before the
  // derived values below, whose ranges depend on them.
  explicit Level0Settings(const CombineLevel0Params& in) noexcept : p(in) {
    auto unit = [](std::int32_t& v) { v = std::clamp(v, 0, 128); };
    unit(p.smoothing), unit(p.fillSpread), unit(p.fillIntensity), unit(p.fillHarshness);
    unit(p.faceMask), unit(p.faceFeatures), unit(p.skinMask), unit(p.hairMask), unit(p.peopleMask);
    unit(p.reduceShine), unit(p.toneUseMask);
    p.compareOffset = std::clamp(p.compareOffset, -128, 128);
    // Keeps the level usable as a shift count for a 32-bit column: 33 becomes 1.
    shineLevel = p.shineLevel & 31;
    // With the sliders at 0..128, spread runs from 8 to 64, hardness from 32 to 128 and
    // halfIntensity from 0 to 64.
    spread = p.fillSpread * 7 / 16 + 8;
    hardness = p.fillHarshness * 3 / 4 + 32;
    halfIntensity = p.fillIntensity >> 1;
    // At full intensity and harshness (halfIntensity 64, hardness 128) these give gainC 0.96875,
    // gainH 0.75, mixL 64 and boost 1.25. At intensity 0 both gains and the boost are 1.
    gainC = 1.0f - static_cast<float>(halfIntensity) / 2048.0f;
    gainH = 1.0f - static_cast<float>(halfIntensity * hardness) / 32768.0f;
    mixL = 128.0f - 0.5f * static_cast<float>(hardness);
    boost = 1.0f + static_cast<float>(2 * hardness * halfIntensity) / 65536.0f;
    useMask = p.toneUseMask;
    useMask2 = useMask / 2;
    useMask4 = useMask / 4;
  }
};

// The four tables, null when absent or shorter than their length.
struct Level0Tables {
  const std::int32_t* exposure = nullptr;  // entry of input x at exposure[x] (origin applied)
  const std::int32_t* lightness = nullptr;
  const std::int32_t* hue = nullptr;
  const std::int32_t* saturation = nullptr;

  using BufferIn = common::TBufferInfo<const unsigned char*>;
  // The size is compared in bytes, four for each entry. A null result switches off the step that
  // needs the table, so a short buffer is never indexed.
  static const std::int32_t* table(const BufferIn& b, std::size_t entries) noexcept {
    return b.data != nullptr && b.size >= entries * 4 ? reinterpret_cast<const std::int32_t*>(b.data) : nullptr;
  }
  Level0Tables(const BufferIn& e, const BufferIn& l, const BufferIn& h, const BufferIn& s) noexcept {
    // The pointer is moved to the entry of input 0, which makes negative indices down to -49151
    // valid.
    if (const auto* t = table(e, kExposureEntries)) exposure = t + kExposureOrigin;
    lightness = table(l, kToneEntries);
    hue = table(h, kToneEntries);
    saturation = table(s, kToneEntries);
    // The tone tables are used together or not at all: level0Pixel tests lightness alone before
    // toneAdjust reads all three.
    if (lightness == nullptr || hue == nullptr || saturation == nullptr) lightness = hue = saturation = nullptr;
  }
  // The curve at input i, the index held inside the table.
  std::int32_t exposureAt(std::int32_t i) const noexcept {
    // The limits work out to -49151 and 114686 - 1 - 49151 = 65534. The exposure pointer itself
    // must be non-null.
    return exposure[std::clamp(i, -kExposureOrigin, static_cast<std::int32_t>(kExposureEntries) - 1 - kExposureOrigin)];
  }
};

// One mask row at half resolution; columns and rows it lacks read as zero.
struct MaskRow {
  const pixel::MaskPixel* row = nullptr;
  std::int32_t width = 0;
  MaskRow() = default;
  // The width becomes 0 when the row is null, so the single comparison in at() also covers a
  // missing row.
  MaskRow(const common::TImageInfo<1, const unsigned char*>& image, std::int32_t r) noexcept
      : row(image.row<pixel::MaskPixel>(r)), width(row != nullptr ? image.dims.width : 0) {}
  // Only the upper end is checked; c must not be negative.
  pixel::MaskPixel at(std::int32_t c) const noexcept { return c < width ? row[c] : pixel::MaskPixel{}; }
};

// The shine reduction's chroma target, at level L of the result pyramid.
struct ShineRow {
  const pixel::YCCPixel* row = nullptr;
  std::int32_t width = 0, level = 0;
  ShineRow(const common::TImageInfo<1, const unsigned char*>& image, std::int32_t r, std::int32_t l) noexcept
      : row(image.row<pixel::YCCPixel>(r)), width(row != nullptr ? image.dims.width : 0), level(l) {}
  // Maps a full-size column to the pyramid level: s = 13 at level 2 reads column 3. Null tells
  // reduceShine to leave the chroma unblended.
  const pixel::YCCPixel* at(std::int32_t s) const noexcept {
    const std::int32_t c = s >> level;
    return c < width ? row + c : nullptr;
  }
};

// 43983 - 43983 / (1 + exp((v / 43983 x k - 1) x -6)): near 43983 for dark
// values, falling toward 0 above 43983 / k.
inline std::int32_t darkCurve(std::int32_t v, float k) noexcept {
  // The exponent is 0 at v = 43983 / k, the midpoint, where the result is 43983 - 21991 = 21992.
  // At v = 0 it is 43875, slightly short of the maximum. A larger k moves the falloff toward
  // darker values.
  const float e = std::exp((static_cast<float>(v) / 43983.0f * k - 1.0f) * -6.0f);
  return 43983 - static_cast<std::int32_t>(43983.0f / (1.0f + e));
}

// Lightness, hue and saturation changes of the tone tables.
[[gnu::always_inline]] inline pixel::RGB toneAdjust(const pixel::RGB& c, const Level0Tables& t) noexcept {
  // Goes from RGB to hue, saturation and lightness, applies the tables, and converts back.
  // Channels must lie in 0..65535, because L and H index the tables directly.
  const std::int32_t mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  const std::int32_t d = mx - mn, sum = mx + mn, L = sum >> 1;
  std::int32_t S = 0, H = 0;
  // L is half of sum, so the factor 32768 puts S on a 0..65535 scale: 40000 and 20000 give 20000 *
  // 32768 / 30000 = 21845, one third. The product still fits int32 at d = 65535. Requiring sum >=
  // 2 keeps L from being a zero divisor; the largest unequal pair leaves 65535 - L at 1.
  if (mx != mn && sum >= 2) S = d * 32768 / (sum < 65536 ? L : 65535 - L);
  if (mx != mn) {
    // A full turn of hue is 65535, with red at 0, green at 21845 and blue at 43690, and each side
    // of a primary spans 10922. A red maximum with more blue than green gives a negative offset,
    // hence the added turn.
    if (c.r == mx)
      H = (c.g - c.b) * 10922 / d + (c.g >= c.b ? 0 : 65535);
    else if (c.g == mx)
      H = (c.b - c.r) * 10922 / d + 21845;
    else
      H = (c.r - c.g) * 10922 / d + 43690;
    // The unsigned comparison would catch a negative hue as well, so H is a valid table index.
    if (static_cast<std::uint32_t>(H) > 65534u) H = 65535;
  }
  // 64-bit sums keep large table entries from overflowing.
  const std::int64_t lightness = std::max<std::int64_t>(std::int64_t{L} + t.lightness[L], 0);
  // A saturation entry of 0 gives the factor 1024, which the shift by 10 cancels. An entry of 8192
  // doubles the saturation and -8192 removes it. S can exceed 65535 for very dark pixels through
  // the truncation of L, so it is limited first.
  const std::int64_t sat = std::int64_t{std::min(S, 65535)} * ((std::int64_t{t.saturation[H]} >> 3) + 1024);
  const std::int64_t satOut = sat > 1023 ? sat >> 10 : 0;
  std::int64_t hue = std::int64_t{H} + t.hue[H];

  const float l = static_cast<float>(std::min<std::int64_t>(lightness, 65535)) / 65535.0f;
  // Below 1024 the shifted saturation would be 0, so the pixel is grey and its hue has no effect.
  if (sat < 1024) {
    const auto v = static_cast<std::int32_t>(l * 65535.0f);
    return {v, v, v};
  }
  const float s = static_cast<float>(std::min<std::int64_t>(satOut, 65535)) / 65535.0f;
  // qv and pv are the upper and lower channel levels of the HSL conversion; their mean is l.
  const float qv = l < 0.5f ? l * (s + 1.0f) : l + s - s * l;
  const float pv = 2.0f * l - qv;
  // One turn at most is added or removed: 70000 becomes 4465. Values further out stay outside the
  // circle and are handled by the clamp in channel.
  if (hue >= 65536)
    hue -= 65535;
  else if (hue < 0)
    hue += 65535;
  const float h = static_cast<float>(hue) / 65535.0f;
  constexpr float third = 1.0f / 3.0f, sixth = 1.0f / 6.0f, twoThirds = 2.0f / 3.0f;
  // Red reads the hue circle a third of a turn ahead and blue a third behind, both wrapped back
  // into 0..1.
  float hr = h + third, hb = h - third;
  if (hr > 1.0f) hr -= 1.0f;
  if (hb < 0.0f) hb += 1.0f;
  // Over one turn a channel rises from pv to qv in the first sixth, holds until one half, falls
  // back by two thirds, then stays at pv.
  auto channel = [&](float u) __attribute__((always_inline)) {
    float v;
    if (u < sixth)
      v = (qv - pv) * 6.0f * u + pv;
    else if (u < 0.5f)
      v = qv;
    else if (u < twoThirds)
      v = (twoThirds - u) * (qv - pv) * 6.0f + pv;
    else
      v = pv;
    // In range for every hue a table of the pipeline gives; a table far out
    // of range must not overflow the conversion.
    return static_cast<std::int32_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f);
  };
  return {channel(hr), channel(h), channel(hb)};
}

// The smoothing gain from the mask weights (without smoothing -4095 whatever
// they are); luma1 is the coarse source's luma.
[[gnu::always_inline]] inline std::int32_t smoothingGain(std::int32_t luma1, std::int32_t h0, std::int32_t h1,
                                                         std::int32_t h2, std::int32_t f0, std::int32_t f1,
                                                         std::int32_t f2, const CombineLevel0Params& P) noexcept {
  // This gain makes transfer cancel the coarse difference exactly, leaving the original value.
  if (P.smoothing == 0) return -4095;
  const std::int32_t f2Term = (f2 >> 2) + (f2 >> 3);
  std::int32_t q = P.faceFeatures * f1 / 128;
  if (f2 > 128) q += darkCurve(luma1, 6.0f) * f2Term / 43983;
  std::int32_t w = 32768 - q - (f0 >> 2);
  if (f0 != 0) w -= darkCurve(luma1, 3.0f) * (f0 >> 2) / 43983;
  // Of the skin, hair and face terms the largest counts, so overlapping regions do not add up. The
  // people term is subtracted separately on top.
  w -= std::max({P.skinMask * (32768 - std::max(h2, h1)), P.hairMask * h1, P.faceMask * (32768 - std::max(f2, h1))}) /
           128 +
       P.peopleMask * h0 / 128;
  w = std::max(w, 0);
  const std::int32_t wq = (std::min(w, 32768) * 4095) >> 15;
  // The gain runs from -4095 (nothing transferred) to 1 (practically the whole difference).
  // Smoothing 64 with w = 16384 gives wq = 2047, then 64 * 32 * 2047 / 4095 = 1023 and a gain of
  // -3072, about a quarter of the difference.
  return (P.smoothing * 32 * wq) / 4095 - 4095;
}

// Shine reduction of luma Y >= 21992 (reduceShine above 0).
[[gnu::always_inline]] inline void reduceShine(std::int32_t& Y, std::int32_t& Cr, std::int32_t& Cb, std::int32_t h0,
                                               std::int32_t h1, std::int32_t h2, std::int32_t f0, std::int32_t f1,
                                               std::int32_t f2, const ShineRow& shine, std::int32_t s,
                                               const Level0Settings& set) noexcept {
  const CombineLevel0Params& P = set.p;
  const std::int32_t f2Term = (f2 >> 2) + (f2 >> 3);
  std::int32_t pw = f1;
  if (f2 > 128) pw += darkCurve(Y, 6.0f) * f2Term / 43983;
  std::int32_t v = 32768 - pw;
  if (f0 != 0) v -= darkCurve(Y, 3.0f) * (f0 >> 2) / 43983;
  // Unlike smoothingGain, the region terms are summed rather than reduced to their maximum, and
  // fixed factors of 92/128 take the place of the mask sliders.
  v -= h0 + ((h1 * 92) >> 7) + (32768 - std::max(f2, h1)) * 92 / 128 + (32768 - std::max(h2, h1)) * 92 / 128;
  // A v of 8 or less would scale to a weight of 0 (8 * 4095 >> 15), so the pixel, including its
  // chroma, is left untouched.
  if (v > 8) {
    const std::int32_t wv = (std::min(v, 32768) * 4095) >> 15;
    const float yf = static_cast<float>(Y) / 43983.0f;
    // t is the target luma as a fraction of 43983. At the entry threshold of 21992 it is about
    // 0.5, equal to the luma itself, so the reduction starts near zero without a visible step.
    const float t = 1.0f / (std::exp(yf * -5.5f + 1.3636f) + 1.0f) - 0.3f;
    // The divisor 524160 is 4095 * 128, the full weight times the full slider. At both maxima a
    // luma of 43983 loses about 13900 and ends near 30100.
    const float R = static_cast<float>(wv) *
                    ((t * -43983.0f + static_cast<float>(Y)) * static_cast<float>(P.reduceShine)) / 524160.0f;
    const std::int32_t reduced = std::max(static_cast<std::int32_t>(static_cast<float>(Y) - R), 21991);
    const pixel::YCCPixel* target = shine.at(s);
    // Chroma moves toward the target only where luma is actually lowered and the target has this
    // column.
    if (R > 0.0f && target != nullptr) {
      // c is a blend weight on 0..128 that grows with luma: with the slider at 128 it is 128 at Y
      // = 43983 but 64 at Y = 21992. The factor 0.0078125 below is 1/128.
      const float c = static_cast<float>(std::min(Y, 43983)) * static_cast<float>(P.reduceShine) / 43983.0f;
      Cr = static_cast<std::int32_t>((static_cast<float>(target->cr) * c + static_cast<float>(Cr) * (128.0f - c)) *
                                     0.0078125f);
      Cb = static_cast<std::int32_t>((static_cast<float>(target->cb) * c + static_cast<float>(Cb) * (128.0f - c)) *
                                     0.0078125f);
    }
    Cr = std::clamp(Cr, -22472, 22479);
    Cb = std::clamp(Cb, -22472, 22479);
    // Must follow the chroma blend, whose weight uses the luma before reduction.
    Y = std::min(reduced, 43983);
  }
}

// Fill light (fillIntensity above 0, fill light on and the curve present).
[[gnu::always_inline]] inline void fillLight(std::int32_t& Y, std::int32_t& Cr, std::int32_t& Cb, std::int32_t a1,
                                             std::int32_t a2, std::int32_t a3, std::int32_t f1, std::int32_t f3,
                                             const Level0Tables& tables, const Level0Settings& set) noexcept {
  // Three candidate weights, of which the largest wins. For e2, a3 = 32768 gives 0 and a3 = 0 with
  // spread 64 gives 16384.
  const std::int32_t e1 = (7 * f1) >> 3;
  const std::int32_t e2 = (32768 - a3) * (2 * set.spread) / 256;
  const std::int32_t e3 = std::max({a1 * set.spread / 32, a2 * set.spread / 64, f3});
  const std::int32_t m = std::max({e1, e2, e3});
  const std::int64_t k = std::min((m * 4095) >> 15, 4095);
  // Squares the weight by a fixed-point reciprocal, about k * k / 8190. k = 2048 gives 512 and the
  // maximum k = 4095 gives 2047, so the lifted value never takes more than half of the mix. The
  // product needs 64 bits.
  const std::int64_t c = (k * k * 8390657) >> 36;
  const std::int64_t n = 4095 - c;
  const std::int32_t Yc = std::clamp(Y, 0, 43983);
  // The curve may brighten but not darken, and stops at 43983.
  const std::int32_t lifted = std::min(std::max(tables.exposureAt(Yc), Yc), 43983);
  // The two weights, hardness / 2 and mixL, add up to 128, which the factor 0.0078125 divides out
  // before boost takes effect.
  const float mixed =
      (static_cast<float>(Yc) * static_cast<float>(set.hardness) * 0.5f + static_cast<float>(lifted) * set.mixL) *
      set.boost * 0.0078125f;
  Y = static_cast<std::int32_t>((c * static_cast<std::int32_t>(mixed) + Yc * n) / 4095);
  // Chroma goes through the same curve as luma: 22479 is stretched to index 43983 and the entry
  // scaled back by 22479 / 43983. Negative chroma is why the table extends below zero. A low entry
  // is held at -22472 and a high one at 22479.
  auto fillChroma = [&](std::int32_t X) __attribute__((always_inline)) {
    const std::int32_t i = static_cast<std::int32_t>(static_cast<float>(X) * 2.0f * 43983.0f / 44958.0f);
    const std::int64_t e = tables.exposureAt(i);
    const std::int64_t lifted = e < -43971 ? -22472 : std::min<std::int64_t>(e * 22479 / 43983, 22479);
    const float scaled = static_cast<float>(lifted) * set.gainC * set.gainH;
    return static_cast<std::int32_t>((c * static_cast<std::int32_t>(scaled) + X * n) / 4095);
  };
  Cr = fillChroma(Cr);
  Cb = fillChroma(Cb);
}

// The tone weight kt on 0..4095 (toneEnable on).
[[gnu::always_inline]] inline std::int32_t toneWeight(std::int32_t a0, std::int32_t a1, std::int32_t a2,
                                                      std::int32_t f1, std::int32_t f3,
                                                      const Level0Settings& set) noexcept {
  // The masks only lower the weight. With toneUseMask 0 every term vanishes and kt is 4095
  // everywhere; with 128, a0 = 32768 alone brings it to 0.
  const std::int32_t U = set.useMask, U2 = set.useMask2, U4 = set.useMask4;
  std::int32_t t = 32768 - (U2 * (U2 * f1 / 128)) / 256 - U * a0 / 128 -
                   std::max({(32768 - a2) * U2, U4 * a1, (32768 - std::max(f3, a1)) * U4}) / 128;
  t = std::clamp(t, 0, 32768);
  return (t * 4095) >> 15;
}

// kt = 4095 returns a and kt = 0 returns b.
[[gnu::always_inline]] inline std::int32_t toneBlend(std::int32_t kt, std::int32_t a, std::int32_t b) noexcept {
  return std::clamp((kt * a + (4095 - kt) * b) / 4095, 0, 65535);
}

// Steps 9 to 14 for source column s; the result before the writer.
[[gnu::always_inline]] inline pixel::RGB level0Pixel(const pixel::YCCPixel& p0, const pixel::YCCPixel& p1,
                                                     const pixel::YCCPixel& p2, const pixel::MaskPixel& hm,
                                                     const pixel::MaskPixel& am, const pixel::MaskPixel& fm,
                                                     const ShineRow& shine, std::int32_t s, const Level0Tables& tables,
                                                     const Level0Settings& set) noexcept {
  const CombineLevel0Params& P = set.p;
  const pixel::getterYCC g0(p0), g1(p1), g2(p2);
  const std::int32_t h0 = hm.w[0], h1 = hm.w[1], h2 = hm.w[2];
  const std::int32_t a0 = am.w[0], a1 = am.w[1], a2 = am.w[2], a3 = am.w[3];
  const std::int32_t f0 = fm.w[0], f1 = fm.w[1], f2 = fm.w[2], f3 = fm.w[3];

  // The gain is computed once, from the luma of p1, and shared by luma and both chroma channels so
  // they move in proportion.
  const std::int32_t gain = smoothingGain(g1.y, h0, h1, h2, f0, f1, f2, P);

  // Transfer of the coarse retouch.
  auto transfer = [gain](std::int32_t v0, std::int32_t v1, std::int32_t v2) __attribute__((always_inline)) {
    // Adds the change from v1 to v2 to v0, scaled by 1 + gain / 4095. For 1000, 900, 940 and a
    // gain of -3072 the result is 1000 + 40 - 30 = 1010.
    return v0 + (v2 - v1) + (v2 - v1) * gain / 4095;
  };
  std::int32_t Y = transfer(g0.y, g1.y, g2.y);
  std::int32_t Cr = transfer(g0.cr, g1.cr, g2.cr);
  std::int32_t Cb = transfer(g0.cb, g1.cb, g2.cb);

  // Shine is tested on the transferred luma and before the fill light. In the opposite order,
  // pixels lifted past 21992 by the fill light would be treated as shine.
  if (P.reduceShine > 0 && Y >= 21992) reduceShine(Y, Cr, Cb, h0, h1, h2, f0, f1, f2, shine, s, set);
  // The null test is required here because fillLight reads the exposure table unconditionally.
  if (P.fillIntensity > 0 && P.fillLightOn != 0 && tables.exposure != nullptr)
    fillLight(Y, Cr, Cb, a1, a2, a3, f1, f3, tables, set);

  pixel::RGB rgb = pixel::yccToRGB(Y, Cr, Cb);

  // Tone and colour.
  if (P.toneEnable != 0) {
    const std::int32_t kt = toneWeight(a0, a1, a2, f1, f3, set);
    // Without tone tables both sides of the blend are equal, so toneBlend returns the colour
    // unchanged whatever kt is.
    const pixel::RGB adjusted = tables.lightness != nullptr ? toneAdjust(rgb, tables) : rgb;
    rgb = {toneBlend(kt, adjusted.r, rgb.r), toneBlend(kt, adjusted.g, rgb.g), toneBlend(kt, adjusted.b, rgb.b)};
  }
  return rgb;
}

}  // namespace VT_PSDK_NS::bv::combine
