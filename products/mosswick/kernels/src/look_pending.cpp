// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names, without kernels yet, of the families whose bodies are
// still to come, so that every registered name already matches its place.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kArgbGrain = mw::namesOnly<mw::kArgbGrainRange.count>(mw::kArgbGrainRange.first);
constexpr auto kHighlightWriter = mw::namesOnly<mw::kHighlightWriterRange.count>(mw::kHighlightWriterRange.first);
constexpr auto kHalationBloom = mw::namesOnly<mw::kHalationBloomRange.count>(mw::kHalationBloomRange.first);
constexpr auto kBlur = mw::namesOnly<mw::kBlurRange.count>(mw::kBlurRange.first);
constexpr auto kColorLut = mw::namesOnly<mw::kColorLutRange.count>(mw::kColorLutRange.first);
}  // namespace

std::span<const KernelRegistration> argbGrainKernels() { return kArgbGrain; }
std::span<const KernelRegistration> highlightWriterKernels() { return kHighlightWriter; }
std::span<const KernelRegistration> halationBloomKernels() { return kHalationBloom; }
std::span<const KernelRegistration> blurKernels() { return kBlur; }
std::span<const KernelRegistration> colorLutKernels() { return kColorLut; }

}  // namespace VT_PSDK_NS
