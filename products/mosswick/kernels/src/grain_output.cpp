// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_applyMWGrain_<layout>": the grain field added to the processed
// picture under the luma gain curve, blended with the source picture, the
// Before/After view drawn, and every pixel written in the host's layout.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "grain_apply.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS {
namespace mw {

GrainRowGeometry grainRowGeometry(std::int32_t width, std::int32_t rows, std::int32_t splitOffset) noexcept {
  GrainRowGeometry g;
  g.half = width / 2;
  const std::int32_t q = g.half / 4;
  g.split = clampTo(g.half + static_cast<std::int32_t>((std::int64_t{g.half - q} * splitOffset) / 128), q, width - q);
  g.band = rows / 540;
  if (g.band < 3) g.band = 2;
  g.shift = g.half / 2 + static_cast<std::int32_t>((std::int64_t{splitOffset} * (g.half / 2)) / 128);
  return g;
}

std::int32_t highlightGuard(std::int32_t luma, std::int32_t grain, std::int32_t amplitudeY) noexcept {
  const std::int32_t headroom = kLumaMax - luma;
  const std::int64_t magnitude = grain < 0 ? -std::int64_t{grain} : grain;
  if (magnitude <= headroom) return 0;
  const std::uint32_t s = static_cast<std::uint32_t>(amplitudeY / 8 + 1) & 31u;
  return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude >> s, INT32_MAX));
}

}  // namespace mw

namespace {

using namespace mw;

inline std::int32_t addw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t mulw(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The three grain planes as packed arrays of gw x gh samples; absent when a
// plane is empty or its memory holds fewer samples (the grain is then 0).
struct Planes {
  const std::int32_t* p[3] = {nullptr, nullptr, nullptr};
  std::int32_t gw = 0, gh = 0;
  bool present = false;
};
Planes planesOf(const ImageIn& y, const ImageIn& cr, const ImageIn& cb) {
  Planes out;
  out.gw = y.dims.width;
  out.gh = y.dims.rows;
  if (out.gw <= 0 || out.gh <= 0) return out;
  const std::int64_t need = std::int64_t{out.gw} * out.gh * 4;
  const ImageIn* views[3] = {&y, &cr, &cb};
  for (int k = 0; k < 3; ++k) {
    const ImageIn& v = *views[k];
    if (v.data == nullptr || std::int64_t{v.allocatedRows} * v.dims.rowBytes < need) return out;
    out.p[k] = reinterpret_cast<const std::int32_t*>(v.data);
  }
  out.present = true;
  return out;
}

// Grain of one pixel from plane rows a and b at the plane columns c and c1.
inline std::int32_t grainAt(const std::int32_t* a, const std::int32_t* b, std::int32_t c, std::int32_t c1) {
  return addw(addw(a[c1], a[c]) / 2, addw(b[c1], b[c]) / 2) / 2;
}

}  // namespace

template <Host L>
void mw::applyGrain(Range r, ImageIn source, ImageIn processed, ImageOut destination, ImageIn grainY, ImageIn grainCr,
                ImageIn grainCb, GrainApplyArgs rec) {
  using T = HostType<L>;
  const std::int32_t a = r.row;
  const Px16* src = source.row<Px16>(a);
  const Px16* work = processed.row<Px16>(a);
  T* dst = destination.row<T>(a);
  if (src == nullptr || work == nullptr || dst == nullptr) return;
  const std::int32_t W = destination.dims.width, H = destination.dims.rows;
  // Columns read stay inside both pictures, columns written inside the
  // destination.
  const std::int32_t readable = std::min(source.dims.width, processed.dims.width);
  const std::int32_t width = std::max(0, std::min(r.end, W));
  const GrainRowGeometry geo = grainRowGeometry(W, H, rec.splitOffset);

  const Planes planes = planesOf(grainY, grainCr, grainCb);
  const std::int32_t* row0[3] = {};
  const std::int32_t* row1[3] = {};
  if (planes.present) {
    const std::int32_t gr = (a % (2 * planes.gh)) / 2;
    const std::int32_t gr1 = std::min(gr + 1, planes.gh - 1);
    for (int k = 0; k < 3; ++k) {
      row0[k] = planes.p[k] + std::int64_t{gr} * planes.gw;
      row1[k] = planes.p[k] + std::int64_t{gr1} * planes.gw;
    }
  }
  const std::int32_t period = 2 * planes.gw;
  const std::int32_t* c = rec.responseCurve;
  const std::int32_t blend = rec.blend, keep = 128 - rec.blend;
  const std::int32_t mode = rec.viewMode;

  auto write = [&](std::int32_t col, std::int32_t rr, std::int32_t gg, std::int32_t bb, std::int32_t alpha) {
    if (col >= 0 && col < W) dst[col] = encodePixel<L>(rr, gg, bb, alpha);
  };

  std::int32_t first = 0, x = 0;
  if (mode == 2) {
    first = geo.half;
    x = first - geo.shift;
  }
  // Phase of x within the grain period.
  std::int32_t phase = 0;
  if (planes.present) {
    phase = x % period;
    if (phase < 0) phase += period;
  }
  for (std::int32_t i = first; i < width; ++i, ++x) {
    std::int32_t gc = 0, gc1 = 0;
    if (planes.present) {
      gc = phase >> 1;
      gc1 = std::min(gc + 1, planes.gw - 1);
      if (++phase == period) phase = 0;
    }
    if (x < 0 || x >= W || x >= readable) continue;
    const Px16 p = work[x];
    const Px16 s = src[x];
    const std::int32_t R = p.c[0], G = p.c[1], B = p.c[2];
    const std::int32_t Y = lumaOf(R, G, B);
    std::int32_t gY = 0, gCb = 0, gCr = 0;
    if (planes.present) {
      const std::int32_t w =
          Y < 40960 ? ((Y & 4095) * c[(Y >> 12) + 1] + (4096 - (Y & 4095)) * c[Y >> 12]) >> 12 : c[10];
      gY = mulw(w, grainAt(row0[0], row1[0], gc, gc1)) >> 7;
      gCr = mulw(w, grainAt(row0[1], row1[1], gc, gc1)) >> 7;
      gCb = mulw(w, grainAt(row0[2], row1[2], gc, gc1)) >> 7;
    }
    const std::int64_t lifted = std::int64_t{Y} + gY - highlightGuard(Y, gY, rec.amplitudeY);
    const std::int32_t y2 = static_cast<std::int32_t>(std::clamp<std::int64_t>(lifted, 0, kLumaMax));
    const std::int32_t cb2 = clampTo(addw(gCb, cbOf(R, G, B)), kChromaMin, kChromaMax);
    const std::int32_t cr2 = clampTo(addw(gCr, crOf(R, G, B)), kChromaMin, kChromaMax);
    const Rgb g = rgbOf(y2, cb2, cr2);
    auto mix = [&](std::int32_t graded, std::int32_t plain) {
      return clampTo(static_cast<std::int32_t>((std::int64_t{blend} * graded + std::int64_t{keep} * plain) >> 7), 0,
                     65535);
    };
    std::int32_t ro = mix(g.r, s.c[0]), go = mix(g.g, s.c[1]), bo = mix(g.b, s.c[2]);
    const std::int32_t alpha = s.c[3];
    if (mode == 2) {
      write(i, ro, go, bo, alpha);
      write(i - geo.half, s.c[0], s.c[1], s.c[2], alpha);
      continue;
    }
    if (mode == 1) {
      if (x < geo.split) ro = s.c[0], go = s.c[1], bo = s.c[2];
      const std::int32_t d = x - geo.split;
      if (d >= -geo.band && d <= geo.band) {
        const std::int32_t v = (d == geo.band || d == -geo.band) ? 65535 : 0;
        ro = go = bo = v;
      }
    }
    write(x, ro, go, bo, alpha);
  }
  // The side-by-side divider, last, so that no source column written for an
  // odd width covers it.
  if (mode == 2 && geo.half < width) {
    const std::int32_t xd = geo.half - geo.shift;
    if (xd >= 0 && xd < W && xd < readable) write(geo.half, 0, 0, 0, src[xd].c[3]);
  }
}

template void mw::applyGrain<Host::ARGB8>(Range, ImageIn, ImageIn, ImageOut, ImageIn, ImageIn, ImageIn, GrainApplyArgs);
template void mw::applyGrain<Host::ARGB15>(Range, ImageIn, ImageIn, ImageOut, ImageIn, ImageIn, ImageIn, GrainApplyArgs);
template void mw::applyGrain<Host::ARGB32>(Range, ImageIn, ImageIn, ImageOut, ImageIn, ImageIn, ImageIn, GrainApplyArgs);

namespace {

constexpr std::size_t F = kGrainOutputRange.first;
constexpr KernelRegistration kGrainOutput[] = {
    registration<&applyGrain<Host::VUYA8>>(F + 0),  registration<&applyGrain<Host::VUYA32>>(F + 1),
    registration<&applyGrain<Host::BGRA8>>(F + 2),  registration<&applyGrain<Host::BGRAHalf>>(F + 3),
    registration<&applyGrain<Host::BGRA32>>(F + 4), registration<&applyGrain<Host::RGBA8>>(F + 5),
    registration<&applyGrain<Host::RGBA16>>(F + 6), registration<&applyGrain<Host::RGBA16>>(F + 7),
    registration<&applyGrain<Host::RGBA32>>(F + 8),
};
static_assert(std::size(kGrainOutput) == kGrainOutputRange.count);

}  // namespace

std::span<const KernelRegistration> grainOutputKernels() { return kGrainOutput; }

}  // namespace VT_PSDK_NS
