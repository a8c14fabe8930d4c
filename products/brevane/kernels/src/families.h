// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The families of the skin-retouch build's own kernels. Each returns its
// registrations in registration order; productKernelList() joins them in the
// order listed here (42 kernels, names in kernel_names.h).

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "kernel_names.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/registry.h"

namespace VT_PSDK_NS {

// 0..2: edge detector, direction map, gradient correction.
std::span<const KernelRegistration> edgeGradientKernels();
// 3: edge-aware level smoothing.
std::span<const KernelRegistration> smoothKernels();
// 4..5: "process_bv_combineLevels", "process_bv_combineLevel1".
std::span<const KernelRegistration> combineLevelKernels();
// 6..17: "process_bv_combineLevel0_" + layout, host-format order.
std::span<const KernelRegistration> level0Kernels();
// 18: "process_bv_createPreviewMask".
std::span<const KernelRegistration> previewMaskKernels();
// 19..22: mask doubling, one-byte stage 1 and 2, four-channel stage 1 and 2.
std::span<const KernelRegistration> maskUpscaleKernels();
// 23..34: "process_bv_combineLevel0Mask_" + layout, host-format order.
std::span<const KernelRegistration> level0MaskKernels();
// 35..41: the bilateral grid's seven steps.
std::span<const KernelRegistration> bilateralKernels();

// The positions the skin-retouch build keeps free in the common block after
// the Gaussian passes (the common block asks for them; kernel_names.h).
std::span<const KernelRegistration> commonBlockGap();

namespace bv {

// Registration of kernel k of kKernelNames with its CPU body.
template <auto Body>
constexpr KernelRegistration registration(std::size_t k) {
  return {func::fnv1a64(kKernelNames[k]), &installKernel<Body>};
}

// A registered name that holds no kernel.
inline void installNoKernel(const std::string&) {}
constexpr KernelRegistration nameOnly(std::string_view name) { return {func::fnv1a64(name), &installNoKernel}; }

// Names only, for the N kernels of kKernelNames from first on.
template <std::size_t N>
constexpr std::array<KernelRegistration, N> namesOnly(std::size_t first) {
  std::array<KernelRegistration, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = nameOnly(kKernelNames[first + i]);
  return out;
}

}  // namespace bv
}  // namespace VT_PSDK_NS
