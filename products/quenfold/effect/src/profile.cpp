// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "quenfold/profile.h"

#include <algorithm>
#include <cmath>

// Supplies a fixed noise profile and the means to merge two profiles or print one. The table is
// expanded once into a shared constant profile, with the same figures for all three channels.
// Merging and printing both take their level count from profileLevels, which keeps a bad count
// from running past the level array.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

constexpr std::int32_t kBuiltin[9][kProfileBins] = {
    {25, 27, 27, 27, 26, 25, 24, 24, 23, 22, 21},
    {20, 21, 21, 21, 21, 20, 19, 19, 18, 17, 17},
    {16, 17, 17, 17, 16, 16, 15, 15, 14, 14, 13},
    {13, 13, 13, 13, 13, 13, 12, 12, 11, 11, 11},
    {10, 11, 11, 11, 10, 10, 10, 9, 9, 9, 8},
    {8, 8, 8, 8, 8, 8, 8, 7, 7, 7, 7},
    {6, 7, 7, 7, 6, 6, 6, 6, 6, 5, 5},
    {5, 5, 5, 5, 5, 5, 5, 5, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3},
};

QFNOISEPROFILE01 makeBuiltin() {
  QFNOISEPROFILE01 p{};
  p.levelCount = 9;
  for (int l = 0; l < 9; ++l) {
    auto& level = p.levels[l];
    level.bins = kProfileBins;
    level.index = l;
    for (int b = 0; b < kProfileBins; ++b)
      for (int c = 0; c < 3; ++c) {
        level.values[b][c] = kBuiltin[l][b];
        level.weights[b][c] = 1;
      }
  }
  return p;
}

}  // namespace

const QFNOISEPROFILE01& builtinProfile() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // across threads.
  static const QFNOISEPROFILE01 profile = makeBuiltin();
  return profile;
}

int profileLevels(const QFNOISEPROFILE01& profile) { return std::clamp(profile.levelCount, 0, kProfileLevels); }

QFNOISEPROFILE01 CombineProfiles(const QFNOISEPROFILE01& first, const QFNOISEPROFILE01& second) {
  // Starting from a copy keeps the first profile's weights, and its values on levels the second
  // one lacks.
  QFNOISEPROFILE01 out = first;
  const int levels = std::min(profileLevels(first), profileLevels(second));
  for (int l = 0; l < levels; ++l)
    for (int b = 0; b < kProfileBins; ++b)
      for (int c = 0; c < 3; ++c) {
        const std::int64_t a = first.levels[l].values[b][c];
        const std::int64_t v = second.levels[l].values[b][c];
        // Weights below 1 count as 1, so the divisor below cannot reach zero.
        const std::int64_t wa = std::max(first.levels[l].weights[b][c], 1);
        const std::int64_t wb = std::max(second.levels[l].weights[b][c], 1);
        // The result is halfway between the weighted and the plain mean. Values 20 and 30 with
        // weights 1 and 3 give 110 / 8 = 13.75, plus 12.5 and 0.5 makes 26.75, stored as 26.
        const float weighted = static_cast<float>(a * wa + v * wb) / (2.0f * static_cast<float>(wa + wb));
        const float merged = weighted + static_cast<float>(a + v) * 0.25f + 0.5f;
        // The clamp is done in double, which holds both 32-bit limits exactly, so the cast stays
        // in range.
        out.levels[l].values[b][c] =
            static_cast<std::int32_t>(std::clamp(std::trunc(double{merged}), -2147483648.0, 2147483647.0));
      }
  return out;
}

std::array<std::string, 3> FormatProfile(const QFNOISEPROFILE01& profile) {
  std::array<std::string, 3> texts;
  const int levels = profileLevels(profile);
  for (int l = 0; l < levels; ++l) {
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < kProfileBins; ++b) {
        texts[c] += std::to_string(profile.levels[l].values[b][c]);
        texts[c] += ',';
      }
      texts[c] += '\n';
    }
  }
  for (auto& t : texts) t += '\n';
  return texts;
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
