// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// From the host's raw values to the parameter block: the defaults, the
// rewriting of the raw map (tone-curve bases, toning presets, switches, the
// stored identities of the input LUT and the look), and the mapping of one
// value after the selected look's contribution.
//
// Every product of a host value is taken after the value has been limited to
// its parameter's range, and sums saturate, so no raw value a host or a
// project hands over overflows; in-range values map as documented.

#include <cstdint>
#include <map>

#include "effect/filter_params.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::priv {

// The low bytes of values[first ... first + 3] (0 when absent), first as the
// least significant byte.
std::uint32_t constructTag(const std::map<int, int>& values, int first);

}  // namespace mw::priv

namespace mw::controls {

// The initial block with every default of the tree mapped in tree order (the
// first look's contributions at slider position 50 included).
void ResetBlock(MWParamBlock& block);

// The rewritten copy of the host's raw values (ids absent read as 0, absent
// switches as off). Reads the LUT store to resolve the stored LUT hash.
std::map<int, int> AdjustRawValues(const std::map<int, int>& raw);

// Maps one adjusted value into the block, after the selected look's
// contribution when styles are applied. False only for a null block.
bool MapValue(MWParamBlock* block, int id, int value);

// The look's contribution to parameter `id`: rewrites `value` or writes the
// look's element of the field.
void ApplyLookContribution(MWParamBlock& block, int id, int look, int& value);

// The slider mapping of the block's selected look: apply(map, id, value) for
// every driven parameter in ascending id, each time with the whole map.
// Nothing for a null block, an empty apply or a look index outside the list.
void AdjustPresetUnderlyings(const MWParamBlock* block, const vBase::PresetApply& apply);

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
