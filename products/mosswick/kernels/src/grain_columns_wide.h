// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The grain of sixteen picture columns for the vector grain outputs
// (grain_output_avx2.cpp, grain_output_avx512.cpp). Included only by sources
// built for AVX2 or wider; internal to each, so that each keeps the code its
// own instruction set makes.

#include <immintrin.h>

#include <cstdint>

#include "grain_output_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

// The mean grain of the picture columns from `phase` on, sixteen of them,
// into grain (luma, red, blue); phase moves on by sixteen columns.
inline void grainColumns16(const GrainRows& g, std::int32_t& phase, std::int32_t (&grain)[3][16]) {
  // v / 2 toward zero, per lane.
  auto halve8 = [](__m256i v) { return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1); };
  const std::int32_t gc = phase >> 1;
  if ((phase & 1) == 0 && gc + 8 < g.gw) {
    // Eight plane columns with their right neighbours, two picture columns
    // each.
    const __m256i dupLo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), dupHi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    for (int k = 0; k < 3; ++k) {
      auto load = [](const std::int32_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); };
      const __m256i top = halve8(_mm256_add_epi32(load(g.row0[k] + gc + 1), load(g.row0[k] + gc)));
      const __m256i bottom = halve8(_mm256_add_epi32(load(g.row1[k] + gc + 1), load(g.row1[k] + gc)));
      const __m256i v = halve8(_mm256_add_epi32(top, bottom));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(grain[k]), _mm256_permutevar8x32_epi32(v, dupLo));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(grain[k] + 8), _mm256_permutevar8x32_epi32(v, dupHi));
    }
  } else {
    for (int q = 0, ph = phase; q < 16; ++q) {
      const std::int32_t c = ph >> 1, c1 = c + 1 < g.gw ? c + 1 : g.gw - 1;
      for (int k = 0; k < 3; ++k) {
        const std::int32_t* a = g.row0[k];
        const std::int32_t* b = g.row1[k];
        auto sum = [](std::int32_t x, std::int32_t y) {
          return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
        };
        grain[k][q] = sum(sum(a[c1], a[c]) / 2, sum(b[c1], b[c]) / 2) / 2;
      }
      if (++ph == g.period) ph = 0;
    }
  }
  phase += 16;
  while (phase >= g.period) phase -= g.period;
}

}  // namespace
}  // namespace VT_PSDK_NS::mw
