// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 lattice mapping and decodes of the input conversion
// (lut_input_avx2.cpp), and the AVX-512 decode of the float layouts
// (lut_input_avx512.cpp).

#include <cstdint>

#include "parallelsdk/numeric.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {

// Maps the R, G, B of internal pixels (times toUnit > 0, the factor to 0..1)
// through a lattice of n points per axis (1 <= n <= 1290) holding `entries`
// >= n^3 entries, eight pixels at a time, into mapped, each with its alpha:
// calcRGBLUT3DTetrahedral (scale 1, offset 0) and then trunc(v x 65535)
// limited to 0..65535 per channel. Returns how many pixels it mapped (count
// rounded down to a multiple of 8). plain and mapped do not overlap.
std::int32_t latticeRun8(const Px16* plain, Px16* mapped, std::int32_t count, std::int32_t n, float toUnit,
                         const num::numeric3<float>* lattice, std::uint64_t entries);
// The same sixteen pixels at a time (AVX-512; count rounded down to a
// multiple of 16).
std::int32_t latticeRun16(const Px16* plain, Px16* mapped, std::int32_t count, std::int32_t n, float toUnit,
                          const num::numeric3<float>* lattice, std::uint64_t entries);

// The decode of the VUYA, float, half-float and ARGB15 layouts (decodePixel)
// eight pixels at a time; returns how many it decoded (count rounded down to a multiple
// of 8).
template <Host L>
std::int32_t decodeRun8(const HostType<L>* src, Px16* plain, std::int32_t count);
// decodeRun8 of the float layouts four pixels per vector; returns how many
// it decoded (count rounded down to a multiple of 4).
template <Host L>
std::int32_t decodeFloat16(const HostType<L>* src, Px16* plain, std::int32_t count);

}  // namespace VT_PSDK_NS::mw
