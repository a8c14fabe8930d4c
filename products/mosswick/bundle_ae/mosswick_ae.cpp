// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look bound as the Mosswick3AE Adobe bundle.
#include "effect/mw_base.h"
#include "pluginroot/adobe/effect.h"

VT_AE_PRODUCT(VT_PLUGINROOT_NS::mw::mwBase, "Mosswick", "VT_MW3V_V1", "Vantrel", 0x183801, VT_MW_AE_SUPPORT_URL, 160)
