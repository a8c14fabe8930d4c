// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Sandbox mode and the maker's app group.

#include <string>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN
namespace util::container {

// Plug-in builds: the code-base letter "F" means sandboxed, "V" not
// sandboxed; any other letter, and the installer build, defer to the
// environment variable APP_SANDBOX_CONTAINER_ID (set, whatever its value).
bool IsSandboxMode();

// The app-group identifier naming the shared container: "Q4K71ZTN02.info".
std::string GetSandboxGroup();

}  // namespace util::container
VT_NAMESPACE_END
