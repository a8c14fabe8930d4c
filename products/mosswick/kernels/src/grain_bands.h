// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Three grain smoothings in one read and one write: the same bytes as
// queuing "process_mwSmoothGrain" three times over the three planes
// (source -> destination -> source -> destination), computed band by band
// of destination rows.
//
// "process_mwSmoothGrainBands": the three source planes (read-only), the
// three destination planes (writable, other planes than the sources), all
// of one geometry; work size rows x 1, work row b x bandRows standing for
// band b (the other rows do nothing), so that idle workers take bands as
// the rows are handed out. Every band reads only the source planes, so the
// sources keep what they held. A record or geometry it cannot serve writes
// nothing.

#include <algorithm>
#include <cstdint>

#include "foundation/namespace.h"

namespace VT_PSDK_NS::mw {

struct SmoothGrainBandsRecord {
  std::int32_t strength;  // of every smoothing, as the single smoothing's
  std::int32_t bandRows;  // destination rows per work row, at least 1
};
static_assert(sizeof(SmoothGrainBandsRecord) == 8);

// Rows per band for planes of `rows` rows: about 32 bands, so that every
// worker has some, of 8 to 64 rows, so that the two rows each pass makes
// beyond a band stay a small share of the work.
inline std::int32_t smoothGrainBandRows(std::int32_t rows) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>((std::int64_t{rows} + 31) / 32, 8, 64));
}

}  // namespace VT_PSDK_NS::mw
