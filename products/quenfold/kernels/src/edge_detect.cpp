// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge maps: the full and the luma-only edge detector, the weak-edge
// suppression and the 3 x 3 blur of the luma edge strength.
//
// A detector's strength of one neighbour is min(255, |d| x 255 / (2 t)); it
// grows with |d|, so the largest strength over the ring is the strength of
// the largest difference, and one division per channel and pixel suffices.
#include <cstdlib>

#include "families.h"
#include "kernel_rows.h"

namespace VT_PSDK_NS {
namespace qf::edge {
namespace {

// Strength min(255, m x 255 / (2 t)) of the largest difference m >= 0 for a
// threshold t > 0, without overflow for any t.
inline std::int32_t strength(std::int32_t m, std::int32_t t) noexcept {
  const auto num = static_cast<std::uint32_t>(m) * 255u;  // m <= 131070
  const std::uint32_t den = t >= (1 << 30) ? 0x80000000u : 2u * static_cast<std::uint32_t>(t);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(255u, num / den));
}

// The ring of eight neighbours: (column offset, row offset).
constexpr std::int32_t kRing[8][2] = {{0, -2}, {-1, -1}, {+1, -1}, {-2, 0}, {+2, 0}, {-1, +1}, {+1, +1}, {0, +2}};

struct Rows {
  const YccPixel* at[5];  // rows r - 2 .. r + 2, clamped
};

// Largest absolute luma, Cr and Cb differences between (x, r) and its ring.
template <bool Border, bool Chroma>
inline void ringMax(const Rows& rows, std::int32_t x, std::int32_t lastColumn, const YccPixel& c, std::int32_t& my,
                    std::int32_t& mcr, std::int32_t& mcb) noexcept {
  const std::int32_t yc = signedLuma(c);
  my = mcr = mcb = 0;
  for (const auto& o : kRing) {
    std::int32_t nx = x + o[0];
    if constexpr (Border) nx = std::clamp(nx, 0, lastColumn);
    const YccPixel& n = rows.at[2 + o[1]][nx];
    my = std::max(my, std::abs(signedLuma(n) - yc));
    if constexpr (Chroma) {
      mcr = std::max(mcr, std::abs(std::int32_t{n.cr} - c.cr));
      mcb = std::max(mcb, std::abs(std::int32_t{n.cb} - c.cb));
    }
  }
}

template <bool Chroma>
void detect(Range r, const ImageIn& ycc, const ImageOut& edge, const ImageOut& scratch, const BufferIn& table,
            const Record& record) {
  const auto rec = takeRecord<EdgeDetectorParams>(record, r.row);
  const std::int32_t level = tableLevel(rec.level);
  MapPixel* out = edge.row<MapPixel>(r.row);
  MapPixel* out2 = scratch.row<MapPixel>(r.row);
  if (ycc.row<YccPixel>(r.row) == nullptr || out == nullptr || out2 == nullptr) return;
  Rows rows;
  for (int k = 0; k < 5; ++k) rows.at[k] = clampedRow<YccPixel>(ycc, std::int64_t{r.row} + k - 2);
  const std::int32_t n = usableColumns({r.end, ycc.dims.width, edge.dims.width, scratch.dims.width});
  const std::int32_t last = ycc.dims.width - 1;
  const LevelTable thresholds(table, level);
  const YccPixel* centre = rows.at[2];

  auto one = [&]<bool Border>(std::int32_t x) {
    const YccPixel& c = centre[x];
    const TableEntry& t = thresholds.forLuma(signedLuma(c));
    MapPixel p{};
    if constexpr (!Chroma) {
      if (t.x <= 0) {
        p.x = 255;
      } else {
        std::int32_t my, mcr, mcb;
        ringMax<Border, false>(rows, x, last, c, my, mcr, mcb);
        p.x = static_cast<unsigned char>(strength(my, t.x));
      }
    } else {
      std::int32_t my, mcr, mcb;
      ringMax<Border, true>(rows, x, last, c, my, mcr, mcb);
      const std::int32_t l = t.x <= 0 ? 255 : strength(my, t.x);
      const std::int32_t kcr = t.y <= 0 ? 127 : strength(mcr, t.y) >> 1;
      const std::int32_t kcb = t.z <= 0 ? 127 : strength(mcb, t.z) >> 1;
      const std::int32_t f = (l / (level + 1)) / 2;
      p.x = static_cast<unsigned char>(l);
      p.y = static_cast<unsigned char>(std::max(kcr, f));
      p.z = static_cast<unsigned char>(std::max(kcb, f));
    }
    out[x] = p;
    out2[x] = p;
  };

  // Columns 2 .. width - 3 reach no border; the others clamp.
  const std::int32_t innerEnd = std::min(n, ycc.dims.width - 2);
  std::int32_t x = 0;
  for (; x < std::min(n, 2); ++x) one.template operator()<true>(x);
  for (; x < innerEnd; ++x) one.template operator()<false>(x);
  for (; x < n; ++x) one.template operator()<true>(x);
}

void edgeDetector(Range r, ImageIn ycc, ImageOut edge, ImageOut scratch, BufferIn table, const Record& record) {
  detect<true>(r, ycc, edge, scratch, table, record);
}

void edgeDetectorFast(Range r, ImageIn ycc, ImageOut edge, ImageOut scratch, BufferIn table, const Record& record) {
  detect<false>(r, ycc, edge, scratch, table, record);
}

// Copies the row and halves the luma byte of columns 1 .. width - 2: in mode
// 1 only where it and its five neighbours (left, right and the three below)
// are at most 255 / (level / 2 + 4), in mode 0 everywhere. Other modes copy.
void suppressWeakEdges(Range r, ImageIn in, ImageOut out, const Record& record) {
  const auto rec = takeRecord<WeakEdgeParams>(record, r.row);
  const MapPixel* row = in.row<MapPixel>(r.row);
  const MapPixel* below = clampedRow<MapPixel>(in, std::int64_t{r.row} + 1);
  MapPixel* dst = out.row<MapPixel>(r.row);
  if (row == nullptr || dst == nullptr) return;
  const std::int32_t n = usableColumns({r.end, in.dims.width, out.dims.width});
  for (std::int32_t x = 0; x < n; ++x) dst[x] = row[x];
  if (rec.mode != 0 && rec.mode != 1) return;
  const std::int32_t limit = 255 / (std::max(rec.level, 0) / 2 + 4);
  for (std::int32_t x = 1; x + 1 < n; ++x) {
    bool weak = true;
    if (rec.mode == 1) {
      for (std::int32_t k = -1; k <= 1; ++k) weak = weak && row[x + k].x <= limit && below[x + k].x <= limit;
    }
    if (weak) dst[x].x = static_cast<unsigned char>(row[x].x >> 1);
  }
}

// (4 centre + 2 (left + right + up + down) + diagonals) >> 4 of the luma
// byte for columns 1 .. n - 1, chroma bytes copied; columns 0 and n on keep
// what the output held.
void blurEdges(Range r, ImageIn in, ImageOut out) {
  const MapPixel* up = clampedRow<MapPixel>(in, std::int64_t{r.row} - 1);
  const MapPixel* row = in.row<MapPixel>(r.row);
  const MapPixel* down = clampedRow<MapPixel>(in, std::int64_t{r.row} + 1);
  MapPixel* dst = out.row<MapPixel>(r.row);
  if (row == nullptr || dst == nullptr) return;
  const std::int32_t n = std::min(usableColumns({r.end, in.dims.width - 1}), out.dims.width);
  for (std::int32_t x = 1; x < n; ++x) {
    const std::int32_t sum = 4 * row[x].x + 2 * (row[x - 1].x + row[x + 1].x + up[x].x + down[x].x) + up[x - 1].x +
                             up[x + 1].x + down[x - 1].x + down[x + 1].x;
    dst[x] = MapPixel{static_cast<unsigned char>(sum >> 4), row[x].y, row[x].z, 0};
  }
}

constexpr KernelRegistration kEdge[] = {
    registration<&edgeDetector>(kEdgeRange.first),
    registration<&edgeDetectorFast>(kEdgeRange.first + 1),
    registration<&suppressWeakEdges>(kEdgeRange.first + 2),
};
constexpr KernelRegistration kBlurEdge[] = {registration<&blurEdges>(kBlurEdgeRange.first)};

}  // namespace
}  // namespace qf::edge

std::span<const KernelRegistration> edgeKernels() { return qf::edge::kEdge; }
std::span<const KernelRegistration> blurEdgeKernels() { return qf::edge::kBlurEdge; }

}  // namespace VT_PSDK_NS
