// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_apply3DLUT_<layout>": a host frame into the plain internal picture
// and the same picture mapped through the colour lattice.
#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "lattice.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS {
namespace mw {

num::numeric3<float> calcRGBLUT3DTetrahedral(num::numeric3<float> colour, int n, num::numeric3<float> scale,
                                             num::numeric3<float> offset, const num::numeric3<float>* lattice) {
  const float top = static_cast<float>(n - 1);
  int i[3], i1[3];
  float d[3];
  const float c[3] = {colour.x, colour.y, colour.z};
  const float s[3] = {scale.x, scale.y, scale.z};
  const float o[3] = {offset.x, offset.y, offset.z};
  for (int k = 0; k < 3; ++k) {
    float t = (c[k] - o[k]) * s[k];
    if (!(t > 0.0f)) t = 0.0f;  // also not-a-number
    if (t > 1.0f) t = 1.0f;
    t *= top;
    i[k] = static_cast<int>(t);
    i1[k] = std::min(i[k] + 1, n - 1);
    d[k] = t - static_cast<float>(i[k]);
  }
  const std::int64_t n1 = n, n2 = n1 * n1;
  auto at = [&](bool x, bool y, bool z) -> const num::numeric3<float>& {
    return lattice[(x ? i1[0] : i[0]) + (y ? i1[1] : i[1]) * n1 + (z ? i1[2] : i[2]) * n2];
  };
  const float dr = d[0], dg = d[1], db = d[2];
  const num::numeric3<float>*q1, *q2;
  float w1, w2, w3;
  if (dr >= dg) {
    if (dg >= db) {
      q1 = &at(1, 0, 0), q2 = &at(1, 1, 0), w1 = dr, w2 = dg, w3 = db;
    } else if (dr >= db) {
      q1 = &at(1, 0, 0), q2 = &at(1, 0, 1), w1 = dr, w2 = db, w3 = dg;
    } else {
      q1 = &at(0, 0, 1), q2 = &at(1, 0, 1), w1 = db, w2 = dr, w3 = dg;
    }
  } else if (dr >= db) {
    q1 = &at(0, 1, 0), q2 = &at(1, 1, 0), w1 = dg, w2 = dr, w3 = db;
  } else if (dg >= db) {
    q1 = &at(0, 1, 0), q2 = &at(0, 1, 1), w1 = dg, w2 = db, w3 = dr;
  } else {
    q1 = &at(0, 0, 1), q2 = &at(0, 1, 1), w1 = db, w2 = dg, w3 = dr;
  }
  const num::numeric3<float>& q0 = at(0, 0, 0);
  const num::numeric3<float>& q3 = at(1, 1, 1);
  auto mix = [&](float a, float b, float c2, float e) { return a + w1 * (b - a) + w2 * (c2 - b) + w3 * (e - c2); };
  return {mix(q0.x, q1->x, q2->x, q3.x), mix(q0.y, q1->y, q2->y, q3.y), mix(q0.z, q1->z, q2->z, q3.z)};
}

}  // namespace mw

namespace {

using namespace mw;

struct LatticeSize {
  std::int32_t n;
};
static_assert(sizeof(LatticeSize) == 4);

// The float32 nearest to 1 / 65535.
constexpr float kInv16 = std::bit_cast<float>(0x37800080u);

// A lattice result channel back to 16 bits (lattice entries lie in 0..1; a
// damaged lattice still gives a 16-bit value).
inline std::uint16_t latticeTo16(float f) noexcept {
  return static_cast<std::uint16_t>(truncSat(f * 65535.0f, 0, 65535));
}

// The plain value through the float round trip of the mapping without a
// lattice: v or v - 1.
inline std::uint16_t roundTrip(std::uint16_t v) noexcept { return latticeTo16(static_cast<float>(v) * kInv16); }

// Four 8-bit pixels (channel positions of L) per step, without a lattice.
template <Host L>
std::int32_t byteRowsSse(const std::uint8_t* src, Px16* plain, Px16* mapped, std::int32_t width) {
  using P = HostPixel<L>;
  // Bytes of one pixel into R, G, B, A order.
  const __m128i order = _mm_setr_epi8(P::r, P::g, P::b, P::a, 4 + P::r, 4 + P::g, 4 + P::b, 4 + P::a, 8 + P::r,
                                      8 + P::g, 8 + P::b, 8 + P::a, 12 + P::r, 12 + P::g, 12 + P::b, 12 + P::a);
  const __m128i zero = _mm_setzero_si128();
  const __m128 k = _mm_set1_ps(kInv16), full = _mm_set1_ps(65535.0f);
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  auto mapHalf = [&](__m128i v16) {  // 2 pixels of 16-bit samples
    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v16, zero));
    const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v16, zero));
    const __m128i a = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(lo, k), full));
    const __m128i b = _mm_cvttps_epi32(_mm_mul_ps(_mm_mul_ps(hi, k), full));
    return _mm_blendv_epi8(_mm_packus_epi32(a, b), v16, alphaLanes);
  };
  std::int32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    const __m128i px = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * j)), order);
    const __m128i v0 = _mm_unpacklo_epi8(zero, px);  // s << 8
    const __m128i v1 = _mm_unpackhi_epi8(zero, px);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + j), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + j + 2), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mapped + j), mapHalf(v0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mapped + j + 2), mapHalf(v1));
  }
  return j;
}

// The lattice lookup of four pixels at once, one channel per register: the
// same float operations as calcRGBLUT3DTetrahedral (scale 1, offset 0) lane
// by lane, the tetrahedron chosen by masks. Needs n^3 within int32.
inline __m128 pick(__m128 mask, __m128 yes, __m128 no) { return _mm_blendv_ps(no, yes, mask); }
inline __m128i pick(__m128 mask, __m128i yes, __m128i no) { return _mm_blendv_epi8(no, yes, _mm_castps_si128(mask)); }
inline __m128 loadEntry(const num::numeric3<float>* e) {
  const float* f = &e->x;
  return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f))), _mm_load_ss(f + 2));
}
void lookup4(const Px16* plain, Px16* mapped, std::int32_t n, const num::numeric3<float>* lattice) {
  const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain)), order);
  const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + 2)), order);
  const __m128i rg = _mm_unpacklo_epi32(lo, hi), ba = _mm_unpackhi_epi32(lo, hi);
  const __m128i v[3] = {_mm_cvtepu16_epi32(rg), _mm_cvtepu16_epi32(_mm_srli_si128(rg, 8)), _mm_cvtepu16_epi32(ba)};
  const __m128 k = _mm_set1_ps(kInv16), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(static_cast<float>(n - 1));
  const __m128i last = _mm_set1_epi32(n - 1);
  const std::int32_t stride[3] = {1, n, n * n};
  __m128 d[3];
  __m128i base = _mm_setzero_si128(), step[3];
  for (int c = 0; c < 3; ++c) {
    const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(v[c]), k);
    const __m128 t = _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, zero), one), top);
    const __m128i i = _mm_cvttps_epi32(t);
    d[c] = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
    const __m128i i1 = _mm_min_epi32(_mm_add_epi32(i, _mm_set1_epi32(1)), last);
    const __m128i s = _mm_set1_epi32(stride[c]);
    base = _mm_add_epi32(base, _mm_mullo_epi32(i, s));
    step[c] = _mm_mullo_epi32(_mm_sub_epi32(i1, i), s);
  }
  const __m128 dr = d[0], dg = d[1], db = d[2];
  const __m128 rgMask = _mm_cmpge_ps(dr, dg), gbMask = _mm_cmpge_ps(dg, db), rbMask = _mm_cmpge_ps(dr, db);
  const __m128 either = _mm_or_ps(gbMask, rbMask);
  const __m128i sR = step[0], sG = step[1], sB = step[2];
  const __m128i sRG = _mm_add_epi32(sR, sG), sRB = _mm_add_epi32(sR, sB), sGB = _mm_add_epi32(sG, sB);
  // dR >= dG: paths R,G,B / R,B,G / B,R,G; else G,R,B / G,B,R / B,G,R.
  const __m128i c1 = pick(rgMask, pick(either, sR, sB), pick(either, sG, sB));
  const __m128i c2 = pick(rgMask, pick(gbMask, sRG, sRB), pick(rbMask, sRG, sGB));
  const __m128 w1 = pick(rgMask, pick(either, dr, db), pick(either, dg, db));
  const __m128 w2 = pick(rgMask, pick(gbMask, dg, pick(rbMask, db, dr)), pick(rbMask, dr, pick(gbMask, db, dg)));
  const __m128 w3 = pick(rgMask, pick(gbMask, db, dg), pick(rbMask, db, dr));
  // Per pixel, the corners as (r, g, b) vectors and the weights broadcast.
  alignas(16) std::int32_t at[4][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), base);
  _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(base, c1));
  _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(base, c2));
  _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(base, _mm_add_epi32(sRG, sB)));
  alignas(16) float wt[3][4];
  _mm_store_ps(wt[0], w1);
  _mm_store_ps(wt[1], w2);
  _mm_store_ps(wt[2], w3);
  const __m128 full = _mm_set1_ps(65535.0f);
  for (int p = 0; p < 4; ++p) {
    const __m128 q0 = loadEntry(lattice + at[0][p]), q1 = loadEntry(lattice + at[1][p]),
                 q2 = loadEntry(lattice + at[2][p]), q3 = loadEntry(lattice + at[3][p]);
    __m128 r = _mm_add_ps(q0, _mm_mul_ps(_mm_set1_ps(wt[0][p]), _mm_sub_ps(q1, q0)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(wt[1][p]), _mm_sub_ps(q2, q1)));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(wt[2][p]), _mm_sub_ps(q3, q2)));
    const __m128i v16 = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(r, full), zero), full));
    Px16 m;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&m), _mm_packus_epi32(v16, v16));
    m.c[3] = plain[p].c[3];
    mapped[p] = m;
  }
}

template <Host L>
void apply3DLUT(Range r, ImageIn source, ImageOut work, ImageOut input, LatticeSize size, BufferIn latticeBuffer) {
  using T = HostType<L>;
  const T* src = source.row<T>(r.row);
  Px16* mapped = work.row<Px16>(r.row);
  Px16* plain = input.row<Px16>(r.row);
  if (src == nullptr || mapped == nullptr || plain == nullptr) return;
  const std::int32_t width = std::max(0, std::min({r.end, source.dims.width, work.dims.width, input.dims.width}));
  // A lattice the buffer cannot hold is not used.
  std::int32_t n = size.n;
  const auto* lattice = reinterpret_cast<const num::numeric3<float>*>(latticeBuffer.data);
  if (n < 1 || n > (1 << 20) || lattice == nullptr ||
      latticeBuffer.size / sizeof(num::numeric3<float>) < static_cast<std::uint64_t>(n) * n * n) {
    n = 0;
  }

  std::int32_t j = 0;
  if constexpr (isByte<L>) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 8;
    if (n == 0 && width >= 4 && kernels::simdLevel() >= kernels::SimdLevel::sse &&
        !overlaps(src, static_cast<std::size_t>(width) * 4, plain, rowBytes) &&
        !overlaps(src, static_cast<std::size_t>(width) * 4, mapped, rowBytes)) {
      j = byteRowsSse<L>(reinterpret_cast<const std::uint8_t*>(src), plain, mapped, width);
    }
  }
  if (n > 0 && n <= 1290 && kernels::simdLevel() >= kernels::SimdLevel::sse &&
      !overlaps(plain, static_cast<std::size_t>(width) * 8, mapped, static_cast<std::size_t>(width) * 8)) {
    for (; j + 4 <= width; j += 4) {
      for (int q = 0; q < 4; ++q) plain[j + q] = decodePixel<L>(src[j + q]);
      lookup4(plain + j, mapped + j, n, lattice);
    }
  }
  for (; j < width; ++j) {
    const Px16 p = decodePixel<L>(src[j]);
    plain[j] = p;
    if (n == 0) {
      mapped[j] = {{roundTrip(p.c[0]), roundTrip(p.c[1]), roundTrip(p.c[2]), p.c[3]}};
    } else {
      const num::numeric3<float> x{static_cast<float>(p.c[0]) * kInv16, static_cast<float>(p.c[1]) * kInv16,
                                   static_cast<float>(p.c[2]) * kInv16};
      const num::numeric3<float> m = calcRGBLUT3DTetrahedral(x, n, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, lattice);
      mapped[j] = {{latticeTo16(m.x), latticeTo16(m.y), latticeTo16(m.z), p.c[3]}};
    }
  }
}

constexpr std::size_t F = kLutInputRange.first;
constexpr KernelRegistration kLutInput[] = {
    registration<&apply3DLUT<Host::VUYA8>>(F + 0),   registration<&apply3DLUT<Host::VUYA32>>(F + 1),
    registration<&apply3DLUT<Host::BGRA8>>(F + 2),   registration<&apply3DLUT<Host::BGRAHalf>>(F + 3),
    registration<&apply3DLUT<Host::BGRA32>>(F + 4),  registration<&apply3DLUT<Host::RGBA8>>(F + 5),
    registration<&apply3DLUT<Host::RGBA16>>(F + 6),  registration<&apply3DLUT<Host::RGBA16>>(F + 7),
    registration<&apply3DLUT<Host::RGBA32>>(F + 8),  registration<&apply3DLUT<Host::ARGB8>>(F + 9),
    registration<&apply3DLUT<Host::ARGB15>>(F + 10), registration<&apply3DLUT<Host::ARGB32>>(F + 11),
};
static_assert(std::size(kLutInput) == kLutInputRange.count);

}  // namespace

std::span<const KernelRegistration> lutInputKernels() { return kLutInput; }

}  // namespace VT_PSDK_NS
