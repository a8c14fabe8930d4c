// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_showMaskHalationBloom_<layout>": what halation and bloom would
// add, over black, written straight into the host's destination with the
// Before/After view.
#include <algorithm>
#include <iterator>

#include "families.h"
#include "glow.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {
namespace {

// Column positions of the views, derived once per call from the full destination size, so each row
// of a frame gets the same ones.
struct MaskGeometry {
  std::int32_t half, split, band, shift;
};
MaskGeometry maskGeometry(std::int32_t width, std::int32_t rows, std::int32_t offset) {
  MaskGeometry g;
  g.half = width / 2;
  const std::int32_t q = g.half / 4;
  // The offset moves the split around the centre, at least a quarter of half the width from either
  // edge. For width 1920, q is 240: offset 0 gives 960, 64 gives 960 + 720 x 64 / 128 = 1320, and
  // 128 gives the limit 1680. The product is taken in 64 bits so that it cannot overflow before
  // the division.
  g.split = clampTo(g.half + static_cast<std::int32_t>((std::int64_t{g.half - q} * offset) / 128), q, width - q);
  g.band = std::max(rows / 540, 2);
  // For width 1920, offsets -128, 0 and 128 give 0, 480 and 960, so a half-width window slides
  // from the right end of the source to its left end.
  g.shift = (g.half >> 1) + static_cast<std::int32_t>((std::int64_t{offset} * (g.half >> 1)) / 128);
  return g;
}

template <Host L>
void maskViewBody(Range r, ImageIn source, ImageIn halation, ImageIn glow, ImageIn bloom, ImageOut destination,
                  MaskViewRecord rec) {
  using T = HostType<L>;
  const Px16* src = source.row<Px16>(r.row);
  T* dst = destination.row<T>(r.row);
  if (src == nullptr || dst == nullptr) return;
  const std::int32_t W = destination.dims.width;
  const std::int32_t width = std::max(0, std::min(r.end, W));
  const std::int32_t readable = source.dims.width;
  // Uses W rather than the clipped width, so a shorter range does not move the split.
  const MaskGeometry geo = maskGeometry(W, destination.dims.rows, rec.viewOffset);
  GlowMaps maps{halation,         glow, bloom, rec.halation, rec.bloom, rec.hue, rec.saturation, rec.halationFalloff,
                rec.bloomFalloff, {},   {},    {},           {}};
  // The row must be set before mask() calls maps.at for its columns.
  maps.prepare(r.row);

  auto mask = [&](std::int32_t n) {
    const Px16& p = src[n];
    const GlowAddition a = maps.at(n, p.c[0] + p.c[1] + p.c[2]);
    // Clamps while still 64-bit; narrowing first could wrap a large sum.
    auto c16 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 65535)); };
    return encodePixel<L>(c16(a.r), c16(a.g), c16(a.b), p.c[3]);
  };
  auto plain = [&](std::int32_t n) {
    const Px16& p = src[n];
    return encodePixel<L>(p.c[0], p.c[1], p.c[2], p.c[3]);
  };

  switch (rec.viewMode) {
    case 0:
      for (std::int32_t j = 0; j < std::min(width, readable); ++j) dst[j] = mask(j);
      break;
    case 1:
      for (std::int32_t n = 0; n < std::min(width, readable); ++n) {
        // With band 2, distances -1 to 1 are black and -2 and 2 are white.
        const std::int32_t d = n - geo.split;
        if (d > -geo.band && d < geo.band)
          dst[n] = encodePixel<L>(0, 0, 0, src[n].c[3]);
        else if (d == geo.band || d == -geo.band)
          dst[n] = encodePixel<L>(65535, 65535, 65535, src[n].c[3]);
        else
          dst[n] = n < geo.split ? plain(n) : mask(n);
      }
      break;
    case 2: {
      for (std::int32_t j = geo.half; j < width; ++j) {
        const std::int32_t n = j - geo.shift;
        // Columns without a source pixel keep what the destination held, in both halves.
        if (n < 0 || n >= W || n >= readable) continue;
        dst[j] = mask(n);
        dst[j - geo.half] = plain(n);
      }
      // The separator last, so that no source column written for an odd
      // width covers it.
      const std::int32_t n = geo.half - geo.shift;
      if (geo.half < width && n >= 0 && n < W && n < readable) dst[geo.half] = encodePixel<L>(0, 0, 0, src[n].c[3]);
      break;
    }
    // An unknown mode writes nothing.
    default:
      break;
  }
}

// The assertion below catches a missing or extra entry, but not a wrong or repeated index.
constexpr std::size_t F = kHalationBloomRange.first + 4;
constexpr KernelRegistration kMaskViews[] = {
    registration<&maskViewBody<Host::VUYA8>>(F + 0),   registration<&maskViewBody<Host::VUYA32>>(F + 1),
    registration<&maskViewBody<Host::BGRA8>>(F + 2),   registration<&maskViewBody<Host::BGRAHalf>>(F + 3),
    registration<&maskViewBody<Host::BGRA32>>(F + 4),  registration<&maskViewBody<Host::RGBA8>>(F + 5),
    registration<&maskViewBody<Host::RGBA16>>(F + 6),  registration<&maskViewBody<Host::RGBA16>>(F + 7),
    registration<&maskViewBody<Host::RGBA32>>(F + 8),  registration<&maskViewBody<Host::ARGB8>>(F + 9),
    registration<&maskViewBody<Host::ARGB15>>(F + 10), registration<&maskViewBody<Host::ARGB32>>(F + 11),
};
static_assert(std::size(kMaskViews) == 12);

}  // namespace

// The span points at a static array, so it stays valid after the return.
std::span<const KernelRegistration> maskViewKernels() { return kMaskViews; }

}  // namespace VT_PSDK_NS::mw
