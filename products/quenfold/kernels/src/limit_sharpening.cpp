// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Overshoot control of the sharpened level: each pixel's luma is held
// between the smallest and the largest luma of the source level's 3 x 3
// neighbourhood (rows and columns clamped at the borders). Sharpening then
// restores the contrast the filtering took, up to what the source held
// around the pixel, and a clean edge gets no halo of brighter or darker
// pixels beside it. Chroma, alpha and sign handling of the other bits stay.
// The vector path takes each column's range over the three rows once, then
// four pixels at a time, with the same integer comparisons.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernel_rows.h"
#include "kernels/simd.h"
#include "luma_lanes.h"
#include "worker_scratch.h"
#include "ycc_channels.h"

namespace VT_PSDK_NS {
namespace qf::limit {
namespace {

void limitSharpening(Range r, ImageIn source, ImageOut image) {
  YccPixel* dst = image.row<YccPixel>(r.row);
  const YccPixel* rows[3] = {clampedRow<YccPixel>(source, std::int64_t{r.row} - 1), source.row<YccPixel>(r.row),
                             clampedRow<YccPixel>(source, std::int64_t{r.row} + 1)};
  if (dst == nullptr || rows[0] == nullptr || rows[1] == nullptr || rows[2] == nullptr) return;
  const std::int32_t w = source.dims.width;
  const std::int32_t n = usableColumns({r.end, w, image.dims.width});
  if (n <= 0) return;
  const auto hold = [&](std::int32_t x, std::int32_t lo, std::int32_t hi) {
    const std::int32_t v = std::clamp(signedLuma(dst[x]), lo, hi);
    dst[x].y = static_cast<std::uint16_t>(v < 0 ? -v : v);
    dst[x].a = static_cast<std::uint16_t>((dst[x].a & 0x7fff) | (v < 0 ? 0x8000 : 0));
  };
  if (kernels::simdLevel() == kernels::SimdLevel::scalar) {
    for (std::int32_t x = 0; x < n; ++x) {
      std::int32_t lo = signedLuma(rows[1][x]), hi = lo;
      for (const YccPixel* row : rows) {
        for (const std::int32_t c : {std::max(x - 1, 0), x, std::min(x + 1, w - 1)}) {
          lo = std::min(lo, signedLuma(row[c]));
          hi = std::max(hi, signedLuma(row[c]));
        }
      }
      hold(x, lo, hi);
    }
    return;
  }
  // Each column's luma range over the three rows, for the columns the row
  // reads, four at a time; the border columns' copies on either side.
  const std::int32_t m = std::min(n + 1, w);
  std::int32_t* lo = workerScratch<std::int32_t>(2 * static_cast<std::size_t>(m + 2)) + 1;
  std::int32_t* hi = lo + m + 2;
  std::int32_t c = 0;
  for (; c + 4 <= m; c += 4) {
    const __m128i a = channel4<0>(rows[0] + c), b = channel4<0>(rows[1] + c), d = channel4<0>(rows[2] + c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo + c), _mm_min_epi32(_mm_min_epi32(a, b), d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi + c), _mm_max_epi32(_mm_max_epi32(a, b), d));
  }
  for (; c < m; ++c) {
    const std::int32_t a = signedLuma(rows[0][c]), b = signedLuma(rows[1][c]), d = signedLuma(rows[2][c]);
    lo[c] = std::min({a, b, d});
    hi[c] = std::max({a, b, d});
  }
  lo[-1] = lo[0];
  hi[-1] = hi[0];
  lo[m] = lo[m - 1];
  hi[m] = hi[m - 1];
  // Then the range of each three columns, four pixels at a time.
  const auto at = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  std::int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i low = _mm_min_epi32(_mm_min_epi32(at(lo + x - 1), at(lo + x)), at(lo + x + 1));
    const __m128i high = _mm_max_epi32(_mm_max_epi32(at(hi + x - 1), at(hi + x)), at(hi + x + 1));
    writeLuma4(dst + x, _mm_min_epi32(_mm_max_epi32(channel4<0>(dst + x), low), high));
  }
  for (; x < n; ++x) hold(x, std::min({lo[x - 1], lo[x], lo[x + 1]}), std::max({hi[x - 1], hi[x], hi[x + 1]}));
}

constexpr KernelRegistration kLimit[] = {registration<&limitSharpening>(kLimitSharpeningRange.first)};

}  // namespace
}  // namespace qf::limit

std::span<const KernelRegistration> limitSharpeningKernels() { return qf::limit::kLimit; }

}  // namespace VT_PSDK_NS
