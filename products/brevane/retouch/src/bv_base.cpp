// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/bv_base.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

// Describes the effect's fixed parameter tree and turns raw host integers into the units of
// FilterParams. createParams takes a block from the C allocator, fills it with creationParams and
// then runs _resetValues over it with the tree from allParams; single values come in through
// _mapParam, which hands them to mapParam. enableParam and temporalSize only read the block, so
// their answers depend on what has been mapped into it. Ranges and defaults in the tree are in
// user units and must stay in step with the cases of mapParam, which do their own limiting.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace bv {

using filter::bv::FilterParams;

namespace {

// Products are formed in 64 bits: a raw value far outside its range then
// saturates at the range's end instead of wrapping.
std::int32_t scaled(std::int32_t raw, std::int64_t mul, std::int64_t div, std::int32_t hi) {
  // Only the upper end is limited here; a negative raw value stays negative, so callers deal with
  // the lower end first. The division truncates toward zero: 25 with 255/100 gives 63.
  return static_cast<std::int32_t>(std::min<std::int64_t>(raw * mul / div, hi));
}

// 0..100 on a 0..128 scale.
std::int32_t percent128(std::int32_t raw) { return raw < 0 ? 0 : scaled(raw, 128, 100, 128); }

ParamValue value(std::int32_t id, std::string_view label, ParamType type, std::int32_t min, std::int32_t max,
                 std::int32_t def, bool hidden = false) {
  ParamValue v;
  v.label = label;
  v.min = min;
  v.max = max;
  v.value = def;
  v.id = id;
  v.type = type;
  v.hidden = hidden;
  return v;
}

ParamPopup popup(std::int32_t id, std::string_view label, std::string items) {
  ParamPopup p;
  p.label = label;
  p.choiceText = std::move(items);
  // Fixed at three because each choice list in the tree has three entries; a list of another
  // length needs its own count, and a matching clamp in mapParam.
  p.count = 3;
  p.value = 0;
  p.id = id;
  return p;
}

ParamGroup group(std::int32_t id, std::int32_t endId, std::string_view label, bool open, Params members) {
  ParamGroup g;
  g.label = label;
  g.id = id;
  g.endId = endId;
  g.open = open;
  g.params = std::move(members);
  return g;
}

}  // namespace

// The block is uninitialized, and null when malloc fails, so it has to be checked and then written
// before it is read.
VideoBVInternalData::VideoBVInternalData() { values = std::malloc(sizeof(FilterParams)); }

VideoBVInternalData::~VideoBVInternalData() { std::free(values); }

bool mapParam(int id, FilterParams& p, std::int32_t a) {
  // The result only tells whether the id is in range: 0, group ids and the settings button also
  // give true although nothing is stored for them.
  if (id < 0 || id >= kParamIdLimit) return false;
  switch (id) {
    case kViewMode:
      p.viewMode = std::clamp(a, 0, 2);
      break;
    case kViewOffset:
      // Signed, so percent128 cannot be used: -50 becomes -64 and -100 becomes exactly -128, where
      // the explicit lower limit takes over.
      p.viewOffset = a < -100 ? -128 : scaled(a, 128, 100, 128);
      break;
    case kPreview:
      p.preview = std::clamp(a, 0, 2);
      break;
    case kStability:
      p.stability = std::clamp(a, 0, 2);
      break;
    case kSensitivity:
      p.sensitivity = std::clamp(a, 0, 100);
      break;
    case kFaceSize:
      p.faceSize = std::clamp(a, 0, 100);
      break;
    case kFeathering:
      p.feathering = std::clamp(a, 0, 100);
      break;
    case kFaceMask:
      p.faceMask = percent128(a);
      break;
    case kFaceFeatures:
      p.faceFeatures = percent128(a);
      break;
    case kSkinMask:
      p.skinMask = percent128(a);
      break;
    case kHairMask:
      p.hairMask = percent128(a);
      break;
    case kPeopleMask:
      p.peopleMask = percent128(a);
      break;
    case kAutomatic:
      p.autoSize = a > 0 ? 1 : 0;
      break;
    case kSpecify:
      // Maps 0..100 linearly onto 16..192, so the default 50 gives 88 + 16 = 104. The long long
      // factor keeps the product from overflowing before the limit applies.
      p.specifiedSize = a < 0 ? 16 : static_cast<std::int32_t>(std::min<std::int64_t>(a * 176LL / 100 + 16, 192));
      break;
    case kSmoothing:
      // A square-root curve that keeps both ends but lifts the middle: 75 becomes 96 on the 128
      // scale, and sqrt(96 / 128) * 128 truncates to 110.
      p.smoothing = static_cast<std::int32_t>(std::sqrt(percent128(a) * 0.0078125) * 128.0);
      break;
    case kStrength:
      p.strength = std::clamp(a, 0, 100);
      break;
    case kFineDetails:
      // Halves the user's value, so 50 is stored as 25. The test can start below -1 because -1 / 2
      // already truncates to 0.
      p.fineDetails = a < -1 ? 0 : std::min(a / 2, 50);
      break;
    case kUniformity:
      // The default 50 becomes 2047, as 2047.5 is truncated.
      p.uniformity = a < 0 ? 0 : scaled(a, 4095, 100, 4095);
      break;
    case kReduceShine:
      p.reduceShine = percent128(a);
      break;
    case kSharpness:
      p.sharpness = a < 0 ? 0 : scaled(a, 255, 100, 255);
      break;
    case kFillTurnOn:
      p.fillLight = a > 0 ? 1 : 0;
      break;
    case kFillIntensity:
      p.fillIntensity = percent128(a);
      break;
    case kFillHarshness:
      p.fillHarshness = percent128(a);
      break;
    case kFillSpread:
      p.fillSpread = percent128(a);
      break;
    case kToneEnable:
      p.toneEnable = a > 0 ? 1 : 0;
      break;
    case kToneUseMask:
      p.toneUseMask = percent128(a);
      break;
    case kWarmth:
      p.warmth = std::clamp(a, -100, 100);
      break;
    case kTint:
      p.tint = std::clamp(a, -100, 100);
      break;
    case kBrightness:
      p.brightness = std::clamp(a, -100, 100);
      break;
    case kContrast:
      p.contrast = std::clamp(a, -100, 100);
      break;
    default:  // hidden values, groups and closing ids store nothing
      break;
  }
  return true;
}

int temporalFrames(const FilterParams& p) {
  switch (p.stability) {
    case 1:
      return 3;
    case 2:
      return 5;
    default:
      // Covers 0 as well as a value outside 0..2 in a record that was not filled through mapParam.
      return 0;
  }
}

std::unique_ptr<InternalData> bvBase::createParams() const {
  auto data = std::make_unique<VideoBVInternalData>();
  // Has to come before the first write, since the constructor does not report a failed allocation
  // itself.
  if (data->values == nullptr) return nullptr;
  *data->params() = filter::bv::creationParams();
  // Runs after creationParams because detailBase and portraitSize have no parameter id and keep
  // their 20 and 192, while fields with an id take the tree's defaults; fineDetails, for example,
  // goes from 20 to 25.
  _resetValues(data->values, allParams());
  return data;
}

bool bvBase::destroyParams(void* values) const {
  if (values == nullptr) return false;
  // Takes a bare block from malloc. A block still held by a VideoBVInternalData must not be
  // passed, because that object's destructor frees it too.
  std::free(values);
  return true;
}

// Builds a new tree on each call. Order and nesting are the layout, and each default is a raw user
// value that still has to go through mapParam, so 50 for Specify means a stored size of 104.
Params bvBase::allParams() const {
  Params tree;
  // Hidden entries keep their ids and places in the tree; these two store nothing in the record,
  // whereas the hidden Sensitivity and Face Size further down do.
  tree.push_back(value(kHidden1, "", kParamFloat, 0, 1000000, 0, true));
  tree.push_back(value(kHidden2, "", kParamFloat, 0, 1000000, 0, true));
  tree.push_back(group(kViewGroup, kViewGroupEnd, "Before/After View", false,
                       {popup(kViewMode, "Mode", "None|Split View|Side-by-Side"),
                        value(kViewOffset, "Offset", kParamInteger, -100, 100, 0)}));
  tree.push_back(
      group(kMaskingGroup, kMaskingGroupEnd, "Masking", false,
            {popup(kPreview, "Preview", "None|White|Black"), popup(kStability, "Stability", "Fast|Normal|Enhanced"),
             value(kSensitivity, "Sensitivity", kParamInteger, 0, 100, 50, true),
             value(kFaceSize, "Face Size", kParamInteger, 0, 100, 50, true),
             value(kFeathering, "Feathering", kParamInteger, 0, 100, 25),
             value(kFaceMask, "Face Mask", kParamPercent, 0, 100, 25),
             value(kFaceFeatures, "Face Features", kParamPercent, 0, 100, 100),
             value(kSkinMask, "Skin Mask", kParamPercent, 0, 100, 50),
             value(kHairMask, "Hair Mask", kParamPercent, 0, 100, 50),
             value(kPeopleMask, "People Mask", kParamPercent, 0, 100, 50)}));
  tree.push_back(group(kPortraitGroup, kPortraitGroupEnd, "Portrait Size", false,
                       {value(kAutomatic, "Automatic", kParamCheckBox, 0, 1, 1),
                        value(kSpecify, "Specify", kParamInteger, 0, 100, 50)}));
  tree.push_back(group(kSmoothingGroup, kSmoothingGroupEnd, "Skin Smoothing", true,
                       {value(kSmoothing, "Smoothing", kParamPercent, 0, 100, 75),
                        value(kStrength, "Strength", kParamInteger, 0, 100, 75),
                        value(kFineDetails, "Fine Details", kParamInteger, 0, 100, 50),
                        value(kUniformity, "Uniformity", kParamInteger, 0, 100, 50)}));
  tree.push_back(group(kEnhancementsGroup, kEnhancementsGroupEnd, "Enhancements", true,
                       {value(kReduceShine, "Reduce Shine", kParamInteger, 0, 100, 25),
                        value(kSharpness, "Sharpness", kParamInteger, 0, 100, 25)}));
  tree.push_back(group(kFillLightGroup, kFillLightGroupEnd, "Fill Light", false,
                       {value(kFillTurnOn, "Turn On", kParamCheckBox, 0, 1, 0),
                        value(kFillIntensity, "Intensity", kParamInteger, 0, 100, 50),
                        value(kFillHarshness, "Harshness", kParamInteger, 0, 100, 25),
                        value(kFillSpread, "Spread", kParamInteger, 0, 100, 50)}));
  tree.push_back(
      group(kToneGroup, kToneGroupEnd, "Tone & Color", false,
            {value(kToneEnable, "Enable", kParamCheckBox, 0, 1, 0),
             value(kToneUseMask, "Use Mask", kParamPercent, 0, 100, 100),
             value(kWarmth, "Warmth", kParamInteger, -100, 100, 0), value(kTint, "Tint", kParamInteger, -100, 100, 0),
             value(kBrightness, "Brightness", kParamInteger, -100, 100, 0),
             value(kContrast, "Contrast", kParamInteger, -100, 100, 0)}));
  return tree;
}

bool bvBase::enableParam(int id, void* values) const {
  // Without a record there is nothing to judge by, so the control stays enabled.
  if (values == nullptr) return true;
  const auto& p = *static_cast<const FilterParams*>(values);
  switch (id) {
    case kViewOffset:
      return p.viewMode != 0;
    case kSpecify:
      // The manual size is only used when the automatic one is off, as in scaleValues.
      return p.autoSize == 0;
    case kFillIntensity:
    case kFillHarshness:
    case kFillSpread:
      return p.fillLight != 0;
    case kToneUseMask:
    case kWarmth:
    case kTint:
    case kBrightness:
    case kContrast:
      return p.toneEnable != 0;
    default:
      return true;
  }
}

int bvBase::temporalSize(const void* values) const {
  // A missing record counts as Fast: no extra frames are asked for.
  return values == nullptr ? 0 : temporalFrames(*static_cast<const FilterParams*>(values));
}

void bvBase::_mapParam(int id, void* values, int raw) const {
  // The result of mapParam is dropped, so an id out of range is ignored without notice, as is a
  // null block.
  if (values != nullptr) mapParam(id, *static_cast<FilterParams*>(values), raw);
}

}  // namespace bv
VT_PLUGINROOT_NAMESPACE_END
