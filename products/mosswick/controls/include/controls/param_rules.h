// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Which controls are enabled and which are hidden, from the current block
// and the selected look.

#include <optional>

#include "effect/filter_params.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {

// False for a null block.
bool EnableParam(int id, const MWParamBlock* block);
// No opinion (the tree's flag stays) for a null block or an id without a
// rule.
std::optional<bool> HiddenParam(int id, const MWParamBlock* block);

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
