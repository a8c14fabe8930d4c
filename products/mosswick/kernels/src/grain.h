// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The integer-hash noise of the fine grain.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

// Noise value 0..32767 of a 32-bit position word.
std::int32_t grainNoise(std::uint32_t x) noexcept;
// One octave's contribution to a plane sample from a noise value n:
// ((((((n - 16383) amp) >> 8) gain) >> 15) f) / 40, in wrapping int32.
std::int32_t octaveGrain(std::int32_t n, std::int32_t amp, std::int32_t gain, std::int32_t f) noexcept;

}  // namespace VT_PSDK_NS::mw
