// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "effect/filter_params.h"

#include <algorithm>
#include <cmath>

// Turns the whole number a control holds into the number the render record stores, and supplies
// the starting state of that record. InitParamBlock lays down a complete block first;
// MapParamValue then takes one control id at a time, finds its field and overwrites it. The small
// functions in map do the arithmetic between the two and hold no state. They limit a value before
// multiplying it, so even the extreme 32-bit integers end at a range limit instead of overflowing.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

// Value initialisation clears the record, so a field not named below starts at 0. The numbers are
// stored values, after mapping, not control positions: 128 for blendAmount is what a control value
// of 100 maps to, and 17 for lutExportSize is what choice 0 maps to.
FilterParams InitialFilterParams() {
  FilterParams p{};
  p.applyStyles = 1;
  p.hslHueOn = 1;
  p.hslSaturationOn = 1;
  p.hslLuminanceOn = 1;
  p.bwColorBalanceOn = 1;
  p.bwColorResponseOn = 1;
  p.grainIntensity = 100;
  p.grainVelocity = 100;
  p.lutExportApplyInputLut = 1;
  p.lutExportSize = 17;
  p.blendAmount = 128;
  return p;
}

namespace map {

// Negative values count as off here, whereas NonZero turns them into 1. The two differ only below
// zero, so swapping one for the other changes what -1 does.
std::int32_t Switch(std::int32_t v) { return v > 0 ? 1 : 0; }
std::int32_t NonZero(std::int32_t v) { return v != 0 ? 1 : 0; }
std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::clamp(v, lo, hi); }

// The clamp comes before the product, which keeps it small: the largest use here is 100 * 10000.
// The division drops the fraction towards zero, so with factor 400 a value of 25 gives 100.
std::int32_t Scaled(std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t factor) {
  return std::clamp(v, lo, hi) * factor / 100;
}

// The offset is added after the division, so the result runs from 1800 to 8408. For 1 the product
// 6608 / 100 is cut to 66, giving 1866; for 50 it is 3304, giving 5104.
std::int32_t GrainScale(std::int32_t v) { return Scaled(v, 0, 100, 6608) + 1800; }

// Choices 0 and 1 both give format 0, and 4 or more gives 3. Control 50 stores autoFormat beside
// it, which is what tells 0 and 1 apart.
std::int32_t FilmFormat(std::int32_t v) { return v > 0 ? std::min(v, 4) - 1 : 0; }

// The inner clamp guards the multiplication by 10; the outer one lifts 0 to 1, so the stored
// limiter is never zero.
std::int32_t HalationLimiter(std::int32_t v) { return std::clamp(10 * std::clamp(v, 0, 100), 1, 1000); }

// A mostly linear curve with a small quadratic part, in whole numbers. For 50 it is (15000 + 2500)
// / 400 = 43.75, stored as 43; for 100 it is 40000 / 400 = 100, so both ends of the range stay in
// place.
std::int32_t HalationSpread(std::int32_t v) {
  const std::int32_t s = std::clamp(v, 0, 100);
  return std::clamp((300 * s + s * s) / 400, 0, 100);
}

// The products and the square root are single precision.
std::int32_t Glow(std::int32_t v) {
  // The result is the average of the value and its square on a 0 to 100 scale, cut to a whole
  // number. For 25 that is (6.25 + 25) / 2 = 15.6, stored as 15. Control 82, the bloom spread,
  // uses the same curve.
  const std::int32_t s = std::clamp(v, 0, 100);
  const float a = static_cast<float>(s) / 100.0f;
  const float t = (a * a * 100.0f + static_cast<float>(s)) * 0.5f;
  return std::clamp(static_cast<std::int32_t>(t), 0, 100);
}

std::int32_t BloomLimiter(std::int32_t v) {
  // Single precision matters to the result: 70 would be exactly 490 on paper but comes out as 489,
  // because the product falls just short and the cast cuts it. Doing this in double or rounding it
  // would change stored values.
  const float a = static_cast<float>(std::clamp(v, 0, 100)) / 100.0f;
  return std::clamp(static_cast<std::int32_t>(a * a * 1000.0f), 1, 1000);
}

std::int32_t BloomSmoothness(std::int32_t v) {
  const std::int32_t s = std::clamp(v, 0, 100);
  // The root of 25 * s is five times the root of s, so the curve rises quickly at first: 4 gives
  // 10, 25 gives 25 and 100 gives 50. Zero is lifted to 1.
  return std::clamp(static_cast<std::int32_t>(std::sqrt(static_cast<float>(25 * s))), 1, 50);
}

std::int32_t LutExportSize(std::int32_t v) {
  static constexpr std::int32_t kSizes[3] = {17, 33, 65};
  // The control value is an index into the sizes, so it is clamped to keep the read inside the
  // array; 5 gives 65.
  return kSizes[std::clamp(v, 0, 2)];
}

}  // namespace map
}  // namespace filter::mw

namespace mw {
namespace {

using namespace filter::mw::map;

// The row of a two-row field that takes the user's values. Row 0 of those fields must be left
// alone by the mapping, except for the black and white mixers, which are written in row 0.
constexpr int kUser = 1;

// Band slots of the six colour parameters of a group, in id order.
constexpr int kBandSlots[6] = {0, 2, 4, 5, 6, 7};

}  // namespace

// Fills the whole block, so it can run on raw memory, and has to run before MapParamValue, which
// sets single fields and leaves the rest as found. The sliders start at 50.
void InitParamBlock(MWParamBlock& block) {
  block.params = filter::mw::InitialFilterParams();
  block.lookIndex = 0;
  block.styleChoice = 0;
  std::fill(std::begin(block.styleSliders), std::end(block.styleSliders), 50);
}

// Returns true when the id has a field here, whether or not the value changed it, and false with
// the block untouched when it has none. Runs of neighbouring ids are handled first by subtracting
// the first id of the run; the switch takes the single ones.
bool MapParamValue(MWParamBlock& block, int id, std::int32_t v) {
  auto& p = block.params;
  if (id >= 112 && id <= 117) {
    // The id picks the band and kBandSlots the column, passing over columns 1 and 3. Id 113 is
    // index 1 and so writes column 2.
    p.hslHue[kUser][kBandSlots[id - 112]] = BandHue(v);
  } else if (id >= 119 && id <= 124) {
    p.hslSaturation[kUser][kBandSlots[id - 119]] = Signed128(v);
  } else if (id >= 126 && id <= 130) {
    // This run has five ids, not six: the last band, id 131, has a wider range and is set in the
    // switch.
    p.hslLuminance[kUser][kBandSlots[id - 126]] = Signed128(v);
  } else if (id >= 134 && id <= 139) {
    p.bwColorBalance[0][kBandSlots[id - 134]] = Signed128(v);
  } else if (id >= 141 && id <= 146) {
    p.bwColorResponse[0][kBandSlots[id - 141]] = Signed128(v);
  } else if (id >= 26 && id <= 45) {
    // Stored as given, without a clamp, so whoever reads the sliders gets the raw control value.
    block.styleSliders[id - 26] = v;
  } else {
    switch (id) {
      case 4:
        p.beforeAfterMode = Clamp(v, 0, 2);
        break;
      case 5:
        p.beforeAfterOffset = Signed128(v);
        break;
      case 9:
        // Only the lower end is limited; the upper end is left open, so a reader has to check the
        // number against what it indexes.
        p.inputLutChoice = std::max(v, 0);
        break;
      case 10:
        p.inputLutIndex = std::max(v, 0);
        break;
      case 14:
        p.gamma = Clamp(v, -100, 100);
        break;
      case 15:
        p.exposure = Clamp(v, -300, 300);
        break;
      case 16:
        p.temperature = Scaled(v, -100, 100, 10000);
        break;
      case 17:
        p.tint = Scaled(v, -100, 100, 10000);
        break;
      case 20:
        p.applyStyles = Switch(v);
        break;
      case 21:
        block.styleChoice = Clamp(v, 0, kLookCount - 1);
        break;
      case 22:
        block.lookIndex = Clamp(v, 0, kLookCount - 1);
        break;
      case 49:
        p.addGrain = Switch(v);
        break;
      case 50:
        // One control sets two fields: 0 gives 0 and 0, 1 gives 1 and 0, 3 gives 1 and 2.
        p.autoFormat = NonZero(v);
        p.filmFormat = FilmFormat(v);
        break;
      case 51:
        p.grainScale = GrainScale(v);
        break;
      case 52:
        p.grainSoftness = Scaled(v, 0, 100, 400);
        break;
      case 53:
        p.grainType = Clamp(v, 0, 6);
        break;
      case 54:
        p.grainIntensity = Clamp(v, 0, 200);
        break;
      case 55:
        p.grainVelocity = Clamp(v, 0, 100);
        break;
      case 56:
        p.grainFlicker = Clamp(v, 0, 100);
        break;
      case 57:
        p.grainLuminance = Unsigned128(v);
        break;
      case 58:
        p.grainChroma = Unsigned128(v);
        break;
      case 59:
        p.grainDensity = Clamp(v, 1, 10);
        break;
      case 60:
        p.grainTone[0] = Signed128(v);
        break;
      case 61:
        p.grainTone[1] = Signed128(v);
        break;
      case 62:
        p.grainTone[3] = Signed128(v);
        break;
      // The hidden grain balance controls set nothing but zeros.
      case 63:
        p.grainColourBalance[9] = 0;
        break;
      case 64:
        p.grainColourBalance[6] = 0;
        break;
      case 65:
        p.grainColourBalance[0] = 0;
        break;
      case 68:
        p.addHalation = NonZero(v);
        break;
      case 69:
        p.halationShowMask = Switch(v);
        break;
      case 70:
        p.halationLimiter = HalationLimiter(v);
        break;
      case 71:
        p.halationSpread = HalationSpread(v);
        break;
      case 73:
        p.halationHue = Unsigned128(v);
        break;
      case 74:
        p.halationSaturation = Unsigned128(v);
        break;
      case 75:
        p.halationGlow = Glow(v);
        break;
      case 76:
        p.halationStrength = Unsigned128(v);
        break;
      case 79:
        p.addBloom = NonZero(v);
        break;
      case 80:
        p.bloomShowMask = Switch(v);
        break;
      case 81:
        p.bloomLimiter = BloomLimiter(v);
        break;
      case 82:
        p.bloomSpread = Glow(v);
        break;
      case 83:
        p.bloomSmoothness = BloomSmoothness(v);
        break;
      case 84:
        p.bloomStrength = Clamp(v, 0, 100);
        break;
      case 87:
        p.monochrome = Switch(v);
        break;
      case 88:
        p.tintToning = Switch(v);
        break;
      case 89:
        p.shadowToning = Clamp(v, 0, 16);
        break;
      case 90:
        p.shadowBlueYellow[kUser] = ToningColour(v);
        break;
      case 91:
        p.shadowGreenRed[kUser] = ToningColour(v);
        break;
      case 92:
        p.shadowStrength[kUser] = ToningStrength(v);
        break;
      case 93:
        // One choice sets three entries. Only the value 1 raises the flag in the user's row; row 0
        // is cleared each time. The number itself is kept too, with a range one longer than that
        // of shadowToning.
        p.highlightsSameAsShadows[0] = 0;
        p.highlightsSameAsShadows[kUser] = v == 1 ? 1 : 0;
        p.highlightToning = Clamp(v, 0, 17);
        break;
      case 94:
        p.highlightBlueYellow[kUser] = ToningColour(v);
        break;
      case 95:
        p.highlightGreenRed[kUser] = ToningColour(v);
        break;
      case 96:
        p.highlightStrength[kUser] = ToningStrength(v);
        break;
      case 97:
        p.toningMidPoint[kUser] = Signed128(v);
        break;
      case 98:
        p.toneCurve = Switch(v);
        break;
      case 99:
        p.curveBase = Clamp(v, 0, 5);
        break;
      case 100:
        p.brightness[kUser] = Signed256(v);
        break;
      case 101:
        p.contrast[kUser] = Signed256(v);
        break;
      case 102:
        p.blacks[kUser] = Signed256(v);
        break;
      case 103:
        p.shadows[kUser] = Signed256(v);
        break;
      case 104:
        p.highlights[kUser] = Signed256(v);
        break;
      case 105:
        p.whites[kUser] = Signed256(v);
        break;
      case 106:
        p.midPoint[kUser] = Signed128(v);
        break;
      case 107:
        p.lumaColorBalance[kUser] = Signed256(v);
        break;
      case 108:
        p.hslAdjustments = Switch(v);
        break;
      case 109:
        p.masterSaturation[kUser] = Signed128(v);
        break;
      case 110:
        p.masterHue[kUser] = MasterHue(v);
        break;
      case 111:
        p.hslHueOn = Switch(v);
        break;
      case 118:
        p.hslSaturationOn = Switch(v);
        break;
      case 125:
        p.hslLuminanceOn = Switch(v);
        break;
      case 131:
        // Twice the scale of its five neighbours: 50 is stored as 128 here and as 64 for ids 126
        // to 130.
        p.hslLuminance[kUser][7] = Signed256(v);
        break;
      case 132:
        p.bwAdjustments = Switch(v);
        break;
      case 133:
        p.bwColorBalanceOn = Switch(v);
        break;
      case 140:
        p.bwColorResponseOn = Switch(v);
        break;
      case 149:
        p.blendAmount = Unsigned128(v);
        break;
      case 152:
        p.lutExportApplyInputLut = Switch(v);
        break;
      case 153:
        p.lutExportSize = LutExportSize(v);
        break;
      case 156:
        p.skinTones = Switch(v);
        break;
      case 157:
        p.skinProtect[kUser] = Clamp(v, 0, 100);
        break;
      case 158:
        p.skinWarmth[kUser] = Clamp(v, -100, 100);
        break;
      case 159:
        p.skinTint[kUser] = Clamp(v, -100, 100);
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace mw
VT_PLUGINROOT_NAMESPACE_END
