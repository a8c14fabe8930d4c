// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The noise profile: per pyramid level, 11 luma bins (dark to bright) of
// noise amplitudes for luma and the two chroma channels, each with a weight.
// The record is a fixed 2728-byte little-endian layout; the built-in profile
// is one constant of it.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

inline constexpr int kProfileLevels = 10;
inline constexpr int kProfileBins = 11;

struct QFNOISEPROFILE01 {
  struct Level {
    std::int32_t bins;                      // bins that carry data, 2 to 11
    std::int32_t index;                     // the level number
    std::int32_t values[kProfileBins][3];   // luma, first chroma, second chroma
    std::int32_t weights[kProfileBins][3];  // same order; read by the merge only
  };
  std::int32_t levelCount;  // levels in use, 0 to 10
  std::uint8_t flag1;       // 0 in every profile the system builds; not read
  std::uint8_t flag2;
  std::uint8_t reserved[2];
  Level levels[kProfileLevels];
};

static_assert(sizeof(QFNOISEPROFILE01) == 2728 && sizeof(QFNOISEPROFILE01::Level) == 272);

// The profile every video frame is rendered with: nine levels of 11 bins,
// weights 1, equal values in the three channels.
const QFNOISEPROFILE01& builtinProfile();

// The level count limited to 0..10.
int profileLevels(const QFNOISEPROFILE01& profile);

// first, with each value of the levels both profiles hold replaced by the
// mean of the weighted and the plain mean of the two (weights below 1 count
// as 1), rounded half up.
QFNOISEPROFILE01 CombineProfiles(const QFNOISEPROFILE01& first, const QFNOISEPROFILE01& second);

// The luma, first chroma and second chroma values as text: one line of 11
// comma-terminated numbers per level, then an empty line.
std::array<std::string, 3> FormatProfile(const QFNOISEPROFILE01& profile);

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
