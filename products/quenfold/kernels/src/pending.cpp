// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Registered names, without kernels yet, of the output and temporal families
// whose bodies are still to come, so that every registered name already
// matches its place.
#include "families.h"

namespace VT_PSDK_NS {
namespace {
constexpr auto kCombineLevel = qf::namesOnly<qf::kCombineLevelRange.count>(qf::kCombineLevelRange.first);
constexpr auto kLightOnly = qf::namesOnly<qf::kLightOnlyRange.count>(qf::kLightOnlyRange.first);
constexpr auto kTemporal = qf::namesOnly<qf::kTemporalRange.count>(qf::kTemporalRange.first);
constexpr auto kSevenSource = qf::namesOnly<qf::kSevenSourceRange.count>(qf::kSevenSourceRange.first);
}  // namespace

std::span<const KernelRegistration> combineLevelKernels() { return kCombineLevel; }
std::span<const KernelRegistration> lightOnlyKernels() { return kLightOnly; }
std::span<const KernelRegistration> temporalKernels() { return kTemporal; }
std::span<const KernelRegistration> sevenSourceKernels() { return kSevenSource; }

}  // namespace VT_PSDK_NS
