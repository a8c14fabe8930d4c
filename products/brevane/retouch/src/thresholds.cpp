// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/thresholds.h"

#include <algorithm>

// Computes the edge and combine tables that tell the smoothing how large a difference counts as
// detail and how strongly each channel is weighted. prepareFilterParams feeds the built-in profile
// to PrepareThresholds, which first turns the profile into amplitudes and weights per level and
// bin, then interpolates them to 23 luma entries and finally adapts them to the portrait size.
// Entry w of level k is at k * 23 + w in both tables. Nothing is cached between calls except the
// profile, so changed parameters need a new call.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

QFNOISEPROFILE01 makeBuiltIn() {
  static constexpr std::int32_t kBase[kProfileBins] = {192, 384, 480, 576, 660, 660, 660, 660, 576, 480, 384};
  static constexpr int kLumaShift[kProfileBlocks] = {0, 1, 1, 2, 3, 4, 5, 6, 7, 8};
  QFNOISEPROFILE01 p{};
  // Ten blocks are filled below, but readers go by this count and stop after the first eight.
  p.profileLevels = 8;
  p.reserved = 256;
  for (int b = 0; b < kProfileBlocks; ++b) {
    auto& level = p.levels[b];
    level.binCount = kProfileBins;
    level.levelIndex = b;
    for (int i = 0; i < kProfileBins; ++i) {
      // Amplitudes shrink with the level: the first bin of block 3 is 192 >> 2 = 48 for luma and
      // 192 >> 4 = 12 for both chroma channels.
      level.values[3 * i] = kBase[i] >> kLumaShift[b];
      level.values[3 * i + 1] = level.values[3 * i + 2] = kBase[i] >> (b + 1);
    }
  }
  return p;
}

// Halfway interpolation between a lower and an upper bin value.
int mix(int hi, int lo, int n, int p) { return static_cast<int>((hi * n + lo * p) * 0.5 + 0.5); }

}  // namespace

const QFNOISEPROFILE01& builtInNoiseProfile() {
  // Built once on first use, which the language makes thread-safe; the reference stays valid until
  // the program ends.
  static const QFNOISEPROFILE01 profile = makeBuiltIn();
  return profile;
}

Thresholds PrepareThresholds(const FilterParams& params, const QFNOISEPROFILE01& profile) {
  Thresholds out;
  const int levels = std::min(profile.profileLevels, kProfileBlocks);
  if (levels < 1) {
    // Zero-length arrays, so the pointers are not null although count stays 0.
    out.edge = std::make_unique<Entry4[]>(0);
    out.combine = std::make_unique<Entry4[]>(0);
    return out;
  }
  const int f = params.fineDetails, d = params.detailBase, o = params.portraitSize, s = params.strength;

  // Per-call constants.
  const int m = static_cast<int>(((f + 20) * 0.625 + 10) * 3.2);
  const int b = static_cast<int>((d + 20) * 3.2);
  // Blends by portrait size: m at 192, b at 0.
  const int V = (o * m + (192 - o) * b) / 192;
  int G = m, H = b;
  if (o <= 95) {
    // Below 96 G moves from m toward b and H from b toward 128. At 96 both formulas would give m
    // and b, so there is no jump at the switch.
    G = (o * m + (96 - o) * b) / 96;
    H = (o * b + (96 - o) * 128) / 96;
  }
  const int t = ((f + d + 20) / 3) * 128 + 2560;
  // Limits the chroma weight to 128: 5159 / 40 is still 128, while 5160 would give 129. With both
  // detail values at 0, t is 3328 and u is 83.
  const int u = t > 5159 ? 128 : t / 40;
  const int lumaWeight[kProfileBlocks] = {0, m, V, G, H, 128, 128, 64, 64, 0};
  // Follows lumaWeight as (weight - 64) / 4, so 128 gives 16, 64 gives 0 and 0 gives -16; change
  // the two lists together.
  const int adjustment[kProfileBlocks] = {-16, (m - 64) / 4, (V - 64) / 4, (G - 64) / 4, (H - 64) / 4, 16, 16, 0, 0, 0};

  // Noise amplitudes A and weights W per level, channel and bin.
  int A[kProfileBlocks][3][kProfileBins] = {};
  int W[kProfileBlocks][3][kProfileBins] = {};
  int bins[kProfileBlocks] = {};
  for (int L = 0; L < levels; ++L) {
    const auto& block = profile.levels[L];
    bins[L] = std::clamp(block.binCount, 0, kProfileBins);
    // A percentage for the amplitudes: an adjustment of 16 at strength 75 gives 174. Strength 0
    // makes every threshold 0 but leaves the weights alone.
    const int F = ((adjustment[L] + 100) * 2 * s) / 100;
    for (int i = 0; i < bins[L]; ++i) {
      for (int c = 0; c < 3; ++c) A[L][c][i] = ((F * block.values[3 * i + c]) / 100) * 128;
    }
    if (L > 2) {
      // Raises the chroma amplitude of the darkest bin by a quarter.
      for (int c = 1; c < 3; ++c) A[L][c][0] += A[L][c][0] >> 2;
    }
    for (int i = 0; i < kProfileBins; ++i) {
      W[L][0][i] = lumaWeight[L];
      W[L][1][i] = W[L][2][i] = u;
    }
  }

  const int count = levels * kThresholdEntries;
  out.edge = std::make_unique<Entry4[]>(count);
  out.combine = std::make_unique<Entry4[]>(count);
  out.count = static_cast<std::uint64_t>(count);

  const float third = 1.0f / 3.0f, twoThirds = 2.0f / 3.0f;
  for (int k = 0; k < levels; ++k) {
    // Bin indices past the level's last bin stand for its last bin.
    const int last = std::max(bins[k] - 1, 0);
    for (int w = 0; w < kThresholdEntries; ++w) {
      const int E = std::min(w / 2, 10);
      // Two entries share a bin: an even w takes bin lo alone, an odd one the average of lo and
      // hi. The last entry, w = 22, has E held at 10, so n = 2 and p = 0 and it takes hi alone.
      const int n = w - 2 * E, p = 2 - n;
      const int lo = std::min(E, last), hi = std::min(E + 1, last);
      int T[3] = {}, S[3] = {};
      // Level 0 keeps zeros in both tables.
      if (k > 0) {
        // Luma threshold.
        {
          const int a = 3 * A[k][0][hi] / 5;
          int up = a;
          if (k == 2) up = a * (192 - o) / 384 + 3 * A[k][0][hi] / 10;
          if (k == 1) up = a * (192 - o) / 384;
          T[0] = mix(up, 3 * A[k][0][lo] / 5, n, p);
        }
        // Chroma thresholds.
        for (int c = 1; c < 3; ++c) {
          const int up = k >= 2 ? A[k][c][hi] / 6 : A[k][c][hi] / 12;
          T[c] = mix(up, A[k][c][lo] / 6, n, p);
        }
        // Weights.
        for (int c = 0; c < 3; ++c) {
          const int up = k >= 2 ? W[k][c][hi] : W[k][c][hi] * (192 - o) / 192;
          S[c] = mix(up, W[k][c][lo], n, p);
          // Halves the level 1 weight at size 192 and leaves it whole, apart from rounding, at
          // size 0.
          if (k == 1) S[c] = S[c] / 2 + S[c] * (192 - o) / 384;
        }
        // Portrait-size gates.
        for (int c = 0; c < 3; ++c) {
          if (o >= 128) {
            if (k >= 7) T[c] = T[c] * (o - 128) / 64;
          } else if (o >= 64) {
            // Fades the weight of level 7 out as the size falls to 64; at 96 half of it is left.
            if (k == 7) S[c] = S[c] * (o - 64) / 64;
            if (k > 7) T[c] = S[c] = 0;
          } else {
            // Below 64 level 6 fades in the same way, reaching half at 32, and the levels above it
            // are switched off.
            if (k == 6) S[c] = S[c] * o / 64;
            if (k > 6) T[c] = S[c] = 0;
          }
        }
        for (int c = 0; c < 3; ++c) {
          // The threshold grows with the portrait, from a quarter of T at size 0 to all of it at
          // 192.
          int q = T[c] / 4 + T[c] * o / 256;
          if (w <= 10) {
            const auto qf = static_cast<float>(q);
            // Lowers the thresholds of dark entries: a third is left at w = 0 and about 0.91 at w
            // = 10, before the full value from w = 11 on.
            q = static_cast<int>(qf * third + static_cast<float>(w) * ((qf / 11.5f) * twoThirds));
          }
          T[c] = q;
        }
      }
      // The fourth ints: alpha is never retouched (weight 0 passes the
      // reconstruction through) and has no threshold.
      out.edge[k * kThresholdEntries + w] = {T[0], T[1], T[2], 0};
      out.combine[k * kThresholdEntries + w] = {S[0], S[1], S[2], 0};
    }
  }
  return out;
}

CalcValues prepareFilterParams(const FilterParams& params) {
  Thresholds t = PrepareThresholds(params, builtInNoiseProfile());
  CalcValues v;
  v.count = t.count;
  // Ownership passes from the unique_ptr to the shared one; the array form of the deleter is
  // needed because the tables come from new[].
  v.edge = std::shared_ptr<const Entry4[]>(t.edge.release(), std::default_delete<const Entry4[]>());
  v.combine = std::shared_ptr<const Entry4[]>(t.combine.release(), std::default_delete<const Entry4[]>());
  return v;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
