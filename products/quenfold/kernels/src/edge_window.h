// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The edge detectors' window of one channel, shared by the baseline and the
// AVX2 steps (which include nothing else of the kernels, so that no inline
// code is compiled twice with different instruction sets).

#include <emmintrin.h>

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::edge {

inline constexpr std::int32_t kEdgeChunk = 256;

// The ring of eight neighbours: (column offset, row offset).
inline constexpr std::int32_t kRing[8][2] = {{0, -2}, {-1, -1}, {+1, -1}, {-2, 0},
                                             {+2, 0}, {-1, +1}, {+1, +1}, {0, +2}};

// One channel of rows r - 2 .. r + 2 (clamped) for the columns x0 - 2 ..
// x0 + count + 1 clamped to the image (index i is column x0 - 2 + i): with
// both clamps done here, every pixel reads its ring without tests.
struct EdgeWindow {
  std::int32_t v[5][kEdgeChunk + 4];
};

// Largest absolute ring difference of the pixels j .. of the window, eight
// per step while j + 8 <= count (AVX2); returns the first pixel it left.
std::int32_t ringMax8Avx2(const EdgeWindow& w, std::int32_t j, std::int32_t count, std::int32_t* out) noexcept;

// min(255, m x 255 / d) of four lanes in one 256-bit double division
// (AVX2), m >= 0 below 2^17: d = 2 t, or 2^31 from t >= 2^30 on (the
// strength), or with `fine` d = 8 t (the fine levels' chroma); t > 0.
__m128i strengths4Avx2(__m128i m, __m128i t, bool fine) noexcept;

}  // namespace VT_PSDK_NS::qf::edge
