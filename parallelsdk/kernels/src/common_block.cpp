// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The common image kernels, registered after every product's own kernels in
// one fixed order, the same in every product build.
#include <vector>

#include "kernels/common_lists.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> commonKernelBlock() {
  static const std::vector<KernelRegistration> block = [] {
    std::vector<KernelRegistration> all;
    for (const auto family : {gaussianKernels(), conversionKernels(), pyramidKernels(), resampleKernels(),
                              modelMaskKernels(), areaKernels(), modelInputAreaKernels(), maskBlurKernels(),
                              boxKernels()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return block;
}

}  // namespace VT_PSDK_NS
