// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_applyMWGrain_" ARGB8, ARGB15 and ARGB32: the grain application
// of the other host layouts, stored as A, R, G, B (8-bit high bytes,
// 0..32768, or floats), the layouts the After Effects path hands over.
#include <iterator>

#include "families.h"
#include "grain_apply.h"

namespace VT_PSDK_NS {
namespace {

constexpr std::size_t F = mw::kArgbGrainRange.first;
constexpr KernelRegistration kArgbGrain[] = {
    mw::registration<&mw::applyGrain<mw::Host::ARGB8>>(F + 0),
    mw::registration<&mw::applyGrain<mw::Host::ARGB15>>(F + 1),
    mw::registration<&mw::applyGrain<mw::Host::ARGB32>>(F + 2),
};
static_assert(std::size(kArgbGrain) == mw::kArgbGrainRange.count);

}  // namespace

std::span<const KernelRegistration> argbGrainKernels() { return kArgbGrain; }

}  // namespace VT_PSDK_NS
