// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Threshold preparation: per level and luma band, the noise thresholds and
// the filter strengths of luma and the two chroma channels.
#include <algorithm>
#include <cmath>

#include "quenfold/runner.h"

// Turns a noise profile and the user's filter settings into two tables with one entry per level
// and luma band, one for thresholds and one for filter strengths. For each profile level, the
// settings become percentages and a tone curve, which scale the measured noise of each luma bin.
// The bins are then interpolated to bands and multiplied by a gain that falls as the band rises.
// The profile is checked before anything is written, so a false result leaves both tables
// untouched.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::qf {

namespace {

namespace p = ::VT_PLUGINROOT_NS::qf;

// Amount percentage of level l for P = K(l) · (amount + 100); above 100 %
// the two finest levels are raised further.
std::int64_t percentage(std::int64_t P, int l) {
  // With P = 15000, q is 150 and level 0 blends it with 100 · 1.5² = 225 to give 187. Level 1
  // gives 168, and from level 2 on the blend returns q itself.
  std::int64_t q = P / 100;
  if (P >= 10100) {
    const int t = std::min(l, 2);
    const float r = static_cast<float>(q) / 100.0f;
    const float raised = 0.5f * (static_cast<float>(q * t) + static_cast<float>((2 - t) * 100) * (r * r));
    const auto u = static_cast<std::int64_t>(raised);
    q = (q + u) / 2;
  }
  return q;
}

// The level's tone curve over its n bins from the three tone values.
std::array<std::int64_t, 12> toneCurve(int n, std::int64_t shadows, std::int64_t midtones, std::int64_t highlights) {
  // Later writes win where the ranges overlap at small n. For n = 11 and tones 0, 40, 100 the
  // result is 0, 10, 20, 30, 40, 40, 40, 60, 80, 100, 100.
  std::array<std::int64_t, 12> T{};
  const int h = n / 2;
  T[0] = T[1] = shadows;
  T[h - 1] = T[h] = T[h + 1] = midtones;
  T[n - 2] = T[n - 1] = highlights;
  if (n >= 6) {
    for (int j = 1; j <= std::max(h - 1, 2) - 1; ++j) T[j] = (T[h - 1] * j + T[0] * (h - 1 - j)) / (h - 1);
  }
  // Only n of 9 or more leaves a gap here, so r is at least 2 and the division is defined.
  if (h + 2 < n - 2) {
    const int r = n - h - 3;
    for (int j = 1; j <= r - 1; ++j) T[h + 1 + j] = (T[n - 2] * j + T[h + 1] * (r - j)) / r;
  }
  return T;
}

std::int32_t entryValue(int wL, int wR, std::int64_t left, std::int64_t right) {
  // The weights sum to 2, so halving gives a mean, and the added 0.5 makes truncation round
  // non-negative values to nearest. Clamping must precede the cast, which is undefined out of
  // range.
  const double v =
      (static_cast<double>(wL) * static_cast<double>(left) + static_cast<double>(wR) * static_cast<double>(right)) *
          0.5 +
      0.5;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

std::int64_t scaledThreshold(std::int64_t t, float g) {
  // The gain counts in quarters: g = 4 keeps t, g = 14 multiplies it by 3.5.
  return static_cast<std::int64_t>(std::trunc(static_cast<double>(static_cast<float>(t) * g * 0.25f)));
}

}  // namespace

bool PrepareThresholds(const Table& thresholds, const Table& strengths, const FilterParams& params,
                       const QFNOISEPROFILE01& profile) {
  if (!thresholds || !strengths) return false;
  const int levels = profileLevels(profile);
  if (levels < 1) return false;
  for (int l = 0; l < levels; ++l) {
    const int n = profile.levels[l].bins;
    // toneCurve indexes T[h - 1] and T[n - 2], which would fall before the array for n below 2.
    if (n < 2 || n > kProfileBins) return false;
  }

  const auto& f = params.fields;
  const std::int64_t ramp = f[p::kFieldSizeRamp];
  const std::int64_t lumaFilter = f[p::kFieldLumaFilter];
  const std::int64_t colorFilter = f[p::kFieldChromaFilter];
  const std::int64_t luma = f[p::kFieldLumaAmount];
  const std::int64_t color = f[p::kFieldChromaAmount];
  const std::int64_t small = f[p::kFieldSmallDetail];
  const std::int64_t medium = f[p::kFieldMediumDetail];
  const std::int64_t large = f[p::kFieldLargeDetail];

  for (int l = 0; l < levels; ++l) {
    const auto& level = profile.levels[l];
    const int n = level.bins;

    // Level strengths; levels 8 and 9 filter nothing.
    const std::int64_t m = l == 0 ? (ramp * 120) >> 7 : (l <= 7 ? 128 : 0);
    // A multiplier of 128 is unity. At level 0, a ramp of 100 gives 93, so a luma filter of 50
    // becomes 36.
    const std::int64_t sY = (lumaFilter * m) >> 7;
    const std::int64_t sC = (colorFilter * m) >> 7;

    // Detail multiplier and amount percentages.
    std::int64_t d = 0;
    if (l == 1)
      d = small;
    else if (l == 2)
      d = medium;
    else if (l == 3)
      d = (medium + large) / 2;
    else if (l == 4 || l == 5)
      d = large;
    const std::int64_t K = 100 + d;
    const std::int64_t M = percentage(K * (luma + 100), l);
    const std::int64_t O = percentage(K * (color + 100), l);

    const auto T = toneCurve(n, f[p::kFieldShadows], f[p::kFieldMidtones], f[p::kFieldHighlights]);

    std::array<std::array<std::int64_t, 3>, kProfileBins> t{};
    std::array<std::array<std::int64_t, 3>, kProfileBins> s{};
    for (int j = 0; j < n; ++j) {
      // Each division truncates before the factor 64, so results are multiples of 64: tone 0, M =
      // 150 and noise 41 give 61 · 64 = 3904.
      std::int64_t tY = (((T[j] + 100) * M) / 100) * level.values[j][0] / 100 * 64;
      std::int64_t tA = (((T[j] + 100) * O) / 100) * level.values[j][1] / 100 * 64;
      std::int64_t tB = (((T[j] + 100) * O) / 100) * level.values[j][2] / 100 * 64;
      // Coarse levels are damped, more so in bright bins: luma falls from 96/128 at bin 0 to
      // 76/128 at bin 10.
      if (l >= 3) {
        tA = ((tA * (n - j / 2)) / n * 9) / 10;
        tB = ((tB * (n - j / 2)) / n * 9) / 10;
        tY = (tY * (96 - 2 * j)) >> 7;
      }
      t[j] = {tY, tA, tB};
      s[j] = {sY, sC, sC};
    }

    for (int k = 0; k < kTableBands; ++k) {
      // Even bands take one bin, odd bands the mean of two: band 4 reads bin 2, band 5 bins 2 and
      // 3. From band 20 on both indices are 10, which holds the last bin.
      const int b = std::min(k / 2, 10);
      const int b2 = std::min(b + 1, 10);
      const int wR = k - 2 * b;
      const int wL = 2 - wR;
      float gY = std::max(4.0f, static_cast<float>(230 + 23 * l - (l + 2) * k) / 23.0f);
      if (l == 0) gY += 4.0f;
      const float gC = static_cast<float>(184 + 46 * l - (2 * l + 2) * k) / 23.0f;
      const float g[3] = {gY, gC, gC};
      ThresholdEntry& te = thresholds[l * kTableBands + k];
      ThresholdEntry& se = strengths[l * kTableBands + k];
      int* tv[3] = {&te.x, &te.y, &te.z};
      int* sv[3] = {&se.x, &se.y, &se.z};
      for (int c = 0; c < 3; ++c) {
        *tv[c] = entryValue(wL, wR, scaledThreshold(t[b][c], g[c]), scaledThreshold(t[b2][c], g[c]));
        *sv[c] = entryValue(wL, wR, s[b][c], s[b2][c]);
      }
    }
  }

  // Levels the profile does not hold read its last level.
  for (int l = levels; l < kTableLevels; ++l) {
    // The strengths are copied too, so with 8 profile levels the rows from 8 on get level 7's
    // strengths, not zero.
    std::copy_n(&thresholds[(levels - 1) * kTableBands], kTableBands, &thresholds[l * kTableBands]);
    std::copy_n(&strengths[(levels - 1) * kTableBands], kTableBands, &strengths[l * kTableBands]);
  }
  return true;
}

bool QFFilterRunner::doCalcThres(Context& context, const QFNOISEPROFILE01& profile, const FilterParams& params) const {
  return PrepareThresholds(context._thresholdTable, context._strengthTable, params, profile);
}

}  // namespace filter::qf
VT_PLUGINROOT_NAMESPACE_END
