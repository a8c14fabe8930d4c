// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names, without kernels yet, of the highlight masks and host
// writers.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kHighlightWriter = mw::namesOnly<mw::kHighlightWriterRange.count>(mw::kHighlightWriterRange.first);
}  // namespace

std::span<const KernelRegistration> highlightWriterKernels() { return kHighlightWriter; }

}  // namespace VT_PSDK_NS
