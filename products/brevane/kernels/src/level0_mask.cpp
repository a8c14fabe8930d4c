// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The masked level-0 combination of the mask preview: the full-size working
// image converted back to RGB and mixed toward a white or black matte by the
// preview mask, with the before/after view, written into the host layout.
//
// Columns are bounded by every image the row touches: a source column the
// working image or the mask lacks is not drawn, and the destination is
// written only inside its width.
#include <algorithm>

#include "compare_view.h"
#include "families.h"
#include "kernels/simd.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using pixel::RGB;
using pixel::YCCPixel;

// Any other value means no matte; the mask is then neither read nor required.
enum PreviewKind : std::int32_t { kPreviewNone = 0, kPreviewWhite = 1, kPreviewBlack = 2 };

// The two terms of the white matte are truncated separately, and the divisor is 256 while a mask
// byte ends at 255. A mask of 0 therefore gives full white or black, but 255 does not quite return
// the input: 65535 becomes 65279 + 255 = 65534 on white and 65279 on black.
[[gnu::always_inline]] inline RGB matte(const RGB& c, std::int32_t kind, std::int32_t m) noexcept {
  auto white = [m](std::int32_t v) { return std::min(((v * m) >> 8) + (((256 - m) * 65535) >> 8), 65535); };
  auto black = [m](std::int32_t v) { return std::min((v * m) >> 8, 65535); };
  if (kind == kPreviewWhite) return {white(c.r), white(c.g), white(c.b)};
  if (kind == kPreviewBlack) return {black(c.r), black(c.g), black(c.b)};
  return c;
}

template <class Writer, bool Vec>
void maskRow(const Range& range, const ImageIn& level0, const ImageIn& mask, const ImageOut& dst,
             const CombineLevel0Params& p) {
  using Pixel = typename Writer::Pixel;
  const std::int32_t y = range.row;
  const YCCPixel* src = level0.row<YCCPixel>(y);
  Pixel* out = dst.row<Pixel>(y);
  if (src == nullptr || out == nullptr || range.end <= range.first) return;
  const bool matted = p.previewKind == kPreviewWhite || p.previewKind == kPreviewBlack;
  const std::uint8_t* m = matted ? mask.row<std::uint8_t>(y) : nullptr;
  // A matted preview without a mask row draws nothing, not even the before pixels. Past this point
  // m is non-null whenever matted is set.
  if (matted && m == nullptr) return;

  const std::int32_t W = dst.dims.width;
  // Bound for source columns. Without a matte, range.end stands in for the mask width and so drops
  // out of the minimum. With range.end 100, a working image 98 wide and a mask 96 wide, this is 96
  // when matted and 98 when not.
  const std::int32_t readable = std::min({range.end, level0.dims.width, matted ? mask.dims.width : range.end});
  const CompareView view(W, dst.dims.rows, p.compareOffset);

  struct Colours {
    RGB plain, matted;
    std::int32_t alpha;
  };
  // Converts a source column once and derives both versions from it, so before and after differ by
  // the matte alone. Callers must keep s within 0..readable - 1, since neither src nor m is
  // checked here.
  auto colours = [&](std::int32_t s) __attribute__((always_inline)) {
    const pixel::getterYCC g(src[s]);
    const RGB c = pixel::yccToRGB(g.y, g.cr, g.cb);
    return Colours{c, matted ? matte(c, p.previewKind, m[s]) : c, g.alpha};
  };

  const std::int32_t end = std::min(range.end, W);
  switch (p.compareMode) {
    case kCompareSplit:
      // x indexes source and destination alike here, so both bounds apply.
      for (std::int32_t x = range.first; x < std::min(end, readable); ++x) {
        const Colours c = colours(x);
        // Zones 1 and 2 paint white and black in place of the image but keep the alpha of the
        // pixel they cover.
        switch (view.splitZone(x)) {
          case 0:
            Writer::template put<Vec>(out + x, c.plain, c.alpha);
            break;
          case 1:
            Writer::template put<Vec>(out + x, RGB{65535, 65535, 65535}, c.alpha);
            break;
          case 2:
            Writer::template put<Vec>(out + x, RGB{0, 0, 0}, c.alpha);
            break;
          default:
            Writer::template put<Vec>(out + x, c.matted, c.alpha);
            break;
        }
      }
      break;
    case kCompareSideBySide: {
      bool separator = false;
      std::int32_t separatorAlpha = 0;
      // Walks the after half and writes two pixels per step. With view.half 4, x = 6 puts the
      // matted colour at column 6 and the plain one at column 2, both from source column 6 -
      // view.shift.
      for (std::int32_t x = std::max(range.first, view.half); x < end; ++x) {
        const std::int32_t s = x - view.shift;
        // A source column outside the images leaves both destination pixels as they were.
        if (s < 0 || s >= W || s >= readable) continue;
        const Colours c = colours(s);
        Writer::template put<Vec>(out + x, c.matted, c.alpha);
        Writer::template put<Vec>(out + (x - view.half), c.plain, c.alpha);
        // Remembered only when this range reaches column view.half with a readable source, so a
        // range starting further right draws no separator.
        if (x == view.half) separator = true, separatorAlpha = c.alpha;
      }
      // Drawn after the row so that no before pixel (odd widths) covers it.
      if (separator) Writer::template put<Vec>(out + view.half, RGB{0, 0, 0}, separatorAlpha);
      break;
    }
    default:
      for (std::int32_t x = range.first; x < std::min(end, readable); ++x) {
        const Colours c = colours(x);
        Writer::template put<Vec>(out + x, c.matted, c.alpha);
      }
      break;
  }
}

template <class Writer>
void combineLevel0Mask(Range range, ImageIn level0, ImageIn mask, ImageOut dst, const CombineLevel0Params& params) {
  // Vec is passed on to the writer alone; the colour arithmetic is the same in both
  // instantiations.
  if (kernels::simdLevel() >= kernels::SimdLevel::sse) {
    maskRow<Writer, true>(range, level0, mask, dst, params);
  } else {
    maskRow<Writer, false>(range, level0, mask, dst, params);
  }
}

using num::numeric4;
constexpr std::size_t k0 = kLevel0MaskRange.first;
// Each writer is tied to its offset from k0, so reordering the lines is harmless but changing an
// offset is not. Offsets 6 and 7 share one writer.
constexpr KernelRegistration kLevel0Mask[] = {
    registration<&combineLevel0Mask<pixel::setterVUYA<numeric4<unsigned char>>>>(k0 + 0),
    registration<&combineLevel0Mask<pixel::setterVUYA128>>(k0 + 1),
    registration<&combineLevel0Mask<pixel::setterBGRA<numeric4<unsigned char>>>>(k0 + 2),
    registration<&combineLevel0Mask<pixel::setterBGRAHalf>>(k0 + 3),
    registration<&combineLevel0Mask<pixel::setterBGRA128>>(k0 + 4),
    registration<&combineLevel0Mask<pixel::setterRGBA<numeric4<unsigned char>>>>(k0 + 5),
    registration<&combineLevel0Mask<pixel::setterRGBAHalf>>(k0 + 6),
    registration<&combineLevel0Mask<pixel::setterRGBAHalf>>(k0 + 7),
    registration<&combineLevel0Mask<pixel::setterRGBA128>>(k0 + 8),
    registration<&combineLevel0Mask<pixel::setterARGB<numeric4<unsigned char>>>>(k0 + 9),
    registration<&combineLevel0Mask<pixel::setterARGB15>>(k0 + 10),
    registration<&combineLevel0Mask<pixel::setterARGB128>>(k0 + 11),
};
// Checks the number of entries, not that the offsets are distinct or correct.
static_assert(std::size(kLevel0Mask) == kLevel0MaskRange.count);

}  // namespace
}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
std::span<const KernelRegistration> level0MaskKernels() { return bv::combine::kLevel0Mask; }
}  // namespace VT_PSDK_NS
