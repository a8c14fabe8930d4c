// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The direction estimate's window of one channel, shared by the baseline
// and the AVX2 steps (which include nothing else of the kernels, so that no
// inline code is compiled twice with different instruction sets).

#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::qf::grad {

// Value counted for a sample outside the image.
inline constexpr std::int64_t kOutsideTerm = 134217727;
// Cap of cost(1); a direction 1 that reaches it gives 0.
inline constexpr std::int64_t kCostCap = 2147483647;

inline constexpr std::int32_t kDirectionChunk = 256;

// Sample offsets of directions 1 to 8 (index 0 unused): {dx, dy} of each side.
inline constexpr std::int32_t kDirectionPairs[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                                                          {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                                                          {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// One channel of rows r - 2 .. r + 2 for columns x0 - 2 .. x0 + count + 1
// (index i is column x0 - 2 + i); rows outside the image are marked.
struct DirectionWindow {
  std::int32_t v[5][kDirectionChunk + 4];
  bool rowInside[5];
};

// Directions of the eight pixels at window indexes i .. i + 7, all of whose
// sample columns lie inside the image (AVX2).
void directions8Avx2(const DirectionWindow& w, std::int32_t i, std::uint8_t out[8]) noexcept;

// The direction correction of byte `channel` of columns 1 .. last - 1 of a
// raw direction row (four-byte pixels; above, centre and below its rows),
// into the same byte of out (AVX2): the centre keeps its direction unless
// another of the candidates 1..8 scores strictly higher over the 3 x 3
// neighbourhood, the lowest among equal scores; 0 stays 0. scores + 8 n
// holds the eight candidate scores of a direction byte n.
void correctRowAvx2(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below, int channel,
                    std::int32_t last, const std::int32_t* scores, std::uint8_t* out) noexcept;

}  // namespace VT_PSDK_NS::qf::grad
