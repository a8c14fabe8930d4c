// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/vbase.h"

// Carries parameter values between the parameter tree and a product's values block, and tears down
// the shared global object. Both tree walks recurse into groups and pass values on through
// _mapParam.
VT_PLUGINROOT_NAMESPACE_BEGIN

bool vBase::handleParam(int id, const InternalData* data, Apply apply) const {
  if (!apply) return false;
  apply({});
  return true;
}

Params vBase::_resetValues(void* values, const Params& params) const {
  Params out = params;
  for (auto& entry : out) {
    const int id = paramId(entry);
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ParamValue> || std::is_same_v<E, ParamPopup>) {
            _mapParam(id, values, e.value);
          }
          // Asked after this entry's value is mapped; entries further on in the tree have not been
          // mapped yet.
          e.enabled = enableParam(id, values);
          // Without an answer the flag copied from params stays.
          if (const auto hidden = hiddenParam(id, values)) e.hidden = *hidden;
          if constexpr (std::is_same_v<E, ParamGroup>) e.params = _resetValues(values, e.params);
        },
        entry);
  }
  return out;
}

bool vBase::_readParams(void* values, const std::map<int, int>& raw, const Params& params) const {
  for (const auto& entry : params) {
    if (const auto* group = std::get_if<ParamGroup>(&entry)) {
      if (!_readParams(values, raw, group->params)) return false;
      continue;
    }
    if (std::holds_alternative<ParamButton>(entry)) continue;
    const int id = paramId(entry);
    // An id absent from raw leaves its value untouched.
    if (const auto found = raw.find(id); found != raw.end()) _mapParam(id, values, found->second);
  }
  return true;
}

void vBase::resetGlobal(std::function<void()> onReset) {
  std::lock_guard create(_globalCreateMutex);
  std::unique_lock lock(_globalMutex);
  if (onReset) onReset();
  if (_global) {
    // shutdown() runs while _global still owns the object, with both mutexes held.
    _global->shutdown();
    _global.reset();
  }
}

VT_PLUGINROOT_NAMESPACE_END
