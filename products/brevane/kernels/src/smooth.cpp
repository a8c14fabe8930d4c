// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_bv_smoothEdges": each channel averaged along its direction code,
// neighbours at or beyond the channel's threshold left out, luma mixed back
// by the edge strength.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "bv_pixel.h"
#include "edge_gradient.h"
#include "families.h"

namespace VT_PSDK_NS::bv::smooth {
namespace {

using grad::kDirectionDx;
using grad::kDirectionDy;

// One channel of the window: the value at column x of window row k (rows
// y - 2 .. y + 2), for channel 0 (luma), 1 (Cr) or 2 (Cb).
template <int Channel>
inline std::int32_t valueOf(const pixelYCC& p) noexcept {
  if constexpr (Channel == 0)
    return signedLuma(p);
  else if constexpr (Channel == 1)
    return p.cr;
  else
    return p.cb;
}

// The smoothed value of one channel along code k (1..8) with threshold
// thr >= 1. Checked reads test every tap against the image.
template <bool Checked, int Channel>
inline std::int32_t smoothChannel(const pixelYCC* const (&rows)[5], std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, int k, std::int32_t thr, std::int32_t v) noexcept {
  auto accepted = [&](std::int32_t dx, std::int32_t dy, std::int32_t& value) {
    if constexpr (Checked) {
      const std::int32_t px = x + dx, py = y + dy;
      if (px < 0 || px >= width || py < 0 || py >= height || rows[dy + 2] == nullptr) return false;
    }
    value = valueOf<Channel>(rows[dy + 2][x + dx]);
    return std::abs(value - v) < thr;
  };
  std::int64_t sum = std::int64_t{6} * v;
  for (const int side : {-1, 1}) {
    const std::int32_t fx = side * kDirectionDx[k], fy = side * kDirectionDy[k];
    std::int32_t n = 0, f = 0;
    if (!accepted(fx / 2, fy / 2, n)) {
      sum += std::int64_t{2} * v;
    } else if (!accepted(fx, fy, f)) {
      sum += std::int64_t{n} + v;
    } else {
      const std::int32_t d = std::abs(f - v);
      // Below 2^15 the weighted sum fits 32 bits, and the quotient is the same.
      if (thr < 32768)
        sum += n + ((thr - d) * f + d * v) / thr;
      else
        sum += n + (std::int64_t{thr - d} * f + std::int64_t{d} * v) / thr;
    }
  }
  return static_cast<std::int32_t>(sum / 10);
}

inline int codeOf(std::uint8_t c) noexcept { return c <= 8 ? c : 0; }

template <bool Checked>
inline pixelYCC smoothPixel(const pixelYCC* const (&rows)[5], std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, std::int32_t s, std::int32_t e, const Px4x8& codes,
                            const ThresholdEntry& t) noexcept {
  const pixelYCC& c = rows[2][x];
  const std::int32_t luma = signedLuma(c);
  std::int32_t ys = luma, cr = c.cr, cb = c.cb;
  if (const int k = codeOf(codes.s[0]); k != 0) {
    ys = smoothChannel<Checked, 0>(rows, x, y, width, height, k, std::max(t.y, 1), luma);
  }
  if (const int k = codeOf(codes.s[1]); k != 0) {
    cr = smoothChannel<Checked, 1>(rows, x, y, width, height, k, std::max(t.cr, 1), c.cr);
  }
  if (const int k = codeOf(codes.s[2]); k != 0) {
    cb = smoothChannel<Checked, 2>(rows, x, y, width, height, k, std::max(t.cb, 1), c.cb);
  }
  // |luma| < 2^17 and s <= 128: the mix fits 32 bits.
  const std::int32_t out = (ys * e + (s - e) * luma) / s;
  pixelYCC p = makeYCC(out, 0, cr, cb);
  p.a = static_cast<std::uint16_t>((p.a & 0x8000) | (c.a & 0x7fff));
  return p;
}

void smoothEdges(Range r, ImageIn src, ImageOut out, ImageIn edges, ImageIn dirs, BufferIn table,
                 const SmoothEdgesParams& p) {
  const pixelYCC* centre = src.row<pixelYCC>(r.row);
  pixelYCC* dst = out.row<pixelYCC>(r.row);
  if (centre == nullptr || dst == nullptr) return;
  const std::int32_t n = commonWidth(r.end, src, out);
  if (p.level <= 0) {
    std::copy(centre, centre + n, dst);
    return;
  }
  const std::int32_t s = std::min(p.level, 4) * 32;
  const pixelYCC* rows[5];
  for (int k = 0; k < 5; ++k) rows[k] = src.row<pixelYCC>(std::int64_t{r.row} + k - 2);
  const Px4x8* strength = edges.row<Px4x8>(r.row);
  const Px4x8* codes = dirs.row<Px4x8>(r.row);
  // Edge and direction maps narrower than the row read as 0 beyond their width.
  const std::int32_t strengthWidth = strength != nullptr ? std::clamp(edges.dims.width, 0, n) : 0;
  const std::int32_t codesWidth = codes != nullptr ? std::clamp(dirs.dims.width, 0, n) : 0;
  const unsigned char* thresholds = thresholdRow(table, p.level);
  const std::int32_t width = src.dims.width, height = src.dims.rows;
  const bool innerRow = r.row >= 6 && r.row < height - 6;
  for (std::int32_t x = 0; x < n; ++x) {
    const std::int32_t e = x < strengthWidth ? std::min<std::int32_t>(strength[x].s[0], s) : 0;
    const Px4x8 c = x < codesWidth ? codes[x] : Px4x8{{0, 0, 0, 0}};
    const ThresholdEntry t = entryOfRow(thresholds, signedLuma(centre[x]));
    if (innerRow && x >= 6 && x < width - 6)
      dst[x] = smoothPixel<false>(rows, x, r.row, width, height, s, e, c, t);
    else
      dst[x] = smoothPixel<true>(rows, x, r.row, width, height, s, e, c, t);
  }
}

constexpr std::array<KernelRegistration, 1> kFamily = {registration<&smoothEdges>(kSmoothRange.first)};

}  // namespace
}  // namespace VT_PSDK_NS::bv::smooth

namespace VT_PSDK_NS {
std::span<const KernelRegistration> smoothKernels() { return bv::smooth::kFamily; }
}  // namespace VT_PSDK_NS
