// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The level-0 combination: the coarse retouch carried onto the full-size
// source under the mask weight, shine reduction, fill light, conversion to
// RGB, tone and colour, the before/after view, and the write into the host
// layout. One body per writer; every destination row is one call.
//
// Every image is read only inside its own rows and columns: a column a view
// lacks is skipped (working images) or reads as zero words (masks), and the
// destination is written only inside its width. Tables shorter than their
// documented length count as missing.
#include <cmath>
#include <cstring>

#include "compare_view.h"
#include "families.h"
#include "kernels/simd.h"
#include "level0_pixel.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using BufferIn = common::TBufferInfo<const unsigned char*>;
using pixel::MaskPixel;
using pixel::RGB;
using pixel::YCCPixel;

template <class Writer, bool Vec>
void combineRow(const Range& range, const ImageIn& level0, const ImageIn& coarseSource, const ImageIn& coarseResult,
                const ImageIn& shineSource, const ImageOut& dst, const ImageIn& humanMasks, const ImageIn& auxMasks,
                const ImageIn& faceMasks, const Level0Tables& tables, const Level0Settings& set) {
  using Pixel = typename Writer::Pixel;
  const std::int32_t y = range.row;
  const YCCPixel* src = level0.row<YCCPixel>(y);
  const YCCPixel* cs = coarseSource.row<YCCPixel>(y);
  const YCCPixel* cr = coarseResult.row<YCCPixel>(y);
  Pixel* out = dst.row<Pixel>(y);
  if (src == nullptr || cs == nullptr || cr == nullptr || out == nullptr || range.end <= range.first) return;

  const std::int32_t W = dst.dims.width;
  // Source columns every working image holds.
  const std::int32_t readable =
      std::min({range.end, level0.dims.width, coarseSource.dims.width, coarseResult.dims.width});
  const MaskRow human(humanMasks, y / 2), aux(auxMasks, y / 2);
  const MaskRow face = set.p.faceCount > 0 ? MaskRow(faceMasks, y / 2) : MaskRow();
  const ShineRow shine(shineSource, y >> set.shineLevel, set.shineLevel);
  const CompareView view(W, dst.dims.rows, set.p.compareOffset);

  auto processed = [&](std::int32_t s) __attribute__((always_inline)) {
    return level0Pixel(src[s], cs[s], cr[s], human.at(s >> 1), aux.at(s >> 1), face.at(s >> 1), shine, s, tables, set);
  };
  auto before = [&](std::int32_t s) __attribute__((always_inline)) {
    const pixel::getterYCC b(src[s]);
    return pixel::yccToRGB(b.y, b.cr, b.cb);
  };
  auto alpha = [&](std::int32_t s) __attribute__((always_inline)) {
    return static_cast<std::int32_t>(src[s].a & 0x7fff);
  };

  const std::int32_t end = std::min(range.end, W);
  switch (set.p.compareMode) {
    case kCompareSplit:
      for (std::int32_t x = range.first; x < std::min(end, readable); ++x) {
        switch (view.splitZone(x)) {
          case 0:
            Writer::template put<Vec>(out + x, before(x), alpha(x));
            break;
          case 1:
            Writer::template put<Vec>(out + x, RGB{65535, 65535, 65535}, alpha(x));
            break;
          case 2:
            Writer::template put<Vec>(out + x, RGB{0, 0, 0}, alpha(x));
            break;
          default:
            Writer::template put<Vec>(out + x, processed(x), alpha(x));
            break;
        }
      }
      break;
    case kCompareSideBySide: {
      bool separator = false;
      std::int32_t separatorAlpha = 0;
      for (std::int32_t x = std::max(range.first, view.half); x < end; ++x) {
        const std::int32_t s = x - view.shift;
        if (s < 0 || s >= W || s >= readable) continue;
        Writer::template put<Vec>(out + x, processed(s), alpha(s));
        Writer::template put<Vec>(out + (x - view.half), before(s), alpha(s));
        if (x == view.half) separator = true, separatorAlpha = alpha(s);
      }
      // Drawn after the row so that no before pixel (odd widths) covers it.
      if (separator) Writer::template put<Vec>(out + view.half, RGB{0, 0, 0}, separatorAlpha);
      break;
    }
    default:
      for (std::int32_t x = range.first; x < std::min(end, readable); ++x) {
        Writer::template put<Vec>(out + x, processed(x), alpha(x));
      }
      break;
  }
}

template <class Writer>
void combineLevel0(Range range, ImageIn level0, ImageIn coarseSource, ImageIn coarseResult, ImageIn shineSource,
                   ImageOut dst, ImageIn humanMasks, ImageIn auxMasks, ImageIn faceMasks, BufferIn exposureLut,
                   BufferIn lightnessLut, BufferIn hueLut, BufferIn saturationLut, const CombineLevel0Params& params) {
  const Level0Settings set(params);
  const Level0Tables tables(exposureLut, lightnessLut, hueLut, saturationLut);
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    combineRow<Writer, true>(range, level0, coarseSource, coarseResult, shineSource, dst, humanMasks, auxMasks,
                             faceMasks, tables, set);
  } else {
    combineRow<Writer, false>(range, level0, coarseSource, coarseResult, shineSource, dst, humanMasks, auxMasks,
                              faceMasks, tables, set);
  }
}

using num::numeric4;
constexpr std::size_t k0 = kLevel0Range.first;
constexpr KernelRegistration kLevel0[] = {
    registration<&combineLevel0<pixel::setterVUYA<numeric4<unsigned char>>>>(k0 + 0),
    registration<&combineLevel0<pixel::setterVUYA128>>(k0 + 1),
    registration<&combineLevel0<pixel::setterBGRA<numeric4<unsigned char>>>>(k0 + 2),
    registration<&combineLevel0<pixel::setterBGRAHalf>>(k0 + 3),
    registration<&combineLevel0<pixel::setterBGRA128>>(k0 + 4),
    registration<&combineLevel0<pixel::setterRGBA<numeric4<unsigned char>>>>(k0 + 5),
    registration<&combineLevel0<pixel::setterRGBAHalf>>(k0 + 6),
    registration<&combineLevel0<pixel::setterRGBAHalf>>(k0 + 7),
    registration<&combineLevel0<pixel::setterRGBA128>>(k0 + 8),
    registration<&combineLevel0<pixel::setterARGB<numeric4<unsigned char>>>>(k0 + 9),
    registration<&combineLevel0<pixel::setterARGB15>>(k0 + 10),
    registration<&combineLevel0<pixel::setterARGB128>>(k0 + 11),
};
static_assert(std::size(kLevel0) == kLevel0Range.count);

}  // namespace
}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
std::span<const KernelRegistration> level0Kernels() { return bv::combine::kLevel0; }
}  // namespace VT_PSDK_NS
