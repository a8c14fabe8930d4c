// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look bound as the Mosswick3OFX OpenFX bundle.
#include "effect/mw_base.h"
#include "pluginroot/ofx/plugin.h"

VT_OFX_PRODUCT(VT_PLUGINROOT_NS::mw::mwBase,
               {"com.vantrel.Mosswick3OFX", 3, 0, "Mosswick 3", "Film look: grain, halation, bloom and colour"})
