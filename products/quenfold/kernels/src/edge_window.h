// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The edge detectors' windows and band rules, shared by the baseline and the
// AVX2 steps (which include nothing else of the kernels, so that no inline
// code is compiled twice with different instruction sets).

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

// The window of all three channels for the AVX2 detector: the signed luma as
// 32-bit values and Cr, Cb as the low and high halves of one 32-bit value,
// as they lie in the pixel.
struct EdgeWindow3 {
  std::int32_t y[5][kEdgeChunk + 4];
  std::uint32_t c[5][kEdgeChunk + 4];
};

// One level's strength rules per luma band and channel (luma, Cr, Cb), bands
// 23 on unused (so that eight entries load from any band): a strength is
// min(255, m x 255 / den) (halved for the chroma), at least `least`. den is
// capped at 2^25, above every m x 255, so that every quotient and remainder
// fits in 32 bits; where the threshold is not positive, den is 1 and least
// the top strength (255, or 127 halved).
struct EdgeBands {
  std::int32_t den[3][32];
  float scale[3][32];  // 255 / den in single precision
  std::int32_t least[3][32];
};

// Every scale of the bands from their den.
void bandScalesAvx2(EdgeBands& bands) noexcept;

// The window row k's values of the pixels (8 bytes each) at indexes i .. of
// the window, eight per step while i + 8 <= end; returns the first index it
// left.
std::int32_t fillRow8Avx2(EdgeWindow3& w, int k, const void* pixels, std::int32_t i, std::int32_t end) noexcept;

// The map pixels (luma, Cr, Cb bytes, zero byte) of the window pixels j ..,
// written to both outputs, eight per step while j + 8 <= count; with `fine`
// the chroma strengths take no luma floor, otherwise at least
// (luma / (level + 1)) / 2. Returns the first pixel it left.
std::int32_t mapPixels8Avx2(const EdgeWindow3& w, const EdgeBands& bands, bool fine, std::int32_t level, std::int32_t j,
                            std::int32_t count, void* out, void* out2) noexcept;

// The edge blur's pixels x .. of a row of map pixels (4 bytes each) from it
// and the rows above and below, eight per step while x + 8 <= n; returns
// the first pixel it left.
std::int32_t blurEdges8Avx2(const void* up, const void* row, const void* down, void* dst, std::int32_t x,
                            std::int32_t n) noexcept;

// Largest absolute ring difference of the pixels j .. of the window, eight
// per step while j + 8 <= count (AVX2); returns the first pixel it left.
std::int32_t ringMax8Avx2(const EdgeWindow& w, std::int32_t j, std::int32_t count, std::int32_t* out) noexcept;

}  // namespace VT_PSDK_NS::qf::edge
