// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/value_mapping.h"

#include <algorithm>
#include <limits>

#include "controls/looks.h"
#include "controls/param_tree.h"
#include "lut/lut_store.h"

// Turns control values into the parameter block. Host values pass through AdjustRawValues, which
// applies switches, presets and toning strengths and replaces stored codes with list indices; each
// value then goes to MapValue, which works in the current look's share before calling
// MapParamValue. ResetBlock sends the tree's own defaults through MapValue without the adjusting
// step. Look shares depend on the style settings already in the block, so those have to be mapped
// before the values they influence.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::priv {

// Joins the values at first to first + 3 into one 32-bit number, lowest byte first: 1, 2, 3, 4
// give 0x04030201. A missing id counts as 0, and only the low eight bits of a value are used, so
// -1 gives 0xff.
std::uint32_t constructTag(const std::map<int, int>& values, int first) {
  std::uint32_t tag = 0;
  for (int k = 0; k < 4; ++k) {
    const auto it = values.find(first + k);
    const std::uint32_t byte = it == values.end() ? 0u : static_cast<std::uint32_t>(it->second) & 0xffu;
    tag |= byte << (8 * k);
  }
  return tag;
}

}  // namespace mw::priv

namespace mw::controls {
namespace {

namespace m = filter::mw::map;
constexpr int kLook = 0;
// Slot of each colour slider, Reds to Magentas, in the HSL arrays. Greens, the third slider, goes
// to slot 4; slots 1 and 3 get nothing from a look.
constexpr int kBandSlots[6] = {0, 2, 4, 5, 6, 7};

int saturatingAdd(int a, int b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<int>(
      std::clamp<std::int64_t>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void mapTree(MWParamBlock& block, const Params& tree) {
  for (const auto& entry : tree) {
    if (const auto* v = std::get_if<ParamValue>(&entry)) {
      MapValue(&block, v->id, v->value);
    } else if (const auto* p = std::get_if<ParamPopup>(&entry)) {
      MapValue(&block, p->id, p->value);
    } else if (const auto* g = std::get_if<ParamGroup>(&entry)) {
      mapTree(block, g->params);
    }
  }
}

// (blue/yellow, green/red) of the toning presets 1 ... 15.
constexpr int kToning[15][2] = {{40, 40},   {20, 40}, {30, 20},  {10, 10},   {50, 20},  {40, 15},  {20, 0}, {0, -10},
                                {-75, -50}, {30, 60}, {-50, 50}, {-60, -30}, {30, -60}, {60, -30}, {75, 25}};

}  // namespace

void ResetBlock(MWParamBlock& block) {
  // Has to come first: MapValue writes a look's element only for ids the look drives, so the
  // others keep what is set here.
  InitParamBlock(block);
  mapTree(block, AllParams());
}

std::map<int, int> AdjustRawValues(const std::map<int, int>& raw) {
  // Reads raw, not copy, because the loop below overwrites entries that later ids still need: 91
  // uses the original 90. A missing id reads as 0.
  auto R = [&raw](int id) {
    const auto it = raw.find(id);
    return it == raw.end() ? 0 : it->second;
  };
  auto on = [&R](int id) { return R(id) == 1; };
  std::map<int, int> copy = raw;

  const bool curve = on(98);
  int contrastAdd = 0, shadowsAdd = 0, whitesAdd = 0;
  switch (R(99)) {
    case 1:
      contrastAdd = 20, shadowsAdd = 10;
      break;
    case 2:
      contrastAdd = 40, shadowsAdd = 20;
      break;
    case 3:
      contrastAdd = -20, shadowsAdd = -10;
      break;
    case 4:
      shadowsAdd = -20;
      break;
    case 5:
      whitesAdd = -20;
      break;
    default:
      break;
  }

  const bool toning = on(88);
  const int shadowPreset = toning && R(89) >= 1 && R(89) <= 15 ? R(89) : 0;
  const int highlightPreset = toning && R(93) >= 2 && R(93) <= 16 ? R(93) - 1 : 0;
  // The strength is folded into the colour: strength x colour / 50, inputs
  // limited to their ranges.
  auto toned = [&](int v, int strengthId) {
    if (!toning) return 0;
    // Dividing by 50 makes strength 50 neutral: colour 40 stays 40 at strength 50 and becomes 20
    // at 25. The limit of 110 leaves room for the tenth that green/red may gain below.
    return std::clamp(R(strengthId), 0, 100) * std::clamp(v, -110, 110) / 50;
  };
  auto curvePoint = [&](int v, int add) {
    if (!curve) return 0;
    // Truncates toward zero before the curve base's offset is added, so Contrast 55 with Strong
    // Contrast gives 38 + 40 = 78. The sum is not limited again: 100 gives 110.
    return static_cast<int>(static_cast<float>(std::clamp(v, -100, 100)) * 0.7f) + add;
  };

  for (auto& [id, v] : copy) {
    switch (id) {
      case 90:
      case 94: {
        const int preset = id == 90 ? shadowPreset : highlightPreset;
        if (preset) v = kToning[preset - 1][0];
        v = toned(std::clamp(v, -100, 100), id + 2);
        break;
      }
      case 91:
      case 95: {
        const int preset = id == 91 ? shadowPreset : highlightPreset;
        if (preset) v = kToning[preset - 1][1];
        // A tenth of the blue/yellow slider spills into green/red: with a custom colour of 60 and
        // 20 at strength 50, the result is 20 + 6 = 26.
        v = std::clamp(v, -100, 100) + std::clamp(R(id - 1), -100, 100) / 10;
        v = toned(v, id + 1);
        break;
      }
      case 92:
      case 96:
        // The strength is already inside the colour values; passing the user's figure on would
        // count it twice.
        v = 50;
        break;
      case 97:
        if (!toning) v = 0;
        break;
      case 100:
      case 102:
      case 104:
      case 106:
      case 107:
        v = curvePoint(v, 0);
        break;
      case 101:
        v = curvePoint(v, contrastAdd);
        break;
      case 105:
        v = curvePoint(v, whitesAdd);
        break;
      case 103:
        // Shadows run the other way, so 100 with Medium Contrast gives -70 + 10 = -60. Limiting
        // before the sign change keeps INT_MIN from overflowing.
        v = curvePoint(-std::clamp(v, -100, 100), shadowsAdd);
        break;
      case 109:
      case 110:
        if (!on(108)) v = 0;
        break;
      default:
        if (id >= 112 && id <= 117) {
          if (!(on(108) && on(111))) v = 0;
        } else if (id >= 119 && id <= 124) {
          if (!(on(108) && on(118))) v = 0;
        } else if (id >= 126 && id <= 131) {
          if (!(on(108) && on(125))) v = 0;
        } else if (id >= 157 && id <= 159) {
          if (!(on(108) && on(156))) v = 0;
        } else if (id >= 134 && id <= 139) {
          if (!(on(132) && on(133))) v = 0;
        } else if (id >= 141 && id <= 146) {
          if (!(on(132) && on(140))) v = 0;
        }
        break;
    }
  }

  // "Same As Shadows" is handled after the loop so that the highlights take the finished shadow
  // colours, with the shadow strength folded in.
  if (R(93) == 1) {
    const auto at = [&copy](int id) {
      const auto it = copy.find(id);
      return it == copy.end() ? 0 : it->second;
    };
    copy[94] = at(90);
    copy[95] = at(91);
  }

  {
    const std::uint32_t tag = mw::priv::constructTag(copy, kInputLutHash);
    int index = 0;
    // Choice 0 is "None", so store positions move up by one; a zero tag or an absent store selects
    // "None".
    if (tag != 0) {
      auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
      if (store) index = store->lutIndexByHash(tag) + 1;
    }
    copy[kInputLutHash] = index;
  }
  {
    const std::uint32_t code = mw::priv::constructTag(copy, kStyleCode);
    const auto& presets = mw::priv::constructBVPreset();
    int index = 0;
    for (std::size_t k = 0; k < presets.size(); ++k) {
      if (presets[k].code == code) {
        index = static_cast<int>(k);
        break;
      }
    }
    copy[kStyleCode] = index;
  }
  return copy;
}

// A look acts on a control in one of two ways: it fills the kLook element of the control's own
// field and leaves value alone, or it changes value, which the caller then maps.
void ApplyLookContribution(MWParamBlock& block, int id, int look, int& value) {
  auto& p = block.params;
  if (id >= 112 && id <= 117) {
    p.hslHue[kLook][kBandSlots[id - 112]] = m::BandHue(look);
  } else if (id >= 119 && id <= 124) {
    p.hslSaturation[kLook][kBandSlots[id - 119]] = m::Signed128(look);
  } else if (id >= 126 && id <= 130) {
    p.hslLuminance[kLook][kBandSlots[id - 126]] = m::Signed128(look);
  } else {
    switch (id) {
      // The look scales the user's value.
      case 54:
      case 57:
      case 58:
      case 76:
      case 84:
        // An intensity of 80 with a look value of 150 gives 80 * 150 / 100 = 120. The limits keep
        // the product within 100,000,000, so it fits an int.
        value = std::clamp(value, 0, 100) * std::clamp(look, -1000000, 1000000) / 100;
        break;
      case 59:
        value = std::max(value, look);
        break;
      case 68:
      case 87:
        value = look;
        break;
      case 90:
        p.shadowBlueYellow[kLook] = m::ToningColour(look);
        break;
      case 91:
        p.shadowGreenRed[kLook] = m::ToningColour(look);
        break;
      case 94:
        p.highlightBlueYellow[kLook] = m::ToningColour(look);
        break;
      case 95:
        p.highlightGreenRed[kLook] = m::ToningColour(look);
        break;
      case 92:
        p.shadowStrength[kLook] = m::ToningStrength(look);
        break;
      case 96:
        p.highlightStrength[kLook] = m::ToningStrength(look);
        break;
      case 97:
        p.toningMidPoint[kLook] = m::Signed128(look);
        break;
      case 106:
        p.midPoint[kLook] = m::Signed128(look);
        break;
      case 109:
        p.masterSaturation[kLook] = m::Signed128(look);
        break;
      case 100:
        p.brightness[kLook] = m::Signed256(look);
        break;
      case 101:
        p.contrast[kLook] = m::Signed256(look);
        break;
      case 102:
        p.blacks[kLook] = m::Signed256(look);
        break;
      case 103:
        p.shadows[kLook] = m::Signed256(look);
        break;
      case 104:
        p.highlights[kLook] = m::Signed256(look);
        break;
      case 105:
        p.whites[kLook] = m::Signed256(look);
        break;
      case 107:
        p.lumaColorBalance[kLook] = m::Signed256(look);
        break;
      case 110:
        p.masterHue[kLook] = m::MasterHue(look);
        break;
      case 131:
        p.hslLuminance[kLook][7] = m::Signed256(look);
        break;
      case 157:
        p.skinProtect[kLook] = m::Clamp(look, 0, 100);
        break;
      case 158:
        p.skinWarmth[kLook] = m::Clamp(look, -100, 100);
        break;
      case 159:
        p.skinTint[kLook] = m::Clamp(look, -100, 100);
        break;
      // The look offsets the user's value.
      default:
        value = saturatingAdd(value, look);
        break;
    }
  }
}

bool MapValue(MWParamBlock* block, int id, int value) {
  if (!block) return false;
  if (block->params.applyStyles == 1) {
    const auto values = mw::priv::lookValues(block->lookIndex, block->styleSliders);
    if (const auto it = values.find(id); it != values.end()) ApplyLookContribution(*block, id, it->second, value);
  }
  MapParamValue(*block, id, value);
  return true;
}

// Calls apply once per driven id, in ascending order, each time with the whole map. It does not
// test applyStyles, so the values are reported even while styles are switched off.
void AdjustPresetUnderlyings(const MWParamBlock* block, const vBase::PresetApply& apply) {
  if (!block || !apply) return;
  const auto values = mw::priv::lookValues(block->lookIndex, block->styleSliders);
  for (const auto& [id, v] : values) apply(values, id, ParamValueVariant(v));
}

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
