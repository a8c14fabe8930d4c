// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The build's fixed product identity. Each plug-in deliverable links exactly
// one identity library (about_<prefix>_ofx or about_<prefix>_ae), so the
// values are constants of the deliverable, never read at run time.

#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

class About {
public:
  static std::wstring VtProductName();
  static std::wstring ProductEditionName();
  static int ProductBuildNumber();
  static int ProductVersionMajor();
  static int ProductVersionMinor();
  static int ProductVersionBug();
  static int ProductVersionBuild();
  // One character: "V" in the OpenFX builds, "P" in the Adobe builds.
  static std::wstring CodeBaseProduct();
  static std::string CodeBaseProductA();
  static int CodeBaseNumber();
};

VT_NAMESPACE_END
