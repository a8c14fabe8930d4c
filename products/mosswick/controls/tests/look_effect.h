// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A film-look effect reduced to its controls, hooked up the way the effect
// class uses the library: the plug-in root's own _resetValues and
// _readParams drive the mapping.

#include <cstdlib>
#include <map>
#include <memory>

#include "controls/param_buttons.h"
#include "controls/param_rules.h"
#include "controls/param_tree.h"
#include "controls/value_mapping.h"

namespace ct {

namespace root = VT_PLUGINROOT_NS;
using root::mw::MWParamBlock;

// Gives the tests an effect made of controls only, which forwards its control methods to the
// library functions. BlockData owns a malloc'd MWParamBlock through its values pointer and frees
// it on destruction; free runs no destructors, so the block has to stay a plain struct. A test
// calls read, which makes a block of defaults, adjusts the raw host values and has the base
// class's _readParams map them into it.
class BlockData : public root::InternalData {
 public:
  ~BlockData() override { std::free(values); }
  MWParamBlock& block() const { return *static_cast<MWParamBlock*>(values); }
};

class LookEffect : public root::vBase {
 public:
  void startup(const std::vector<std::string>&) override {}
  void shutdown(std::function<void()>) override {}
  std::unique_ptr<root::InternalData> createParams() const override {
    auto data = std::make_unique<BlockData>();
    auto* block = static_cast<MWParamBlock*>(std::malloc(sizeof(MWParamBlock)));
    root::mw::InitParamBlock(*block);
    // Ownership passes to data before _resetValues runs, so the block is freed even if that
    // throws.
    data->values = block;
    _resetValues(block, allParams());
    return data;
  }
  // Frees nothing, because BlockData's destructor does; a free here as well would release the
  // block twice.
  bool destroyParams(void*) const override { return true; }
  root::Params allParams() const override { return root::mw::controls::AllParams(); }
  bool enableParam(int id, void* values) const override {
    return root::mw::controls::EnableParam(id, static_cast<const MWParamBlock*>(values));
  }
  std::optional<bool> hiddenParam(int id, void* values) const override {
    return root::mw::controls::HiddenParam(id, static_cast<const MWParamBlock*>(values));
  }
  bool updateParam(int, void*) const override { return false; }
  bool process(const root::ProcessDataDescriptor&, std::pair<int, int>, void*) const override { return false; }
  void resetCache() const override {}
  int temporalSize(const void*) const override { return 0; }
  std::string appCode() const override { return "MW3"; }
  std::map<int, int> _adjustRawValues(const std::map<int, int>& raw, const root::Params&) const override {
    return root::mw::controls::AdjustRawValues(raw);
  }
  void _mapParam(int id, void* values, int raw) const override {
    root::mw::controls::MapValue(static_cast<MWParamBlock*>(values), id, raw);
  }
  void adjustPresetUnderlyings(void* values, PresetApply apply) const override {
    root::mw::controls::AdjustPresetUnderlyings(static_cast<const MWParamBlock*>(values), apply);
  }

  // One read of host values, as the OpenFX binding does it.
  std::unique_ptr<BlockData> read(const std::map<int, int>& raw) const {
    std::unique_ptr<root::InternalData> data = createParams();
    const root::Params tree = allParams();
    // Adjusting comes first because _mapParam passes values straight to MapValue, which does not
    // resolve switches, toning presets or stored codes.
    const auto adjusted = _adjustRawValues(raw, tree);
    _readParams(data->values, adjusted, tree);
    // The downcast relies on createParams having made a BlockData; release hands the ownership
    // over.
    return std::unique_ptr<BlockData>(static_cast<BlockData*>(data.release()));
  }
};

}  // namespace ct
