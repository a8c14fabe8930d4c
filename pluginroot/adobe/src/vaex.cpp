// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/adobe/vaex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "pluginroot/adobe/suites.h"

// Presents a product's parameter tree to an Adobe host: declares it, reads host values into the
// product's record, and sends enabled, hidden, value, item and text changes back. The host knows
// parameters by position and the product by id, so the methods rebuild the same tree and number it
// with ParamIndexMap to get from one to the other. Values read from the host travel as raw
// integers keyed by id, which _finishRead hands to the product. The tree has to keep the order it
// was declared in, and strings passed to the host by pointer stay in _texts.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

namespace {

constexpr std::string_view kSettings = "Settings";

// Calls fn for every value, pop-up and group of the tree, depth first.
template <typename Fn>
bool walk(const Params& params, Fn&& fn) {
  // A false from fn ends the whole walk, not just the current group, so callers return true to
  // skip an entry. A group is reported before its children; its end marker is not reported.
  for (const auto& entry : params) {
    if (!fn(entry)) return false;
    if (const auto* group = std::get_if<ParamGroup>(&entry)) {
      if (!walk(group->params, fn)) return false;
    }
  }
  return true;
}

bool isFixed(const ParamValue& v) { return v.type == kParamFloat || v.type == kParamPercent; }

// A negative start value together with item text marks a pop-up that initParams declares without
// items and ensurePopupsItems fills later.
bool isRuntimePopup(const ParamPopup& p) { return p.value < 0 && !p.choiceText.empty(); }

// The raw value of one host definition, if it has one.
std::optional<int> rawValue(const PF_ParamDef& def, const ParamEntry& entry) {
  if (const auto* v = std::get_if<ParamValue>(&entry)) {
    if (isFixed(*v)) return fixedToRaw(def.u.fd.value, *v);
    if (v->type == kParamCheckBox || v->type == kParamCheckBoxStatic) return def.u.bd.value;
    return def.u.sd.value;
  }
  if (std::holds_alternative<ParamPopup>(entry)) {
    // Host pop-ups count items from 1, the product from 0: host item 3 becomes 2. Zero or less
    // means no item is chosen, so the id stays out of the raw values instead of becoming -1.
    if (def.u.pd.value <= 0) return std::nullopt;
    return def.u.pd.value - 1;
  }
  return std::nullopt;
}

int toInt(const ParamValueVariant& v) {
  if (const auto* i = std::get_if<int>(&v)) return *i;
  const double f = std::get<float_t>(v).value;
  // The limits come before the cast because converting a double outside int's range is undefined:
  // NaN and infinities give 0, 3e9 gives 2147483647, and -2.7 truncates to -2.
  if (!std::isfinite(f)) return 0;
  return static_cast<int>(std::clamp(std::trunc(f), -2147483648.0, 2147483647.0));
}

PF_Err updateUI(PF_InData* in_data, int index, const PF_ParamDef& def) {
  HostSuite<PF_ParamUtilsSuite3> utils(in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion);
  const auto& suite = requiredSuite(utils);
  if (!suite.PF_UpdateParamUI) throw MissingSuite{PF_Err_BAD_CALLBACK_PARAM};
  return suite.PF_UpdateParamUI(in_data->effect_ref, index, &def);
}

PF_ParamDef* hostDef(PF_ParamList params, int index, const PF_InData* in_data) {
  // Index 0 is the input layer, so parameters start at 1. The upper bound applies when in_data
  // carries a positive num_params. Callers take null as "skip this parameter".
  if (!params || index <= 0) return nullptr;
  if (in_data && in_data->num_params > 0 && index >= in_data->num_params) return nullptr;
  return params[index];
}

}  // namespace

void copyParamName(A_char (&name)[PF_MAX_EFFECT_PARAM_NAME_LEN + 1], std::string_view text) {
  // The array is one byte longer than the limit, so the terminator at name[n] fits even after the
  // longest text.
  const std::size_t n = std::min<std::size_t>(text.size(), PF_MAX_EFFECT_PARAM_NAME_LEN);
  if (n > 0) std::memcpy(name, text.data(), n);  // an empty view may have no data
  name[n] = '\0';
}

int floatToRaw(double v, const ParamValue& value) {
  // A range within -9 to 9 is kept in hundredths, whatever the scale field says: 1.5 becomes 150.
  // Wider ranges multiply by value.scale.
  const double f = value.min >= -9 && value.max <= 9 ? 100.0 : static_cast<double>(value.scale);
  const double r = std::trunc(v * f);
  // Tested after the multiplication, which can push a large finite input to infinity; NaN ends
  // here too. The clamp then keeps the cast within int.
  if (!std::isfinite(r)) return 0;
  return static_cast<int>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// 98304 / 65536 is 1.5, which becomes 150 for a range of -9 to 9.
int fixedToRaw(PF_Fixed v, const ParamValue& value) { return floatToRaw(static_cast<double>(v) / 65536.0, value); }

ParamIndexMap ParamIndexMap::create(const Params& params) {
  ParamIndexMap map;
  // Starts at 1 because the host puts the input layer at 0. A group takes one index for its start,
  // then its children, then one for its end, in the order initParams declares them: a group at 7
  // with two values gives 7, 8, 9 and 10. Both orders have to change together, or values land on
  // the wrong parameter.
  int counter = 1;
  std::function<void(const Params&)> number = [&](const Params& list) {
    for (const auto& entry : list) {
      if (const auto* group = std::get_if<ParamGroup>(&entry)) {
        map[group->id] = counter++;
        number(group->params);
        map[group->endId] = counter++;
      } else {
        map[paramId(entry)] = counter++;
      }
    }
  };
  number(params);
  return map;
}

vHostCode vAEX::hostCode() const { return vHostCode{"AEPP", "Premiere Pro After Effects"}; }

std::shared_ptr<vAEX> vAEX::make(const Factory& factory, int settingsId) {
  auto host = std::make_shared<vAEX>();
  host->_settingsId = settingsId;
  if (factory) host->_base = factory();
  // The back link needs the shared pointer to exist, so it is made here and not in a constructor.
  // An empty factory leaves the host without a product.
  if (host->_base) host->_base->_host = host;
  return host;
}

Params vAEX::topParams() const {
  // Comes before the product's own parameters, which gives the button host index 1. Its id must
  // differ from theirs, since ParamIndexMap holds one index per id.
  return Params{ParamButton{kSettings, kSettings, _settingsId, false, true, [](const vBase*) { return false; }}};
}

Params vAEX::fullParams() const {
  Params list = topParams();
  for (auto& e : base().allParams()) list.push_back(std::move(e));
  return list;
}

AEGP_PluginID vAEX::pluginId(PF_InData* in_data) {
  if (!in_data || !in_data->global_data || !*in_data->global_data) return 0;
  struct Global {
    std::uint8_t initialised;
    std::int32_t id;
  };
  Global g;
  // The block holds a flag byte and, after alignment padding, the id at offset 4. Global must
  // match what global set-up stored; copying avoids reading the block through a pointer of another
  // type.
  std::memcpy(&g, *in_data->global_data, sizeof g);
  return g.id;
}

PF_Err vAEX::initParams(PF_InData* in_data, PF_OutData* out_data) const {
  const Params tree = fullParams();
  if (!in_data || !in_data->inter.add_param) return PF_Err_BAD_CALLBACK_PARAM;
  int count = 0;
  PF_Err err = PF_Err_NONE;
  auto add = [&](PF_ParamDef& def) {
    err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
    if (err == PF_Err_NONE) ++count;
    return err == PF_Err_NONE;
  };
  auto text = [&](std::string_view t) {
    // The host keeps the pointer after the call, so the text has to outlive it. Each string has
    // its own unique_ptr: when _texts grows, the pointers move but the strings and their c_str()
    // stay put.
    _texts.push_back(std::make_unique<std::string>(t.substr(0, PF_MAX_EFFECT_PARAM_NAME_LEN)));
    return _texts.back()->c_str();
  };
  std::function<bool(const Params&)> declare = [&](const Params& list) {
    for (const auto& entry : list) {
      PF_ParamDef def{};
      def.uu_id = paramId(entry);
      if (const auto* v = std::get_if<ParamValue>(&entry)) {
        def.ui_flags = v->hidden ? PF_PUI_INVISIBLE : 0;
        copyParamName(def.name, v->label);
        if (v->type == kParamInteger) {
          def.param_type = PF_Param_SLIDER;
          def.flags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_COLLAPSE_TWIRLY;
          def.u.sd = PF_SliderDef{v->value, v->min, v->max, v->min, v->max, v->value, {}, {}};
        } else if (isFixed(*v)) {
          def.param_type = PF_Param_FIX_SLIDER;
          def.flags = PF_ParamFlag_COLLAPSE_TWIRLY;
          // Shifts as unsigned because shifting a negative value left was undefined before C++20.
          // 1 becomes 65536 and -1 becomes -65536; whole values from -32768 to 32767 fit.
          const auto fx = [](std::int32_t i) { return static_cast<PF_Fixed>(static_cast<std::uint32_t>(i) << 16); };
          def.u.fd = PF_FixedSliderDef{
              fx(v->value), fx(v->min),   fx(v->max), fx(v->min),
              fx(v->max),   fx(v->value), 1,          static_cast<std::int16_t>(v->type == kParamPercent ? 1 : 0)};
        } else {
          def.param_type = PF_Param_CHECKBOX;
          const bool beside = v->type == kParamCheckBoxStatic;
          if (beside) {
            copyParamName(def.name, " ");
            def.flags = PF_ParamFlag_CANNOT_TIME_VARY;
          }
          def.u.bd = PF_CheckBoxDef{v->value != 0, v->value != 0, beside ? text(v->label) : ""};
        }
        if (!add(def)) return false;
      } else if (const auto* g = std::get_if<ParamGroup>(&entry)) {
        def.param_type = PF_Param_GROUP_START;
        def.uu_id = g->id;
        copyParamName(def.name, g->label);
        def.flags = g->open ? 0 : PF_ParamFlag_START_COLLAPSED;
        def.ui_flags = g->hidden ? PF_PUI_INVISIBLE : 0;
        if (!add(def) || !declare(g->params)) return false;
        PF_ParamDef end{};
        end.param_type = PF_Param_GROUP_END;
        end.uu_id = g->endId;
        if (!add(end)) return false;
      } else if (const auto* b = std::get_if<ParamButton>(&entry)) {
        def.param_type = PF_Param_BUTTON;
        def.flags = PF_ParamFlag_SUPERVISE;
        def.u.button_d = PF_ButtonDef{0, text(b->text)};
        if (!add(def)) return false;
      } else if (const auto* p = std::get_if<ParamPopup>(&entry)) {
        def.param_type = PF_Param_POPUP;
        copyParamName(def.name, p->label);
        // Declared with no items. PF_PUI_STD_CONTROL_ONLY also serves as the mark by which
        // updateParamValues recognises such a pop-up.
        if (isRuntimePopup(*p)) {
          def.flags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY;
          def.ui_flags = PF_PUI_STD_CONTROL_ONLY | (p->hidden ? PF_PUI_INVISIBLE : 0);
          def.u.pd = PF_PopupDef{1, 0, 1, ""};
        } else {
          def.flags = PF_ParamFlag_SUPERVISE;
          def.ui_flags = p->hidden ? PF_PUI_INVISIBLE : 0;
          // Product item 2 starts at host item 3. The max turns a negative start value into item
          // 1.
          const int start = std::max(p->value, 0) + 1;
          // Item strings are not names: the whole list is kept.
          _texts.push_back(std::make_unique<std::string>(p->choiceText));
          def.u.pd = PF_PopupDef{start, static_cast<std::int16_t>(p->count), static_cast<std::int16_t>(start),
                                 _texts.back()->c_str()};
        }
        if (!add(def)) return false;
      }
    }
    return true;
  };
  if (!declare(tree)) return err;
  if (count > 0 && out_data) out_data->num_params = count + 1;
  return PF_Err_NONE;
}

std::unique_ptr<InternalData> vAEX::_finishRead(const std::map<int, int>& raw, const Params& tree) const {
  const vBase& product = base();
  // Last step of the three readParams: the product may adjust the raw values as a set before they
  // go into its record. Ids without a host value are absent from raw. Null means there was no
  // record or the product rejected the values.
  auto record = product.createParams();
  if (!record) return nullptr;
  const auto adjusted = product._adjustRawValues(raw, tree);
  if (!product._readParams(record->values, adjusted, tree)) return nullptr;
  return record;
}

std::unique_ptr<InternalData> vAEX::readParams(PF_InData* in_data) const {
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  std::map<int, int> raw;
  if (in_data && in_data->inter.checkout_param) {
    // Asks for the values at the current time, so keyframed ones arrive as they stand there. A
    // failed checkout leaves that id out of raw and the walk goes on.
    walk(tree, [&](const ParamEntry& entry) {
      if (std::holds_alternative<ParamButton>(entry) || std::holds_alternative<ParamGroup>(entry)) return true;
      const auto found = map.find(paramId(entry));
      if (found == map.end()) return true;
      PF_ParamDef def{};
      if (in_data->inter.checkout_param(in_data->effect_ref, found->second, in_data->current_time, in_data->time_step,
                                        in_data->time_scale, &def) != PF_Err_NONE)
        return true;
      // The value is copied out first, because the definition belongs to the host again once it is
      // checked in.
      if (const auto v = rawValue(def, entry)) raw[found->first] = *v;
      if (in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, &def);
      return true;
    });
  }
  return _finishRead(raw, tree);
}

std::unique_ptr<InternalData> vAEX::readParams(PF_InData* in_data, PF_ParamList params) const {
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  std::map<int, int> raw;
  walk(tree, [&](const ParamEntry& entry) {
    if (std::holds_alternative<ParamButton>(entry) || std::holds_alternative<ParamGroup>(entry)) return true;
    const auto found = map.find(paramId(entry));
    if (found == map.end()) return true;
    const PF_ParamDef* def = hostDef(params, found->second, in_data);
    if (!def) return true;
    if (const auto v = rawValue(*def, entry)) raw[found->first] = *v;
    return true;
  });
  return _finishRead(raw, tree);
}

std::unique_ptr<InternalData> vAEX::readParams(const Getter& getter) const {
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  std::map<int, int> raw;
  if (getter) {
    walk(tree, [&](const ParamEntry& entry) {
      if (std::holds_alternative<ParamButton>(entry) || std::holds_alternative<ParamGroup>(entry)) return true;
      const auto found = map.find(paramId(entry));
      if (found == map.end()) return true;
      const PrParam p = getter(found->second);
      // Premiere's getter gives pop-ups 0-based already: taken unchanged.
      const auto* v = std::get_if<ParamValue>(&entry);
      // Fixed sliders arrive here as floats, not 16.16, so they go straight to floatToRaw; the
      // other kinds are read as integers.
      raw[found->first] = v && isFixed(*v) ? floatToRaw(p.mFloat32, *v) : p.mInt32;
      return true;
    });
  }
  return _finishRead(raw, tree);
}

PF_Err vAEX::enableParams(PF_InData* in_data, PF_OutData* out_data, PF_ParamList params) const {
  auto record = readParams(in_data, params);
  if (!record || !in_data) return PF_Err_NONE;
  const vBase& product = base();
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  const bool premiere = in_data->appl_id == kAppIdPremiere;
  const AEGP_PluginID plugin = pluginId(in_data);

  HostSuite<AEGP_PFInterfaceSuite1> pfi(in_data, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion);
  AEGP_EffectRefH effect = nullptr;
  // An error code here is not returned: it skips the stream part below, while the ui_flags are
  // still updated.
  A_Err effectErr = requiredSuite(pfi).AEGP_GetNewEffectForEffect(plugin, in_data->effect_ref, &effect);
  bool hiddenSet = false;
  PF_Err result = PF_Err_NONE;

  walk(tree, [&](const ParamEntry& entry) {
    if (std::holds_alternative<ParamButton>(entry)) return true;
    const int id = paramId(entry);
    const auto found = map.find(id);
    if (found == map.end()) return true;
    const int index = found->second;
    PF_ParamDef* def = hostDef(params, index, in_data);
    if (!def) return true;
    const bool enabled = product.enableParam(id, record->values);
    const std::optional<bool> hidden = product.hiddenParam(id, record->values);
    PF_ParamDef copy = *def;
    const A_long bits = copy.ui_flags & (PF_PUI_DISABLED | PF_PUI_INVISIBLE);
    // With an answer from hiddenParam both bits are decided together: enabled but hidden wants
    // PF_PUI_INVISIBLE alone. Without one, visibility is left as it is and just the disabled bit
    // may change.
    if (hidden) {
      const A_long wanted = (enabled ? 0 : PF_PUI_DISABLED) | (*hidden ? PF_PUI_INVISIBLE : 0);
      if (bits != wanted) {
        copy.ui_flags = (copy.ui_flags & ~(PF_PUI_DISABLED | PF_PUI_INVISIBLE)) | wanted;
        result = updateUI(in_data, index, copy);
        if (result != PF_Err_NONE) return false;
      }
      // After Effects also hides the parameter's stream, through a reference that has to be
      // disposed even when setting the flag fails; the first error is the one kept. The flag is
      // written even if ui_flags already match.
      if (!premiere && effect && effectErr == 0) {
        HostSuite<AEGP_StreamSuite7> streams(in_data, kAEGPStreamSuite, kAEGPStreamSuiteVersion);
        HostSuite<AEGP_DynamicStreamSuite2> dyn(in_data, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion);
        const auto& s = requiredSuite(streams);
        const auto& d = requiredSuite(dyn);
        AEGP_StreamRefH stream = nullptr;
        result = s.AEGP_GetNewEffectStreamByIndex(plugin, effect, index, &stream);
        if (result == PF_Err_NONE && stream) {
          result = d.AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, 0, *hidden ? 1 : 0);
          const A_Err disposed = s.AEGP_DisposeStream(stream);
          if (result == PF_Err_NONE) result = disposed;
          hiddenSet = true;
        }
        if (result != PF_Err_NONE) return false;
      }
      return true;
    }
    // Nothing is sent when the state is already right. Past this line the bit is known to be
    // wrong, so the XOR corrects it.
    if (enabled == ((bits & PF_PUI_DISABLED) == 0)) return true;
    copy.ui_flags ^= PF_PUI_DISABLED;
    result = updateUI(in_data, index, copy);
    return result == PF_Err_NONE;
  });

  A_Err disposeErr = 0;
  if (effect) {
    HostSuite<AEGP_EffectSuite2> effects(in_data, kAEGPEffectSuite, kAEGPEffectSuiteVersion);
    disposeErr = requiredSuite(effects).AEGP_DisposeEffect(effect);
  }
  if (hiddenSet && effectErr == 0 && disposeErr == 0 && out_data) out_data->out_flags |= PF_OutFlag_FORCE_RERENDER;
  return result;
}

bool vAEX::updateParamValues(bool throughUI, PF_InData* in_data, PF_ParamList params, ParamValueMap values) const {
  // An empty map reports false, while ids without an entry, index or definition are passed over
  // without changing the result.
  if (values.empty()) return false;
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  bool ok = true;
  for (const auto& [id, value] : values) {
    const ParamEntry* entry = tree.find(id);
    const auto found = map.find(id);
    if (!entry || found == map.end()) continue;
    PF_ParamDef* def = hostDef(params, found->second, in_data);
    if (!def) continue;
    A_long v = 0;
    if (const auto* pv = std::get_if<ParamValue>(entry)) {
      v = toInt(value);
      // Whole units to 16.16: 3 becomes 196608.
      if (isFixed(*pv)) v = static_cast<A_long>(static_cast<std::uint32_t>(v) << 16);
    } else if (std::holds_alternative<ParamPopup>(*entry)) {
      v = toInt(value) + 1;
    } else {
      continue;
    }
    // Pop-ups filled at run time go through the UI call even when the caller asked for direct
    // writes.
    const bool runtimePopup = std::holds_alternative<ParamPopup>(*entry) && (def->ui_flags & PF_PUI_STD_CONTROL_ONLY);
    if (throughUI || runtimePopup) {
      // After the first failed UI update the remaining ones are dropped; direct writes still take
      // place.
      if (!ok) continue;
      PF_ParamDef copy = *def;
      // u.sd.value serves sliders, fixed sliders, checkboxes and pop-ups alike, because value
      // comes first in each of those structs, as their initialisers in initParams show.
      copy.u.sd.value = v;
      ok = updateUI(in_data, found->second, copy) == PF_Err_NONE;
    } else {
      def->u.sd.value = v;
      def->change_flags = PF_ChangeFlag_CHANGED_VALUE;
    }
  }
  return ok;
}

PF_Err vAEX::ensurePopupsItems(PF_InData* in_data, PF_ParamList params, ParamValueMap& values) const {
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  PF_Err err = PF_Err_NONE;
  walk(tree, [&](const ParamEntry& entry) {
    const auto* p = std::get_if<ParamPopup>(&entry);
    if (!p || p->value >= 0) return true;
    const auto found = map.find(p->id);
    if (found == map.end()) return true;
    PF_ParamDef* def = hostDef(params, found->second, in_data);
    if (!def) return true;
    PF_ParamDef copy = *def;
    const int n = p->count;
    const int c = copy.u.pd.num_choices;
    bool update = false;
    // An update goes out when the count or the item text differs from what the host holds. Sending
    // it needlessly would also reset the user's choice. u_names is tested for null before the
    // comparison.
    if (n == c && n <= 0)
      update = false;
    else if (n != c || !copy.u.pd.u_names)
      update = true;
    else
      update = p->choiceText != copy.u.pd.u_names;
    if (!update) return true;
    _texts.push_back(std::make_unique<std::string>(p->choiceText));
    copy.u.pd.num_choices = static_cast<std::int16_t>(n);
    copy.u.pd.u_names = _texts.back()->c_str();
    // Item 1 unless values holds a choice, whose 0-based item 2 becomes 3. The entry is erased
    // once used, so a later updateParamValues with the same map does not send it again.
    copy.u.pd.value = 1;
    if (const auto v = values.find(p->id); v != values.end()) {
      copy.u.pd.value = toInt(v->second) + 1;
      values.erase(v);
    }
    err = updateUI(in_data, found->second, copy);
    return err == PF_Err_NONE;
  });
  return err;
}

bool vAEX::updateParamText(bool throughUI, PF_InData* in_data, PF_ParamList params, int id,
                           const std::string& text) const {
  const Params tree = fullParams();
  const ParamIndexMap map = ParamIndexMap::create(tree);
  const ParamEntry* entry = tree.find(id);
  const auto found = map.find(id);
  // Having nothing to rename counts as success, here and for groups below.
  if (!entry || found == map.end()) return true;
  PF_ParamDef* def = hostDef(params, found->second, in_data);
  if (!def) return true;
  const bool button = std::holds_alternative<ParamButton>(*entry);
  const bool named = button || std::holds_alternative<ParamValue>(*entry) || std::holds_alternative<ParamPopup>(*entry);
  if (!named) return true;
  if (!throughUI) {
    copyParamName(def->name, text);
    def->change_flags = PF_ChangeFlag_CHANGED_VALUE;
    return true;
  }
  PF_ParamDef copy = *def;
  if (button) {
    // A button's caption is a pointer and needs a string in _texts; the other names are copied
    // into the definition itself.
    _texts.push_back(std::make_unique<std::string>(text.substr(0, PF_MAX_EFFECT_PARAM_NAME_LEN)));
    copy.u.button_d.u_name = _texts.back()->c_str();
  } else {
    copyParamName(copy.name, text);
  }
  return updateUI(in_data, found->second, copy) == PF_Err_NONE;
}

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
