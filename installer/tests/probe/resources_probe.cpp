// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Prints the installer build's Resources folder.
#include <cstdio>

#include "foundation/resource.h"

int main() {
  std::printf("%s\n", util::resource::GetBundleResPath().c_str());
  return 0;
}
