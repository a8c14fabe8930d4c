// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge-directed smoothing: each channel becomes the weighted mean of itself
// and of up to five samples on each side of the line its direction gives,
// counting only samples that stay within a noise-derived limit.
//
// Pixels at least five columns and rows from every border take a path that
// tests no sample position; the others test each one. Both give the same
// result, as does the 256-bit path, eight pixels at a time.
#include <array>
#include <cstdlib>
#include <limits>

#include "families.h"
#include "kernel_rows.h"
#include "kernels/simd.h"
#include "smooth_avx2.h"

namespace VT_PSDK_NS {
namespace qf::smooth {
namespace {

// Side offsets (column, row) of directions 1 to 8 (index 0 unused).
constexpr std::int32_t kSides[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                                          {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                                          {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// Step k (1..5) of an offset: (k x offset) / 2, truncated towards zero.
constexpr std::int32_t stepOf(std::int32_t k, std::int32_t offset) { return (k * offset) / 2; }

// Column and row offsets of the five steps of each side of each direction.
struct Steps {
  std::int32_t dx[5];
  std::int32_t dy[5];
};
constexpr auto kSteps = [] {
  std::array<std::array<Steps, 2>, 9> t{};
  for (int d = 1; d <= 8; ++d) {
    for (int side = 0; side < 2; ++side) {
      for (int k = 1; k <= 5; ++k) {
        t[d][side].dx[k - 1] = stepOf(k, kSides[d][side][0]);
        t[d][side].dy[k - 1] = stepOf(k, kSides[d][side][1]);
      }
    }
  }
  return t;
}();

// Rows r - 5 .. r + 5 of the input; null outside the image.
struct Rows {
  const YccPixel* at[11];
};

// The limit of a threshold at a level: 4 t below level 2, else 2 t; 1 when
// that gives 0.
inline std::int64_t limitOf(std::int32_t t, std::int32_t level) noexcept {
  const std::int64_t l = (level < 2 ? 4 : 2) * std::int64_t{t};
  return l == 0 ? 1 : l;
}

// Weighted mean of channel `Channel` at (x, r) along direction d (1..8).
template <int Channel, bool Border>
inline std::int64_t walk(const Rows& rows, std::int32_t x, std::int32_t width, std::int32_t d, std::int64_t centre,
                         std::int64_t limit) noexcept {
  const std::int64_t limits[5] = {limit, limit, (2 * limit) / 3, limit >> 1, limit >> 1};
  std::int64_t sum = centre * limit;
  std::int64_t weight = limit;
  for (const Steps& side : kSteps[d]) {
    for (std::int32_t k = 1; k <= 5; ++k) {
      const std::int32_t sx = x + side.dx[k - 1];
      const YccPixel* row = rows.at[5 + side.dy[k - 1]];
      if constexpr (Border) {
        if (row == nullptr || sx < 0 || sx >= width) break;
      }
      const YccPixel& s = row[sx];
      const std::int64_t v = Channel == 0 ? signedLuma(s) : Channel == 1 ? s.cr : s.cb;
      const std::int64_t diff = std::abs(v - centre);
      if (diff >= limits[k - 1]) break;
      sum += v * (limit - diff);
      weight += limit - diff;
    }
  }
  return sum / weight;
}

template <bool Border>
inline YccPixel smoothPixel(const Rows& rows, std::int32_t x, std::int32_t width, const MapPixel& dir,
                            const LevelTable& thresholds, std::int32_t level, bool chroma) noexcept {
  const YccPixel& c = rows.at[5][x];
  const std::int32_t y = signedLuma(c);
  const TableEntry& t = thresholds.forLuma(y);
  std::int64_t luma = std::max(y, 0);
  if (dir.x >= 1 && dir.x <= 8) {
    luma = walk<0, Border>(rows, x, width, dir.x, y, limitOf(t.x, level));
    if (luma < 1) luma = 0;
  }
  std::int64_t cr = c.cr, cb = c.cb;
  if (chroma) {
    if (dir.y >= 1 && dir.y <= 8) cr = walk<1, Border>(rows, x, width, dir.y, c.cr, limitOf(t.y, level));
    if (dir.z >= 1 && dir.z <= 8) cb = walk<2, Border>(rows, x, width, dir.z, c.cb, limitOf(t.z, level));
  }
  return YccPixel{static_cast<std::uint16_t>(luma), static_cast<std::uint16_t>(c.a & 0x7fff),
                  static_cast<std::int16_t>(static_cast<std::uint16_t>(cr)),
                  static_cast<std::int16_t>(static_cast<std::uint16_t>(cb))};
}

// The 256-bit walk over the row's pixels [0, n), eight at a time, where its
// rows lie evenly apart in memory and its limits the 32-bit lanes take
// exactly; returns the first pixel it left (0 when it takes none).
std::int32_t smoothAvx2(const Rows& rows, const MapPixel* dir, const LevelTable& thresholds, std::int32_t level,
                        bool chroma, YccPixel* dst, std::int32_t width, std::int32_t n) noexcept {
  std::int32_t above = 0, below = 0;
  while (above < 5 && rows.at[4 - above] != nullptr) ++above;
  while (below < 5 && rows.at[6 + below] != nullptr) ++below;
  const std::ptrdiff_t rowPixels = below > 0 ? rows.at[6] - rows.at[5] : above > 0 ? rows.at[5] - rows.at[4] : 0;
  for (int k = 5 - above; k <= 5 + below; ++k)
    if (rows.at[k] != rows.at[5] + (k - 5) * rowPixels) return 0;
  // Every sample's word offset from the row start fits the 32-bit lanes.
  if (std::int64_t{4} * (5 * std::abs(rowPixels) + width) > std::numeric_limits<std::int32_t>::max()) return 0;
  BandLimits limits{};
  for (std::int32_t b = 0; b < kTableBands; ++b) {
    const TableEntry& t = thresholds.entry[static_cast<std::size_t>(b)];
    const std::int32_t channels[3] = {t.x, t.y, t.z};
    for (int c = 0; c < (chroma ? 3 : 1); ++c) {
      const std::int64_t l = limitOf(channels[c], level);
      if (std::abs(l) > kExactLimit) return 0;
      limits.whole[c][b] = static_cast<std::int32_t>(l);
      limits.twoThirds[c][b] = static_cast<std::int32_t>((2 * l) / 3);
      limits.half[c][b] = static_cast<std::int32_t>(l >> 1);
    }
  }
  return smoothRowAvx2(reinterpret_cast<const std::uint16_t*>(rows.at[5]), std::int64_t{4} * rowPixels,
                       reinterpret_cast<const std::uint8_t*>(dir), limits, chroma,
                       reinterpret_cast<std::uint16_t*>(dst), n, {width, above, below});
}

void smoothEdges(Range r, ImageIn ycc, ImageOut out, ImageIn dirMap, BufferIn table, const Record& record) {
  const auto rec = takeRecord<SmoothEdgesParams>(record, r.row);
  YccPixel* dst = out.row<YccPixel>(r.row);
  if (ycc.row<YccPixel>(r.row) == nullptr || dst == nullptr) return;
  const std::int32_t width = ycc.dims.width;
  if (rec.copy != 0) {
    const YccPixel* src = ycc.row<YccPixel>(r.row);
    const std::int32_t n = usableColumns({r.end, width, out.dims.width});
    for (std::int32_t x = 0; x < n; ++x) dst[x] = src[x];
    return;
  }
  const MapPixel* dir = dirMap.row<MapPixel>(r.row);
  if (dir == nullptr) return;
  Rows rows;
  for (int k = 0; k < 11; ++k) rows.at[k] = ycc.row<YccPixel>(std::int64_t{r.row} + k - 5);
  const std::int32_t n = usableColumns({r.end, width, out.dims.width, dirMap.dims.width});
  const std::int32_t level = tableLevel(rec.level);
  const bool chroma = rec.chroma == 1;
  const LevelTable thresholds(table, level);
  const bool innerRow = r.row >= 5 && std::int64_t{r.row} + 5 < ycc.dims.rows;
  std::int32_t x = kernels::simdLevel() == kernels::SimdLevel::avx2
                       ? smoothAvx2(rows, dir, thresholds, level, chroma, dst, width, n)
                       : 0;
  if (x == 0 && innerRow) {
    const std::int32_t innerEnd = std::min(n, width - 5);
    for (; x < std::min(n, 5); ++x) dst[x] = smoothPixel<true>(rows, x, width, dir[x], thresholds, level, chroma);
    for (; x < innerEnd; ++x) dst[x] = smoothPixel<false>(rows, x, width, dir[x], thresholds, level, chroma);
  }
  for (; x < n; ++x) dst[x] = smoothPixel<true>(rows, x, width, dir[x], thresholds, level, chroma);
}

constexpr KernelRegistration kSmooth[] = {registration<&smoothEdges>(kSmoothRange.first)};

}  // namespace
}  // namespace qf::smooth

std::span<const KernelRegistration> smoothKernels() { return qf::smooth::kSmooth; }

}  // namespace VT_PSDK_NS
