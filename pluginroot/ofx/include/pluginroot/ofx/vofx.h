// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The OpenFX binding of a product effect: describes the product's parameter
// tree to the host on the page "BV Controls" (after the leading button
// BTN_1 "Settings"), names every host parameter after its entry id
// ("CODE_{}" values and choices, "BTN_{}" buttons, "GRP_{}" groups), reads
// the host's current values back into a value record and pushes the
// product's enabled and hidden states to the host. It never holds host
// parameter objects: the effect instance passes callables in. No state
// besides the owned effect; every operation is const.

#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/namespace.h"
#include "platform/openfx/support.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

// A host parameter's current value: nothing (no such parameter), int or float.
using OFXValue = std::variant<std::monostate, int, float>;

class vOFX : public vHost {
 public:
  using Fetch = std::function<bool(std::string const& name, ParamType type, ParamControlType control)>;
  using Get = std::function<OFXValue(std::string const& name)>;
  using SetFlag = std::function<void(std::string const& name, bool on)>;

  // A new binding owning a new T whose host is this binding.
  template <class T>
  static std::shared_ptr<vOFX> make() {
    auto adapter = std::shared_ptr<vOFX>(new vOFX());
    auto effect = std::make_unique<T>();
    effect->_host = adapter;
    adapter->_base = std::move(effect);
    return adapter;
  }

  vHostCode hostCode() const override;

  std::string _controlCode(int id) const;
  std::string _buttonCode(int id) const;
  std::string _groupCode(int id) const;
  int _controlParamID(std::string const& name) const;
  int _buttonParamID(std::string const& name) const;
  Params _topParams() const;

  // Defines the page and every entry; 0.
  int initParams(OFX::ImageEffectDescriptor& desc) const;
  // Count of host parameters the entry stands for (group: 2 plus children).
  int _initParam(OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group, OFX::ImageEffectDescriptor* desc,
                 ParamEntry const& entry) const;
  // 0 when the host has every value, choice and group of the tree; -1 when
  // `fetch` is empty or returned false (the walk stops there).
  int fetchParams(Fetch const& fetch) const;
  // The host's values as a value record; null when `get` is empty or the
  // product rejects the values.
  std::unique_ptr<InternalData> readParams(Get const& get) const;
  void enableParams(Get const& get, SetFlag const& setEnabled, SetFlag const& setHidden) const;

  bool _fetchParams(Fetch const& fetch, Params const& params) const;
  std::map<int, int> _readRawParams(Get const& get, Params const& params) const;
  void _enableParams(SetFlag const& set, void* values, Params const& params) const;
  void _hideParams(SetFlag const& set, void* values, Params const& params) const;

 private:
  vOFX() = default;
};

namespace priv {

OFX::DoubleParamDescriptor* defineFloatSliderParam(OFX::ImageEffectDescriptor& desc, std::string const& name,
                                                   std::string const& label, std::string const& hint, int min, int max,
                                                   int value, OFX::GroupParamDescriptor* group);

// A host float as the raw integer of a value entry: f times the factor,
// truncated toward zero, except that a product within float precision of a
// whole number is that number (0.53 x 100 reads 53, not 52.999..).
int rawFromFloat(float f, float factor);

}  // namespace priv

VT_PLUGINROOT_NAMESPACE_END
