// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The film look's reactions to the parameter panel: the three buttons
// ("Select LUT Folder", "Inspire Me", "Save LUT File"), the storing of the
// "Input LUT" and "Style" choices by identity, and keeping both pop-ups on
// what is stored. New host values go back through `apply` only.

#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "effect/filter_params.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw::controls {

// The process's engine of "Inspire Me", seeded once from the system's random
// device on first use.
std::mt19937& DefaultRandomEngine();

std::optional<int> ExportButtonParamID();  // 154
std::optional<int> ImportButtonParamID();  // 8
std::vector<int> ActionButtonParamIDs();   // {46}

// One control change or button press (id 0: a refresh).
bool HandleParam(int id, const MWParamBlock* block, const vBase::Apply& apply,
                 std::mt19937& engine = DefaultRandomEngine());

// The values "Inspire Me" sets: a random look with random slider positions
// while styles are applied, and random values for the active toning, tone
// curve, B&W or HSL controls.
ParamValueMap InspireMe(const MWParamBlock& block, std::mt19937& engine);

// For the export button with a block: the baked LUT's temporary file.
std::optional<std::filesystem::path> HandleExport(int id, const MWParamBlock* block);

// Reloads the LUT store and points "Input LUT" (9) at the same file by name,
// or at none. False without a block.
bool ReloadExternals(const MWParamBlock* block, const vBase::Apply& apply);

// Reads and clears the LUT store's list-changed flag; false without a store.
bool NeedReloadPopup();

}  // namespace mw::controls
VT_PLUGINROOT_NAMESPACE_END
