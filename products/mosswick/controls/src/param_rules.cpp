// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/param_rules.h"

#include "controls/looks.h"

// Answers, for one parameter id and the current block, whether its control is enabled and whether
// it is hidden. Both answers come from switches in the block and, for some ids, from the slots of
// the selected look, found by one shared lookup. Nothing is stored between calls, so the caller
// must ask again after the block changes. An id without a rule is enabled, while its hidden state
// is left open.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {
namespace {

// The pointer refers into the preset table and is not owned. Null means no valid look: index -1,
// or index 10 in a table of ten.
const Preset* selectedLook(const MWParamBlock& b) {
  const auto& presets = mw::priv::constructBVPreset();
  if (b.lookIndex < 0 || static_cast<std::size_t>(b.lookIndex) >= presets.size()) return nullptr;
  return &presets[b.lookIndex];
}

// Every one of the 96 component entries counts, used or not.
bool drives(std::int32_t applyStyles, const Preset* look, int id) {
  // With styles off a look drives nothing, so its components cannot lock a control.
  if (applyStyles == 0 || !look) return false;
  for (const auto& slot : look->slots)
    for (const auto& c : slot.components)
      if (c.paramId == id) return true;
  return false;
}

// The slider of the first slot of that kind is `id`.
bool firstSlotOfKindIs(const Preset& look, std::int32_t kind, int id) {
  // Only the first slot of the kind is compared; a later one of the same kind never matches.
  for (const auto& slot : look.slots)
    if (slot.kind == kind) return slot.paramId == id;
  return false;
}

bool lookSliderEnabled(const MWParamBlock& b, int id) {
  const auto& p = b.params;
  if (p.applyStyles != 1) return false;
  const Preset* look = selectedLook(b);
  if (!look) return true;
  // A look's slider for kind 8, 9 or 10 is disabled while grain, halation or bloom is off. Sliders
  // of other kinds pass all three tests.
  if (p.addGrain == 0 && firstSlotOfKindIs(*look, 8, id)) return false;
  if (p.addHalation == 0 && firstSlotOfKindIs(*look, 9, id)) return false;
  if (p.addBloom != 0) return true;
  return !firstSlotOfKindIs(*look, 10, id);
}

bool in(int id, int lo, int hi) { return id >= lo && id <= hi; }

}  // namespace

bool EnableParam(int id, const MWParamBlock* block) {
  // The id sets below do not overlap, so each id meets at most one rule. Keep that true when
  // adding ids, or the earlier test wins.
  if (!block) return false;
  const auto& p = block->params;
  // mono accepts any nonzero value but bw needs exactly 1, so a monochrome of 2 disables both the
  // HSL and the black-and-white groups.
  const bool mono = p.monochrome != 0;
  const bool hsl = !mono && p.hslAdjustments != 0;
  const bool bw = p.monochrome == 1 && p.bwAdjustments != 0;
  if (id == 5) return p.beforeAfterMode != 0;
  // A switch is locked while the active look has a component for the same id, as the look then
  // supplies its value.
  if (id == 49 || id == 68 || id == 79) return !drives(p.applyStyles, selectedLook(*block), id);
  if (id == 50 || in(id, 53, 56)) return p.addGrain != 0;
  if (id == 51 || id == 52) return p.autoFormat == 0 && p.addGrain != 0;
  if (in(id, 57, 65)) return p.grainType == 0 && p.addGrain != 0;
  if (in(id, 69, 76)) return p.addHalation == 1;
  if (in(id, 80, 84)) return p.addBloom == 1;
  if (id == 87) return !drives(p.applyStyles, selectedLook(*block), 87) && p.hslAdjustments != 0;
  if (id == 89 || id == 92 || id == 93) return p.tintToning != 0;
  if (id == 90 || id == 91) return p.tintToning != 0 && p.shadowToning == 0;
  if (id == 94 || id == 95) return p.tintToning != 0 && p.highlightToning == 0;
  if (id == 96 || id == 97) return p.tintToning != 0 && p.highlightsSameAsShadows[1] == 0;
  if (in(id, 99, 107)) return p.toneCurve != 0;
  if (id == 108) return p.monochrome == 0;
  if (id == 109 || id == 110 || id == 111 || id == 118 || id == 125 || id == 156) return hsl;
  // Three switches must agree here: colour mode, HSL as a whole, and the hue group.
  if (in(id, 112, 117)) return hsl && p.hslHueOn != 0;
  if (in(id, 119, 124)) return hsl && p.hslSaturationOn != 0;
  if (in(id, 126, 131)) return hsl && p.hslLuminanceOn != 0;
  if (in(id, 157, 159)) return hsl && p.skinTones != 0;
  if (id == 132) return p.monochrome == 1;
  if (id == 133 || id == 140) return bw;
  if (in(id, 134, 139)) return bw && p.bwColorBalanceOn == 1;
  if (in(id, 141, 146)) return bw && p.bwColorResponseOn == 1;
  if (id == 21 || in(id, 26, 45)) return lookSliderEnabled(*block, id);
  return true;
}

std::optional<bool> HiddenParam(int id, const MWParamBlock* block) {
  // An empty result means no rule applies, which differs from false, an explicit "visible".
  if (!block) return std::nullopt;
  const auto& p = block->params;
  // The look decides first. If it has a labelled slot for 30 and none for 31, then 30 is shown and
  // 31 hidden; a slot with an empty label hides its slider too. Without a look, 26 to 45 have no
  // rule.
  if (const Preset* look = selectedLook(*block)) {
    for (const auto& slot : look->slots)
      if (slot.paramId == id) return slot.label.empty();
    if (in(id, 26, 45)) return true;
  }
  if (in(id, 10, 13) || in(id, 22, 25)) return true;
  if (id == 108) return p.monochrome != 1 ? false : p.applyStyles == 1;
  if (id == 87) return p.applyStyles == 1;
  // Colour and black-and-white groups swap places: monochrome 1 hides this one, 0 hides the next,
  // and any other value shows both.
  if (in(id, 109, 131) || in(id, 156, 159)) return p.monochrome == 1;
  if (in(id, 132, 146)) return p.monochrome == 0;
  return std::nullopt;
}

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
