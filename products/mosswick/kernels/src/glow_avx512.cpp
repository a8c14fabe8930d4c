// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The halation and bloom composite sixteen pixels at a time (AVX-512, taken
// only when the processor has it): the integer and float steps of the AVX2
// composite lane by lane; each pair of lanes shares the 2 x 2 means of one
// half-size column pair.
#include <immintrin.h>

#include <algorithm>

#include "glow_wide.h"
#include "px16_lanes512.h"

namespace VT_PSDK_NS::mw {
namespace {

// The 2 x 2 means of column pairs c0 .. c0 + 7 of one map, four channels
// each: lo holds pairs 0 to 3, hi pairs 4 to 7. Reads columns c0 .. c0 + 8.
inline void pairMeans(const std::uint16_t* a, const std::uint16_t* b, std::int32_t c0, __m512i& lo, __m512i& hi) {
  auto four = [](const std::uint16_t* p) {  // four pixels' channels as int32
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  };
  const std::int64_t at = 4 * std::int64_t{c0};
  auto mean = [&](std::int64_t k) {
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(four(a + k), four(a + k + 4)),
                                              _mm512_add_epi32(four(b + k), four(b + k + 4))),
                             2);
  };
  lo = mean(at);
  hi = mean(at + 16);
}

// Channel K of the eight pairs, each in its two pixels' lanes (lanes of lo
// from 0, of hi from 16).
template <int K>
inline __m512i spread(__m512i lo, __m512i hi) {
  alignas(64) static constexpr std::int32_t from[16] = {K,      K,      4 + K,  4 + K,  8 + K,  8 + K,
                                                        12 + K, 12 + K, 16 + K, 16 + K, 20 + K, 20 + K,
                                                        24 + K, 24 + K, 28 + K, 28 + K};
  return _mm512_permutex2var_epi32(lo, _mm512_load_si512(from), hi);
}

// Sixteen pixels from their R, G, B, A lanes, each limited to 0..65535.
inline void storeLanes16(__m512i r, __m512i g, __m512i b, __m512i a, std::uint16_t* out) {
  const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(65535);
  auto limit = [&](__m512i v) { return _mm512_min_epi32(_mm512_max_epi32(v, zero), top); };
  const __m512i low = _mm512_or_si512(limit(r), _mm512_slli_epi32(limit(g), 16));   // R | G per pixel
  const __m512i high = _mm512_or_si512(limit(b), _mm512_slli_epi32(limit(a), 16));  // B | A per pixel
  // Per 128-bit lane l: pixels 4 l, 4 l + 1 and 4 l + 2, 4 l + 3.
  const __m512i u = _mm512_unpacklo_epi32(low, high), h = _mm512_unpackhi_epi32(low, high);
  alignas(64) static constexpr std::int64_t first[8] = {0, 1, 8, 9, 2, 3, 10, 11};
  alignas(64) static constexpr std::int64_t last[8] = {4, 5, 12, 13, 6, 7, 14, 15};
  _mm512_storeu_si512(out, _mm512_permutex2var_epi64(u, _mm512_load_si512(first), h));
  _mm512_storeu_si512(out + 32, _mm512_permutex2var_epi64(u, _mm512_load_si512(last), h));
}

}  // namespace

std::int32_t addGlowRow16(const GlowRow& row, const std::uint16_t* in, std::uint16_t* out, std::int32_t n) {
  const __m512 top = _mm512_set1_ps(65535.0f), u = _mm512_set1_ps(row.hue), t = _mm512_set1_ps(row.saturation),
               half = _mm512_set1_ps(0.5f);
  const bool halation = row.upper[0] != nullptr, bloom = row.upper[2] != nullptr;
  // Pixels x .. x + 15 take pairs x / 2 .. x / 2 + 7, which read columns up
  // to x / 2 + 8: unclamped while x <= 2 (lastColumn - 8) in every map used.
  std::int64_t maxX = n;
  for (int m = 0; m < 3; ++m) {
    if ((m < 2 && !halation) || (m == 2 && !bloom)) continue;
    maxX = std::min<std::int64_t>(maxX, 2 * (std::int64_t{row.lastColumn[m]} - 8));
  }
  const auto* upper = reinterpret_cast<const std::uint16_t* const*>(row.upper);
  const auto* lower = reinterpret_cast<const std::uint16_t* const*>(row.lower);
  std::int32_t x = 0;
  for (; x + 16 <= n && x <= maxX; x += 16) {
    const Lanes16 px = loadLanes16(in + 4 * std::int64_t{x});
    const __m512i R = px.r, G = px.g, B = px.b, A = px.a;
    const __m512i sums = _mm512_add_epi32(_mm512_add_epi32(R, G), B);
    const std::int32_t c0 = x / 2;
    __m512i hR = _mm512_setzero_si512(), hB = _mm512_setzero_si512();
    if (halation) {
      __m512i cLo, cHi, gLo, gHi;
      pairMeans(upper[0], lower[0], c0, cLo, cHi);
      pairMeans(upper[1], lower[1], c0, gLo, gHi);
      // The larger of the two maps, taken before the means go to their
      // pixels' lanes (a lane permutation, which max commutes with).
      const __m512i mLo = _mm512_max_epi32(cLo, gLo), mHi = _mm512_max_epi32(cHi, gHi);
      hR = spread<0>(mLo, mHi);
      hB = spread<2>(mLo, mHi);
      if (row.halationWeight != nullptr) {
        const __m512 w = _mm512_i32gather_ps(sums, row.halationWeight, 4);
        hR = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(hR), w));
        hB = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(hB), w));
      }
    }
    __m512i bR = _mm512_setzero_si512(), bG = _mm512_setzero_si512(), bB = _mm512_setzero_si512();
    if (bloom) {
      __m512i mLo, mHi;
      pairMeans(upper[2], lower[2], c0, mLo, mHi);
      bR = spread<0>(mLo, mHi), bG = spread<1>(mLo, mHi), bB = spread<2>(mLo, mHi);
      if (row.bloomWeight != nullptr) {
        const __m512 w = _mm512_i32gather_ps(sums, row.bloomWeight, 4);
        bR = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(bR), w));
        bG = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(bG), w));
        bB = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(bB), w));
      }
    }
    const __m512 hRf = _mm512_cvtepi32_ps(hR);
    const __m512 rel = _mm512_div_ps(hRf, top);
    const __m512i nn = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(rel, rel), u), top));
    const __m512i m = _mm512_min_epi32(nn, _mm512_srli_epi32(hR, 1));
    const __m512i gH = _mm512_cvttps_epi32(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(m, hR)), t), hRf), half));
    const __m512i bH = _mm512_cvttps_epi32(
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(hB, hR)), t), hRf), half));
    // The sums limited to 0..65535, alpha as it was.
    storeLanes16(_mm512_add_epi32(R, _mm512_add_epi32(bR, hR)), _mm512_add_epi32(G, _mm512_add_epi32(bG, gH)),
                 _mm512_add_epi32(B, _mm512_add_epi32(bB, bH)), A, out + 4 * std::int64_t{x});
  }
  return x;
}

}  // namespace VT_PSDK_NS::mw
