// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names, without kernels yet, of the level-0, preview-mask,
// mask up-scaling and masked level-0 families, so that every registered name
// already matches its place.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kLevel0 = bv::namesOnly<bv::kLevel0Range.count>(bv::kLevel0Range.first);
constexpr auto kPreviewMask = bv::namesOnly<bv::kPreviewMaskRange.count>(bv::kPreviewMaskRange.first);
constexpr auto kMaskUpscale = bv::namesOnly<bv::kMaskUpscaleRange.count>(bv::kMaskUpscaleRange.first);
constexpr auto kLevel0Mask = bv::namesOnly<bv::kLevel0MaskRange.count>(bv::kLevel0MaskRange.first);
}  // namespace

std::span<const KernelRegistration> level0Kernels() { return kLevel0; }
std::span<const KernelRegistration> previewMaskKernels() { return kPreviewMask; }
std::span<const KernelRegistration> maskUpscaleKernels() { return kMaskUpscale; }
std::span<const KernelRegistration> level0MaskKernels() { return kLevel0Mask; }

}  // namespace VT_PSDK_NS
