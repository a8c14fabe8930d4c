// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The working pixel as the skin-retouch kernels read and write it, the
// kernel-side views, and the threshold table lookup.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "parallelsdk/kernel_views.h"
#include "records.h"

namespace VT_PSDK_NS::bv {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferIn = common::TBufferInfo<const unsigned char*>;

// The working pixel: luma magnitude, alpha word (15-bit alpha, luma sign in
// bit 15), Cr, Cb.
struct pixelYCC {
  std::uint16_t y;
  std::uint16_t a;
  std::int16_t cr;
  std::int16_t cb;
};
// Four bytes per pixel: the edge and direction maps, the blend weights.
struct Px4x8 {
  std::uint8_t s[4];
};
static_assert(sizeof(pixelYCC) == 8 && sizeof(Px4x8) == 4);

inline std::int32_t signedLuma(const pixelYCC& p) noexcept { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }
inline std::int32_t alpha16(const pixelYCC& p) noexcept {
  const std::int32_t a15 = p.a & 0x7fff;
  return 2 * a15 + (a15 & 1);
}

// 32-bit arithmetic that wraps, as the vector lanes do.
inline std::int32_t wrap32(std::uint32_t v) noexcept { return static_cast<std::int32_t>(v); }
inline std::int32_t mulw(std::int32_t a, std::int32_t b) noexcept {
  return wrap32(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return wrap32(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t subw(std::int32_t a, std::int32_t b) noexcept {
  return wrap32(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Quotient by 2^k toward zero (k < 31).
inline std::int32_t divPow2(std::int32_t v, int k) noexcept {
  const std::int32_t bias = (v >> 31) & ((1 << k) - 1);
  return addw(v, bias) >> k;
}

// The pixel of a signed luma, a 16-bit alpha value and chroma: magnitude
// and sign, 15 alpha bits, low 16 bits of the chroma.
inline pixelYCC makeYCC(std::int32_t v, std::int32_t a16, std::int32_t cr, std::int32_t cb) noexcept {
  const std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  pixelYCC p;
  p.y = static_cast<std::uint16_t>(mag);
  p.a = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(a16) >> 1) & 0x7fff) | (v < 0 ? 0x8000 : 0));
  p.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  p.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  return p;
}

// The band of a luma in a level's row of the threshold table: 2048 luma steps
// per band, negative luma in band 0, and luma above the last band (47104 or
// more, which the level combination can produce) in the last band, so that
// no lookup leaves its level's row.
inline std::int32_t thresholdBand(std::int32_t luma) noexcept {
  return std::min(std::max(luma, 0) >> 11, kThresholdBands - 1);
}

// A level's row of the threshold table (23 entries), or null when the table
// does not hold the whole row (a missing table, a level outside it); the
// entries of such a row read as all zero.
inline const unsigned char* thresholdRow(const BufferIn& table, std::int32_t level) noexcept {
  if (table.data == nullptr || level < 0) return nullptr;
  const std::uint64_t first = std::uint64_t(level) * kThresholdBands;
  if ((first + kThresholdBands) * sizeof(ThresholdEntry) > table.size) return nullptr;
  return table.data + first * sizeof(ThresholdEntry);
}
inline ThresholdEntry entryOfRow(const unsigned char* row, std::int32_t luma) noexcept {
  ThresholdEntry e{0, 0, 0, 0};
  if (row != nullptr) std::memcpy(&e, row + std::size_t(thresholdBand(luma)) * sizeof(ThresholdEntry), sizeof e);
  return e;
}

// Columns a row call may touch: the work width, limited to the narrowest of
// the images it reads and writes at the same position.
template <typename... Views>
std::int32_t commonWidth(std::int32_t work, const Views&... views) noexcept {
  std::int32_t n = std::max(work, 0);
  ((n = std::min(n, std::max(views.dims.width, 0))), ...);
  return n;
}

}  // namespace VT_PSDK_NS::bv
