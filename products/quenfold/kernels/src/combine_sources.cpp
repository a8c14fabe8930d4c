// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Seven-source averaging: one YCC level of the rendered frame averaged with
// the same level of up to six neighbours, each weighted by how little it
// (and every nearer neighbour on its side of the window) differs, with a
// share of the rendered frame kept on strong edges. Written in place.
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "records.h"

namespace VT_PSDK_NS::qf::edge {
namespace {

// Difference divisors per level (luma, Cr, Cb); the scales are 16384 / T0
// and 8192 / T1, 8192 / T2.
constexpr std::int32_t kDivisors[12][3] = {{2, 2, 2},    {2, 2, 2},    {3, 4, 4},    {5, 4, 4},
                                           {6, 4, 4},    {8, 4, 4},    {10, 4, 4},   {12, 24, 24},
                                           {26, 24, 24}, {24, 24, 24}, {24, 24, 24}, {24, 24, 24}};

// A difference scale and its reciprocal: for n <= 255 x scale (below 2^21)
// n / scale is (n x m) >> 35 with m = ceil(2^35 / scale), exactly (m x
// scale - 2^35 < scale <= 2^13 = 2^(35 - 22)).
struct Scale {
  std::uint32_t scale;
  std::uint64_t m;
};
struct Scales {
  Scale s[3];
};
constexpr Scale scaleOf(std::uint32_t scale) { return {scale, ((std::uint64_t{1} << 35) + scale - 1) / scale}; }
constexpr std::array<Scales, 12> kScales = [] {
  std::array<Scales, 12> t{};
  for (int l = 0; l < 12; ++l) {
    t[l].s[0] = scaleOf(static_cast<std::uint32_t>(16384 / kDivisors[l][0]));
    t[l].s[1] = scaleOf(static_cast<std::uint32_t>(8192 / kDivisors[l][1]));
    t[l].s[2] = scaleOf(static_cast<std::uint32_t>(8192 / kDivisors[l][2]));
  }
  return t;
}();

// Every scale is at least 341, so no difference needs the rule for scales
// below 1, and every reciprocal fits 32 bits (the vector form needs that).
static_assert([] {
  for (const Scales& l : kScales) {
    for (const Scale& s : l.s) {
      if (s.scale < 1 || s.m >= (std::uint64_t{1} << 32)) return false;
    }
  }
  return true;
}());

// min(255, |c - c1| x 255 / scale), unsigned division.
inline std::int32_t difference(std::int32_t c, std::int32_t c1, const Scale& s) noexcept {
  const std::uint32_t n = static_cast<std::uint32_t>(c > c1 ? c - c1 : c1 - c) * 255u;
  const std::uint32_t limited = std::min(n, 255u * s.scale);
  return static_cast<std::int32_t>((limited * s.m) >> 35);
}

// One channel: c[0] is source 1, c[1..6] sources 2..7; edge the map byte.
inline std::int32_t average(const std::int32_t (&c)[7], const Scale& scale, std::int32_t edgeByte, float g,
                            const float (&factor)[6]) noexcept {
  std::int32_t d[7];
  for (int k = 1; k < 7; ++k) d[k] = difference(c[k], c[0], scale);
  // Chains 2, 4, 6 and 3, 5, 7 (indices 1, 3, 5 and 2, 4, 6): a neighbour
  // differs at least as much as every nearer one of its chain.
  d[3] = std::max(d[3], d[1]);
  d[5] = std::max(d[5], d[3]);
  d[4] = std::max(d[4], d[2]);
  d[6] = std::max(d[6], d[4]);
  float num = 255.0f * static_cast<float>(c[0]);
  float den = 255.0f;
  for (int k = 1; k < 7; ++k) {
    const float p = factor[k - 1];
    num = num - p * static_cast<float>(c[k] * (d[k] - 255));
    den = den - p * static_cast<float>(d[k] - 255);
  }
  const float q = num / den;
  // Factors outside what the pipeline writes (negative, NaN) can leave no
  // weight at all: the rendered frame's value then stands.
  const std::int32_t a = std::isfinite(q) && std::fabs(q) < 2147483520.0f ? static_cast<std::int32_t>(q) : c[0];
  const auto e = static_cast<std::int32_t>(static_cast<float>(edgeByte) / g);
  return static_cast<std::int32_t>((std::int64_t{c[0]} * e + std::int64_t{a} * (255 - e)) / 255);
}

// The three channels of one pixel side by side in the lanes of 128-bit
// vectors (luma, Cr, Cb, unused), with the lane-wise arithmetic of average:
// the same operations in the same order, so the same results.
struct Lanes {
  __m128i scale, limit;  // scale and 255 x scale per lane
  __m128i mEven, mOdd;   // reciprocals of lanes 0, 2 and 1, 3 (64-bit lanes)
  __m128 g;
};
inline Lanes lanesOf(const Scales& s, float g) noexcept {
  Lanes l;
  l.scale = _mm_setr_epi32(std::int32_t(s.s[0].scale), std::int32_t(s.s[1].scale), std::int32_t(s.s[2].scale), 1);
  l.limit = _mm_mullo_epi32(l.scale, _mm_set1_epi32(255));
  l.mEven = _mm_set_epi64x(std::int64_t(s.s[2].m), std::int64_t(s.s[0].m));
  l.mOdd = _mm_set_epi64x(std::int64_t{0}, std::int64_t(s.s[1].m));
  l.g = _mm_set1_ps(g);
  return l;
}

inline __m128i differences(__m128i c, __m128i c1, const Lanes& l) noexcept {
  const __m128i n = _mm_mullo_epi32(_mm_abs_epi32(_mm_sub_epi32(c, c1)), _mm_set1_epi32(255));
  const __m128i limited = _mm_min_epu32(n, l.limit);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(limited, l.mEven), 35);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(limited, 32), l.mOdd), 35);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Results (r of luma, Cr, Cb) of one pixel.
inline void averageLanes(const __m128i (&c)[7], __m128i edgeBytes, const Lanes& l, const __m128 (&factor)[6],
                         std::int32_t (&out)[4]) noexcept {
  __m128i d[7];
  for (int k = 1; k < 7; ++k) d[k] = differences(c[k], c[0], l);
  d[3] = _mm_max_epi32(d[3], d[1]);
  d[5] = _mm_max_epi32(d[5], d[3]);
  d[4] = _mm_max_epi32(d[4], d[2]);
  d[6] = _mm_max_epi32(d[6], d[4]);
  const __m128i k255 = _mm_set1_epi32(255);
  __m128 num = _mm_mul_ps(_mm_set1_ps(255.0f), _mm_cvtepi32_ps(c[0]));
  __m128 den = _mm_set1_ps(255.0f);
  for (int k = 1; k < 7; ++k) {
    const __m128i w = _mm_sub_epi32(d[k], k255);
    num = _mm_sub_ps(num, _mm_mul_ps(factor[k - 1], _mm_cvtepi32_ps(_mm_mullo_epi32(c[k], w))));
    den = _mm_sub_ps(den, _mm_mul_ps(factor[k - 1], _mm_cvtepi32_ps(w)));
  }
  const __m128 q = _mm_div_ps(num, den);
  const __m128 inRange = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), q), _mm_set1_ps(2147483520.0f));
  const __m128i a = _mm_blendv_epi8(c[0], _mm_cvttps_epi32(q), _mm_castps_si128(inRange));
  const __m128i e = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(edgeBytes), l.g));
  std::int32_t av[4], ev[4], cv[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(av), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ev), e);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), c[0]);
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<std::int32_t>((std::int64_t{cv[i]} * ev[i] + std::int64_t{av[i]} * (255 - ev[i])) / 255);
  }
}

void combineSources7(Range r, ImageIn s1, ImageIn s2, ImageIn s3, ImageIn s4, ImageIn s5, ImageIn s6, ImageIn s7,
                     ImageIn edges, ImageOut out, const Record& record) {
  const CombineSourcesParams p = takeRecord<CombineSourcesParams>(record, r.row);
  const std::array<const ImageIn*, 7> in = {&s1, &s2, &s3, &s4, &s5, &s6, &s7};
  std::array<const YccPixel*, 7> row{};
  std::int32_t width = std::min({r.end, edges.dims.width, out.dims.width});
  for (int k = 0; k < 7; ++k) {
    row[k] = in[k]->row<YccPixel>(r.row);
    if (row[k] == nullptr) return;  // a row one of the images lacks is skipped
    width = std::min(width, in[k]->dims.width);
  }
  const MapPixel* e = edges.row<MapPixel>(r.row);
  YccPixel* o = out.row<YccPixel>(r.row);
  if (e == nullptr || o == nullptr) return;

  // The scale table has 12 rows: a level outside them takes the nearest.
  const std::int32_t level = std::clamp(p.level, 0, 11);
  const Scales& scales = kScales[static_cast<std::size_t>(level)];
  const float g = 32.0f * (1.0f + static_cast<float>(level) / 2.0f);
  const float factor[6] = {p.nearFactor, p.nearFactor, p.middleFactor, p.middleFactor, p.farFactor, p.farFactor};

  // One pixel at a time: in the pipeline's call the output is source 1, and
  // each pixel is read completely before it is written.
  auto store = [&](std::int32_t x, std::int32_t ry, std::int32_t rcr, std::int32_t rcb, std::uint16_t alpha) {
    YccPixel v;
    v.y = static_cast<std::uint16_t>(ry < 0 ? -ry : ry);
    v.a = static_cast<std::uint16_t>(alpha | (ry < 0 ? 0x8000 : 0));
    v.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(rcr));
    v.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(rcb));
    o[x] = v;
  };
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    const Lanes l = lanesOf(scales, g);
    __m128 f[6];
    for (int k = 0; k < 6; ++k) f[k] = _mm_set1_ps(factor[k]);
    for (std::int32_t x = r.first; x < width; ++x) {
      __m128i c[7];
      for (int k = 0; k < 7; ++k) {
        const YccPixel& px = row[k][x];
        c[k] = _mm_setr_epi32(signedLuma(px), px.cr, px.cb, 0);
      }
      const std::uint16_t alpha = row[0][x].a & 0x7fff;
      std::int32_t res[4];
      averageLanes(c, _mm_setr_epi32(e[x].x, e[x].y, e[x].z, 0), l, f, res);
      store(x, res[0], res[1], res[2], alpha);
    }
    return;
  }
  for (std::int32_t x = r.first; x < width; ++x) {
    std::int32_t y[7], cr[7], cb[7];
    for (int k = 0; k < 7; ++k) {
      const YccPixel& px = row[k][x];
      y[k] = signedLuma(px);
      cr[k] = px.cr;
      cb[k] = px.cb;
    }
    const std::uint16_t alpha = row[0][x].a & 0x7fff;
    const std::int32_t ry = average(y, scales.s[0], e[x].x, g, factor);
    const std::int32_t rcr = average(cr, scales.s[1], e[x].y, g, factor);
    const std::int32_t rcb = average(cb, scales.s[2], e[x].z, g, factor);
    store(x, ry, rcr, rcb, alpha);
  }
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::edge

namespace VT_PSDK_NS {
namespace {

constexpr KernelRegistration kSevenSource[] = {
    qf::registration<&qf::edge::combineSources7>(qf::kSevenSourceRange.first),
};
static_assert(std::size(kSevenSource) == qf::kSevenSourceRange.count);

}  // namespace

std::span<const KernelRegistration> sevenSourceKernels() { return kSevenSource; }

}  // namespace VT_PSDK_NS
