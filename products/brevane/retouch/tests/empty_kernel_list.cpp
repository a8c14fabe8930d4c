// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// These tests queue no kernels: the build's own kernel list is empty.
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> productKernelList() { return {}; }

}  // namespace VT_PSDK_NS
