// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Level combination: one level of the result pyramid from the level's source,
// the upscaled coarser source and result, the smoothed level and the edge
// map; at the finest level also the filter mix, the Light and White Balance
// step, the before-and-after views and the host writer.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "light_step.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::qf::combine {
namespace {

using pixel::addw;
using pixel::mulw;

// Luma edge weight from the edge byte: 0 up to 20, then a steep ramp into
// the byte itself from 31 on.
inline std::int32_t lumaWeight(std::int32_t e) noexcept {
  const std::int32_t t = std::max(2 * e - 31, 0);
  const std::int32_t ramp = t > 20 ? t : std::max(2 * t - 21, 0);
  return e > 30 ? e : ramp;
}

struct Filtered {
  std::int32_t y, cr, cb;
};

// Steps 1 to 7 of one pixel: plain reconstruction, edge-weighted bases and
// the strength mix.
inline Filtered filterPixel(const YccPixel& s, const YccPixel& u, const YccPixel* m, const YccPixel& f,
                            const MapPixel* e, const BufferIn& strengths, std::int32_t level, bool plain) noexcept {
  const std::int32_t ys = signedLuma(s), yu = signedLuma(u), yf = signedLuma(f);
  const Filtered p{ys - yu + yf, s.cr - u.cr + f.cr, s.cb - u.cb + f.cb};
  if (plain) return p;

  const std::int32_t ym = signedLuma(*m);
  // Both sides of each choice are formed and one is selected: edge maps vary
  // from pixel to pixel, and branches on them would mostly be mispredicted.
  const std::int32_t w = lumaWeight(e->x);
  const float c = static_cast<float>(w - 255) / 255.0f;
  const float c3 = (c * c) * c;
  const auto blend = static_cast<std::int32_t>(static_cast<float>(ym) - static_cast<float>(yf - ym) * c3);
  const std::int32_t yb = w >= 4 ? blend : yf;
  auto chromaBase = [](std::int32_t cm, std::int32_t cf, std::int32_t edge) {
    const std::int64_t k = 255 - edge;
    const auto mixed = static_cast<std::int32_t>(cm + (std::int64_t{cf - cm} * (k * k * k)) / 16581375);
    return edge >= 4 ? mixed : cf;
  };
  const std::int32_t crb = chromaBase(m->cr, f.cr, e->y);
  const std::int32_t cbb = chromaBase(m->cb, f.cb, e->z);

  const TableEntry t = tableEntry(strengths, tableIndex(level, yf));
  return {yb - mulw(p.y - yb, t.x - 128) / 128, crb - mulw(p.cr - crb, t.y - 128) / 128,
          cbb - mulw(p.cb - cbb, t.z - 128) / 128};
}

template <class Writer>
void combineLevels(Range r, ImageIn src, ImageIn upSrc, ImageIn smooth, ImageIn upRes, ImageOut out, ImageIn edges,
                   BufferIn strengths, BufferIn curve, const Record& record) {
  const CombineLevelsParams p = takeRecord<CombineLevelsParams>(record, r.row);
  // Level 0 with the finest level skipped was never smoothed nor edge
  // detected: those images are not touched at all.
  const bool plain = p.skipFinest != 0 && p.level == 0;
  const bool finest = p.level == p.proxyLevel;

  const auto* s = src.row<YccPixel>(r.row);
  const auto* u = upSrc.row<YccPixel>(r.row);
  const auto* f = upRes.row<YccPixel>(r.row);
  const YccPixel* m = plain ? nullptr : smooth.row<YccPixel>(r.row);
  const MapPixel* e = plain ? nullptr : edges.row<MapPixel>(r.row);
  auto* o = reinterpret_cast<unsigned char*>(out.row<pixel::Bytes<Writer::kBytes>>(r.row));
  // A row one of the images lacks is skipped.
  if (s == nullptr || u == nullptr || f == nullptr || o == nullptr || (!plain && (m == nullptr || e == nullptr))) {
    return;
  }
  // Columns every input holds, and the output's width.
  std::int32_t readable = std::min({src.dims.width, upSrc.dims.width, upRes.dims.width});
  if (!plain) readable = std::min({readable, smooth.dims.width, edges.dims.width});
  const std::int32_t W = out.dims.width;
  readable = std::min(readable, W);
  const std::int32_t end = std::min(r.end, W);
  auto at = [&](std::int32_t x) { return o + static_cast<std::ptrdiff_t>(x) * Writer::kBytes; };
  const bool vector = kernels::simdLevel() >= kernels::SimdLevel::sse;
  auto put = [&](std::int32_t x, std::int32_t R, std::int32_t G, std::int32_t B, std::int32_t a) {
    if (vector)
      Writer::storeVector(at(x), R, G, B, a);
    else
      Writer::store(at(x), R, G, B, a);
  };

  if (!finest) {
    for (std::int32_t x = r.first; x < std::min(end, readable); ++x) {
      const Filtered v =
          filterPixel(s[x], u[x], plain ? nullptr : m + x, f[x], plain ? nullptr : e + x, strengths, p.level, plain);
      const std::int32_t a = ((pixel::alpha16(s[x].a) + pixel::alpha16(f[x].a) - pixel::alpha16(u[x].a)) & 0xffff) >> 1;
      put(x, std::max(v.y, 0), v.cr, v.cb, a);
    }
    return;
  }

  const std::int32_t lf = p.lumaFilter, cf = p.colorFilter;
  const bool light = p.light > 0 || p.whiteBalance != 0;
  auto processed = [&](std::int32_t xs) {
    const Filtered v =
        filterPixel(s[xs], u[xs], plain ? nullptr : m + xs, f[xs], plain ? nullptr : e + xs, strengths, p.level, plain);
    const std::int32_t yf = std::max(0, addw(mulw(lf, v.y), -mulw(lf - 128, signedLuma(s[xs]))) / 128);
    const std::int32_t crf = addw(mulw(cf, v.cr), -mulw(cf - 128, s[xs].cr)) / 128;
    const std::int32_t cbf = addw(mulw(cf, v.cb), -mulw(cf - 128, s[xs].cb)) / 128;
    pixel::Rgb c = pixel::yccToRgb(yf, crf, cbf);
    if (light) {
      c = lightStep(c, curve, p.redFactor, p.blueFactor);
    }
    return c;
  };
  auto unfiltered = [&](std::int32_t xs) { return pixel::yccToRgb(signedLuma(s[xs]), s[xs].cr, s[xs].cb); };

  const std::int32_t B = W / 2;
  const std::int32_t Q = B / 4;
  switch (p.displayMode) {
    case 0:
      for (std::int32_t x = r.first; x < std::min(end, readable); ++x) {
        const pixel::Rgb c = processed(x);
        put(x, c.r, c.g, c.b, s[x].a & 0x7fff);
      }
      break;
    case 1: {
      const std::int32_t split = std::clamp(B + ((B - Q) * p.splitOffset) / 128, Q, W - Q);
      const std::int32_t D = out.dims.rows / 540 < 3 ? 2 : out.dims.rows / 540;
      for (std::int32_t x = r.first; x < std::min(end, readable); ++x) {
        const std::int32_t a = s[x].a & 0x7fff;
        const std::int32_t d = x > split ? x - split : split - x;
        if (d <= D) {
          const std::int32_t v = d == D ? 65535 : 0;
          put(x, v, v, v, a);
        } else {
          const pixel::Rgb c = x < split ? unfiltered(x) : processed(x);
          put(x, c.r, c.g, c.b, a);
        }
      }
      break;
    }
    case 2: {
      const std::int32_t K = B / 2 + (p.splitOffset * (B / 2)) / 128;
      for (std::int32_t x = std::max(r.first, B); x < end; ++x) {
        const std::int32_t xs = x - K;
        if (xs < 0 || xs >= readable) continue;
        const std::int32_t a = s[xs].a & 0x7fff;
        const pixel::Rgb c = processed(xs);
        put(x, c.r, c.g, c.b, a);
        const pixel::Rgb n = unfiltered(xs);
        put(x - B, n.r, n.g, n.b, a);
        if (x == B) put(B, 0, 0, 0, a);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::combine

namespace VT_PSDK_NS {
namespace {

using namespace qf::combine;
constexpr std::size_t k0 = qf::kCombineLevelRange.first;

constexpr KernelRegistration kCombineLevels[] = {
    qf::registration<&combineLevels<pixel::setterYCC>>(k0 + 0),
    qf::registration<&combineLevels<pixel::setterVUYA>>(k0 + 1),
    qf::registration<&combineLevels<pixel::setterVUYA128>>(k0 + 2),
    qf::registration<&combineLevels<pixel::setterBGRA>>(k0 + 3),
    qf::registration<&combineLevels<pixel::setterBGRAHalf>>(k0 + 4),
    qf::registration<&combineLevels<pixel::setterBGRA128>>(k0 + 5),
    qf::registration<&combineLevels<pixel::setterRGBA>>(k0 + 6),
    qf::registration<&combineLevels<pixel::setterRGBAHalf>>(k0 + 7),
    qf::registration<&combineLevels<pixel::setterRGBAHalf>>(k0 + 8),
    qf::registration<&combineLevels<pixel::setterRGBA128>>(k0 + 9),
    qf::registration<&combineLevels<pixel::setterARGB>>(k0 + 10),
    qf::registration<&combineLevels<pixel::setterARGB15>>(k0 + 11),
    qf::registration<&combineLevels<pixel::setterARGB128>>(k0 + 12),
    qf::registration<&combineLevels<pixel::setterRGB2YCC>>(k0 + 13),
};
static_assert(std::size(kCombineLevels) == qf::kCombineLevelRange.count);

}  // namespace

std::span<const KernelRegistration> combineLevelKernels() { return kCombineLevels; }

}  // namespace VT_PSDK_NS
