// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 and AVX-512 grading of the grain output (grain_output_avx2.cpp,
// grain_output_avx512.cpp).

#include <cstdint>

#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {

// What grading a row takes: gains in 0..255, blend in 0..128.
struct GradeRow {
  const std::int32_t* curve;  // 11 gains
  std::int32_t blend;
  std::uint32_t guardShift;
  bool grain;
};

// Grades columns 0 .. n - 1 of the processed pixels p with the source pixels
// s and the columns' grain g0 (luma), g1 (red), g2 (blue), eight at a time,
// into out (R, G, B, 0 per column); returns how many it graded (a multiple
// of 8).
std::int32_t gradeColumns8(const GradeRow& m, const Px16* p, const Px16* s, const std::int32_t* g0,
                           const std::int32_t* g1, const std::int32_t* g2, std::uint16_t* out, std::int32_t n);

// The grain plane rows of a picture row: the plane rows gr and gr1 of each
// plane (luma, red, blue), gw plane columns, the period 2 gw of the picture
// columns and the phase (picture column mod period) of the first column.
struct GrainRows {
  const std::int32_t* row0[3];
  const std::int32_t* row1[3];
  std::int32_t gw, period, phase;
};

// gradeColumns8 with the grain taken from the plane rows (when m.grain) and
// each graded pixel with its source alpha written straight into the
// destination pixels out in the layout L (no view), sixteen at a time;
// returns how many it wrote (a multiple of 16).
template <Host L>
std::int32_t gradeEncode8(const GradeRow& m, const GrainRows& g, const Px16* p, const Px16* s, HostType<L>* out,
                          std::int32_t n);
// The same for the float layouts, sixteen at a time through 512-bit vectors
// (grain_output_avx512.cpp).
template <Host L>
std::int32_t gradeEncode16(const GradeRow& m, const GrainRows& g, const Px16* p, const Px16* s, HostType<L>* out,
                           std::int32_t n);

}  // namespace VT_PSDK_NS::mw
