// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 composite of halation and bloom over a frame row (glow_avx2.cpp)
// and its AVX-512 form (glow_avx512.cpp).

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

// One prepared full-size row: the upper and lower half-size rows of the
// halation, glow and bloom maps (null: the map is switched off), their last
// column, the falloff weights by colour sum (null: weight 1) and the hue and
// saturation. The switches are 0 or 1 and every value lies in the range the
// vector lanes hold exactly (GlowMaps::addRowSse's bounds).
struct GlowRow {
  const void* upper[3];
  const void* lower[3];
  std::int32_t lastColumn[3];
  const float* halationWeight;
  const float* bloomWeight;
  float hue, saturation;
};

// The composite of pixels from .. n - 1 (from even) eight at a time, the
// same integer and float steps per lane as the four-pixel path, from the
// frame's R, G, B, A words into out (which may be in); stops where a map's
// right edge needs clamping and returns the first pixel it did not do.
std::int32_t addGlowRow8(const GlowRow& row, const std::uint16_t* in, std::uint16_t* out, std::int32_t n,
                         std::int32_t from = 0);
// The same sixteen at a time (AVX-512, glow_avx512.cpp), from pixel 0.
std::int32_t addGlowRow16(const GlowRow& row, const std::uint16_t* in, std::uint16_t* out, std::int32_t n);

// The bloom colour of pixels 0 .. n - 1 of one row eight at a time, the
// per-pixel steps lane by lane, from the sharp and blurred rows' words into
// out: the edge weight min(x, w - x, mx) dy gain / area per column, then
// the truncated channel differences, their sum, a third of it limited to
// 0..65535. Needs |gain| <= 8192, which keeps every product and sum inside
// int32. Returns how many pixels it did (a multiple of 8).
std::int32_t bloomColorRow8(const std::uint16_t* sharp, const std::uint16_t* blurred, std::uint16_t* out,
                            std::int32_t n, std::int32_t w, std::int32_t mx, std::int32_t dy, float gain, float area);

// The halation colour of pixels 0 .. n - 1 of one row eight at a time, the
// per-pixel steps lane by lane, from the sharp and blurred rows' words into
// out: the power of the blurred mean taken from meanPower by colour sum,
// times the squared mean difference, the gain and the boost, limited to
// 0..65535 in red. Returns how many pixels it did (a multiple of 8).
std::int32_t halationColorRow8(const std::uint16_t* sharp, const std::uint16_t* blurred, std::uint16_t* out,
                               std::int32_t n, const float* meanPower, float gain, float boost);

// The halation input's inner outputs from .. end - 1, two per vector: the
// 3 x 3 sums of source columns 2x - 1 .. 2x + 1 of the three lines (each
// column read whole, so 2 (end - 1) + 1 must be a column of the lines), then
// the same float steps per lane as the four-lane path. Returns the first
// output not done (from plus an even count).
std::int32_t halationInputPairs(const std::uint16_t* const* lines, std::uint16_t* out, std::int32_t from,
                                std::int32_t end);

// R, G, B of pixels 0 .. n - 1 times factor, limited to 0..65535 in float
// (NaN gives 0) and truncated, alpha kept, four pixels per step with the
// four-lane path's steps per lane; out may be in. Returns how many pixels it
// did (a multiple of 4).
std::int32_t scaleRGBPixels(const std::uint16_t* in, std::uint16_t* out, std::int32_t n, float factor);

}  // namespace VT_PSDK_NS::mw
