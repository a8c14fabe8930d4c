// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The families of the noise build's own kernels. Each returns its
// registrations in registration order; productKernelList() joins them in
// table order (names in kernel_names.h), the SDK registers the common block
// after them, and productKernelTail() the kernels of kTailKernelNames last.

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

// 3 (positions 0..2): edge detector, fast edge detector, weak-edge suppression.
std::span<const KernelRegistration> edgeKernels();
// 2 (3..4): direction estimate and direction correction.
std::span<const KernelRegistration> gradientKernels();
// 1 (5): edge-directed smoothing.
std::span<const KernelRegistration> smoothKernels();
// 14 (6..19): "process_qf_combineLevels_" + output layout.
std::span<const KernelRegistration> combineLevelKernels();
// 13 (20..32): "process_qf_applyLightOnly_" + output layout.
std::span<const KernelRegistration> lightOnlyKernels();
// 12 (33..44): temporal combination of edge and direction maps.
std::span<const KernelRegistration> temporalKernels();
// 1 (45): seven-source averaging.
std::span<const KernelRegistration> sevenSourceKernels();
// 1 (46): 3 x 3 blur of the luma edge strength.
std::span<const KernelRegistration> blurEdgeKernels();
std::span<const KernelRegistration> upscaleKernels();
std::span<const KernelRegistration> coarserChromaKernels();
std::span<const KernelRegistration> limitSharpeningKernels();
std::span<const KernelRegistration> centredKernels();
std::span<const KernelRegistration> symmetricBlurKernels();
// After the common block: the luma blur's symmetric vertical pass, and the
// upscale's vertical pass into a level of even height.
std::span<const KernelRegistration> symmetricBlurVerticalKernels();
std::span<const KernelRegistration> centredRowKernels();

namespace qf {

// Registration of the kernel of this name with its CPU body.
template <auto Body>
constexpr KernelRegistration registration(std::string_view name) {
  return {func::fnv1a64(name), &installKernel<Body>};
}

// Registration of kernel k of kKernelNames with its CPU body.
template <auto Body>
constexpr KernelRegistration registration(std::size_t k) {
  return registration<Body>(kKernelNames[k]);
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

}  // namespace qf
}  // namespace VT_PSDK_NS
