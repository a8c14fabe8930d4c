// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The common image kernels, registered after every product's own kernels in
// one fixed order, the same in every product build.
#include <vector>

#include "kernels/common_lists.h"

namespace VT_PSDK_NS {

// Registrations a product build places between the Gaussian passes and the
// conversions (names without kernels, keeping the registered names of the
// rest of the block where that product's GPU library expects them). A
// product that needs them defines this function in the object file that
// defines its productKernelList; without one the block has no gap.
[[gnu::weak]] std::span<const KernelRegistration> commonBlockGap() { return {}; }

std::span<const KernelRegistration> commonKernelBlock() {
  static const std::vector<KernelRegistration> block = [] {
    std::vector<KernelRegistration> all;
    for (const auto family :
         {gaussianKernels(), commonBlockGap(), conversionKernels(), pyramidKernels(), resampleKernels(),
          modelMaskKernels(), areaKernels(), modelInputAreaKernels(), maskBlurKernels(), boxKernels()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return block;
}

}  // namespace VT_PSDK_NS
