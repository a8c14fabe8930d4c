// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names of the edge, smoothing, level combination and bilateral
// families until their kernels land.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kEdgeGradient = bv::namesOnly<bv::kEdgeGradientRange.count>(bv::kEdgeGradientRange.first);
constexpr auto kSmooth = bv::namesOnly<bv::kSmoothRange.count>(bv::kSmoothRange.first);
constexpr auto kCombineLevel = bv::namesOnly<bv::kCombineLevelRange.count>(bv::kCombineLevelRange.first);
constexpr auto kBilateral = bv::namesOnly<bv::kBilateralRange.count>(bv::kBilateralRange.first);
}  // namespace

std::span<const KernelRegistration> edgeGradientKernels() { return kEdgeGradient; }
std::span<const KernelRegistration> smoothKernels() { return kSmooth; }
std::span<const KernelRegistration> combineLevelKernels() { return kCombineLevel; }
std::span<const KernelRegistration> bilateralKernels() { return kBilateral; }

}  // namespace VT_PSDK_NS
