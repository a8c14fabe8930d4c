// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The finest level's colour-edge strengths from the next coarser level's
// map: each pixel takes, in its two chroma bytes, the largest strengths of
// the coarser pixels whose centres lie within three pixels of it, across
// and along the rows (the coarser pixel k is centred on the finer pixel 2k:
// three of them around an even column, four around an odd one; in a level
// of even width its columns lie between columns 2k and 2k + 1, three around
// every column; in a level of even height its rows between rows 2k - 1 and
// 2k, three or four around every row). The coarser level's chroma is a mean of about 3 x 3 finer
// pixels, so its detector sees the same colour edges through a third of the
// noise; measured on the finest level itself, heavy chroma noise passes for
// colour edges and is kept.
// What noise still leaves in the coarser map is cut off: a strength up to
// 20 (of 127) becomes 0, above that it rises four times as fast, to full
// strength at 52, so that clean colour edges take the finest level's own
// smoothed chroma.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernel_rows.h"

namespace VT_PSDK_NS {
namespace qf::coarser {
namespace {

// The finest level's strength of a coarser strength s: 4 (s - 20), 0 to 127.
inline unsigned char finest(unsigned char s) noexcept {
  return static_cast<unsigned char>(std::clamp(4 * (std::int32_t{s} - 20), 0, 127));
}

// First and last coarser index k with |2k - i| <= 3, inside 0 .. n - 1.
struct Span {
  std::int32_t first, last;
};
inline Span around(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 2) >> 1, 0, n - 1), std::clamp((i + 3) >> 1, 0, n - 1)};
}
// The same for coarser pixels centred on 2k + 1/2: |4k + 1 - 2i| <= 6.
inline Span aroundBetween(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 2) >> 1, 0, n - 1), std::clamp((2 * i + 5) >> 2, 0, n - 1)};
}
// And for coarser rows centred on 2k - 1/2: |4k - 1 - 2i| <= 6.
inline Span aroundBefore(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 1) >> 1, 0, n - 1), std::clamp((2 * i + 7) >> 2, 0, n - 1)};
}

void coarserChromaEdges(Range r, ImageIn coarser, ImageOut edges) {
  MapPixel* dst = edges.row<MapPixel>(r.row);
  const std::int32_t cw = coarser.dims.width, ch = coarser.dims.rows;
  if (dst == nullptr || cw <= 0 || ch <= 0) return;
  const Span rows = edges.dims.rows % 2 == 0 ? aroundBefore(r.row, ch) : around(r.row, ch);
  const MapPixel* in[4] = {};
  for (std::int32_t j = rows.first; j <= rows.last; ++j) {
    in[j - rows.first] = coarser.row<MapPixel>(j);
    if (in[j - rows.first] == nullptr) return;
  }
  const std::int32_t count = rows.last - rows.first + 1;
  const std::int32_t n = usableColumns({r.end, edges.dims.width});
  const bool between = edges.dims.width % 2 == 0;
  for (std::int32_t x = 0; x < n; ++x) {
    const Span cols = between ? aroundBetween(x, cw) : around(x, cw);
    unsigned char cr = 0, cb = 0;
    for (std::int32_t j = 0; j < count; ++j) {
      for (std::int32_t k = cols.first; k <= cols.last; ++k) {
        cr = std::max(cr, in[j][k].y);
        cb = std::max(cb, in[j][k].z);
      }
    }
    dst[x].y = finest(cr);
    dst[x].z = finest(cb);
  }
}

constexpr KernelRegistration kCoarser[] = {registration<&coarserChromaEdges>(kCoarserChromaRange.first)};

}  // namespace
}  // namespace qf::coarser

std::span<const KernelRegistration> coarserChromaKernels() { return qf::coarser::kCoarser; }

}  // namespace VT_PSDK_NS
