// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Repeated two-dimensional box blurs of a 16-bit RGBA image in one read and
// one write: the same bytes as queuing "process_boxBlurHorTranspose_RGB16"
// twice per blur (source -> transposed scratch -> image), computed band by
// band of destination rows.
//
// "process_boxBlurBands_RGB16": source (read-only), edge rows (writable),
// destination (writable, may be the source); work size rows x 1, work row
// b x bandRows standing for band b (the other rows do nothing), so that
// idle workers take bands as the rows are handed out. Band b writes the
// destination rows from b x bandRows, except the rows within the reach of
// a neighbouring band, which it keeps in the edge rows (its slot of
// 2 x reach rows) so that every band reads the source as it was; into
// another image (inPlace 0) it writes every row in place and keeps none
// (the edge rows are then not used); there, when bandRows is at least the
// band's strips of kBandStripColumns columns, work row b x bandRows + s
// stands for strip s of band b alone, so that tall bands still give the
// workers many pieces.
// "process_boxBlurBandEdges_RGB16": edge rows (read-only), destination
// (writable); work size rows x 1: puts each band's kept rows in place.
// A record or geometry the plan refuses writes nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

struct BoxBandsRecord {
  float radius;           // of every one-dimensional pass, as BoxRecord's
  std::int32_t passes;    // two-dimensional blurs in a row, 1 to 3
  std::int32_t bandRows;  // destination rows per work row
  std::int32_t inPlace;   // 0 when the destination is another image than the source
};
static_assert(sizeof(BoxBandsRecord) == 16);

// Whole taps of a box radius, as the transposing blur counts them (a radius
// that is not a positive finite number blurs nothing).
inline std::int64_t boxTaps(float radius) {
  if (!(radius > 0.0f) || !std::isfinite(radius)) return 0;
  return static_cast<std::int64_t>(std::min(std::trunc(static_cast<double>(radius)), 1e15));
}

// The window sums stay exact in float up to this many whole taps.
inline constexpr std::int64_t kBandMaxTaps = 120;

struct BandPlan {
  std::int32_t reach = 0;     // rows a band reads beyond its own
  std::int32_t bandRows = 0;  // destination rows per band
  std::int32_t bands = 0;
  std::int32_t edgeRows = 0;  // rows of the edge image
};

// The plan for an image of `rows` rows; none (bands 0) when the blur cannot
// run banded. Bands of 64 rows or four times the reach keep the rows made
// twice (each band's reach) and the edge rows a fraction of the picture;
// a picture of few such bands is cut into about 32 (never lower than the
// reach) so that every worker has some.
// The plan with bands of bandRows (at least 1) over `rows` rows.
inline BandPlan withBandRows(BandPlan plan, std::int32_t bandRows, std::int32_t rows) {
  plan.bandRows = bandRows;
  plan.bands = static_cast<std::int32_t>((std::int64_t{rows} + bandRows - 1) / bandRows);
  plan.edgeRows = 2 * plan.reach * plan.bands;
  return plan;
}

inline BandPlan boxBandPlan(float radius, std::int32_t passes, std::int32_t rows) {
  BandPlan plan;
  const std::int64_t n = boxTaps(radius);
  if (passes < 1 || passes > 3 || rows < 1 || n > kBandMaxTaps) return plan;
  plan.reach = static_cast<std::int32_t>(passes * (n + 1));
  const std::int64_t share = (std::int64_t{rows} + 31) / 32;
  return withBandRows(plan,
                      static_cast<std::int32_t>(std::max<std::int64_t>(
                          plan.reach, std::min<std::int64_t>(std::max(64, 4 * plan.reach), share))),
                      rows);
}

// Columns per strip of a band: the rings of a strip's rows stay in the
// core's cache.
inline constexpr std::int64_t kBandStripColumns = 1024;

// Band rows for a blur into another image, whose strips are pieces of
// their own: about 32 pieces over the picture (never bands lower than the
// plan's), so that the rows each band makes beyond its own (the reach of
// the passes after the first) are a smaller share of its work.
inline std::int32_t boxBandRowsApart(const BandPlan& plan, std::int32_t rows, std::int32_t width) {
  const std::int64_t strips = (std::int64_t{width} + kBandStripColumns - 1) / kBandStripColumns;
  if (plan.bands == 0 || strips <= 1 || rows < 1) return plan.bandRows;
  const std::int64_t bands = std::max<std::int64_t>(1, (32 + strips - 1) / strips);
  const std::int64_t tall = (std::int64_t{rows} + bands - 1) / bands;
  return static_cast<std::int32_t>(std::max<std::int64_t>({plan.bandRows, tall, strips}));
}

}  // namespace VT_PSDK_NS::mw
