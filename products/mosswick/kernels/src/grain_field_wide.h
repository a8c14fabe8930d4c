// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The AVX2 and AVX-512 fine grain, grain smoothing and grain rescale
// (grain_field_avx2.cpp, grain_field_avx512.cpp).

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

inline constexpr std::uint32_t kFineGrainPrime = 668265261u;

// One row of fine grain: its base word, amplitudes and octave seeds.
struct FineGrainRow {
  std::uint32_t base;  // 3 x plane width x row
  std::int32_t ampY, ampCr, ampCb;
  std::int32_t octaves;        // 1..12
  const std::uint32_t* seeds;  // seed x 214013 per octave
};

// Adds the octaves to columns 0 .. width - 1 of the three plane rows, eight
// at a time; returns how many columns it did (a multiple of 8).
std::int32_t addFineGrain8(const FineGrainRow& row, std::int32_t* py, std::int32_t* pcr, std::int32_t* pcb,
                           std::int32_t width);

// The smoothing of columns j .. inner - 1 of one plane row (above a, the row
// m, below b; every column j - 1 .. inner inside the row), eight at a time
// with the integer sums and float steps of the four-column path; returns
// the first column it did not do.
std::int32_t smoothGrain8(const std::int32_t* a, const std::int32_t* m, const std::int32_t* b, std::int32_t* out,
                          std::int32_t j, std::int32_t inner, float s, float keep);

// One row of the grain rescale: the row's factors (as the four-column
// path forms them), the last sample index and the three source and
// destination planes, the destination at the row's first sample.
struct ScaleGrainRow {
  float S, T, ratio;
  std::int32_t W;  // plane width
  float r0, r1, wy0, wy1, u;
  std::int32_t last;
  const std::int32_t* src[3];
  std::int32_t* dst[3];
};

// Rescales columns 0 .. width - 1 of the row eight at a time with the float
// steps of the four-column path; returns how many it did (a multiple of 8).
std::int32_t scaleGrain8(const ScaleGrainRow& row, std::int32_t width);

// The same three sixteen columns at a time (AVX-512), with the same results.
std::int32_t addFineGrain16(const FineGrainRow& row, std::int32_t* py, std::int32_t* pcr, std::int32_t* pcb,
                            std::int32_t width);
std::int32_t smoothGrain16(const std::int32_t* a, const std::int32_t* m, const std::int32_t* b, std::int32_t* out,
                           std::int32_t j, std::int32_t inner, float s, float keep);
std::int32_t scaleGrain16(const ScaleGrainRow& row, std::int32_t width);

}  // namespace VT_PSDK_NS::mw
