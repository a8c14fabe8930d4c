// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise build's own kernels are not registered yet: only the common block.
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {
std::span<const KernelRegistration> productKernelList() { return {}; }
}  // namespace VT_PSDK_NS
