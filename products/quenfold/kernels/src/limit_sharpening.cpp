// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Overshoot control of the sharpened level: each pixel's luma is held
// between the smallest and the largest luma of the source level's 3 x 3
// neighbourhood (rows and columns clamped at the borders). Sharpening then
// restores the contrast the filtering took, up to what the source held
// around the pixel, and a clean edge gets no halo of brighter or darker
// pixels beside it. Chroma, alpha and sign handling of the other bits stay.
// The 128-bit path takes four pixels at once with the same integer
// comparisons.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernel_rows.h"
#include "kernels/simd.h"

namespace VT_PSDK_NS {
namespace qf::limit {
namespace {

// The first 32-bit words (luma, alpha) and the second (Cr, Cb) of the four
// pixels at p, lane per pixel.
inline void words4(const YccPixel* p, __m128i& first, __m128i& second) noexcept {
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// signedLuma() of four first words.
inline __m128i luma4(__m128i first) noexcept {
  const __m128i sign = _mm_srai_epi32(first, 31);
  return _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(first, _mm_set1_epi32(0xffff)), sign), sign);
}

inline __m128i luma4(const YccPixel* p) noexcept {
  __m128i first, second;
  words4(p, first, second);
  return luma4(first);
}

// Columns x in [first, end) with x - 1 >= 0 and x + 4 < width, four at a
// time; returns the first column left.
std::int32_t limitInner(const YccPixel* const rows[3], YccPixel* dst, std::int32_t first, std::int32_t end,
                        std::int32_t width) noexcept {
  std::int32_t x = first;
  if (x < 1) return x;
  for (; x + 4 <= end && x + 4 < width; x += 4) {
    __m128i lo = luma4(rows[1] + x), hi = lo;
    for (int k = 0; k < 3; ++k) {
      for (const std::int32_t dx : {-1, 0, 1}) {
        const __m128i l = luma4(rows[k] + x + dx);
        lo = _mm_min_epi32(lo, l);
        hi = _mm_max_epi32(hi, l);
      }
    }
    __m128i word, chroma;
    words4(dst + x, word, chroma);
    const __m128i v = _mm_min_epi32(_mm_max_epi32(luma4(word), lo), hi);
    // |v| in the luma word, the alpha's 15 bits kept, v's sign in bit 31.
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_abs_epi32(v), _mm_set1_epi32(0xffff)),
                                                  _mm_and_si128(word, _mm_set1_epi32(0x7fff0000))),
                                     _mm_and_si128(v, _mm_set1_epi32(INT32_MIN)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi32(out, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 2), _mm_unpackhi_epi32(out, chroma));
  }
  return x;
}

void limitSharpening(Range r, ImageIn source, ImageOut image) {
  YccPixel* dst = image.row<YccPixel>(r.row);
  const YccPixel* rows[3] = {clampedRow<YccPixel>(source, std::int64_t{r.row} - 1), source.row<YccPixel>(r.row),
                             clampedRow<YccPixel>(source, std::int64_t{r.row} + 1)};
  if (dst == nullptr || rows[0] == nullptr || rows[1] == nullptr || rows[2] == nullptr) return;
  const std::int32_t w = source.dims.width;
  const std::int32_t n = usableColumns({r.end, w, image.dims.width});
  const auto one = [&](std::int32_t x) {
    std::int32_t lo = signedLuma(rows[1][x]), hi = lo;
    for (const YccPixel* row : rows) {
      for (const std::int32_t c : {std::max(x - 1, 0), x, std::min(x + 1, w - 1)}) {
        lo = std::min(lo, signedLuma(row[c]));
        hi = std::max(hi, signedLuma(row[c]));
      }
    }
    const std::int32_t v = std::clamp(signedLuma(dst[x]), lo, hi);
    dst[x].y = static_cast<std::uint16_t>(v < 0 ? -v : v);
    dst[x].a = static_cast<std::uint16_t>((dst[x].a & 0x7fff) | (v < 0 ? 0x8000 : 0));
  };
  std::int32_t x = 0;
  if (kernels::simdLevel() != kernels::SimdLevel::scalar) {
    for (; x < std::min(n, 1); ++x) one(x);
    x = limitInner(rows, dst, x, n, w);
  }
  for (; x < n; ++x) one(x);
}

constexpr KernelRegistration kLimit[] = {registration<&limitSharpening>(kLimitSharpeningRange.first)};

}  // namespace
}  // namespace qf::limit

std::span<const KernelRegistration> limitSharpeningKernels() { return qf::limit::kLimit; }

}  // namespace VT_PSDK_NS
