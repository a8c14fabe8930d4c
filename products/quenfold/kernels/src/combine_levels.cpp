// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Level combination: one level of the result pyramid from the level's source,
// the upscaled coarser source and result, the smoothed level and the edge
// map; at the finest level also the filter mix, the Light and White Balance
// step, the before-and-after views and the host writer.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "light_step.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::qf::combine {
namespace {

using pixel::mulw;
using pixel::subw;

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
  // Chroma edge strengths run to 127: twice the byte is the weight, so that
  // the strongest colour edge takes the smoothed chroma as the strongest
  // luma edge takes the smoothed luma.
  auto chromaBase = [](std::int32_t cm, std::int32_t cf, std::int32_t edge) {
    const std::int64_t k = 255 - std::min(255, 2 * edge);
    const auto mixed = static_cast<std::int32_t>(cm + (std::int64_t{cf - cm} * (k * k * k)) / 16581375);
    return edge >= 4 ? mixed : cf;
  };
  const std::int32_t crb = chromaBase(m->cr, f.cr, e->y);
  const std::int32_t cbb = chromaBase(m->cb, f.cb, e->z);

  const TableEntry t = tableEntry(strengths, tableIndex(level, yf));
  return {yb - mulw(p.y - yb, t.x - 128) / 128, crb - mulw(p.cr - crb, t.y - 128) / 128,
          cbb - mulw(p.cb - cbb, t.z - 128) / 128};
}

// Four neighbouring pixels at once: the arithmetic of filterPixel and of the
// finest level's mix, conversion and Light step, lane by lane in the same
// order, so every lane equals the one-pixel result. Table and curve entries
// are read one lane at a time.
struct Lanes4 {
  __m128i y, a, cr, cb;  // signed luma, alpha word, chroma
};
inline Lanes4 load4(const YccPixel* p) noexcept {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  const __m128i t0 = _mm_unpacklo_epi16(lo, hi), t1 = _mm_unpackhi_epi16(lo, hi);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i mag = _mm_cvtepu16_epi32(u0);
  const __m128i a = _mm_cvtepu16_epi32(_mm_srli_si128(u0, 8));
  const __m128i neg = _mm_srai_epi32(_mm_slli_epi32(a, 16), 31);
  return {_mm_sub_epi32(_mm_xor_si128(mag, neg), neg), a, _mm_cvtepi16_epi32(u1),
          _mm_cvtepi16_epi32(_mm_srli_si128(u1, 8))};
}
inline __m128i mul(__m128i a, std::int32_t k) noexcept { return _mm_mullo_epi32(a, _mm_set1_epi32(k)); }
// Signed division by 128, truncating toward zero.
inline __m128i div128(__m128i v) noexcept {
  return _mm_srai_epi32(_mm_add_epi32(v, _mm_and_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(127))), 7);
}
inline __m128i select(__m128i mask, __m128i yes, __m128i no) noexcept { return _mm_blendv_epi8(no, yes, mask); }

// cm + ((cf - cm) x (255 - min(2 edge, 255))^3) / 16581375 where edge >= 4,
// else cf. The
// quotient through doubles: the product is exact (below 2^41) and a quotient
// below 2^17 never rounds onto the next integer.
inline __m128i chromaBase4(__m128i cm, __m128i cf, __m128i edge) noexcept {
  const __m128i k = _mm_sub_epi32(_mm_set1_epi32(255), _mm_min_epi32(_mm_add_epi32(edge, edge), _mm_set1_epi32(255)));
  const __m128i k3 = _mm_mullo_epi32(_mm_mullo_epi32(k, k), k);
  const __m128i d = _mm_sub_epi32(cf, cm);
  const __m128d n = _mm_set1_pd(16581375.0);
  const __m128i q01 = _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(d), _mm_cvtepi32_pd(k3)), n));
  const __m128i q23 = _mm_cvttpd_epi32(
      _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(d, 8)), _mm_cvtepi32_pd(_mm_srli_si128(k3, 8))), n));
  const __m128i mixed = _mm_add_epi32(cm, _mm_unpacklo_epi64(q01, q23));
  return select(_mm_cmpgt_epi32(edge, _mm_set1_epi32(3)), mixed, cf);
}

struct Filtered4 {
  __m128i y, cr, cb;
};
inline Filtered4 filter4(const Lanes4& S, const Lanes4& U, const YccPixel* m, const Lanes4& F, const MapPixel* e,
                         const BufferIn& strengths, std::int32_t level, bool plain) noexcept {
  const Filtered4 p{_mm_add_epi32(_mm_sub_epi32(S.y, U.y), F.y), _mm_add_epi32(_mm_sub_epi32(S.cr, U.cr), F.cr),
                    _mm_add_epi32(_mm_sub_epi32(S.cb, U.cb), F.cb)};
  if (plain) return p;
  const Lanes4 M = load4(m);
  const __m128i ev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
  const __m128i bytes = _mm_set1_epi32(0xff);
  const __m128i e0 = _mm_and_si128(ev, bytes), e1 = _mm_and_si128(_mm_srli_epi32(ev, 8), bytes),
                e2 = _mm_and_si128(_mm_srli_epi32(ev, 16), bytes);
  // Luma edge weight (lumaWeight).
  const __m128i t = _mm_max_epi32(_mm_sub_epi32(mul(e0, 2), _mm_set1_epi32(31)), _mm_setzero_si128());
  const __m128i ramp = select(_mm_cmpgt_epi32(t, _mm_set1_epi32(20)), t,
                              _mm_max_epi32(_mm_sub_epi32(mul(t, 2), _mm_set1_epi32(21)), _mm_setzero_si128()));
  const __m128i w = select(_mm_cmpgt_epi32(e0, _mm_set1_epi32(30)), e0, ramp);
  const __m128 c = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(w, _mm_set1_epi32(255))), _mm_set1_ps(255.0f));
  const __m128 c3 = _mm_mul_ps(_mm_mul_ps(c, c), c);
  const __m128i blend =
      _mm_cvttps_epi32(_mm_sub_ps(_mm_cvtepi32_ps(M.y), _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(F.y, M.y)), c3)));
  const __m128i yb = select(_mm_cmpgt_epi32(w, _mm_set1_epi32(3)), blend, F.y);
  const __m128i crb = chromaBase4(M.cr, F.cr, e1), cbb = chromaBase4(M.cb, F.cb, e2);

  alignas(16) std::int32_t lumas[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lumas), F.y);
  alignas(16) std::int32_t tx[4], ty[4], tz[4];
  for (int i = 0; i < 4; ++i) {
    const TableEntry te = tableEntry(strengths, tableIndex(level, lumas[i]));
    tx[i] = te.x - 128, ty[i] = te.y - 128, tz[i] = te.z - 128;
  }
  auto mix = [](__m128i plainV, __m128i base, const std::int32_t* strength) {
    const __m128i st = _mm_load_si128(reinterpret_cast<const __m128i*>(strength));
    return _mm_sub_epi32(base, div128(_mm_mullo_epi32(_mm_sub_epi32(plainV, base), st)));
  };
  return {mix(p.y, yb, tx), mix(p.cr, crb, ty), mix(p.cb, cbb, tz)};
}

inline __m128i q10x4(__m128i s) noexcept {
  const __m128i v = _mm_add_epi32(_mm_srai_epi32(s, 10), _mm_and_si128(_mm_srli_epi32(s, 9), _mm_set1_epi32(2)));
  return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(65535));
}

// trunc(v x factor) within 0..65535, NaN giving 0 (factorIndex).
inline __m128i factorIndex4(__m128i v, float factor) noexcept {
  const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(factor));
  const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(f, _mm_setzero_ps()));
  return _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(f, _mm_set1_ps(65535.0f))), positive);
}

// The finest level's R, G, B of four pixels.
inline void finish4(const Filtered4& v, const Lanes4& S, std::int32_t lf, std::int32_t cf, bool light,
                    const BufferIn& curve, float red, float blue, std::int32_t (&r)[4], std::int32_t (&g)[4],
                    std::int32_t (&b)[4]) noexcept {
  const __m128i y = _mm_max_epi32(_mm_setzero_si128(), div128(_mm_sub_epi32(mul(v.y, lf), mul(S.y, lf - 128))));
  const __m128i cr = div128(_mm_sub_epi32(mul(v.cr, cf), mul(S.cr, cf - 128)));
  const __m128i cb = div128(_mm_sub_epi32(mul(v.cb, cf), mul(S.cb, cf - 128)));
  const __m128i l = mul(y, 1526);
  __m128i R = q10x4(_mm_add_epi32(l, mul(cr, 2092)));
  const __m128i G = q10x4(_mm_add_epi32(_mm_add_epi32(l, mul(cr, -1066)), mul(cb, -516)));
  __m128i B = q10x4(_mm_add_epi32(l, mul(cb, 2644)));
  if (light) {
    R = factorIndex4(R, red);
    B = factorIndex4(B, blue);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), R);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g), G);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), B);
  if (light) {
    for (int i = 0; i < 4; ++i) r[i] = curveAt(curve, r[i]), g[i] = curveAt(curve, g[i]), b[i] = curveAt(curve, b[i]);
  }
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
    std::int32_t x = r.first;
    if (vector) {
      // In place (the output is the smoothed level) the four pixels are read
      // completely before any of them is written.
      for (; x + 4 <= std::min(end, readable); x += 4) {
        const Lanes4 S = load4(s + x), U = load4(u + x), F = load4(f + x);
        const Filtered4 v =
            filter4(S, U, plain ? nullptr : m + x, F, plain ? nullptr : e + x, strengths, p.level, plain);
        auto a16 = [](__m128i w) {
          const __m128i a = _mm_and_si128(w, _mm_set1_epi32(0x7fff));
          return _mm_add_epi32(_mm_add_epi32(a, a), _mm_and_si128(a, _mm_set1_epi32(1)));
        };
        const __m128i av = _mm_srli_epi32(
            _mm_and_si128(_mm_sub_epi32(_mm_add_epi32(a16(S.a), a16(F.a)), a16(U.a)), _mm_set1_epi32(0xffff)), 1);
        alignas(16) std::int32_t ys[4], crs[4], cbs[4], as[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_max_epi32(v.y, _mm_setzero_si128()));
        _mm_store_si128(reinterpret_cast<__m128i*>(crs), v.cr);
        _mm_store_si128(reinterpret_cast<__m128i*>(cbs), v.cb);
        _mm_store_si128(reinterpret_cast<__m128i*>(as), av);
        for (int i = 0; i < 4; ++i) put(x + i, ys[i], crs[i], cbs[i], as[i]);
      }
    }
    for (; x < std::min(end, readable); ++x) {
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
    const std::int32_t yf = std::max(0, subw(mulw(lf, v.y), mulw(lf - 128, signedLuma(s[xs]))) / 128);
    const std::int32_t crf = subw(mulw(cf, v.cr), mulw(cf - 128, s[xs].cr)) / 128;
    const std::int32_t cbf = subw(mulw(cf, v.cb), mulw(cf - 128, s[xs].cb)) / 128;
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
    case 0: {
      std::int32_t x = r.first;
      if (vector) {
        for (; x + 4 <= std::min(end, readable); x += 4) {
          const Lanes4 S = load4(s + x), U = load4(u + x), F = load4(f + x);
          const Filtered4 v =
              filter4(S, U, plain ? nullptr : m + x, F, plain ? nullptr : e + x, strengths, p.level, plain);
          std::int32_t R[4], G[4], Bv[4];
          finish4(v, S, lf, cf, light, curve, p.redFactor, p.blueFactor, R, G, Bv);
          for (int i = 0; i < 4; ++i) put(x + i, R[i], G[i], Bv[i], s[x + i].a & 0x7fff);
        }
      }
      for (; x < std::min(end, readable); ++x) {
        const pixel::Rgb c = processed(x);
        put(x, c.r, c.g, c.b, s[x].a & 0x7fff);
      }
      break;
    }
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
