// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product has no kernels of its own; it queues the common block's.
#include "parallelsdk/registry.h"

std::span<const VT_PSDK_NS::KernelRegistration> VT_PSDK_NS::productKernelList() { return {}; }
