// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/container.h"

#include <cstdlib>

#if defined(VT_PLUGIN_BUILD)
#include "foundation/about.h"
#endif

// Tells whether the process counts as sandboxed, by product letter in plug-in builds and otherwise
// by an environment variable, and names the app group whose container sandboxed code uses.
VT_NAMESPACE_BEGIN
namespace util::container {

bool IsSandboxMode() {
#if defined(VT_PLUGIN_BUILD)
  const std::string letter = About::CodeBaseProductA();
  if (letter == "F") return true;
  if (letter == "V") return false;
#endif
  return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
}

std::string GetSandboxGroup() { return "Q4K71ZTN02.info"; }

}  // namespace util::container
VT_NAMESPACE_END
