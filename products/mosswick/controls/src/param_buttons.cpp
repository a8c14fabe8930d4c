// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "controls/param_buttons.h"

#include "controls/looks.h"
#include "controls/lut_export.h"
#include "controls/param_tree.h"
#include "lut/lut_store.h"
#include "toolkit/services.h"

// Turns button presses and menu choices into parameter changes. The dispatcher picks the work by
// id: choosing a LUT folder and reloading, exporting, drawing a random look, or storing the
// identity of a chosen LUT or style. The parameter block is only read; changes leave as a map from
// id to value through the apply callback. The shared LUT store is reached under a lock held in
// short inner scopes, which end before the callback runs.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {
namespace {

// Both ends are included, and lo must not exceed hi.
int draw(std::mt19937& engine, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }

void putBytes(ParamValueMap& map, int first, std::uint32_t value) {
  // Low byte first over four consecutive ids: 0x11223344 stores 0x44, 0x33, 0x22, 0x11 at first to
  // first + 3. Readers must join them in the same order.
  for (int k = 0; k < 4; ++k) map[first + k] = static_cast<int>((value >> (8 * k)) & 0xffu);
}

void appendRange(std::vector<int>& ids, int lo, int hi) {
  for (int id = lo; id <= hi; ++id) ids.push_back(id);
}

}  // namespace

std::mt19937& DefaultRandomEngine() {
  // Seeded once, on first use. The draws themselves are not synchronised, so threads sharing this
  // engine need their own locking.
  static std::mt19937 engine(std::random_device{}());
  return engine;
}

std::optional<int> ExportButtonParamID() { return kSaveLutFile; }
std::optional<int> ImportButtonParamID() { return kSelectLutFolder; }
std::vector<int> ActionButtonParamIDs() { return {kInspireMe}; }

ParamValueMap InspireMe(const MWParamBlock& block, std::mt19937& engine) {
  ParamValueMap map;
  const auto& p = block.params;
  // Starts from the block, but a drawn look may override it, since this value decides below
  // whether the black-and-white or the HSL sliders are drawn.
  int mono = p.monochrome;
  if (p.applyStyles != 0) {
    const auto& presets = mw::priv::constructBVPreset();
    const int k = draw(engine, 0, static_cast<int>(presets.size()) - 1);
    const Preset& look = presets[k];
    // The code and the list index are written together so that both name the same look.
    putBytes(map, kStyleCode, look.code);
    map[kStyle] = k;
    for (const PresetSlot& slot : look.slots) {
      // Slots without a slider and slots of kind 8 keep their values. Kind 1 is drawn from 50 to
      // 100, the others from 0 to 100.
      if (slot.paramId == 0 || slot.kind == 8) continue;
      const int v = slot.kind == 1 ? draw(engine, 50, 100) : draw(engine, 0, 100);
      map[slot.paramId] = float_t{static_cast<float>(v), 1.0f};
      for (const auto& c : slot.components) {
        // Within a slot the first component for 87 decides, and a later slot may override it. A
        // look without one leaves the block's setting.
        if (c.paramId == 87) {
          if (!c.ranges.empty()) mono = c.ranges.front().lo;
          break;
        }
      }
    }
  }

  std::vector<int> ids;
  // Leaves out sliders that EnableParam disables: with shadowToning on, 90 and 91 are not drawn,
  // and with highlightToning on, 94 and 95 are not.
  if (p.tintToning != 0) {
    if (p.shadowToning != 0) {
      ids.insert(ids.end(), {92, 97});
    } else {
      ids.insert(ids.end(), {90, 91, 92, 97});
    }
    if (p.highlightToning != 0) {
      ids.push_back(96);
    } else {
      ids.insert(ids.end(), {94, 95, 96});
    }
  }
  if (p.toneCurve != 0) appendRange(ids, 100, 107);
  if (mono == 1 && p.bwAdjustments != 0) {
    if (p.bwColorBalanceOn != 0) appendRange(ids, 134, 139);
    if (p.bwColorResponseOn != 0) appendRange(ids, 141, 146);
  }
  if (mono == 0 && p.hslAdjustments != 0) {
    if (p.skinTones != 0) appendRange(ids, 157, 159);
    if (p.hslHueOn != 0) {
      ids.push_back(110);
      appendRange(ids, 112, 117);
    }
    if (p.hslSaturationOn != 0) {
      ids.push_back(109);
      appendRange(ids, 119, 124);
    }
    if (p.hslLuminanceOn != 0) appendRange(ids, 126, 131);
  }

  if (!ids.empty()) {
    const Params tree = AllParams();
    for (const int id : ids) {
      const auto* entry = tree.find(id);
      // Ids missing from the tree, or whose entry is not a plain value, are skipped; the limits
      // for the draw come from the tree.
      const auto* value = entry ? std::get_if<ParamValue>(entry) : nullptr;
      if (!value) continue;
      const int v = draw(engine, value->min, value->max);
      // Percent values carry 100 as their second member, so a draw of 50 becomes {50, 100}; look
      // sliders above carry 1.
      if (value->type == kParamPercent) {
        map[id] = float_t{static_cast<float>(v), 100.0f};
      } else {
        map[id] = v;
      }
    }
  }
  return map;
}

std::optional<std::filesystem::path> HandleExport(int id, const MWParamBlock* block) {
  // The returned file is temporary, and the caller must pass it to CopyLUTWithDialog, which
  // deletes it.
  if (id != kSaveLutFile || !block) return std::nullopt;
  return ExportMWLUT(block->params);
}

bool ReloadExternals(const MWParamBlock* block, const vBase::Apply& apply) {
  if (!block) return false;
  int index = 0;
  {
    // A reload can reorder the list, so the selection is carried over by hash: position to hash
    // before, hash to position after. The + 1 restores menu numbering, so position 4 is choice 5.
    auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
    if (store) {
      const std::uint32_t before = store->lutHashByIndex(block->params.inputLutChoice - 1);
      store->reloadLUTs();
      index = before == 0 ? 0 : store->lutIndexByHash(before) + 1;
    }
  }
  if (apply) apply({{kInputLut, index}});
  return true;
}

bool NeedReloadPopup() {
  auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
  return store ? store->resetLUTUpdatedState() : false;
}

bool HandleParam(int id, const MWParamBlock* block, const vBase::Apply& apply, std::mt19937& engine) {
  switch (id) {
    case kSelectLutFolder:
      // The folder list must be on disk before the reload; a cancelled panel leaves the LUTs
      // alone.
      if (!VT_NS::LUTDialogs::BrowseLUTFolder()) return false;
      return ReloadExternals(block, apply);
    case kInputLut: {
      if (!block) return false;
      // Hash 0 stands for no LUT. It is still written, as four zero bytes, so choosing none clears
      // the former hash.
      std::uint32_t hash = 0;
      {
        auto [lock, store] = vBase::global<mw::priv::GlobalManager>();
        if (store && block->params.inputLutChoice >= 1) hash = store->lutHashByIndex(block->params.inputLutChoice - 1);
      }
      if (apply) {
        ParamValueMap map;
        putBytes(map, kInputLutHash, hash);
        apply(map);
      }
      return true;
    }
    case kStyle: {
      if (!apply) return true;
      if (!block) return false;
      const auto& presets = mw::priv::constructBVPreset();
      const int i = block->styleChoice;
      // An index outside the table changes nothing but still counts as handled.
      if (i >= 0 && static_cast<std::size_t>(i) < presets.size()) {
        ParamValueMap map;
        putBytes(map, kStyleCode, presets[i].code);
        apply(map);
      }
      return true;
    }
    case kInspireMe:
      if (apply) apply(block ? InspireMe(*block, engine) : ParamValueMap{});
      return true;
    case kSaveLutFile: {
      // The message below appears only if no temporary file was made; cancelling the save panel
      // just returns false.
      if (const auto path = HandleExport(id, block)) return VT_NS::LUTDialogs::CopyLUTWithDialog(*path).has_value();
      VT_NS::MessageBox(L"Unable to export LUT.", false);
      return false;
    }
    default:
      // Any other id sends the block's LUT and style indices back to their menus.
      if (!apply || !block) return false;
      apply({{kInputLut, block->params.inputLutIndex}, {kStyle, block->lookIndex}});
      return true;
  }
}

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
