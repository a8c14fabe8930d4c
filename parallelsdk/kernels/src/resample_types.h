// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the float YCC second passes hand their AVX2 row loop. Kept free of
// inline code: the AVX2 source includes it, and no inline function may be
// compiled there for the baseline sources to share.

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

// The destination of a second pass: interleaved 8-bit RGB, or three planes
// of floats in the symmetric range or by mean and deviation.
enum class SecondOut : int { rgb8, symmetric, meanDeviation };

// Model-input normalisation constants, shared so that both paths use the
// same single-precision values.
inline constexpr float kSymmetricOffset = -0.49803921580314636f;  // -127/255
inline constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
inline constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};

// The resolved taps of one destination row down a four-float intermediate:
// linear (row0 x w0 + row1 x w1) or normalised (sum of row_k x w_k in tap
// order, divided by den).
struct ColumnRows {
  const float* rows[4];  // four floats per pixel
  float weight[4];
  std::int32_t count;
  bool linear;
  float den;
};

// Pixels j .. end - 1 of a float YCC second pass in groups of eight
// (resample_avx2.cpp, called only when the machine has AVX2); returns the
// first pixel it left for the narrower paths. dst is the destination row
// (PxRGB8 or float), plane the distance between planes in floats.
std::int32_t floatSecondPassAvx2(const ColumnRows& taps, float bias, SecondOut out, void* dst, std::int64_t plane,
                                 std::int32_t j, std::int32_t end);

// Columns j .. end - 1 of a YCC first pass (linear, or area when area is
// set) in groups of eight (resample_avx2.cpp, AVX2 only): src is the source
// row of n YCC pixels, s the scale, dst the row of four-float pixels.
// Returns the first column it left for the narrower paths.
std::int32_t yccFirstPassAvx2(const void* src, std::int32_t n, float s, bool area, float* dst, std::int32_t j,
                              std::int32_t end);

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
