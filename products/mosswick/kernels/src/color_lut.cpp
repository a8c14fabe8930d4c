// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The colour-look lattice bake. Integer stages follow the fixed-point rules
// of the look exactly; the float stages are single precision, evaluated in
// the order the formulas are written (no contraction).
#include "color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "families.h"
#include "lattice.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"

namespace VT_PSDK_NS::mw {
namespace {

// Luma of full white: (1645 + 3226 + 627) * 65535 >> 13 = 43983, so tables indexed by luma need
// entries 0 to 43983.
constexpr std::int32_t kLumaMax = 43983;
// The chroma limits are the extremes of the forward matrix in corePass: 2810 * 65535 >> 13 =
// 22479, and -2809 * 65535 >> 13 = -22472 because the shift rounds down.
constexpr std::int32_t kChromaMin = -22472;
constexpr std::int32_t kChromaMax = 22479;

// A float NaN fails both comparisons and passes through unchanged; in corePass it ends as 0 in
// truncSat.
template <typename T>
T limit(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// [0, 1] with NaN taken as 0, so that no coordinate can index outside a table.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Float to int32 toward zero; NaN gives 0 and values beyond int32 saturate.
std::int32_t truncSat(float v) {
  if (!(v == v)) return 0;
  // INT32_MAX has no exact float, so the test is against 2^31 itself; casting a value outside
  // int32 would be undefined.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Multiplies modulo 2^32 through unsigned, since signed overflow would be undefined.
std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// h and s are held to 0..65535 by hslOf, a full hue turn being 65535; l is not clamped and follows
// the input.
struct Hsl {
  std::int32_t h, s, l;
};

// Conversion A: HSL from integer RGB. Sums and products are taken in 64 bits
// so that inputs outside 0..65535 cannot overflow; a zero saturation divisor
// (only reachable from such inputs) gives saturation 0.
Hsl hslOf(std::int64_t r, std::int64_t g, std::int64_t b) {
  const std::int64_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const std::int64_t sum = mx + mn;
  const std::int64_t l = sum >> 1;
  std::int64_t s = 0, h = 0;
  // A sum of 1 comes from channels 1 and 0, where l is 0 and would be the divisor; such near-black
  // colours get saturation 0.
  if (mx != mn && !(sum >= 0 && sum < 2)) {
    // The divisor is the distance of l from the nearer end of the scale. For (65535, 0, 0), l =
    // 32767 and s = 65535 * 32768 / 32767 = 65537, which top() brings down to 65535.
    const std::int64_t d = (l >= 0 && l < 32768) ? l : 65535 - l;
    s = d == 0 ? 0 : ((mx - mn) * 32768) / d;
  }
  if (mx != mn) {
    const std::int64_t span = mx - mn;
    // Each sector spans 10922, about a sixth of the turn, either side of red (0), green (21845) or
    // blue (43690). Ties go to red first, then green. Red with g < b would be negative and is
    // moved up a turn: (65535, 0, 65535) gives -10922 + 65535 = 54613.
    if (mx == r && g >= b)
      h = ((g - b) * 10922) / span;
    else if (mx == r)
      h = ((g - b) * 10922) / span + 65535;
    else if (mx == g)
      h = ((b - r) * 10922) / span + 21845;
    else
      h = ((r - g) * 10922) / span + 43690;
  }
  // At most 65535 by unsigned comparison: a negative value also becomes 65535.
  auto top = [](std::int64_t v) { return (v < 0 || v > 65535) ? std::int32_t{65535} : static_cast<std::int32_t>(v); };
  return {top(h), top(s), static_cast<std::int32_t>(l)};
}

// Conversion B: RGB from integer HSL, in floats.
float hueChannel(float p, float q, float t) {
  // Callers pass a hue in 0..1 shifted by a third at most, so one wrap is enough.
  if (t > 1.0f)
    t = t - 1.0f;
  else if (t < 0.0f)
    t = t + 1.0f;
  if (t < 0.16666667f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 0.6666667f) return p + (q - p) * 6.0f * (0.6666667f - t);
  return p;
}
num::numeric3<std::int32_t> rgbOf(std::int32_t hh, std::int32_t ss, std::int32_t ll) {
  const float l = static_cast<float>(ll) / 65535.0f, s = static_cast<float>(ss) / 65535.0f,
              h = static_cast<float>(hh) / 65535.0f;
  float red = l, green = l, blue = l;
  // With zero saturation all three channels stay at l, whatever the hue.
  if (ss != 0) {
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    red = hueChannel(p, q, h + 0.33333334f);
    green = hueChannel(p, q, h);
    blue = hueChannel(p, q, h - 0.33333334f);
  }
  return {truncSat(red * 65535.0f), truncSat(green * 65535.0f), truncSat(blue * 65535.0f)};
}

// Conversion D's descale: the quotient by 1024, plus 2 when it is odd.
std::int32_t descale(std::int32_t t) {
  // The shift rounds down and the odd bump comes before the limit: 3072 gives k = 3 and result 5,
  // 2048 gives 2, and -1 gives k = -1 and result 1.
  const std::int32_t k = t >> 10;
  return limit(k + ((k & 1) << 1), 0, 65535);
}
// The limits corePass puts on its result keep these sums within int32. Full luma without chroma
// gives 1526 * 43983 >> 10 = 65544, which descale limits to 65535.
num::numeric3<std::int32_t> rgbFromYcc(std::int32_t y, std::int32_t cr, std::int32_t cb) {
  return {descale(1526 * y + 2092 * cr), descale(1526 * y - 516 * cb - 1066 * cr), descale(1526 * y + 2644 * cb)};
}

// Borrowed pointers to the six tables of one pass. The first three are indexed by luma 0..43983,
// the last three by the reference hue 0..65535.
struct Bank {
  const std::int32_t *tone, *toneCr, *toneCb, *hue, *sat, *light;
};

// split divides the tone curve in 512ths: that share is applied per channel before the HSL step,
// and the remaining 512 - split to luma at the end of the pass.
struct PassSetup {
  Bank bank;
  std::int32_t split, satOffset, hueOffset;
  bool second;
};

// One pass of the core on (r, g, b); ref is the pass's (Href, Sref).
num::numeric3<std::int32_t> corePass(const PassSetup& p, std::int32_t r, std::int32_t g, std::int32_t b,
                                     std::int32_t href, std::int32_t sref, bool mono, float desaturation) {
  // Tone per channel on the luma scale.
  std::int32_t ch[3] = {r, g, b};
  // Each channel is scaled to the luma range to index the tone table, moved by its share of the
  // curve, then scaled back. A table value of 100 with split 256 adds 50.
  for (auto& v : ch) {
    std::int64_t k = limit<std::int64_t>((std::int64_t{v} * kLumaMax) / 65535, 0, kLumaMax);
    if (v < -1) k = 0;
    std::int64_t k2 = k + ((std::int64_t{p.bank.tone[k]} * p.split) >> 9);
    k2 = limit<std::int64_t>(k2, 0, kLumaMax);
    // The product reaches 43983 * 65535 = 2882425905, which fits uint32 but not int32, so the
    // unsigned types matter. The result is within 0..65535, which hslOf then relies on.
    v = static_cast<std::int32_t>((static_cast<std::uint32_t>(k2) * 65535u) / 43983u);
  }
  const Hsl hsl = hslOf(ch[0], ch[1], ch[2]);

  float h2 = static_cast<float>(hsl.h), s2 = static_cast<float>(hsl.s);
  // Mono skips the hue and saturation adjustments, while the lightness step below still runs.
  if (!mono) {
    h2 = static_cast<float>(p.hueOffset) * 31.999512f + (static_cast<float>(p.bank.hue[href]) * 1.4222006f + h2);
    // Only one turn is wrapped, so 70000 becomes 4465; larger excursions are caught by the limit
    // below.
    if (h2 > 65535.0f) h2 = h2 - 65535.0f;
    if (h2 < 0.0f) h2 = h2 + 65535.0f;
    const float satSum = static_cast<float>(std::int64_t{p.satOffset} + p.bank.sat[href]);
    // The gain is 1 + satSum / 8192: 0 leaves saturation alone, 8192 doubles it, and -8192 or less
    // ends at 0 after the limit.
    s2 = ((satSum * 0.125f + 1024.0f) * 0.0009765625f) * s2;
    h2 = limit(h2, 0.0f, 65535.0f);
    s2 = limit(s2, 0.0f, 65535.0f);
  }

  const float l = static_cast<float>(hsl.l);
  // The exponent fades to zero towards white and for a grey reference, where sref is 0. At k = 0
  // the factor 2 / (1 + 1) leaves l unchanged; a positive table value makes k negative and
  // brightens, by less than a factor of 2.
  const float k = (1.0f - l / 65535.0f) * (static_cast<float>(p.bank.light[href]) * -0.000030517578f) * 4.0f *
                  static_cast<float>(sref) / 65535.0f;
  const float l2 = limit((2.0f / (std::exp(k) + 1.0f)) * l, 0.0f, 65535.0f);

  const auto rgb = rgbOf(truncSat(h2), truncSat(s2), truncSat(l2));
  // The weights map channels in 0..65535 to y in 0..43983, so y can index the tone tables
  // directly.
  const std::int32_t y = (1645 * rgb.x + 3226 * rgb.y + 627 * rgb.z) >> 13;
  const std::int32_t cr = (2810 * rgb.x - 2355 * rgb.y - 454 * rgb.z) >> 13;
  const std::int32_t cb = (2810 * rgb.z - 1862 * rgb.y - 947 * rgb.x) >> 13;

  std::int64_t cr2, cb2;
  if (!mono || p.second) {
    // A triangular weight, 0 at black, full at y = 21991 and about 0 at white, so that the chroma
    // curves tint the midtones most. At y = 10995 it is 10995, half strength.
    const std::int64_t w = 21991 - std::abs(y - 21991);
    const float fcr = static_cast<float>(cr), fcb = static_cast<float>(cb);
    // The pixel's own chroma is scaled by 1 - desaturation: 0 keeps it, and 1 leaves only the
    // table's contribution.
    cr2 = (std::int64_t{p.bank.toneCr[y]} * w) / 21991 + truncSat(fcr - fcr * desaturation);
    cb2 = (std::int64_t{p.bank.toneCb[y]} * w) / 21991 + truncSat(fcb - fcb * desaturation);
  } else {
    // The first mono pass drops the pixel's own chroma and takes the table values unweighted; the
    // second pass then adds to that tint.
    cr2 = p.bank.toneCr[y];
    cb2 = p.bank.toneCb[y];
  }
  // The rest of the tone curve, looked up at the new luma. With split 512 nothing is left to add
  // here.
  const std::int32_t y2 = limit(wrapAdd(y, wrapMul(512 - p.split, p.bank.tone[y]) >> 9), 0, kLumaMax);
  return {y2, static_cast<std::int32_t>(limit<std::int64_t>(cr2, kChromaMin, kChromaMax)),
          static_cast<std::int32_t>(limit<std::int64_t>(cb2, kChromaMin, kChromaMax))};
}

}  // namespace

num::numeric3<std::int32_t> _apply_MW_color_pixel(std::int32_t r, std::int32_t g, std::int32_t b,
                                                  const std::int32_t* const (&t)[12], const std::int32_t (&fields)[13],
                                                  float desaturation) {
  // The entries of t and fields are picked by position, so their order must match the table list
  // and the record copy in _createMWColorLUT.
  const bool mono = fields[3] == 1;
  const PassSetup pass1{{t[0], t[8], t[9], t[2], t[3], t[4]}, fields[6], fields[8], fields[9], false};
  const PassSetup pass2{{t[1], t[10], t[11], t[5], t[6], t[7]}, fields[7], fields[10], fields[11], true};

  // The reference hue and saturation are taken before the pass applies its tone curve, so the
  // hue-indexed tables are selected by the incoming colour.
  const Hsl ref1 = hslOf(r, g, b);
  const auto ycc1 = corePass(pass1, r, g, b, ref1.h, ref1.s, mono, desaturation);
  const auto rgb1 = rgbFromYcc(ycc1.x, ycc1.y, ycc1.z);
  // Mono keeps the first reference, because after pass 1 the hue of rgb1 would come from the
  // chroma tables and not from the pixel.
  const Hsl ref2 = mono ? ref1 : hslOf(rgb1.x, rgb1.y, rgb1.z);
  return corePass(pass2, rgb1.x, rgb1.y, rgb1.z, ref2.h, ref2.s, mono, desaturation);
}

void _createMWColorLUT(const CreateMWColorLUTParams& p, common::TBufferInfo<const unsigned char*> bank1,
                       common::TBufferInfo<const unsigned char*> bank2,
                       common::TBufferInfo<const unsigned char*> lutRows, common::TBufferInfo<unsigned char*> lattice,
                       Range range) {
  const std::int64_t n = p.latticeSize;
  // A size of 1 would make span zero and divide by it below; the upper bound keeps the byte count
  // far inside 64 bits.
  if (n < 2 || n > 1024) return;
  if (bank1.data == nullptr || bank2.data == nullptr || lattice.data == nullptr) return;
  if (static_cast<std::int64_t>(bank1.size) < kColorBankBytes ||
      static_cast<std::int64_t>(bank2.size) < kColorBankBytes)
    return;
  if (range.row < 0 || range.row >= n) return;
  const std::int64_t entries = n * n * n;
  if (static_cast<std::int64_t>(lattice.size) < entries * 12) return;

  const auto* b1 = reinterpret_cast<const std::int32_t*>(bank1.data);
  const auto* b2 = reinterpret_cast<const std::int32_t*>(bank2.data);
  auto table = [](const std::int32_t* bank, int k) { return bank + k * kColorTableEntries; };
  // Both banks store tone, Cr, Cb, hue, saturation and lightness in that order, but t interleaves
  // them. Pass 1 reads bank1 through 0, 8, 9, 2, 3, 4 and pass 2 reads bank2 through 1, 10, 11, 5,
  // 6, 7.
  const std::int32_t* const t[12] = {table(b1, 0), table(b2, 0), table(b1, 3), table(b1, 4),
                                     table(b1, 5), table(b2, 3), table(b2, 4), table(b2, 5),
                                     table(b1, 1), table(b1, 2), table(b2, 1), table(b2, 2)};
  std::int32_t fields[13];
  // Copies the first 52 bytes of the record as 13 integers, so reordering its leading members
  // changes what fields[3] and fields[6] to fields[11] mean.
  std::memcpy(fields, &p, sizeof fields);

  // Input LUT steps that the rows buffer can serve.
  const std::int64_t rowCount = lutRows.data == nullptr ? 0 : static_cast<std::int64_t>(lutRows.size) / 12;
  // A LUT larger than the buffer is skipped and the bake goes on without it.
  const bool use1D = p.lut1DSize > 0 && p.lut1DSize <= rowCount;
  const bool use3D =
      p.lut3DSize > 0 && p.lut3DSize <= 1024 && std::int64_t{p.lut3DSize} * p.lut3DSize * p.lut3DSize <= rowCount;
  const auto* rows = reinterpret_cast<const num::numeric3<float>*>(lutRows.data);
  const num::numeric3<float> scale{p.domainScale[0], p.domainScale[1], p.domainScale[2]};
  const num::numeric3<float> lo{p.domainMin[0], p.domainMin[1], p.domainMin[2]};
  const bool adjust = p.gamma != 0 || p.exposure != 0 || p.whiteBalance != 0;
  // Gamma 0 gives exponent 1, and positive values darken the midtones. Below, exposure 200 gives a
  // factor of 2.
  const float e = std::exp(static_cast<float>(p.gamma) * 0.01f);
  const float s = std::exp2(static_cast<float>(p.exposure) * 0.01f * 0.5f);

  auto* out = reinterpret_cast<num::numeric3<float>*>(lattice.data);
  const float span = static_cast<float>(n - 1);
  const std::int64_t columns = n * n;
  const std::int64_t end = std::min<std::int64_t>(range.end, columns);
  for (std::int64_t x = std::max<std::int32_t>(range.first, 0); x < end; ++x) {
    // The first channel runs fastest, then the second, and the row is the third. With n = 33, x =
    // 70 gives i = 4 and j = 2, so c starts 0.125, 0.0625.
    const auto i = static_cast<std::uint64_t>(x) % static_cast<std::uint64_t>(n);
    const auto j = static_cast<std::uint64_t>(x) / static_cast<std::uint64_t>(n);
    float c[3] = {static_cast<float>(i) / span, static_cast<float>(j) / span, static_cast<float>(range.row) / span};
    // The point's own colour as the render's source picture holds it: the
    // blend partner, as in the render, where the ungraded side is the frame
    // before the input LUT and the pre-grade.
    const std::int64_t own[3] = {truncSat(c[0] * 65535.0f), truncSat(c[1] * 65535.0f), truncSat(c[2] * 65535.0f)};

    if (use1D) {
      const std::int32_t m = p.lut1DSize - 1;
      for (int k = 0; k < 3; ++k) {
        const float u = unit((c[k] - p.domainMin[k]) * p.domainScale[k]) * static_cast<float>(m);
        const std::int32_t k0 = static_cast<std::int32_t>(u);
        // At the top of the table k0 is already m, so the upper neighbour is held there to avoid
        // reading past the last row. For m = 32, a coordinate of 0.7 gives u = 22.4: rows 22 and
        // 23, fraction 0.4.
        const std::int32_t k1 = std::min(k0 + 1, m);
        const float f = u - static_cast<float>(k0);
        const float* r0 = &rows[k0].x;
        const float* r1 = &rows[k1].x;
        c[k] = r0[k] + (r1[k] - r0[k]) * f;
      }
    }
    if (use3D) {
      const auto v = calcRGBLUT3DTetrahedral({c[0], c[1], c[2]}, p.lut3DSize, scale, lo, rows);
      c[0] = v.x;
      c[1] = v.y;
      c[2] = v.z;
    }
    if (adjust) {
      // The order is gamma, gains, exposure. A negative value raised to a non-integer exponent
      // becomes NaN and reaches the integer stage as 0.
      if (p.gamma != 0)
        for (auto& v : c) v = std::pow(v, e);
      if (p.whiteBalance != 0)
        for (int k = 0; k < 3; ++k) c[k] = c[k] * p.gains[k];
      if (p.exposure != 0)
        for (auto& v : c) v = v * s;
    }

    // Values outside 0..1 are not clamped here; hslOf and the tone step in corePass accept them.
    const std::int32_t r0 = truncSat(c[0] * 65535.0f), g0 = truncSat(c[1] * 65535.0f), bl0 = truncSat(c[2] * 65535.0f);
    const auto ycc = _apply_MW_color_pixel(r0, g0, bl0, t, fields, p.desaturation);
    const auto rgb = rgbFromYcc(ycc.x, ycc.y, ycc.z);
    std::int64_t res[3] = {rgb.x, rgb.y, rgb.z};
    // blend counts in 128ths: 128 keeps the graded colour, 0 returns the point's own. Graded 40000
    // and own 20000 at blend 32 give 25000.
    if (p.blend != 128) {
      for (int k = 0; k < 3; ++k) res[k] = (res[k] * p.blend + own[k] * (128 - std::int64_t{p.blend})) >> 7;
    }
    // The checks on row, columns and buffer size keep this index in bounds, and calls for
    // different rows write separate entries.
    num::numeric3<float>& o = out[range.row * columns + x];
    o.x = unit(static_cast<float>(res[0]) / 65535.0f);
    o.y = unit(static_cast<float>(res[1]) / 65535.0f);
    o.z = unit(static_cast<float>(res[2]) / 65535.0f);
  }
}

namespace {

// Bakes from column 0 whatever start r carries; the end is cut to n * n in the function called.
void colorLutBody(Range r, const CreateMWColorLUTParams& params, common::TBufferInfo<const unsigned char*> bank1,
                  common::TBufferInfo<const unsigned char*> bank2, common::TBufferInfo<const unsigned char*> lutRows,
                  common::TBufferInfo<unsigned char*> lattice) {
  _createMWColorLUT(params, bank1, bank2, lutRows, lattice, Range{r.row, 0, r.end});
}

}  // namespace
}  // namespace VT_PSDK_NS::mw

namespace VT_PSDK_NS {
namespace {
constexpr KernelRegistration kColorLut[] = {mw::registration<&mw::colorLutBody>(mw::kColorLutRange.first)};
}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run.
std::span<const KernelRegistration> colorLutKernels() { return kColorLut; }

}  // namespace VT_PSDK_NS
