// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The plug-in root's OpenFX entry may be linked into these tests, which are
// no bundle: the product it asks for makes nothing.
#include "pluginroot/ofx/plugin.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

OFXProduct const& ofxProduct() {
  static const OFXProduct product{{"com.vantrel.tests.filmlook", 1, 0, "", ""},
                                  []() -> std::shared_ptr<vOFX> { return nullptr; },
                                  []() -> std::unique_ptr<vBase> { return nullptr; }};
  return product;
}

VT_PLUGINROOT_NAMESPACE_END
