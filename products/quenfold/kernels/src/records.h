// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the noise kernels share: the working YCC pixel, the 4-byte maps, the
// threshold and strength tables, and the byte records the pipeline queues
// (host byte order; the same bytes go to the GPU form of each kernel).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/namespace.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/numeric.h"
#include "parallelsdk/report.h"

namespace VT_PSDK_NS::qf {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferIn = common::TBufferInfo<const unsigned char*>;
using Record = std::vector<std::uint8_t>;

// The working YCC pixel: luma magnitude, alpha word (15-bit alpha, luma sign
// in bit 15), Cr, Cb.
struct YccPixel {
  std::uint16_t y;
  std::uint16_t a;
  std::int16_t cr;
  std::int16_t cb;
};
static_assert(sizeof(YccPixel) == 8 && std::is_trivially_copyable_v<YccPixel>);

inline std::int32_t signedLuma(const YccPixel& p) noexcept { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }

// Edge and direction map pixel: luma, Cr, Cb bytes and a zero byte.
using MapPixel = num::numeric4<unsigned char>;
static_assert(sizeof(MapPixel) == 4);

// Threshold and strength tables: 10 levels of 23 luma bands, band b covering
// the luma 2048 b .. 2048 b + 2047.
using TableEntry = num::numeric4<int>;
inline constexpr std::int32_t kTableLevels = 10;
inline constexpr std::int32_t kTableBands = 23;
inline constexpr std::size_t kTableBytes = sizeof(TableEntry) * kTableLevels * kTableBands;
static_assert(kTableBytes == 3680);

// Entry index of a level and a signed luma. Both are kept inside the table:
// a luma above full scale (float host frames) takes the top band, a level
// outside 0..9 the nearest level.
inline std::int32_t tableLevel(std::int32_t level) noexcept { return std::clamp(level, 0, kTableLevels - 1); }
inline std::int32_t tableBand(std::int32_t luma) noexcept { return std::min(std::max(luma, 0) >> 11, kTableBands - 1); }
inline std::int32_t tableIndex(std::int32_t level, std::int32_t luma) noexcept {
  return tableLevel(level) * kTableBands + tableBand(luma);
}

// Entry i of a table buffer; all zero when the buffer does not hold it.
inline TableEntry tableEntry(const BufferIn& table, std::int32_t i) noexcept {
  TableEntry e{};
  if (table.data != nullptr && i >= 0 && (static_cast<std::size_t>(i) + 1) * sizeof(TableEntry) <= table.size) {
    std::memcpy(&e, table.data + static_cast<std::size_t>(i) * sizeof(TableEntry), sizeof e);
  }
  return e;
}

// Position 0 and 1: the edge detectors (the CPU kernels read only level).
struct EdgeDetectorParams {
  std::int32_t level;        // pyramid level plus proxy level
  std::int32_t one;          // always 1
  std::int32_t belowLevel7;  // 1 when the pyramid level is below 7
  std::int32_t fromLevel2;   // 1 when level is 2 or more
};
static_assert(sizeof(EdgeDetectorParams) == 16);

// Position 2: weak-edge suppression.
struct WeakEdgeParams {
  std::int32_t level;
  std::int32_t reserved;
  std::int32_t mode;  // 1: halve weak luma only, 0: halve every luma byte
};
static_assert(sizeof(WeakEdgeParams) == 12);

// Positions 3 and 4: direction estimate and correction (the CPU kernels read
// only the colour flag).
struct GradientParams {
  std::int32_t level;
  std::int32_t color;  // 1: three channels (rendered frame, level 3 and up)
};
static_assert(sizeof(GradientParams) == 8);

// Position 5: edge-directed smoothing.
struct SmoothEdgesParams {
  std::int32_t copy;    // not 0: a plain copy
  std::int32_t level;   // pyramid level plus proxy level
  std::int32_t chroma;  // 1: chroma smoothed too
};
static_assert(sizeof(SmoothEdgesParams) == 12);

// Positions 6 to 32: level combination and light-only output.
struct CombineLevelsParams {
  std::int32_t level;        // pyramid level plus proxy level
  std::int32_t proxyLevel;   // halvings the host already applied
  std::int32_t lumaFilter;   // 0..128
  std::int32_t colorFilter;  // 0..128
  std::int32_t spare16;
  std::int32_t spare20;
  std::int32_t spare24;
  std::int32_t light;         // 0..128
  std::int32_t whiteBalance;  // 0..128
  float exposure;             // automatic exposure factor (not read)
  std::int32_t skipFinest;
  float redFactor;
  float blueFactor;
  std::int32_t displayMode;  // 0 none, 1 split view, 2 side by side
  std::int32_t splitOffset;  // -128..128
};
static_assert(sizeof(CombineLevelsParams) == 60 && offsetof(CombineLevelsParams, exposure) == 36 &&
              offsetof(CombineLevelsParams, redFactor) == 44 && offsetof(CombineLevelsParams, splitOffset) == 56);

// Position 45: seven-source averaging.
struct CombineSourcesParams {
  std::int32_t level;           // 2..6 as queued; indexes the 12-row scale table
  std::int32_t proxyLevel;      // not read
  std::int32_t strengthOffset;  // not read
  std::int32_t fixedWord;       // 128, not read
  float nearFactor;             // p1
  float middleFactor;           // p2
  float farFactor;              // p3
  std::int32_t spare;
};
static_assert(sizeof(CombineSourcesParams) == 32 && offsetof(CombineSourcesParams, nearFactor) == 16);

// The record of a call: its bytes when they have exactly the record's size,
// else all zero. Debug builds also note a record of another size (once per
// call, on row 0) as a refusal; the call goes on with the zero record.
template <typename T>
T takeRecord(const Record& bytes, std::int32_t row) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T value{};
  if (bytes.size() == sizeof(T)) {
    std::memcpy(&value, bytes.data(), sizeof(T));
  } else {
#ifndef NDEBUG
    if (row == 0) {
      diag::report(
          {"quenfold", "takeRecord", "bytes.size() == sizeof(T)", "Record of the wrong size", diag::Severity::refusal});
    }
#else
    (void)row;
#endif
  }
  return value;
}

}  // namespace VT_PSDK_NS::qf
