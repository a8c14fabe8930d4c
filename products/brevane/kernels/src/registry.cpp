// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The skin-retouch build's own kernels, registered before the common block,
// and the common-block positions the build keeps free.
#include <vector>

#include "families.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> productKernelList() {
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> all;
    for (const auto family : {edgeGradientKernels(), smoothKernels(), combineLevelKernels(), level0Kernels(),
                              previewMaskKernels(), maskUpscaleKernels(), level0MaskKernels(), bilateralKernels()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return list;
}

namespace {
constexpr auto kGap = [] {
  std::array<KernelRegistration, bv::kCommonGapNames.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = bv::nameOnly(bv::kCommonGapNames[i]);
  return out;
}();
}  // namespace

// Overrides the common block's default (no gap) in every program that links
// the skin-retouch kernels: it lives in the object that defines
// productKernelList, which every such program uses.
std::span<const KernelRegistration> commonBlockGap() { return kGap; }

}  // namespace VT_PSDK_NS
