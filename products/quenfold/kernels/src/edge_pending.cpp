// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names of the edge, direction and smoothing families until their
// bodies land.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kEdge = qf::namesOnly<qf::kEdgeRange.count>(qf::kEdgeRange.first);
constexpr auto kGradient = qf::namesOnly<qf::kGradientRange.count>(qf::kGradientRange.first);
constexpr auto kSmooth = qf::namesOnly<qf::kSmoothRange.count>(qf::kSmoothRange.first);
constexpr auto kBlurEdge = qf::namesOnly<qf::kBlurEdgeRange.count>(qf::kBlurEdgeRange.first);
}  // namespace

std::span<const KernelRegistration> edgeKernels() { return kEdge; }
std::span<const KernelRegistration> gradientKernels() { return kGradient; }
std::span<const KernelRegistration> smoothKernels() { return kSmooth; }
std::span<const KernelRegistration> blurEdgeKernels() { return kBlurEdge; }

}  // namespace VT_PSDK_NS
