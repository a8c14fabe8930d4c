// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film-look build's own kernels, registered before the common block, the
// common-block positions the build keeps free, and its kernels after the
// block.
#include <vector>

#include "families.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> productKernelList() {
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> all;
    for (const auto family : {lutInputKernels(), grainFieldKernels(), grainOutputKernels(), argbGrainKernels(),
                              highlightWriterKernels(), halationBloomKernels(), blurKernels(), colorLutKernels()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return list;
}

std::span<const KernelRegistration> productKernelTail() {
  static const std::vector<KernelRegistration> list = [] {
    std::vector<KernelRegistration> all;
    for (const auto family : {mw::boxBandKernels(), mw::grainBandKernels()}) all.insert(all.end(), family.begin(), family.end());
    return all;
  }();
  return list;
}

namespace {
constexpr auto kGap = [] {
  std::array<KernelRegistration, mw::kCommonGapNames.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = mw::nameOnly(mw::kCommonGapNames[i]);
  return out;
}();
}  // namespace

// Overrides the common block's default (no gap) in every program that links
// the film-look kernels: it lives in the object that defines
// productKernelList, which every such program uses.
std::span<const KernelRegistration> commonBlockGap() { return kGap; }

}  // namespace VT_PSDK_NS
