// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "quenfold/params.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Declares the noise effect's controls and turns their host values into the integer fields of a
// ValueRecord. noiseParams supplies the nested list of groups, ranges and defaults; mapValue takes
// one control's id and raw value, rescales or clamps it and stores it in that control's field.
// paramEnabled and temporalFrames read only fields that mapValue writes, so their answers follow
// the stored record and not the slider. The record belongs to the caller throughout, and a null
// record gets a defined answer from all three.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace qf {

namespace {

ParamValue value(std::string_view label, int min, int max, int def, int id, ParamType type, bool hidden = false) {
  return ParamValue{label, min, max, def, id, type, hidden, true, 1.0f};
}

// v·scale/100 limited to [lo, hi] once v is at least lo. The products are
// formed in 64 bits, so no host value overflows; in range they equal the
// 32-bit results.
int scaled(int v, int scale, int hi) {
  return static_cast<int>(std::min<std::int64_t>(std::int64_t{v} * scale / 100, hi));
}

}  // namespace

Params noiseParams() {
  // The inner lists are built first because the groups take their children by move, so a list must
  // not be read again after its group.
  Params view{
      ParamPopup{"Mode", "None|Split View|Side-by-Side", 3, 0, kMode, false, true, std::nullopt},
      value("Offset", -100, 100, 0, kOffset, kParamInteger),
  };
  Params tonal{
      value("Highlights", -100, 100, 0, kHighlights, kParamInteger),
      value("Midtones", -100, 100, 0, kMidtones, kParamInteger),
      value("Shadows", -100, 100, 0, kShadows, kParamInteger),
  };
  Params detail{
      value("Small", -100, 100, 0, kSmall, kParamInteger),
      value("Medium", -100, 100, 0, kMedium, kParamInteger),
      value("Large", -100, 100, 0, kLarge, kParamInteger),
  };
  Params level{
      value("Luma", 0, 100, 50, kLuma, kParamInteger),
      value("Color", 0, 100, 50, kColor, kParamInteger),
      ParamGroup{"Tonal Range", kTonalRangeGroup, 14, false, false, true, std::move(tonal)},
      ParamGroup{"Detail Size", kDetailSizeGroup, 19, false, false, true, std::move(detail)},
  };
  Params filter{
      value("Luma Filter", 0, 100, 80, kLumaFilter, kParamPercent),
      value("Color Filter", 0, 100, 80, kColorFilter, kParamPercent),
      value("Temporal", 0, 100, 50, kTemporal, kParamPercent),
      value("Tolerance", 0, 100, 50, kTolerance, kParamPercent, true),
  };
  Params enhancements{
      value("Sharpening", 0, 100, 20, kSharpening, kParamInteger),
      value("Light", 0, 100, 0, kLight, kParamInteger),
      value("White Balance", 0, 100, 0, kWhiteBalance, kParamInteger),
  };
  return Params{
      value("", 0, 1000000, 0, kHidden1, kParamFloat, true),
      value("", 0, 1000000, 0, kHidden2, kParamFloat, true),
      ParamGroup{"Before/After View", kViewGroup, 6, false, false, true, std::move(view)},
      ParamGroup{"Noise Level", kNoiseLevelGroup, 20, true, false, true, std::move(level)},
      ParamGroup{"Noise Filter", kNoiseFilterGroup, 26, true, false, true, std::move(filter)},
      ParamGroup{"Enhancements", kEnhancementsGroup, 31, true, false, true, std::move(enhancements)},
  };
}

bool mapValue(int id, ValueRecord* record, int v) {
  if (!record) return false;
  // Ids 4 to 30 reach the switch. Of the rest, 0 to 3, 31 and 32 are accepted without touching the
  // record, and other ids are refused.
  if (id < 4 || id > 30) return id >= 0 && id <= 32;
  ValueRecord& r = *record;
  // The level sliders run from 0 to 100 but are stored as -100 to 100, so their default of 50
  // lands on 0 and 75 becomes 50.
  const auto amount = [v] { return v < 0 ? -100 : std::min(v, 100) * 2 - 100; };
  const auto filter = [v] {
    // The square root lifts the middle of the range while both ends stay put. A slider at 50 gives
    // a = 64, then sqrt(0.5) * 128 = 90.5, stored as 90.
    const int a = v < 0 ? 0 : scaled(v, 128, 128);
    return static_cast<int>(std::sqrt(a * 0.0078125) * 128);
  };
  switch (id) {
    case kMode:
      r[kFieldViewMode] = std::clamp(v, 0, 2);
      break;
    case kOffset:
      // scaled limits only the upper end, so values under -100 are cut here; -50 becomes -64.
      r[kFieldSplitOffset] = v < -100 ? -128 : scaled(v, 128, 128);
      break;
    case kLuma:
      r[kFieldLumaAmount] = amount();
      break;
    case kColor:
      r[kFieldChromaAmount] = amount();
      break;
    case kHighlights:
      r[kFieldHighlights] = std::clamp(v, -100, 100);
      break;
    case kMidtones:
      r[kFieldMidtones] = std::clamp(v, -100, 100);
      break;
    case kShadows:
      r[kFieldShadows] = std::clamp(v, -100, 100);
      break;
    case kSmall:
      r[kFieldSmallDetail] = std::clamp(v, -100, 100);
      break;
    case kMedium:
      r[kFieldMediumDetail] = std::clamp(v, -100, 100);
      break;
    case kLarge:
      r[kFieldLargeDetail] = std::clamp(v, -100, 100);
      break;
    case kLumaFilter:
      r[kFieldLumaFilter] = filter();
      break;
    case kColorFilter:
      r[kFieldChromaFilter] = filter();
      break;
    case kTemporal: {
      const int s = v < 0 ? 0 : scaled(v, 64, 64);
      r[kFieldTemporalStrength] = s;
      // Slider 51 gives 51 * 64 / 100 = 32 and mode 1, while 52 gives 33 and mode 2. Slider 1
      // truncates to 0 and so selects mode 0.
      r[kFieldTemporalMode] = s == 0 ? 0 : (s <= 32 ? 1 : 2);
      break;
    }
    case kTolerance:
      break;  // the slider's value is not stored
    case kSharpening:
      r[kFieldSharpening] = v < 0 ? 0 : scaled(v, 256, 256);
      break;
    case kLight:
      r[kFieldExposure] = v < 0 ? 0 : scaled(v, 128, 128);
      break;
    case kWhiteBalance:
      r[kFieldWhiteBalance] = v < 0 ? 0 : scaled(v, 128, 128);
      break;
    default:
      return true;  // groups and their end markers
  }
  // Reached by the cases that break, the tolerance one included, so the field holds 128 wherever
  // that slider stands.
  r[kFieldTolerance] = 128;
  return true;
}

bool paramEnabled(int id, const ValueRecord* record) {
  if (!record) return true;
  if (id == kOffset) return (*record)[kFieldViewMode] != 0;
  if (id == kTolerance) return (*record)[kFieldTemporalStrength] != 0;
  return true;
}

int temporalFrames(const ValueRecord* record) {
  if (!record) return 0;
  // mapValue stores modes 0 to 2, so a record filled by it asks for at most 5 frames.
  switch ((*record)[kFieldTemporalMode]) {
    case 1:
      return 3;
    case 2:
      return 5;
    case 3:
      return 7;
    default:
      return 0;
  }
}

}  // namespace qf
VT_PLUGINROOT_NAMESPACE_END
