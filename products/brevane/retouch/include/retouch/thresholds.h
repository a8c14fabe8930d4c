// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The per-level smoothing tables made from four parameters and the built-in
// noise profile: the edge table (luma and chroma differences that count as
// detail) and the combine table (per-channel weights, 128 = one), 23 entries
// per level indexed by luma / 2048.

#include <cstdint>
#include <memory>

#include "parallelsdk/numeric.h"
#include "retouch/filter_params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

using Entry4 = VT_PSDK_NS::num::numeric4<int>;

inline constexpr int kThresholdEntries = 23;  // per level
inline constexpr int kProfileBlocks = 10;
inline constexpr int kProfileBins = 11;

// The noise-profile record, 2,728 bytes of little-endian int32.
struct QFNOISEPROFILE01 {
  struct Level {
    std::int32_t binCount;
    std::int32_t levelIndex;
    std::int32_t values[kProfileBins * 3];  // per bin: luma, Cr, Cb
    std::int32_t weights[kProfileBins * 3];
  };
  std::int32_t profileLevels;
  std::int32_t reserved;
  Level levels[kProfileBlocks];
};
static_assert(sizeof(QFNOISEPROFILE01) == 2728);

// The built-in profile: 8 levels used of 10, 11 bins each.
const QFNOISEPROFILE01& builtInNoiseProfile();

struct Thresholds {
  std::unique_ptr<Entry4[]> edge;
  std::unique_ptr<Entry4[]> combine;
  std::uint64_t count = 0;  // entries per table
};

// Reads fineDetails, detailBase, portraitSize and strength. A profile with
// no levels gives empty tables; one claiming more levels or bins than it
// holds is read as far as it holds them.
Thresholds PrepareThresholds(const FilterParams& params, const QFNOISEPROFILE01& profile);

struct CalcValues {
  std::uint64_t count = 0;
  std::shared_ptr<const Entry4[]> edge;
  std::shared_ptr<const Entry4[]> combine;
};

// The tables of params with the built-in profile, shared.
CalcValues prepareFilterParams(const FilterParams& params);

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
