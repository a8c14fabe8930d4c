// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "pluginroot/params.h"

// Splits a pop-up's choice text into its choices and looks up parameters by id in nested groups.
VT_PLUGINROOT_NAMESPACE_BEGIN

std::vector<std::string> ParamPopup::choices() const {
  std::vector<std::string> out;
  if (choiceText.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = choiceText.find('|', start);
    if (bar == std::string::npos) {
      out.push_back(choiceText.substr(start));
      return out;
    }
    out.push_back(choiceText.substr(start, bar - start));
    // An empty piece is kept: "A||B" gives "A", "" and "B".
    start = bar + 1;
  }
}

std::int32_t paramId(const ParamEntry& entry) {
  return std::visit([](const auto& e) { return e.id; }, entry);
}

const ParamEntry* Params::find(int id) const {
  for (const auto& entry : *this) {
    if (paramId(entry) == id) return &entry;
    if (const auto* group = std::get_if<ParamGroup>(&entry)) {
      // Members are searched right after their group, so with duplicate ids the first in
      // depth-first order wins.
      if (const auto* found = group->params.find(id)) return found;
    }
  }
  return nullptr;
}

// Only removes the const added by this very call.
ParamEntry* Params::find(int id) { return const_cast<ParamEntry*>(static_cast<const Params&>(*this).find(id)); }

VT_PLUGINROOT_NAMESPACE_END
