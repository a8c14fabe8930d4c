// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The direction estimate's window of one channel, shared by the baseline
// and the AVX2 steps (which include nothing else of the kernels, so that no
// inline code is compiled twice with different instruction sets).

#include <array>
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

// The direction taken among equally good candidates, chosen so that a
// mirrored picture gets the mirrored direction (a left-right mirror swaps 2
// and 8, 3 and 7, 4 and 6 and keeps 1 and 5): entry m + 256 h + 512 c, m
// holding bit d - 1 for each candidate d, h 1 when direction 1 is at least
// as good as direction 5, c 1 when direction 1 stands at the cost cap. The
// candidates go by their smaller number: 1, the pair 2 and 8, the pair 3 and
// 7, the pair 4 and 6, 5; the first one present wins, and a pair present in
// full gives the direction between its two, 1 for 2 and 8, 5 for 4 and 6,
// and 1 or 5 (by h) for 3 and 7. A direction 1 at the cap gives 0 (the
// vote's entries have c 0). Data only, so that the AVX2 source may read it.
inline constexpr std::array<std::uint8_t, 1024> kTieBreak = [] {
  std::array<std::uint8_t, 1024> t{};
  for (unsigned e = 0; e < 1024; ++e) {
    const unsigned m = e & 255u;
    const bool horizontal = (e & 256u) != 0, capped = (e & 512u) != 0;
    const auto has = [m](unsigned d) { return ((m >> (d - 1)) & 1u) != 0; };
    std::uint8_t d = 0;
    if (has(1)) {
      d = 1;
    } else if (has(2) || has(8)) {
      d = has(2) && has(8) ? 1 : has(2) ? 2 : 8;
    } else if (has(3) || has(7)) {
      d = has(3) && has(7) ? (horizontal ? 1 : 5) : has(3) ? 3 : 7;
    } else if (has(4) || has(6)) {
      d = has(4) && has(6) ? 5 : has(4) ? 4 : 6;
    } else if (has(5)) {
      d = 5;
    }
    t[e] = d == 1 && capped ? 0 : d;
  }
  return t;
}();

// One channel of rows r - 2 .. r + 2 for columns x0 - 2 .. x0 + count + 1
// (index i is column x0 - 2 + i); rows outside the image are marked.
// `narrow`: every row inside and the values within 65535 of each other, so
// that each halved difference fits 16 bits and each cost 32 bits unsigned.
struct DirectionWindow {
  std::int32_t v[5][kDirectionChunk + 4];
  bool rowInside[5];
  bool narrow;
};

// Channel `channel` (0 signed luma, 1 Cr, 2 Cb) of the eight-byte YCC pixels
// at `pixels`, eight at a time while fewer than `count` are left, into v,
// widening [lo, hi] to the values (AVX2). Returns how many were done.
std::int32_t channelValuesAvx2(const void* pixels, int channel, std::int32_t count, std::int32_t* v, std::int32_t& lo,
                               std::int32_t& hi) noexcept;

// Directions of the pixels at window indexes j + 2 for j from `first`,
// eight at a time while j + 8 <= end, into out[j]; all their sample columns
// lie inside the image (AVX2). Returns the first j not done.
std::int32_t directionsAvx2(const DirectionWindow& w, std::int32_t first, std::int32_t end,
                            std::uint8_t* out) noexcept;

// The direction correction of byte `channel` of columns 1 .. last - 1 of a
// raw direction row (four-byte pixels; above, centre and below its rows),
// into the same byte of out (AVX2): the centre keeps its direction unless
// another of the candidates 1..8 scores strictly higher over the 3 x 3
// neighbourhood, kTieBreak among equal scores; 0 stays 0. scores + 8 n
// holds the eight candidate scores of a direction byte n.
void correctRowAvx2(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below, int channel,
                    std::int32_t last, const std::int32_t* scores, std::uint8_t* out) noexcept;

}  // namespace VT_PSDK_NS::qf::grad
