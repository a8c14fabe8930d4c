// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The skin-retouch effect's parameter side: its fixed parameter tree, the
// mapping of raw host values into filter::bv::FilterParams, the enabling
// rules and the temporal window. The render side (startup, shutdown,
// process, resetCache) is added by the effect's lifecycle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pluginroot/vbase.h"
#include "retouch/filter_params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace bv {

enum ParamId : std::int32_t {
  kHidden1 = 1,
  kHidden2 = 2,
  kViewGroup = 3,
  kViewMode = 4,
  kViewOffset = 5,
  kViewGroupEnd = 6,
  kMaskingGroup = 7,
  kPreview = 8,
  kStability = 9,
  kSensitivity = 10,
  kFaceSize = 11,
  kFeathering = 12,
  kFaceMask = 13,
  kFaceFeatures = 14,
  kSkinMask = 15,
  kHairMask = 16,
  kPeopleMask = 17,
  kMaskingGroupEnd = 18,
  kPortraitGroup = 19,
  kAutomatic = 20,
  kSpecify = 21,
  kPortraitGroupEnd = 22,
  kSmoothingGroup = 23,
  kSmoothing = 24,
  kStrength = 25,
  kFineDetails = 26,
  kUniformity = 27,
  kSmoothingGroupEnd = 28,
  kEnhancementsGroup = 29,
  kReduceShine = 30,
  kSharpness = 31,
  kEnhancementsGroupEnd = 32,
  kFillLightGroup = 33,
  kFillTurnOn = 34,
  kFillIntensity = 35,
  kFillHarshness = 36,
  kFillSpread = 37,
  kFillLightGroupEnd = 38,
  kToneGroup = 39,
  kToneEnable = 40,
  kToneUseMask = 41,
  kWarmth = 42,
  kTint = 43,
  kBrightness = 44,
  kContrast = 45,
  kToneGroupEnd = 46,
  kSettingsButton = 47,  // shown by the Adobe adapter before the tree
  kParamIdLimit = 48,    // every id of the tree is below
};

// Owns one FilterParams block taken from the C allocator.
class VideoBVInternalData final : public InternalData {
 public:
  VideoBVInternalData();
  ~VideoBVInternalData() override;
  VideoBVInternalData(const VideoBVInternalData&) = delete;
  VideoBVInternalData& operator=(const VideoBVInternalData&) = delete;
  filter::bv::FilterParams* params() const { return static_cast<filter::bv::FilterParams*>(values); }
};

// Stores one raw value (the integer the user sees) into the record; true for
// every id below 48, false for others. Ids that store nothing (the hidden
// values, groups and closing ids) leave the record unchanged.
bool mapParam(int id, filter::bv::FilterParams& params, std::int32_t raw);

// The number of frames the effect wants: 3 for Normal, 5 for Enhanced,
// 0 for Fast.
int temporalFrames(const filter::bv::FilterParams& params);

class bvBase : public vBase {
 public:
  // A block with every default mapped in; null when the allocation fails.
  std::unique_ptr<InternalData> createParams() const override;
  bool destroyParams(void* values) const override;
  Params allParams() const override;
  bool enableParam(int id, void* values) const override;
  std::optional<bool> hiddenParam(int id, void* values) const override { return std::nullopt; }
  bool updateParam(int id, void* values) const override { return false; }
  int temporalSize(const void* values) const override;
  std::string appCode() const override { return "VBV"; }
  int settingsButtonParamID() const { return kSettingsButton; }
  void _mapParam(int id, void* values, int raw) const override;
};

}  // namespace bv
VT_PLUGINROOT_NAMESPACE_END
