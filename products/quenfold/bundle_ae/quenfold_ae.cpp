// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise-reduction effect bound as the Quenfold6AE bundle.
#include "pluginroot/adobe/effect.h"
#include "quenfold/qf_base.h"

VT_AE_PRODUCT(VT_PLUGINROOT_NS::qf::qfBase, "Quenfold", "VT_QF6V_V2", "Vantrel", 0x303801,
              "https://www.vantrel.example", 160)
