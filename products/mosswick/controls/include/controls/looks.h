// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The built-in looks: the definition table (22 looks of up to three sliders,
// each driving ordinary parameters along value curves), the preset list the
// effect works with, and the mapping of slider positions onto the driven
// parameters.
//
// A curve is a list of segments dividing the slider travel 0 ... 100 evenly.
// A segment goes from `lo` to `hi`; with a `mid` (not INT_MIN) it passes
// through `mid` at position 50, and such a list holds exactly one segment.

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginroot/params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

struct PresetParamRange {
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  std::int32_t mid = INT_MIN;
  friend bool operator==(const PresetParamRange&, const PresetParamRange&) = default;
};

struct PresetParamComponent {
  std::int32_t paramId = 0;  // 0: free entry
  std::vector<PresetParamRange> ranges;
};

struct PresetSlot {
  std::int32_t paramId = 0;  // look-slider parameter 26 ... 41; 0: empty slot
  std::string label;
  std::int32_t kind = 0;
  std::array<PresetParamComponent, 32> components{};
};

struct Preset {
  std::uint32_t code = 0;  // four characters, the first in the top byte
  std::string name;
  std::array<PresetSlot, 3> slots{};
};

namespace mw::priv {

// The parameters a look slider can drive, in the order of EffectSlider's
// range lists.
inline constexpr std::array<std::int32_t, 58> kDrivableParams = {
    103, 102, 101, 100, 104, 105, 87,  109, 110, 157, 158, 159, 112, 113, 114, 115, 116, 117, 119, 120,
    121, 122, 123, 124, 126, 127, 128, 129, 130, 131, 141, 142, 143, 144, 145, 146, 134, 135, 136, 137,
    138, 139, 90,  91,  92,  94,  95,  96,  97,  49,  54,  57,  58,  59,  68,  76,  79,  84};

// The order in which a slider's lists become a preset slot's components.
inline constexpr std::array<std::int32_t, 58> kComponentOrder = {
    103, 101, 104, 102, 100, 105, 87,  109, 110, 157, 158, 159, 119, 120, 121, 122, 123, 124, 112, 113,
    114, 115, 116, 117, 126, 127, 128, 129, 130, 131, 141, 142, 143, 144, 145, 146, 134, 135, 136, 137,
    138, 139, 90,  91,  92,  94,  95,  96,  97,  49,  54,  57,  58,  59,  68,  76,  79,  84};

struct EffectSlider {
  struct KeyName {
    std::int32_t kind;
    std::string_view caption;
  };
  // The slider kinds in the order of the look-slider parameters 26 ... 41.
  static const std::array<KeyName, 16> KeyNames;
  // By kind - 1: the caption entry and the look-slider parameter.
  static const KeyName& keyNameOfKind(std::int32_t kind);
  static std::int32_t paramIdOfKind(std::int32_t kind);

  std::int32_t kind = 0;                                   // 1 ... 16; 0: unused
  std::array<std::vector<PresetParamRange>, 58> ranges{};  // by kDrivableParams

  // The list of a drivable parameter; null for any other id.
  const std::vector<PresetParamRange>* rangesOf(std::int32_t paramId) const;
};

struct Effect {
  std::string_view name;
  std::uint32_t code = 0;
  std::array<EffectSlider, 20> sliders{};
};

inline constexpr std::size_t kEffectCount = 22;

std::array<Effect, kEffectCount> constructEffectParams();

// The preset list, built once per process; the index is the look index of
// the parameter block.
const std::vector<Preset>& constructBVPreset();

// The value of a curve at slider position g, or nothing when g lies in no
// segment. Every segment containing g is evaluated; the last one wins.
std::optional<std::int32_t> curveValue(const std::vector<PresetParamRange>& ranges, std::int32_t g);

// The driven values of the look `lookIndex` at the given slider positions
// (by parameter id 26 ... 45), by parameter id. Empty for an index outside
// the list.
std::map<int, int> lookValues(std::int32_t lookIndex, const std::int32_t (&sliders)[20]);

}  // namespace mw::priv
VT_PLUGINROOT_NAMESPACE_END
