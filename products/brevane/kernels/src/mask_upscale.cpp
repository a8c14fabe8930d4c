// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Doubling of the one-byte and the four-channel 16-bit masks in two stages:
// stage 1 doubles every source row (work row i) into destination row 2i and
// into row 2i of a temporary image holding 64 times the values; stage 2
// fills destination row 2i + 1 from the temporary's even rows. The one-byte
// pair interpolates with the taps (-1, 9, 9, -1) / 16, the four-channel pair
// takes the mean of the two neighbours.
//
// Nothing outside an image is read or written: rows and columns the source,
// destination or temporary image lacks are skipped.
#include <algorithm>

#include "families.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using pixel::MaskPixel;

struct Wide4 {
  std::int32_t c[4];
};
static_assert(sizeof(Wide4) == 16);

inline std::uint8_t toByte(std::int64_t v, std::int64_t scale) noexcept {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v / scale, 0, 255));
}

// The source row of work row i: row i, the last row again for i = rows.
template <typename Pixel>
const Pixel* stage1Source(const ImageIn& source, std::int32_t i) noexcept {
  const std::int32_t rows = source.dims.rows;
  if (i > rows || rows <= 0) return nullptr;
  return source.row<Pixel>(std::min(i, rows - 1));
}

void monoStage1(Range range, ImageIn source, ImageOut destination, ImageOut temporary) {
  const std::int32_t i = range.row;
  const std::uint8_t* s = stage1Source<std::uint8_t>(source, i);
  if (s == nullptr) return;
  std::uint8_t* d = destination.row<std::uint8_t>(2 * i);  // null when row 2i does not exist
  std::int32_t* t = temporary.row<std::int32_t>(2 * i);
  const std::int32_t sw = source.dims.width;
  const std::int32_t dw = destination.dims.width, tw = t != nullptr ? temporary.dims.width : 0;
  const std::int32_t end = std::min(range.end, sw);
  for (std::int32_t m = range.first; m < end && 2 * m < dw; ++m) {
    std::int32_t g;
    if (m == 0)
      g = sw >= 2 ? (s[0] + s[1]) * 32 : 64 * s[0];
    else if (m + 2 < sw)
      g = (s[m] + s[m + 1]) * 36 - (s[m - 1] + s[m + 2]) * 4;
    else if (m + 1 < sw)
      g = (s[m] + s[m + 1]) * 32;
    else
      g = 64 * s[m];
    const std::int32_t odd = 2 * m + 1;
    if (d != nullptr) {
      d[2 * m] = s[m];
      if (odd < dw) d[odd] = toByte(g, 64);
    }
    if (2 * m < tw) t[2 * m] = 64 * s[m];
    if (odd < tw && odd < dw) t[odd] = g;
  }
}

void monoStage2(Range range, ImageIn temporary, ImageOut destination) {
  const std::int32_t k = 2 * range.row, rows = destination.dims.rows;
  if (k + 1 >= rows) return;
  std::uint8_t* d = destination.row<std::uint8_t>(k + 1);
  const std::int32_t* tk = temporary.row<std::int32_t>(k);
  if (d == nullptr || tk == nullptr) return;
  const std::int32_t end = std::min({range.end, destination.dims.width, temporary.dims.width});
  if (k + 1 >= rows - 1) {  // the last destination row copies the row above
    for (std::int32_t x = range.first; x < end; ++x) d[x] = toByte(tk[x], 64);
    return;
  }
  const std::int32_t* up = k > 0 ? temporary.row<std::int32_t>(k - 2) : tk;
  const std::int32_t* t2 = temporary.row<std::int32_t>(k + 2);
  const std::int32_t* t4 = k + 1 < rows - 3 ? temporary.row<std::int32_t>(k + 4) : t2;
  if (up == nullptr || t2 == nullptr || t4 == nullptr) return;
  for (std::int32_t x = range.first; x < end; ++x) {
    const std::int64_t v = (std::int64_t{tk[x]} + t2[x]) * 72 - (std::int64_t{up[x]} + t4[x]) * 8;
    d[x] = toByte(v, 8192);
  }
}

void multiStage1(Range range, ImageIn source, ImageOut destination, ImageOut temporary) {
  const std::int32_t i = range.row;
  const MaskPixel* s = stage1Source<MaskPixel>(source, i);
  if (s == nullptr) return;
  MaskPixel* d = destination.row<MaskPixel>(2 * i);
  Wide4* t = temporary.row<Wide4>(2 * i);
  const std::int32_t sw = source.dims.width;
  const std::int32_t dw = destination.dims.width, tw = t != nullptr ? temporary.dims.width : 0;
  const std::int32_t end = std::min(range.end, sw);
  for (std::int32_t m = range.first; m < end && 2 * m < dw; ++m) {
    Wide4 g, even;
    for (int c = 0; c < 4; ++c) {
      const std::int32_t a = s[m].w[c];
      g.c[c] = m + 1 < sw ? (a + s[m + 1].w[c]) * 32 : 64 * a;
      even.c[c] = 64 * a;
    }
    const std::int32_t odd = 2 * m + 1;
    if (d != nullptr) {
      d[2 * m] = s[m];
      if (odd < dw) {
        for (int c = 0; c < 4; ++c) d[odd].w[c] = static_cast<std::uint16_t>(g.c[c] >> 6);
      }
    }
    if (2 * m < tw) t[2 * m] = even;
    if (odd < tw && odd < dw) t[odd] = g;
  }
}

void multiStage2(Range range, ImageIn temporary, ImageOut destination) {
  const std::int32_t k = 2 * range.row, rows = destination.dims.rows;
  if (k + 1 >= rows) return;
  MaskPixel* d = destination.row<MaskPixel>(k + 1);
  const Wide4* tk = temporary.row<Wide4>(k);
  if (d == nullptr || tk == nullptr) return;
  const std::int32_t end = std::min({range.end, destination.dims.width, temporary.dims.width});
  if (k + 1 >= rows - 1) {
    for (std::int32_t x = range.first; x < end; ++x) {
      for (int c = 0; c < 4; ++c) d[x].w[c] = static_cast<std::uint16_t>(tk[x].c[c] / 64);
    }
    return;
  }
  const Wide4* t2 = temporary.row<Wide4>(k + 2);
  if (t2 == nullptr) return;
  for (std::int32_t x = range.first; x < end; ++x) {
    for (int c = 0; c < 4; ++c) {
      d[x].w[c] = static_cast<std::uint16_t>((std::int64_t{tk[x].c[c]} + t2[x].c[c]) / 128);
    }
  }
}

constexpr std::size_t k0 = kMaskUpscaleRange.first;
constexpr KernelRegistration kMaskUpscale[] = {
    registration<&monoStage1>(k0 + 0),
    registration<&monoStage2>(k0 + 1),
    registration<&multiStage1>(k0 + 2),
    registration<&multiStage2>(k0 + 3),
};
static_assert(std::size(kMaskUpscale) == kMaskUpscaleRange.count);

}  // namespace
}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
std::span<const KernelRegistration> maskUpscaleKernels() { return bv::combine::kMaskUpscale; }
}  // namespace VT_PSDK_NS
