// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names of the input, grain field and grain output families until
// their kernels land.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kLutInput = mw::namesOnly<mw::kLutInputRange.count>(mw::kLutInputRange.first);
constexpr auto kGrainField = mw::namesOnly<mw::kGrainFieldRange.count>(mw::kGrainFieldRange.first);
constexpr auto kGrainOutput = mw::namesOnly<mw::kGrainOutputRange.count>(mw::kGrainOutputRange.first);
}  // namespace

std::span<const KernelRegistration> lutInputKernels() { return kLutInput; }
std::span<const KernelRegistration> grainFieldKernels() { return kGrainField; }
std::span<const KernelRegistration> grainOutputKernels() { return kGrainOutput; }

}  // namespace VT_PSDK_NS
