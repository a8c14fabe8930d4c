// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The unit tests link the OpenFX binding with the rest of the plug-in root;
// it binds the test product.
#include "pluginroot/ofx/plugin.h"
#include "test_product.h"

VT_OFX_PRODUCT(VT_PLUGINROOT_NS::testproduct::Product,
               {"com.vantrel.test.UnitProduct", 1, 0, "Unit Product", "Product of the unit tests"})
