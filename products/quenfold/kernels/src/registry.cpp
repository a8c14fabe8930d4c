// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise build's own kernels, registered before the common block, and its
// kernels after the block.
#include <vector>

#include "families.h"

namespace VT_PSDK_NS {

// The first call joins the family lists into one function-local static vector, whose
// initialisation is thread-safe. Later calls return a span over that same storage, which stays
// valid because nothing changes the vector afterwards.
std::span<const KernelRegistration> productKernelList() {
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> all;
    for (const auto family :
         {edgeKernels(), gradientKernels(), smoothKernels(), combineLevelKernels(), lightOnlyKernels(),
          temporalKernels(), sevenSourceKernels(), blurEdgeKernels(), upscaleKernels(), coarserChromaKernels(),
          limitSharpeningKernels(), centredKernels(), symmetricBlurKernels()}) {
      // Appending keeps the braced order of families and each family's own order, so reordering
      // the braces reorders the registrations callers see.
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return list;
}

std::span<const KernelRegistration> productKernelTail() {
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> all;
    // These two families belong to this list alone; adding one to productKernelList as well would
    // register its kernels in both.
    for (const auto family : {symmetricBlurVerticalKernels(), centredRowKernels()})
      all.insert(all.end(), family.begin(), family.end());
    return all;
  }();
  return list;
}

}  // namespace VT_PSDK_NS
