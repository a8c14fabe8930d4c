// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise-reduction effect bound as the Quenfold6OFX bundle.
#include "pluginroot/ofx/plugin.h"
#include "quenfold/qf_base.h"

VT_OFX_PRODUCT(VT_PLUGINROOT_NS::qf::qfBase,
               {"com.vantrel.Quenfold6OFX", 6, 0, "Quenfold", "Quenfold plugin for DaVinci Resolve"})
