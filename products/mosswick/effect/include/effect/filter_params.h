// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The film look's parameter record and parameter block, and the mapping of
// one parameter value into them.
//
// Every field is a signed 32-bit integer. A pair holds the selected look's
// value in element 0 and the user's in element 1; band rows hold the look's
// row 0 and the user's row 1 (the black-and-white mixers keep the user's
// values in row 0), with slots 0 reds, 1 orange, 2 yellows, 3 yellow-green,
// 4 greens, 5 cyans, 6 blues, 7 magentas, 8 spare.
//
// Mappings. Each one first limits the value to the input range over which it
// changes (the parameter's range; the strength-scaled toning colours reach
// -200 ... 200) and only then multiplies, so any int a host or a project
// hands over maps without overflow; inside that range the results are the
// documented ones.

#include <array>
#include <cstdint>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

using Pair = std::array<std::int32_t, 2>;
using BandRows = std::array<std::array<std::int32_t, 9>, 2>;

struct FilterParams {
  std::int32_t applyStyles;
  std::int32_t hslAdjustments;
  std::int32_t bwAdjustments;
  std::int32_t hslHueOn;
  std::int32_t hslSaturationOn;
  std::int32_t hslLuminanceOn;
  std::int32_t bwColorBalanceOn;
  std::int32_t bwColorResponseOn;
  Pair masterSaturation;
  Pair masterHue;
  BandRows hslHue;
  BandRows hslSaturation;
  BandRows hslLuminance;
  std::int32_t skinTones;
  Pair skinProtect;
  Pair skinWarmth;
  Pair skinTint;
  std::int32_t _reserved0[4];
  std::int32_t addGrain;
  std::int32_t octaveWeightsSet;
  std::int32_t grainDensity;
  std::int32_t grainSoftness;
  std::int32_t grainIntensity;
  std::int32_t grainVelocity;
  std::int32_t grainFlicker;
  std::int32_t _reserved1[2];
  std::int32_t grainLuminance;
  std::int32_t grainChroma;
  std::int32_t octaveWeights[4];
  std::int32_t _reserved2[4];
  std::int32_t grainTone[4];
  std::int32_t grainColourBalance[13];
  std::int32_t autoFormat;
  std::int32_t filmFormat;
  std::int32_t grainScale;
  std::int32_t grainType;
  std::int32_t toneCurve;
  std::int32_t curveBase;
  Pair blacks;
  Pair shadows;
  Pair contrast;
  Pair brightness;
  Pair whites;
  Pair highlights;
  Pair midPoint;
  Pair lumaColorBalance;
  std::int32_t monochrome;
  std::int32_t _reserved3[4];
  BandRows bwColorBalance;
  BandRows bwColorResponse;
  std::int32_t tintToning;
  Pair shadowBlueYellow;
  Pair shadowGreenRed;
  Pair shadowStrength;
  Pair highlightBlueYellow;
  Pair highlightGreenRed;
  Pair highlightStrength;
  Pair toningMidPoint;
  Pair highlightsSameAsShadows;
  std::int32_t shadowToning;
  std::int32_t highlightToning;
  std::int32_t addHalation;
  std::int32_t halationLimiter;
  std::int32_t halationSpread;
  std::int32_t _reserved4;
  std::int32_t halationHue;
  std::int32_t halationStrength;
  std::int32_t halationShowMask;
  std::int32_t halationSaturation;
  std::int32_t halationGlow;
  std::int32_t addBloom;
  std::int32_t bloomLimiter;
  std::int32_t bloomSpread;
  std::int32_t bloomSmoothness;
  std::int32_t bloomStrength;
  std::int32_t bloomShowMask;
  std::int32_t lutExportApplyInputLut;
  std::int32_t lutExportSize;
  std::int32_t inputLutChoice;
  std::int32_t inputLutIndex;  // 1-based position of the input LUT, 0 = none
  std::int32_t gamma;
  std::int32_t exposure;
  std::int32_t temperature;
  std::int32_t tint;
  std::int32_t beforeAfterMode;
  std::int32_t beforeAfterOffset;
  std::int32_t blendAmount;
};

static_assert(sizeof(FilterParams) == 884, "the render record is 884 bytes");

// Zero everywhere but the initial values: applyStyles 1, the five HSL and
// mixer switches 1, grainIntensity 100, grainVelocity 100,
// lutExportApplyInputLut 1, lutExportSize 17, blendAmount 128.
FilterParams InitialFilterParams();

// The mapping rules, shared by the user's values and the look's element.
namespace map {

// 1 when v > 0, else 0.
std::int32_t Switch(std::int32_t v);
// 1 when v != 0, else 0.
std::int32_t NonZero(std::int32_t v);
// v limited to lo ... hi.
std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi);
// v limited to lo ... hi, then times factor, divided by 100 (truncating).
std::int32_t Scaled(std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t factor);

// -100 ... 100 onto -128 ... 128 (saturation, mid points, B&W mixers,
// before/after offset).
inline std::int32_t Signed128(std::int32_t v) { return Scaled(v, -100, 100, 128); }
// -100 ... 100 onto -256 ... 256 (tone curve, luminance "Magentas").
inline std::int32_t Signed256(std::int32_t v) { return Scaled(v, -100, 100, 256); }
// 0 ... 100 onto 0 ... 128.
inline std::int32_t Unsigned128(std::int32_t v) { return Scaled(v, 0, 100, 128); }
// -180 ... 180 onto -1024 ... 1024.
inline std::int32_t MasterHue(std::int32_t v) { return Scaled(v, -180, 180, 569); }
// -180 ... 180 onto -324 ... 324.
inline std::int32_t BandHue(std::int32_t v) { return Scaled(v, -180, 180, 180); }
// Strength-scaled toning colour, -200 ... 200 onto -256 ... 256.
inline std::int32_t ToningColour(std::int32_t v) { return Scaled(v, -200, 200, 128); }
// 0 ... 100 onto 0 ... 1024.
inline std::int32_t ToningStrength(std::int32_t v) { return Scaled(v, 0, 100, 1024); }

std::int32_t GrainScale(std::int32_t v);       // 1800 ... 8408
std::int32_t FilmFormat(std::int32_t v);       // 0 ... 3
std::int32_t HalationLimiter(std::int32_t v);  // 1 ... 1000
std::int32_t HalationSpread(std::int32_t v);   // 0 ... 100
std::int32_t Glow(std::int32_t v);             // halation glow, bloom spread: 0 ... 100
std::int32_t BloomLimiter(std::int32_t v);     // 1 ... 1000
std::int32_t BloomSmoothness(std::int32_t v);  // 1 ... 50
std::int32_t LutExportSize(std::int32_t v);    // 17, 33 or 65

}  // namespace map
}  // namespace filter::mw

namespace mw {

// Number of built-in looks.
inline constexpr std::int32_t kLookCount = 22;

// The effect's parameter block: the render record and the look choice.
struct MWParamBlock {
  filter::mw::FilterParams params;
  std::int32_t lookIndex;
  std::int32_t styleChoice;
  std::int32_t styleSliders[20];  // look sliders 26 ... 45
};

static_assert(sizeof(MWParamBlock) == 972, "the parameter block is 972 bytes");

// The record's initial values, lookIndex and styleChoice 0, every slider 50.
void InitParamBlock(MWParamBlock& block);

// Maps a parameter's value into the block: the user's element of a pair or
// band row, or the field itself. False, changing nothing, for an id that
// maps to nothing (ids 1, 2, 8, 11 ... 13, 23 ... 25, 46, 154, group ids).
bool MapParamValue(MWParamBlock& block, int id, std::int32_t value);

}  // namespace mw
VT_PLUGINROOT_NAMESPACE_END
