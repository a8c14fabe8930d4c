// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The families of the film-look build's own kernels. Each returns its
// registrations in registration order; productKernelList() joins them in the
// order listed here (84 kernels, names in kernel_names.h).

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

// 12: "process_apply3DLUT_" + source layout, host-format order.
std::span<const KernelRegistration> lutInputKernels();
// 6: fine grain, grain rescale, the two seam blends, plane copy, smoothing.
std::span<const KernelRegistration> grainFieldKernels();
// 9: "process_applyMWGrain_" members 1 to 9 of the host-format order.
std::span<const KernelRegistration> grainOutputKernels();
// 3: "process_applyMWGrain_" ARGB8, ARGB15, ARGB32.
std::span<const KernelRegistration> argbGrainKernels();
// 25: 13 highlight masks, 12 host writers.
std::span<const KernelRegistration> highlightWriterKernels();
// 17: halation input, halation and bloom colour, composite, 12 mask views,
// RGB scale.
std::span<const KernelRegistration> halationBloomKernels();
// 11: 5 recursive blur passes, 6 box blurs with transpose.
std::span<const KernelRegistration> blurKernels();
// 1: the colour lattice bake.
std::span<const KernelRegistration> colorLutKernels();

// The positions the film-look build keeps free in the common block after the
// Gaussian passes (the common block asks for them; kernel_names.h).
std::span<const KernelRegistration> commonBlockGap();

namespace mw {

// 2: the banded box blurs and their edge rows (box_bands.h), registered
// after the common block.
std::span<const KernelRegistration> boxBandKernels();
// 1: the three grain smoothings in one (grain_bands.h), after the box blurs.
std::span<const KernelRegistration> grainBandKernels();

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

}  // namespace mw
}  // namespace VT_PSDK_NS
