// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 grading of the grain output (grain_output_avx2.cpp).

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

// gradeColumns8 with each graded pixel and its source alpha written straight
// into the destination pixels out in the layout L (the view mode none).
template <Host L>
std::int32_t gradeEncode8(const GradeRow& m, const Px16* p, const Px16* s, const std::int32_t* g0,
                          const std::int32_t* g1, const std::int32_t* g2, HostType<L>* out, std::int32_t n);

}  // namespace VT_PSDK_NS::mw
