// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_applyMWGrain_" ARGB8, ARGB15 and ARGB32: the grain application
// of the other host layouts, stored as A, R, G, B (8-bit high bytes,
// 0..32768, or floats), the layouts the After Effects path hands over.
#include <array>

#include "families.h"
#include "grain_apply.h"

namespace VT_PSDK_NS {

std::span<const KernelRegistration> argbGrainKernels() {
  static const std::array<KernelRegistration, mw::kArgbGrainRange.count> kArgbGrain = [] {
    const mw::Host layouts[] = {mw::Host::ARGB8, mw::Host::ARGB15, mw::Host::ARGB32};
    std::array<KernelRegistration, mw::kArgbGrainRange.count> out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
      out[k] = {func::fnv1a64(mw::kKernelNames[mw::kArgbGrainRange.first + k]), mw::argbGrainInstaller(layouts[k])};
    }
    return out;
  }();
  return kArgbGrain;
}

}  // namespace VT_PSDK_NS
