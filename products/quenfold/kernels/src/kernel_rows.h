// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Row helpers of the noise kernels: neighbour rows clamped to the image, the
// columns a call may touch, and one level's 23 table entries taken once per
// row with the buffer's size checked.

#include <algorithm>
#include <array>
#include <cstdint>

#include "records.h"

namespace VT_PSDK_NS::qf {

// Row r of a view clamped to its rows (the nearest existing row); null when
// the view has no rows.
template <typename Pixel, typename View>
auto clampedRow(const View& view, std::int64_t r) noexcept {
  const std::int64_t last = std::int64_t{view.dims.rows} - 1;
  return view.template row<Pixel>(std::clamp<std::int64_t>(r, 0, last < 0 ? 0 : last));
}

// The smallest of the widths: the columns a call may read and write.
inline std::int32_t usableColumns(std::initializer_list<std::int32_t> widths) noexcept {
  return std::max(0, std::min(widths));
}

// The 23 entries of one table level, zero where the buffer ends early.
struct LevelTable {
  std::array<TableEntry, kTableBands> entry{};

  LevelTable(const BufferIn& table, std::int32_t level) noexcept {
    const std::int32_t first = tableLevel(level) * kTableBands;
    for (std::int32_t b = 0; b < kTableBands; ++b) entry[static_cast<std::size_t>(b)] = tableEntry(table, first + b);
  }
  const TableEntry& forLuma(std::int32_t luma) const noexcept {
    return entry[static_cast<std::size_t>(tableBand(luma))];
  }
};

}  // namespace VT_PSDK_NS::qf
