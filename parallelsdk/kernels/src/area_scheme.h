// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Sampling of the separable resamplers: destination index k of M maps to
// source position k * (N / M), without a half-sample offset. The linear
// scheme reads the two samples around it, the area scheme weights at most
// three samples by their coverage of [k s, (k + 1) s).

#include <algorithm>
#include <cstdint>

#include "gaussian_passes.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

inline float scaleOf(std::int32_t n, std::int32_t m) { return static_cast<float>(n) / static_cast<float>(m); }

struct LinearTaps {
  std::int32_t p;
  std::int32_t q;
  float f;  // weight of q; p takes 1 - f
};

inline LinearTaps linearTaps(std::int32_t k, float s, std::int32_t n) {
  const float x = static_cast<float>(k) * s;
  const std::int32_t p = std::min(truncToInt(x), n - 1);
  return {p, std::min(p + 1, n - 1), x - static_cast<float>(p)};
}

struct AreaTaps {
  std::int32_t index[3];
  float weight[3];
  std::int32_t count;  // candidates with a positive weight, in increasing index
  float sum;           // of their weights, in the same order
};

inline AreaTaps areaTaps(std::int32_t k, float s, std::int32_t n) {
  const float a = static_cast<float>(k) * s;
  const float b = static_cast<float>(k + 1) * s;
  const std::int32_t d = std::max(truncToInt(a), 1);
  AreaTaps t{};
  for (std::int32_t i = d - 1, last = std::min(d + 1, n - 1); i <= last; ++i) {
    const float w = std::min(b, static_cast<float>(i + 1)) - std::max(static_cast<float>(i), a);
    if (!(w > 0.0f)) continue;
    t.index[t.count] = i;
    t.weight[t.count] = w;
    t.sum = t.count == 0 ? w : t.sum + w;
    ++t.count;
  }
  return t;
}

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
