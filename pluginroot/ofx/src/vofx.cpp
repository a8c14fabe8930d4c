// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/ofx/vofx.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

// Translates the product's parameter tree into OFX parameters and turns their values back into the
// product's record. initParams defines the tree on the host's descriptor, while readParams
// collects values as integers by id, lets the product adjust them and fills a fresh record.
// enableParams reads such a record first and then sends enabled and hidden flags for the tree. The
// walks descend into groups and meet through the same CODE_, BTN_ and GRP_ names, so a change to
// one name format must reach them together.
VT_PLUGINROOT_NAMESPACE_BEGIN

namespace {

constexpr const char* kPageName = "BV Controls";
constexpr std::string_view kSettings = "Settings";

// The number after `prefix`: leading digits after an optional sign, 0 when
// there are none; 0 when the name does not begin with the prefix.
int idAfter(std::string const& name, std::string_view prefix) {
  // At least one character must follow the prefix, which keeps the index of the sign test inside
  // the name.
  if (name.size() < prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) return 0;
  std::size_t i = prefix.size();
  bool negative = false;
  // The increment inside the comparison consumes either sign: "CODE_-7" gives -7.
  if (name[i] == '-' || name[i] == '+') negative = name[i++] == '-';
  long long v = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    v = v * 10 + (name[i] - '0');
    // Checked at each digit, before v can overflow, yet lets 2147483648 through so that the
    // smallest int still parses with its minus sign.
    if (v > 2147483648LL) return 0;  // not an id of ours
  }
  v = negative ? -v : v;
  if (v > 2147483647LL) return 0;
  return static_cast<int>(v);
}

template <class D>
void setLabels(D* d, std::string const& label) {
  d->setLabels(label, label, label);
}

}  // namespace

vHostCode vOFX::hostCode() const { return vHostCode{"OFX", "DaVinci Resolve VEGAS Pro"}; }

std::string vOFX::_controlCode(int id) const { return fmt::format("CODE_{}", id); }
std::string vOFX::_buttonCode(int id) const { return fmt::format("BTN_{}", id); }
std::string vOFX::_groupCode(int id) const { return fmt::format("GRP_{}", id); }
int vOFX::_controlParamID(std::string const& name) const { return idAfter(name, "CODE_"); }
int vOFX::_buttonParamID(std::string const& name) const { return idAfter(name, "BTN_"); }

Params vOFX::_topParams() const {
  Params top;
  // Shares the BTN_ names with the product's own buttons, so id 1 must stay free among them.
  top.push_back(ParamButton{kSettings, kSettings, 1, false, true});
  return top;
}

int vOFX::initParams(OFX::ImageEffectDescriptor& desc) const {
  vBase const& product = base();
  OFX::PageParamDescriptor* page = desc.definePageParam(kPageName);
  Params list = _topParams();
  for (auto& e : product.allParams()) list.push_back(e);
  for (auto const& e : list) {
    if (_initParam(page, nullptr, &desc, e) == 0) break;
  }
  return 0;
}

// Returns 1 for a control and 2 plus its children's counts for a group, so a group of two controls
// gives 4. Groups are defined before their children, which need them as parent, and are not added
// to the page themselves.
int vOFX::_initParam(OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group, OFX::ImageEffectDescriptor* desc,
                     ParamEntry const& entry) const {
  if (auto const* v = std::get_if<ParamValue>(&entry)) {
    std::string name = _controlCode(v->id);
    std::string label(v->label);
    switch (v->type) {
      case 0: {
        auto* p = desc->defineIntParam(name);
        setLabels(p, label);
        p->setScriptName(name);
        p->setHint(label);
        p->setDefault(v->value);
        p->setRange(v->min, v->max);
        p->setDisplayRange(v->min, v->max);
        if (group) p->setParent(*group);
        p->setIsSecret(v->hidden);
        page->addChild(*p);
        break;
      }
      case 1:
      case 2: {
        auto* p = priv::defineFloatSliderParam(*desc, name, label, label, v->min, v->max, v->value, group);
        p->setIsSecret(v->hidden);
        page->addChild(*p);
        break;
      }
      case 3:
      case 4: {
        auto* p = desc->defineBooleanParam(name);
        setLabels(p, label);
        p->setScriptName(name);
        p->setHint(label);
        p->setDefault(v->value != 0);
        if (group) p->setParent(*group);
        p->setIsSecret(v->hidden);
        // Type 4 differs from type 3 only in that it cannot be keyframed.
        if (v->type == 4) p->setAnimates(false);
        page->addChild(*p);
        break;
      }
      default:
        break;
    }
    return 1;
  }
  if (auto const* c = std::get_if<ParamPopup>(&entry)) {
    std::string name = _controlCode(c->id);
    std::string label(c->label);
    auto* p = desc->defineChoiceParam(name);
    setLabels(p, label);
    p->setScriptName(name);
    p->setHint(label);
    // A negative default selects the first item and also marks the pop-up as not animating.
    p->setDefault(c->value < 0 ? 0 : c->value);
    if (c->value < 0) p->setAnimates(false);
    for (auto const& item : c->choices()) p->appendOption(item);
    if (group) p->setParent(*group);
    p->setIsSecret(c->hidden);
    page->addChild(*p);
    return 1;
  }
  if (auto const* b = std::get_if<ParamButton>(&entry)) {
    std::string name = _buttonCode(b->id);
    std::string label(b->label);
    auto* p = desc->definePushButtonParam(name);
    setLabels(p, label);
    p->setScriptName(name);
    p->setHint(label);
    if (group) p->setParent(*group);
    p->setIsSecret(b->hidden);
    page->addChild(*p);
    return 1;
  }
  // Whatever reaches this point must be a group: std::get throws for another kind of entry.
  auto const& g = std::get<ParamGroup>(entry);
  std::string label(g.label);
  auto* p = desc->defineGroupParam(_groupCode(g.id));
  p->setHint(label);
  setLabels(p, label);
  p->setOpen(g.open);
  if (group) p->setParent(*group);
  int count = 2;
  for (auto const& child : g.params) count += _initParam(page, p, desc, child);
  return count;
}

int vOFX::fetchParams(Fetch const& fetch) const {
  if (!fetch) return -1;
  return _fetchParams(fetch, base().allParams()) ? 0 : -1;
}

// Visits a group before its children and stops at the first refusal. Buttons are passed over.
bool vOFX::_fetchParams(Fetch const& fetch, Params const& params) const {
  for (auto const& e : params) {
    if (auto const* v = std::get_if<ParamValue>(&e)) {
      if (!fetch(_controlCode(v->id), v->type, kControlValue)) return false;
    } else if (auto const* c = std::get_if<ParamPopup>(&e)) {
      if (!fetch(_controlCode(c->id), ParamType(0), kControlPopup)) return false;
    } else if (auto const* g = std::get_if<ParamGroup>(&e)) {
      if (!fetch(_groupCode(g->id), ParamType(0), kControlGroup)) return false;
      if (!_fetchParams(fetch, g->params)) return false;
    }
  }
  return true;
}

// Gives null when the getter is empty, the record cannot be made or the product rejects the
// values, so callers must test the result.
std::unique_ptr<InternalData> vOFX::readParams(Get const& get) const {
  if (!get) return nullptr;
  vBase const& product = base();
  std::unique_ptr<InternalData> data = product.createParams();
  if (!data) return nullptr;
  Params tree = product.allParams();
  std::map<int, int> raw = _readRawParams(get, tree);
  std::map<int, int> adjusted = product._adjustRawValues(raw, tree);
  // Asked for again so that the record is filled from the tree as it stands after the adjustment.
  tree = product.allParams();
  if (!product._readParams(data->values, adjusted, tree)) return nullptr;
  return data;
}

// A value of an unexpected type leaves its id out of the map instead of storing 0.
std::map<int, int> vOFX::_readRawParams(Get const& get, Params const& params) const {
  std::map<int, int> raw;
  for (auto const& e : params) {
    if (auto const* c = std::get_if<ParamPopup>(&e)) {
      OFXValue v = get(_controlCode(c->id));
      if (auto const* i = std::get_if<int>(&v)) raw[c->id] = *i;
    } else if (auto const* g = std::get_if<ParamGroup>(&e)) {
      raw.merge(_readRawParams(get, g->params));
    } else if (auto const* p = std::get_if<ParamValue>(&e)) {
      OFXValue v = get(_controlCode(p->id));
      if (auto const* i = std::get_if<int>(&v)) {
        raw[p->id] = *i;
      } else if (auto const* f = std::get_if<float>(&v)) {
        // Sliders within -9 to 9 count in hundredths, so 0.53 becomes 53; a wider one uses its
        // entry's own scale.
        float factor = (p->min >= -9 && p->max <= 9) ? 100.0f : p->scale;
        raw[p->id] = priv::rawFromFloat(*f, factor);
      }
    }
  }
  return raw;
}

// If the values cannot be read, no flag is touched. Either callback may be empty, which skips that
// half.
void vOFX::enableParams(Get const& get, SetFlag const& setEnabled, SetFlag const& setHidden) const {
  std::unique_ptr<InternalData> data = readParams(get);
  if (!data) return;
  Params tree = base().allParams();
  if (setEnabled) _enableParams(setEnabled, data->values, tree);
  if (setHidden) _hideParams(setHidden, data->values, tree);
}

void vOFX::_enableParams(SetFlag const& set, void* values, Params const& params) const {
  vBase const& product = base();
  for (auto const& e : params) {
    if (auto const* v = std::get_if<ParamValue>(&e)) {
      set(_controlCode(v->id), product.enableParam(v->id, values));
    } else if (auto const* c = std::get_if<ParamPopup>(&e)) {
      set(_controlCode(c->id), product.enableParam(c->id, values));
    } else if (auto const* g = std::get_if<ParamGroup>(&e)) {
      set(_groupCode(g->id), product.enableParam(g->id, values));
      _enableParams(set, values, g->params);
    }
  }
}

// An empty answer from the product sets nothing, so the parameter keeps its present hidden state.
// Children are asked separately from their group.
void vOFX::_hideParams(SetFlag const& set, void* values, Params const& params) const {
  vBase const& product = base();
  for (auto const& e : params) {
    if (auto const* v = std::get_if<ParamValue>(&e)) {
      if (auto h = product.hiddenParam(v->id, values)) set(_controlCode(v->id), *h);
    } else if (auto const* c = std::get_if<ParamPopup>(&e)) {
      if (auto h = product.hiddenParam(c->id, values)) set(_controlCode(c->id), *h);
    } else if (auto const* g = std::get_if<ParamGroup>(&e)) {
      if (auto h = product.hiddenParam(g->id, values)) set(_groupCode(g->id), *h);
      _hideParams(set, values, g->params);
    }
  }
}

namespace priv {

// The caller still has to set the hidden flag and add the returned parameter to the page.
OFX::DoubleParamDescriptor* defineFloatSliderParam(OFX::ImageEffectDescriptor& desc, std::string const& name,
                                                   std::string const& label, std::string const& hint, int min, int max,
                                                   int value, OFX::GroupParamDescriptor* group) {
  auto* p = desc.defineDoubleParam(name);
  setLabels(p, label);
  p->setScriptName(name);
  p->setHint(hint);
  p->setDefault(static_cast<double>(value));
  p->setRange(static_cast<double>(min), static_cast<double>(max));
  p->setDisplayRange(static_cast<double>(min), static_cast<double>(max));
  if (group) p->setParent(*group);
  return p;
}

int rawFromFloat(float f, float factor) {
  double product = static_cast<double>(f) * static_cast<double>(factor);
  // These three exits come before the casts because converting a non-finite or out-of-range double
  // to int is undefined.
  if (!std::isfinite(product)) return 0;
  if (product >= 2147483647.0) return 2147483647;
  if (product <= -2147483648.0) return -2147483647 - 1;
  double whole = std::nearbyint(product);
  // The float carries about 24 bits: a product that close to a whole number
  // is that number, not the step below it.
  double tolerance = std::max(std::fabs(product), 1.0) * 4.0 * FLT_EPSILON;
  if (std::fabs(product - whole) <= tolerance) return static_cast<int>(whole);
  return static_cast<int>(std::trunc(product));
}

}  // namespace priv

VT_PLUGINROOT_NAMESPACE_END
