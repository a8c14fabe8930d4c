// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The colour-look lattice: "process_calcMWColorLUT" bakes the film look's
// colour settings into an n x n x n lattice of float RGB triples in .cube
// order (red fastest, then green, then blue).
//
// Arguments: the 128-byte CreateMWColorLUTParams record, bank 1 and bank 2
// (six tables of 65536 int32 each: tone, red-difference toning,
// blue-difference toning, hue shift, saturation, lightness), the input LUT
// rows (float triples; a 4-byte placeholder when there are none) and the
// lattice (n^3 triples, written). Work size n rows x n^2 columns; row z is
// the blue index.

#include <cstdint>

#include "foundation/namespace.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/numeric.h"

namespace VT_PSDK_NS::mw {

struct CreateMWColorLUTParams {
  std::int32_t auxColor[3];  // not read by the colour computation
  std::int32_t monochrome;   // 1: monochrome rules of the core
  std::int32_t auxStrength;
  std::int32_t auxMode;
  std::int32_t toneSplit1;  // 0..512: per-channel share of the bank-1 tone table
  std::int32_t toneSplit2;
  std::int32_t satOffset1;
  std::int32_t hueOffset1;  // 2048 units per turn
  std::int32_t satOffset2;
  std::int32_t hueOffset2;
  std::int32_t auxHue;
  float desaturation;         // share of the own chroma removed per pass
  std::int32_t latticeSize;   // n
  std::int32_t blend;         // 0..128 of the graded colour against the point's own; 128: graded alone
  std::int32_t lut1DSize;     // rows of a 1D input LUT, 0: none
  std::int32_t lut3DSize;     // points per axis of a 3D input LUT, 0: none
  std::int32_t gamma;         // exponent e^(gamma / 100), 0: off
  std::int32_t exposure;      // factor 2^(exposure / 200), 0: off
  std::int32_t whiteBalance;  // non-zero: multiply by gains
  float gains[3];
  float domainScale[4];
  float domainMin[4];
};
static_assert(sizeof(CreateMWColorLUTParams) == 128);

// Entries of one bank table and bytes of one bank.
inline constexpr std::int64_t kColorTableEntries = 65536;
inline constexpr std::int64_t kColorBankBytes = 6 * kColorTableEntries * 4;

// Writes lattice entries z * n^2 + x for x in [range.first, range.end) of
// row z = range.row. Calls whose record has a lattice size below 2, or whose
// banks or lattice are too small for it, write nothing; an input LUT step
// whose rows buffer is too small for its size is skipped.
void _createMWColorLUT(const CreateMWColorLUTParams& params, common::TBufferInfo<const unsigned char*> bank1,
                       common::TBufferInfo<const unsigned char*> bank2,
                       common::TBufferInfo<const unsigned char*> lutRows, common::TBufferInfo<unsigned char*> lattice,
                       Range range);

// The colour-look core of one point: (Y 0..43983, Cr, Cb -22472..22479).
// tables: bank-1 tone, bank-2 tone, bank-1 hue shift, saturation, lightness,
// bank-2 hue shift, saturation, lightness, bank-1 red-difference,
// blue-difference, bank-2 red-difference, blue-difference. fields: the
// record's int32 fields from offset 0 to offset 48.
num::numeric3<std::int32_t> _apply_MW_color_pixel(std::int32_t r, std::int32_t g, std::int32_t b,
                                                  const std::int32_t* const (&tables)[12],
                                                  const std::int32_t (&fields)[13], float desaturation);

}  // namespace VT_PSDK_NS::mw
