// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Overshoot control of the sharpened level: each pixel's luma is held
// between the smallest and the largest luma of the source level's 3 x 3
// neighbourhood (rows and columns clamped at the borders). Sharpening then
// restores the contrast the filtering took, up to what the source held
// around the pixel, and a clean edge gets no halo of brighter or darker
// pixels beside it. Chroma, alpha and sign handling of the other bits stay.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernel_rows.h"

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
  for (std::int32_t x = 0; x < n; ++x) {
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
  }
}

constexpr KernelRegistration kLimit[] = {registration<&limitSharpening>(kLimitSharpeningRange.first)};

}  // namespace
}  // namespace qf::limit

std::span<const KernelRegistration> limitSharpeningKernels() { return qf::limit::kLimit; }

}  // namespace VT_PSDK_NS
