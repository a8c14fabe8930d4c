// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The common image kernels, registered after every product's own kernels in
// one fixed order. The block fills as the common kernels are written; until
// then it is empty and the product lists are complete on their own.
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> commonKernelBlock() { return {}; }

}  // namespace VT_PSDK_NS
