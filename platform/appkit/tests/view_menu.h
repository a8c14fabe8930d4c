// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include <vector>

#include "platform/appkit.h"

namespace vttest {

// Grid (checked), Undo (disabled, Ctrl+Z), a separator, Zoom with Fit and
// 100 %, Reset. Rows from the top: 4, 24, 44 (the separator, 9 high), 53,
// 73; row centres 14, 34, (48), 63, 83.
inline std::vector<vtplatform::appkit::MenuItem> viewMenu() {
  namespace ak = vtplatform::appkit;
  ak::MenuItem grid{"Grid", 21}, undo{"Undo", 22}, separator, zoom{"Zoom"}, reset{"Reset", 24};
  grid.checked = true;
  undo.enabled = false;
  undo.keyEquivalent = "z";
  undo.modifierMask = ak::kCommandKey;
  separator.separator = true;
  zoom.submenu = {{"Fit", 31}, {"100 %", 32}};
  return {grid, undo, separator, zoom, reset};
}

}  // namespace vttest
