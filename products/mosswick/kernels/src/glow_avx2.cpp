// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The halation and bloom composite eight pixels at a time (AVX2, taken only
// when the processor has it): lanes are pixels, each pair of lanes shares
// the 2 x 2 means of one half-size column pair.
#include <immintrin.h>

#include <algorithm>

#include "glow_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

// The 2 x 2 means of column pairs c0 .. c0 + 3 of one map, four channels
// each: lo holds pairs 0 and 1, hi pairs 2 and 3. Reads columns c0 .. c0 + 4.
inline void pairMeans(const std::uint16_t* a, const std::uint16_t* b, std::int32_t c0, __m256i& lo, __m256i& hi) {
  auto two = [](const std::uint16_t* p) {  // two pixels' channels as int32
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  const std::int64_t at = 4 * std::int64_t{c0};
  auto mean = [&](std::int64_t k) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(two(a + k), two(a + k + 4)),
                                              _mm256_add_epi32(two(b + k), two(b + k + 4))),
                             2);
  };
  lo = mean(at);
  hi = mean(at + 8);
}

// Channel k of the four pairs, each in its two pixels' lanes.
inline __m256i spread(__m256i lo, __m256i hi, int k) {
  const __m256i fromLo = _mm256_setr_epi32(k, k, k + 4, k + 4, k, k, k + 4, k + 4);
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(lo, fromLo), _mm256_permutevar8x32_epi32(hi, fromLo), 0xf0);
}

struct Lanes8 {
  __m256i r, g, b, a;
};
// R, G, B, A of eight pixels' words as int32 lanes, in pixel order.
inline Lanes8 loadLanes8(const std::uint16_t* px) {
  const __m256i kOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                          11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i a = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + 16), reinterpret_cast<const __m128i*>(px)), kOrder);
  const __m256i b = _mm256_shuffle_epi8(
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(px + 24), reinterpret_cast<const __m128i*>(px + 8)),
      kOrder);
  const __m256i rg = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(a, b), 0xd8);
  const __m256i ba = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(a, b), 0xd8);
  return {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(rg)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rg, 1)),
          _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ba)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(ba, 1))};
}

// Eight pixels from their R, G, B, A lanes, each limited to 0..65535.
inline void storeLanes8(__m256i r, __m256i g, __m256i b, __m256i a, std::uint16_t* out) {
  // Per lane: R0..3 G0..3 | R4..7 G4..7 and B0..3 A0..3 | B4..7 A4..7.
  const __m256i rgOut = _mm256_packus_epi32(r, g), baOut = _mm256_packus_epi32(b, a);
  const __m256i rb = _mm256_unpacklo_epi16(rgOut, baOut);  // R0 B0 R1 B1 .. | R4 B4 ..
  const __m256i ga = _mm256_unpackhi_epi16(rgOut, baOut);  // G0 A0 G1 A1 .. | G4 A4 ..
  const __m256i lo = _mm256_unpacklo_epi16(rb, ga);        // pixels 0, 1 | 4, 5
  const __m256i hi = _mm256_unpackhi_epi16(rb, ga);        // pixels 2, 3 | 6, 7
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
}

}  // namespace

std::int32_t halationInputPairs(const std::uint16_t* const* lines, std::uint16_t* out, std::int32_t from,
                                std::int32_t end) {
  const __m256 ninth = _mm256_set1_ps(0.111111112f), half = _mm256_set1_ps(0.5f);
  const std::uint16_t *l0 = lines[0], *l1 = lines[1], *l2 = lines[2];
  auto two = [](const std::uint16_t* p) {  // two pixels' words as int32
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  auto one = [](const std::uint16_t* p) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  };
  std::int32_t x = from;
  for (; x + 2 <= end; x += 2) {
    // Column sums over the three lines: P holds columns 2x - 1 and 2x, Q
    // columns 2x + 1 and 2x + 2, C column 2x + 3.
    const std::int64_t c = 4 * (2 * std::int64_t{x} - 1);
    const __m256i P = _mm256_add_epi32(_mm256_add_epi32(two(l0 + c), two(l1 + c)), two(l2 + c));
    const __m256i Q = _mm256_add_epi32(_mm256_add_epi32(two(l0 + c + 8), two(l1 + c + 8)), two(l2 + c + 8));
    const __m128i C = _mm_add_epi32(_mm_add_epi32(one(l0 + c + 16), one(l1 + c + 16)), one(l2 + c + 16));
    // Output x sums columns 2x - 1 .. 2x + 1 (low lane), output x + 1
    // columns 2x + 1 .. 2x + 3 (high lane); below 2^20, exact in float.
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_permute2x128_si256(P, Q, 0x20),
                                                          _mm256_permute2x128_si256(P, Q, 0x31)),
                                         _mm256_inserti128_si256(Q, C, 1));
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), ninth), half));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::int64_t{x}), _mm256_castsi256_si128(packed));
  }
  return x;
}

std::int32_t scaleRGBPixels(const std::uint16_t* in, std::uint16_t* out, std::int32_t n, float factor) {
  const __m256 f = _mm256_set1_ps(factor), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
  const __m256i alpha = _mm256_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1);
  auto scaled = [&](__m128i two) {  // two pixels' words, scaled, as int32
    const __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(two)), f);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, zero), top));
  };
  std::int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * std::int64_t{x}));
    // packus interleaves the 128-bit halves: pixels 0, 2, 1, 3 as 64-bit
    // quarters, put back in order.
    const __m256i rgb = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(scaled(_mm256_castsi256_si128(p)), scaled(_mm256_extracti128_si256(p, 1))), 0xd8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::int64_t{x}), _mm256_blendv_epi8(rgb, p, alpha));
  }
  return x;
}

std::int32_t halationColorRow8(const std::uint16_t* sharp, const std::uint16_t* blurred, std::uint16_t* out,
                               std::int32_t n, const float* meanPower, float gain, float boost) {
  const __m256 vgain = _mm256_set1_ps(gain), vboost = _mm256_set1_ps(boost), third = _mm256_set1_ps(3.0f),
               full = _mm256_set1_ps(65535.0f), zero = _mm256_setzero_ps();
  const __m256i none = _mm256_setzero_si256(), opaque = _mm256_set1_epi32(65535);
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const Lanes8 o = loadLanes8(sharp + 4 * std::int64_t{x}), b = loadLanes8(blurred + 4 * std::int64_t{x});
    const __m256i sb = _mm256_add_epi32(_mm256_add_epi32(b.r, b.g), b.b);
    const __m256i so = _mm256_add_epi32(_mm256_add_epi32(o.r, o.g), o.b);
    const __m256 d = _mm256_div_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(sb, so)), third), full);
    const __m256 q = _mm256_mul_ps(_mm256_mul_ps(d, d), full);
    const __m256 v =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_i32gather_ps(meanPower, sb, 4), q), vgain), vboost);
    // truncSat then limited to 0..65535, as a float limit (NaN gives 0).
    const __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, zero), full));
    storeLanes8(r, none, none, opaque, out + 4 * std::int64_t{x});
  }
  return x;
}

std::int32_t bloomColorRow8(const std::uint16_t* sharp, const std::uint16_t* blurred, std::uint16_t* out,
                            std::int32_t n, std::int32_t w, std::int32_t mx, std::int32_t dy, float gain, float area) {
  const __m256 vgain = _mm256_set1_ps(gain), varea = _mm256_set1_ps(area), third = _mm256_set1_ps(3.0f),
               zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
  const __m256i vw = _mm256_set1_epi32(w), vmx = _mm256_set1_epi32(mx), vdy = _mm256_set1_epi32(dy),
                opaque = _mm256_set1_epi32(65535);
  std::int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i dx = _mm256_min_epi32(_mm256_min_epi32(xs, _mm256_sub_epi32(vw, xs)), vmx);
    const __m256 g = _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(dx, vdy)), vgain), varea);
    const Lanes8 o = loadLanes8(sharp + 4 * std::int64_t{x}), b = loadLanes8(blurred + 4 * std::int64_t{x});
    auto term = [&](__m256i bk, __m256i ok) {
      return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(bk, ok)), g));
    };
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(term(b.r, o.r), term(b.g, o.g)), term(b.b, o.b));
    const __m256i v = _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(_mm256_cvtepi32_ps(s), third), zero), top));
    storeLanes8(v, v, v, opaque, out + 4 * std::int64_t{x});
  }
  return x;
}

std::int32_t addGlowRow8(const GlowRow& row, const std::uint16_t* in, std::uint16_t* out, std::int32_t n,
                         std::int32_t from) {
  const __m256 top = _mm256_set1_ps(65535.0f), u = _mm256_set1_ps(row.hue), t = _mm256_set1_ps(row.saturation),
               half = _mm256_set1_ps(0.5f);
  const bool halation = row.upper[0] != nullptr, bloom = row.upper[2] != nullptr;
  // Pixels x .. x + 7 take pairs x / 2 .. x / 2 + 3, which read columns up
  // to x / 2 + 4: unclamped while x <= 2 (lastColumn - 4) in every map used.
  std::int64_t maxX = n;
  for (int m = 0; m < 3; ++m) {
    if ((m < 2 && !halation) || (m == 2 && !bloom)) continue;
    maxX = std::min<std::int64_t>(maxX, 2 * (std::int64_t{row.lastColumn[m]} - 4));
  }
  const auto* upper = reinterpret_cast<const std::uint16_t* const*>(row.upper);
  const auto* lower = reinterpret_cast<const std::uint16_t* const*>(row.lower);
  std::int32_t x = from;
  for (; x + 8 <= n && x <= maxX; x += 8) {
    const Lanes8 px = loadLanes8(in + 4 * std::int64_t{x});
    const __m256i R = px.r, G = px.g, B = px.b, A = px.a;
    const __m256i sums = _mm256_add_epi32(_mm256_add_epi32(R, G), B);
    const std::int32_t c0 = x / 2;
    __m256i hR = _mm256_setzero_si256(), hB = _mm256_setzero_si256();
    if (halation) {
      __m256i cLo, cHi, gLo, gHi;
      pairMeans(upper[0], lower[0], c0, cLo, cHi);
      pairMeans(upper[1], lower[1], c0, gLo, gHi);
      // The larger of the two maps, taken before the means go to their
      // pixels' lanes (a lane permutation, which max commutes with).
      const __m256i mLo = _mm256_max_epi32(cLo, gLo), mHi = _mm256_max_epi32(cHi, gHi);
      hR = spread(mLo, mHi, 0);
      hB = spread(mLo, mHi, 2);
      if (row.halationWeight != nullptr) {
        const __m256 w = _mm256_i32gather_ps(row.halationWeight, sums, 4);
        hR = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(hR), w));
        hB = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(hB), w));
      }
    }
    __m256i bR = _mm256_setzero_si256(), bG = _mm256_setzero_si256(), bB = _mm256_setzero_si256();
    if (bloom) {
      __m256i mLo, mHi;
      pairMeans(upper[2], lower[2], c0, mLo, mHi);
      bR = spread(mLo, mHi, 0), bG = spread(mLo, mHi, 1), bB = spread(mLo, mHi, 2);
      if (row.bloomWeight != nullptr) {
        const __m256 w = _mm256_i32gather_ps(row.bloomWeight, sums, 4);
        bR = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(bR), w));
        bG = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(bG), w));
        bB = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(bB), w));
      }
    }
    const __m256 hRf = _mm256_cvtepi32_ps(hR);
    const __m256 rel = _mm256_div_ps(hRf, top);
    const __m256i nn = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(rel, rel), u), top));
    const __m256i m = _mm256_min_epi32(nn, _mm256_srli_epi32(hR, 1));
    const __m256i gH = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(m, hR)), t), hRf), half));
    const __m256i bH = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(hB, hR)), t), hRf), half));
    // The sums limited to 0..65535 by the packs, alpha as it was.
    storeLanes8(_mm256_add_epi32(R, _mm256_add_epi32(bR, hR)), _mm256_add_epi32(G, _mm256_add_epi32(bG, gH)),
                _mm256_add_epi32(B, _mm256_add_epi32(bB, bH)), A, out + 4 * std::int64_t{x});
  }
  return x;
}

}  // namespace VT_PSDK_NS::mw
