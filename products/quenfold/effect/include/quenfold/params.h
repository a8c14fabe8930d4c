// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The noise-reduction controls: the host-neutral parameter tree, the 96-byte
// value record they are mapped into, and the mapping itself.
//
// Parameter ids and the record's field order are stored by hosts and read by
// every stage; change them only on purpose. All mapping arithmetic is on
// integers, divisions truncating toward zero after the multiplication.

#include <array>
#include <cstdint>

#include "pluginroot/params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace qf {

enum ParamId : int {
  kHidden1 = 1,  // hidden, unlabelled, not mapped
  kHidden2 = 2,
  kViewGroup = 3,  // "Before/After View", end id 6
  kMode = 4,
  kOffset = 5,
  kNoiseLevelGroup = 7,  // end id 20
  kLuma = 8,
  kColor = 9,
  kTonalRangeGroup = 10,  // end id 14
  kHighlights = 11,
  kMidtones = 12,
  kShadows = 13,
  kDetailSizeGroup = 15,  // end id 19
  kSmall = 16,
  kMedium = 17,
  kLarge = 18,
  kNoiseFilterGroup = 21,  // end id 26
  kLumaFilter = 22,
  kColorFilter = 23,
  kTemporal = 24,
  kTolerance = 25,          // hidden; its value reaches nothing
  kEnhancementsGroup = 27,  // end id 31
  kSharpening = 28,
  kLight = 29,
  kWhiteBalance = 30,
};

// Fields of the value record.
enum RecordField : int {
  kFieldSkipFine = 0,  // always 1 in the record
  kFieldSharpening = 1,
  kFieldExposure = 3,
  kFieldWhiteBalance = 4,
  kFieldLumaAmount = 5,
  kFieldChromaAmount = 6,
  kFieldHighlights = 7,
  kFieldMidtones = 8,
  kFieldShadows = 9,
  kFieldSmallDetail = 10,
  kFieldMediumDetail = 11,
  kFieldLargeDetail = 12,
  kFieldLumaFilter = 13,
  kFieldChromaFilter = 14,
  kFieldReserved17 = 17,
  kFieldSizeRamp = 18,  // always 128 in the record
  kFieldTolerance = 19,
  kFieldTemporalStrength = 20,
  kFieldViewMode = 21,
  kFieldSplitOffset = 22,
  kFieldTemporalMode = 23,
};

inline constexpr int kRecordFields = 24;
using ValueRecord = std::array<std::int32_t, kRecordFields>;
static_assert(sizeof(ValueRecord) == 96);

// The tree, built anew on every call.
Params noiseParams();

// Writes raw value v of parameter id into the record. Ids 4 to 30 are
// handled (true; group ids and end markers write nothing); other ids write
// nothing and answer true for 0 to 32, false otherwise. False for a null
// record.
bool mapValue(int id, ValueRecord* record, int v);

// Whether the control is enabled for the record's values.
bool paramEnabled(int id, const ValueRecord* record);

// Source frames the runner wants: 3, 5 or 7 by temporal mode, else 0.
int temporalFrames(const ValueRecord* record);

}  // namespace qf
VT_PLUGINROOT_NAMESPACE_END
