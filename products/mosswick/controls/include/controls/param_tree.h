// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The film look's parameter tree. Ids, order, kinds, ranges and defaults are
// what host projects store values under: they never change.

#include "pluginroot/params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {

// Parameter ids the controls refer to by name.
enum ParamId : int {
  kBeforeAfterMode = 4,
  kSelectLutFolder = 8,
  kInputLut = 9,
  kInputLutHash = 10,  // 10 ... 13, least significant byte first
  kApplyStyles = 20,
  kStyle = 21,
  kStyleCode = 22,  // 22 ... 25, least significant byte first
  kFirstLookSlider = 26,
  kLastLookSlider = 45,
  kInspireMe = 46,
  kSaveLutFile = 154,
};

// The complete tree, built anew on every call: "Style" lists the built-in
// looks, "Input LUT" "None" and the LUT store's names (a "|" in a name
// becomes a space, a LUT named "None" is "None.cube"). Waits for a running first LUT load.
Params AllParams();

// The "Input LUT" choices for the given names.
std::string InputLutChoices(const std::vector<std::string>& names);

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
