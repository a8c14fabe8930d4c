// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The unit tests link the OpenFX binding with the plug-in root; it binds the
// skin-retouch effect.
#include "pipeline/bv_effect.h"
#include "pluginroot/ofx/plugin.h"

VT_OFX_PRODUCT(VT_PLUGINROOT_NS::bv::bvEffect,
               {"com.vantrel.Brevane5OFX", 5, 0, "Brevane", "Brevane plugin for DaVinci Resolve"})
