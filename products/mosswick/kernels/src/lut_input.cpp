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
#include "lut_input_wide.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS {
namespace mw {

// Decodes one row of host pixels to 16-bit RGBA, stores it as the plain picture, and stores the
// same pixels mapped through a colour lattice as a second picture. apply3DLUT drives each row: it
// checks the lattice, lets the widest usable vector path advance the column j, and finishes the
// rest pixel by pixel. This function is the scalar lookup of that last loop; lookup4 repeats its
// float operations in the same order, so a pixel's value does not depend on which of the two
// handled it. A change to the arithmetic or to the tie rules here has to be made there too.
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
    // For t = n - 1 the upper index would be n, one past the axis; the limit makes both indices
    // equal, and the fraction is then 0.
    i1[k] = std::min(i[k] + 1, n - 1);
    d[k] = t - static_cast<float>(i[k]);
  }
  // The strides are 64-bit because apply3DLUT sends lattices with n above 1290 here, where an
  // entry index can exceed int32.
  const std::int64_t n1 = n, n2 = n1 * n1;
  auto at = [&](bool x, bool y, bool z) -> const num::numeric3<float>& {
    return lattice[(x ? i1[0] : i[0]) + (y ? i1[1] : i[1]) * n1 + (z ? i1[2] : i[2]) * n2];
  };
  const float dr = d[0], dg = d[1], db = d[2];
  const num::numeric3<float>*q1, *q2;
  float w1, w2, w3;
  // Sorts the fractions so that w1 >= w2 >= w3 and walks the cube edges in that order. For d =
  // (0.6, 0.1, 0.3) the path is R, B, G with weights 0.6, 0.3, 0.1, so q0..q3 count 0.4, 0.3, 0.2
  // and 0.1. Ties follow >=, as in the masks of lookup4; another tie rule would pick another
  // middle corner and could round differently.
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
  // The terms are added from left to right, the order interpolate also uses; regrouping them could
  // change the last bit.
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
  // Supplies the zero low byte when a sample is widened: byte 255 becomes 0xFF00 = 65280, not
  // 65535.
  const __m128i zero = _mm_setzero_si128();
  const __m128 k = _mm_set1_ps(kInv16), full = _mm_set1_ps(65535.0f);
  // Selects lanes 3 and 7, the alphas of the two pixels, which mapHalf copies unchanged just as
  // the scalar loop does.
  const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  // Multiplies by kInv16 and then by 65535 as two separate steps, like roundTrip. Folding them
  // into one factor would lose the cases where the result is v - 1.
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
  // The number of pixels done, a multiple of 4; the caller continues from there with the up to
  // three that remain.
  return j;
}

// The lattice lookup of four pixels at once, one channel per register: the
// same float operations as calcRGBLUT3DTetrahedral (scale 1, offset 0) lane
// by lane, the tetrahedron chosen by masks. Needs n^3 within int32.
inline __m128 pick(__m128 mask, __m128 yes, __m128 no) { return _mm_blendv_ps(no, yes, mask); }
// The masks come from float comparisons, so each lane is all ones or all zeros and a bytewise
// blend picks whole lanes. The blend takes its second operand where the mask is set, hence the
// swapped arguments.
inline __m128i pick(__m128 mask, __m128i yes, __m128i no) { return _mm_blendv_epi8(no, yes, _mm_castps_si128(mask)); }
// Reads 8 and then 4 bytes, exactly one entry, so the last entry of the lattice can be loaded
// without touching memory behind it. The fourth lane becomes 0.
inline __m128 loadEntry(const num::numeric3<float>* e) {
  const float* f = &e->x;
  return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f))), _mm_load_ss(f + 2));
}
// One pixel's lattice colour from its path corners and weights:
// q0 + w1 (q1 - q0) + w2 (q2 - q1) + w3 (q3 - q2) per channel, then
// trunc(v * 65535) limited to 0..65535.
inline Px16 interpolate(const num::numeric3<float>* lattice, std::int32_t a0, std::int32_t a1, std::int32_t a2,
                        std::int32_t a3, float w1, float w2, float w3, std::uint16_t alpha) {
  const __m128 q0 = loadEntry(lattice + a0), q1 = loadEntry(lattice + a1), q2 = loadEntry(lattice + a2),
               q3 = loadEntry(lattice + a3);
  __m128 r = _mm_add_ps(q0, _mm_mul_ps(_mm_set1_ps(w1), _mm_sub_ps(q1, q0)));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w2), _mm_sub_ps(q2, q1)));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(w3), _mm_sub_ps(q3, q2)));
  const __m128 full = _mm_set1_ps(65535.0f);
  // The limits come before the conversion, because a float beyond int32 converts to INT32_MIN and
  // would be packed as 0 instead of 65535. The max returns its second operand for not-a-number, so
  // the zero has to stay second.
  const __m128i v16 = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(r, full), _mm_setzero_ps()), full));
  Px16 m;
  // Stores the low 8 bytes, one pixel; its fourth sample is only a placeholder until alpha is set
  // on the next line.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&m), _mm_packus_epi32(v16, v16));
  m.c[3] = alpha;
  return m;
}

// Handles exactly four pixels; n is the lattice size, not a pixel count. The caller has already
// checked that the lattice holds n^3 entries.
void lookup4(const Px16* plain, Px16* mapped, std::int32_t n, const num::numeric3<float>* lattice) {
  // Pairs equal channels of two neighbouring pixels (R0 R1 G0 G1 B0 B1 A0 A1), so that the 32-bit
  // unpacks below give four reds, four greens and four blues in a row. Alpha is not widened; it is
  // copied from plain at the end.
  const __m128i order = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain)), order);
  const __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain + 2)), order);
  const __m128i rg = _mm_unpacklo_epi32(lo, hi), ba = _mm_unpackhi_epi32(lo, hi);
  const __m128i v[3] = {_mm_cvtepu16_epi32(rg), _mm_cvtepu16_epi32(_mm_srli_si128(rg, 8)), _mm_cvtepu16_epi32(ba)};
  const __m128 k = _mm_set1_ps(kInv16), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 top = _mm_set1_ps(static_cast<float>(n - 1));
  const __m128i last = _mm_set1_epi32(n - 1);
  // Distance in entries between neighbours along R, G and B. The products stay in int32 because
  // the caller limits n to 1290.
  const std::int32_t stride[3] = {1, n, n * n};
  __m128 d[3];
  __m128i base = _mm_setzero_si128(), step[3];
  for (int c = 0; c < 3; ++c) {
    const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(v[c]), k);
    // Sample 65535 times kInv16 rounds to exactly 1, so full scale lands on the last entry with
    // fraction 0.
    const __m128 t = _mm_mul_ps(_mm_min_ps(_mm_max_ps(x, zero), one), top);
    const __m128i i = _mm_cvttps_epi32(t);
    d[c] = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
    const __m128i i1 = _mm_min_epi32(_mm_add_epi32(i, _mm_set1_epi32(1)), last);
    const __m128i s = _mm_set1_epi32(stride[c]);
    base = _mm_add_epi32(base, _mm_mullo_epi32(i, s));
    // Offset from the lower to the upper neighbour, 0 on the last entry. Any corner is then base
    // plus a sum of steps and needs no limit of its own. With n = 33 and samples (65535, 32768,
    // 0), the indices are 32, 16, 0, base is 32 + 16 * 33 = 560 and the steps are 0, 33, 1089.
    step[c] = _mm_mullo_epi32(_mm_sub_epi32(i1, i), s);
  }
  const __m128 dr = d[0], dg = d[1], db = d[2];
  const __m128 rgMask = _mm_cmpge_ps(dr, dg), gbMask = _mm_cmpge_ps(dg, db), rbMask = _mm_cmpge_ps(dr, db);
  // B is walked first only if it exceeds both other fractions, that is, when neither of these two
  // masks is set.
  const __m128 either = _mm_or_ps(gbMask, rbMask);
  const __m128i sR = step[0], sG = step[1], sB = step[2];
  const __m128i sRG = _mm_add_epi32(sR, sG), sRB = _mm_add_epi32(sR, sB), sGB = _mm_add_epi32(sG, sB);
  // dR >= dG: paths R,G,B / R,B,G / B,R,G; else G,R,B / G,B,R / B,G,R.
  const __m128i c1 = pick(rgMask, pick(either, sR, sB), pick(either, sG, sB));
  const __m128i c2 = pick(rgMask, pick(gbMask, sRG, sRB), pick(rbMask, sRG, sGB));
  const __m128 w1 = pick(rgMask, pick(either, dr, db), pick(either, dg, db));
  // The middle fraction. The nested picks follow the branch order of the scalar function, so equal
  // fractions take the same path there and here.
  const __m128 w2 = pick(rgMask, pick(gbMask, dg, pick(rbMask, db, dr)), pick(rbMask, dr, pick(gbMask, db, dg)));
  const __m128 w3 = pick(rgMask, pick(gbMask, db, dg), pick(rbMask, db, dr));
  // Per pixel, the corners as (r, g, b) vectors and the weights broadcast.
  alignas(16) std::int32_t at[4][4];
  // The indices and weights go through memory because each pixel reads its own four lattice
  // entries. Row 0 is the lower corner, rows 1 and 2 the path corners, row 3 the upper corner.
  _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), base);
  _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(base, c1));
  _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(base, c2));
  _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(base, _mm_add_epi32(sRG, sB)));
  alignas(16) float wt[3][4];
  _mm_store_ps(wt[0], w1);
  _mm_store_ps(wt[1], w2);
  _mm_store_ps(wt[2], w3);
  for (int p = 0; p < 4; ++p) {
    mapped[p] =
        interpolate(lattice, at[0][p], at[1][p], at[2][p], at[3][p], wt[0][p], wt[1][p], wt[2][p], plain[p].c[3]);
  }
}

// Four host pixels to internal pixels, by the rules of decodePixel; false for
// the layout it does not take (ARGB15).
template <Host L>
inline bool decode4(const HostType<L>* src, Px16* plain) {
  using P = HostPixel<L>;
  // Shuffle constant with two bits for each output lane, naming the source lane. Positions r = 2,
  // g = 1, b = 0, a = 3 give 2 + 4 + 0 + 192 = 198.
  constexpr int kOrder = P::r | (P::g << 2) | (P::b << 4) | (P::a << 6);
  if constexpr (isByte<L>) {
    const __m128i order = _mm_setr_epi8(P::r, P::g, P::b, P::a, 4 + P::r, 4 + P::g, 4 + P::b, 4 + P::a, 8 + P::r,
                                        8 + P::g, 8 + P::b, 8 + P::a, 12 + P::r, 12 + P::g, 12 + P::b, 12 + P::a);
    const __m128i px = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain), _mm_unpacklo_epi8(_mm_setzero_si128(), px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + 2), _mm_unpackhi_epi8(_mm_setzero_si128(), px));
    return true;
  } else if constexpr (isFloat<L> || isHalf<L>) {
    const __m128 full = _mm_set1_ps(65535.0f), zero = _mm_setzero_ps();
    __m128i v[4];
    for (int q = 0; q < 4; ++q) {
      __m128 f;
      // Only halves fill this mask. Their magnitude is decoded without the sign, so negatives have
      // to be zeroed separately, while the max with zero does it for floats.
      __m128i negative = _mm_setzero_si128();
      if constexpr (isFloat<L>) {
        f = _mm_loadu_ps(src[q].s);
      } else {
        const __m128i h = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[q].s)));
        const __m128i mag = _mm_and_si128(h, _mm_set1_epi32(0x7fff));
        // Exponent 31 is a number like any other: no special case.
        const __m128 normal = _mm_castsi128_ps(_mm_add_epi32(_mm_slli_epi32(mag, 13), _mm_set1_epi32(112 << 23)));
        // Below 0x400 there is no implicit leading bit, and the value is the magnitude times
        // 2^-24. For normal halves the line above moves the exponent bias from 15 to 127: 0x3c00
        // becomes 0x3f800000, which is 1.0. The largest exponent starts at 65536.0, so positive
        // infinity and not-a-number patterns end at 65535.
        const __m128 subnormal = _mm_mul_ps(_mm_cvtepi32_ps(mag), _mm_set1_ps(5.9604644775390625e-8f));
        const __m128i isSub = _mm_cmplt_epi32(mag, _mm_set1_epi32(0x400));
        f = _mm_blendv_ps(normal, subnormal, _mm_castsi128_ps(isSub));
        negative = _mm_cmpgt_epi32(h, _mm_set1_epi32(0x7fff));
      }
      // trunc(f * 65535) limited to 0..65535; not-a-number gives 0.
      const __m128 p = _mm_min_ps(_mm_max_ps(_mm_mul_ps(f, full), zero), full);
      // Clears the negative halves, then reorders the lanes to R, G, B, A.
      v[q] = _mm_shuffle_epi32(_mm_andnot_si128(negative, _mm_cvttps_epi32(p)), kOrder);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain), _mm_packus_epi32(v[0], v[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + 2), _mm_packus_epi32(v[2], v[3]));
    return true;
  } else if constexpr (L == Host::ARGB15) {
    // ARGB15 samples run from 0 to 32768 for 0..1: 32768 gives 65535, and 16384 gives 32767 after
    // truncating 32767.5.
    const __m128 unit = _mm_set1_ps(3.0517578125e-5f), full = _mm_set1_ps(65535.0f);  // 2^-15
    for (int h = 0; h < 2; ++h) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * h));
      __m128i v[2];
      for (int q = 0; q < 2; ++q) {
        const __m128i x = q == 0 ? _mm_cvtepu16_epi32(s) : _mm_unpackhi_epi16(s, _mm_setzero_si128());
        // (s 2^-15) 65535, saturated above 32768.
        const __m128 p = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(x), unit), full), full);
        v[q] = _mm_shuffle_epi32(_mm_cvttps_epi32(p), kOrder);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + 2 * h), _mm_packus_epi32(v[0], v[1]));
    }
    return true;
  } else if constexpr (L == Host::VUYA8 || L == Host::VUYA32) {
    __m128i y, cr, cb, a;
    if constexpr (L == Host::VUYA8) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      // Byte k of each pixel, zero-extended to 32 bits; a shuffle index of -1 writes a zero byte.
      auto lane = [&](int k) {
        return _mm_shuffle_epi8(px,
                                _mm_setr_epi8(k, -1, -1, -1, 4 + k, -1, -1, -1, 8 + k, -1, -1, -1, 12 + k, -1, -1, -1));
      };
      // x div 255 for 0 <= x < 2^24: x is exact in float, and a quotient
      // below an integer lies at least 1/255 under it, more than half a unit
      // of the last place of any quotient up to 2^16, so the float quotient
      // truncates to the integer one.
      auto div255 = [](__m128i x) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(255.0f))); };
      // Rounds on the absolute value and puts the sign back afterwards, since div255 needs a
      // non-negative input. c = 255 gives 22387 and c = 0 gives -22564; the largest sum, 5753855,
      // stays below the 2^24 limit.
      auto chroma = [&](__m128i c) {  // divRound((c - 128) 44951, 255)
        const __m128i n = _mm_mullo_epi32(_mm_sub_epi32(c, _mm_set1_epi32(128)), _mm_set1_epi32(44951));
        return _mm_sign_epi32(div255(_mm_add_epi32(_mm_abs_epi32(n), _mm_set1_epi32(127))), n);
      };
      y = div255(_mm_add_epi32(_mm_mullo_epi32(lane(2), _mm_set1_epi32(kLumaMax)), _mm_set1_epi32(127)));
      cr = chroma(lane(0));
      cb = chroma(lane(1));
      a = _mm_mullo_epi32(lane(3), _mm_set1_epi32(257));
    } else {
      // Pixels as V, U, Y, A registers.
      __m128 p0 = _mm_loadu_ps(src[0].s), p1 = _mm_loadu_ps(src[1].s), p2 = _mm_loadu_ps(src[2].s),
             p3 = _mm_loadu_ps(src[3].s);
      _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
      // trunc(f), f limited to [lo, hi]; not-a-number gives 0.
      auto sat = [](__m128 f, float lo, float hi) {
        // Not-a-number is cleared first because the max would turn it into lo, and lo is -65535
        // for the luma.
        f = _mm_and_ps(f, _mm_cmpord_ps(f, f));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_set1_ps(lo)), _mm_set1_ps(hi)));
      };
      // Positive and negative chroma have different factors and limits, so both are computed and
      // the sign of c chooses: 0.5 gives 11239 and -0.5 gives -11236. The negative side truncates
      // the magnitude, hence toward zero.
      auto chroma = [&](__m128 c) {
        const __m128i pos = sat(_mm_mul_ps(c, _mm_set1_ps(22479.0f)), 0.0f, 32767.0f);
        const __m128i neg =
            _mm_sub_epi32(_mm_setzero_si128(),
                          sat(_mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), c), _mm_set1_ps(22472.0f)), 0.0f, 32768.0f));
        return _mm_blendv_epi8(neg, pos, _mm_castps_si128(_mm_cmpge_ps(c, _mm_setzero_ps())));
      };
      y = sat(_mm_mul_ps(p2, _mm_set1_ps(static_cast<float>(kLumaMax))), -65535.0f, 65535.0f);
      cr = chroma(p0);
      cb = chroma(p1);
      a = sat(_mm_mul_ps(p3, _mm_set1_ps(65535.0f)), 0.0f, 65535.0f);
    }
    // Divides by 1024 rounding down, then adds 2 to an odd quotient: 4 stays 4, 5 becomes 7 and -1
    // becomes 1. The limit to 0..65535 has to follow that step, or such results would differ.
    auto descale4 = [](__m128i v) {
      const __m128i k = _mm_srai_epi32(v, 10);
      const __m128i r = _mm_add_epi32(k, _mm_slli_epi32(_mm_and_si128(k, _mm_set1_epi32(1)), 1));
      return _mm_min_epi32(_mm_max_epi32(r, _mm_setzero_si128()), _mm_set1_epi32(65535));
    };
    // Integer matrix in units of 1/1024, which descale4 removes. With luma within 65535 and chroma
    // within 32768 in magnitude, the sums stay below 2 * 10^8 and fit int32.
    const __m128i l = _mm_mullo_epi32(y, _mm_set1_epi32(1526));
    const __m128i R = descale4(_mm_add_epi32(l, _mm_mullo_epi32(cr, _mm_set1_epi32(2092))));
    const __m128i G = descale4(_mm_sub_epi32(_mm_sub_epi32(l, _mm_mullo_epi32(cb, _mm_set1_epi32(516))),
                                             _mm_mullo_epi32(cr, _mm_set1_epi32(1066))));
    const __m128i B = descale4(_mm_add_epi32(l, _mm_mullo_epi32(cb, _mm_set1_epi32(2644))));
    // Bit 0 of the alpha replaced by bit 1.
    const __m128i A =
        _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xfffe)), _mm_and_si128(_mm_srli_epi32(a, 1), _mm_set1_epi32(1)));
    // Turns the four channel registers back into pixels: RG holds R0..R3 G0..G3, and the 16-bit
    // unpacks interleave it with BA until each pixel lies as R, G, B, A.
    const __m128i RG = _mm_packus_epi32(R, G), BA = _mm_packus_epi32(B, A);
    const __m128i t1 = _mm_unpacklo_epi16(RG, BA), t2 = _mm_unpackhi_epi16(RG, BA);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain), _mm_unpacklo_epi16(t1, t2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + 2), _mm_unpackhi_epi16(t1, t2));
    return true;
  } else {
    // The answer depends on the layout alone, so decodeRun learns at its first group that it must
    // use decodePixel.
    return false;
  }
}

// count has to be a multiple of 4 for layouts decode4 takes, because it reads and writes whole
// groups. The callers pass 4 or a multiple of 8.
template <Host L>
inline void decodeRun(const HostType<L>* src, Px16* plain, int count) {
  for (int q = 0; q < count; q += 4) {
    if (!decode4<L>(src + q, plain + q)) {
      for (int k = q; k < count; ++k) plain[k] = decodePixel<L>(src[k]);
      return;
    }
  }
}

// One row of the kernel: work receives the mapped picture and input the plain one. Columns start
// at 0 and end at the smallest of r.end and the three image widths; a missing row leaves both
// outputs untouched.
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
  // The bound of 2^20 keeps n^3 within 2^60, so the 64-bit product cannot wrap and pass the size
  // test by accident. For n = 33 the buffer has to hold 35937 entries. From here on n = 0 means no
  // lattice, and mapped gets the plain value after the float round trip.
  if (n < 1 || n > (1 << 20) || lattice == nullptr ||
      latticeBuffer.size / sizeof(num::numeric3<float>) < static_cast<std::uint64_t>(n) * n * n) {
    n = 0;
  }

  const std::size_t srcBytes = static_cast<std::size_t>(width) * sizeof(T),
                    rowBytes = static_cast<std::size_t>(width) * 8;
  std::int32_t j = 0;
  if constexpr (isByte<L>) {
    // Rows that overlap are left to the pixel loop. An output pixel takes 8 bytes and a source
    // pixel 4, so writing whole groups could overwrite source pixels not yet read.
    if (n == 0 && width >= 4 && kernels::simdLevel() >= kernels::SimdLevel::sse &&
        !overlaps(src, static_cast<std::size_t>(width) * 4, plain, rowBytes) &&
        !overlaps(src, static_cast<std::size_t>(width) * 4, mapped, rowBytes)) {
      j = byteRowsSse<L>(reinterpret_cast<const std::uint8_t*>(src), plain, mapped, width);
    }
  }
  // 1290^3 = 2146689000 still fits int32, the index type of lookup4, while 1291^3 does not; larger
  // lattices take the scalar loop with its 64-bit indices.
  if (n > 0 && n <= 1290 && kernels::simdLevel() >= kernels::SimdLevel::sse &&
      !overlaps(plain, rowBytes, mapped, rowBytes) && !overlaps(src, srcBytes, plain, rowBytes) &&
      !overlaps(src, srcBytes, mapped, rowBytes)) {
    if (kernels::simdLevel() >= kernels::SimdLevel::avx2) {
      // Runs of decoded pixels, then their lattice colours.
      constexpr std::int32_t kRun = 256;
      const std::uint64_t entries = latticeBuffer.size / sizeof(num::numeric3<float>);
      const bool wide512 = kernels::avx512Paths();
      for (; j + 8 <= width;) {
        // Whole groups of 8, at most 256 pixels at a time. A width of 303 gives runs of 256 and
        // 40, then one group of 4 below and 3 single pixels.
        const std::int32_t count = std::min(kRun, (width - j) & ~7);
        if constexpr (isFloat<L>) {
          (wide512 ? &decodeFloat16<L> : &decodeRun8<L>)(src + j, plain + j, count);
        } else if constexpr (!isByte<L>) {
          decodeRun8<L>(src + j, plain + j, count);
        } else {
          decodeRun<L>(src + j, plain + j, count);
        }
        // The plain pixels of the run must be decoded before this point, as they are the lookup's
        // input. The 8-wide run continues behind what the 16-wide one reports, and j moves by the
        // sum of both counts.
        const std::int32_t done = wide512 ? latticeRun16(plain + j, mapped + j, count, n, kInv16, lattice, entries) : 0;
        j += done + latticeRun8(plain + j + done, mapped + j + done, count - done, n, kInv16, lattice, entries);
      }
    }
    // Takes a last group of four after the wide runs, or the whole row where only SSE is
    // available.
    for (; j + 4 <= width; j += 4) {
      decodeRun<L>(src + j, plain + j, 4);
      lookup4(plain + j, mapped + j, n, lattice);
    }
  }
  // Also takes the entire row when no vector path applied, since j is then still 0.
  for (; j < width; ++j) {
    // The pixel is held in a local copy, so mapped is computed from it even if writing plain
    // changes the source.
    const Px16 p = decodePixel<L>(src[j]);
    plain[j] = p;
    if (n == 0) {
      mapped[j] = {{roundTrip(p.c[0]), roundTrip(p.c[1]), roundTrip(p.c[2]), p.c[3]}};
    } else {
      const num::numeric3<float> x{static_cast<float>(p.c[0]) * kInv16, static_cast<float>(p.c[1]) * kInv16,
                                   static_cast<float>(p.c[2]) * kInv16};
      // Scale 1 and offset 0, because the samples already lie in 0..1 after kInv16; lookup4 leaves
      // both out for that reason.
      const num::numeric3<float> m = calcRGBLUT3DTetrahedral(x, n, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, lattice);
      mapped[j] = {{latticeTo16(m.x), latticeTo16(m.y), latticeTo16(m.z), p.c[3]}};
    }
  }
}

constexpr std::size_t F = kLutInputRange.first;
// Entry k belongs to name k of kKernelNames, so the order must follow that list. RGBA16 stands
// twice, at 6 and 7, because the second name ends in _alt and runs the same kernel.
constexpr KernelRegistration kLutInput[] = {
    registration<&apply3DLUT<Host::VUYA8>>(F + 0),   registration<&apply3DLUT<Host::VUYA32>>(F + 1),
    registration<&apply3DLUT<Host::BGRA8>>(F + 2),   registration<&apply3DLUT<Host::BGRAHalf>>(F + 3),
    registration<&apply3DLUT<Host::BGRA32>>(F + 4),  registration<&apply3DLUT<Host::RGBA8>>(F + 5),
    registration<&apply3DLUT<Host::RGBA16>>(F + 6),  registration<&apply3DLUT<Host::RGBA16>>(F + 7),
    registration<&apply3DLUT<Host::RGBA32>>(F + 8),  registration<&apply3DLUT<Host::ARGB8>>(F + 9),
    registration<&apply3DLUT<Host::ARGB15>>(F + 10), registration<&apply3DLUT<Host::ARGB32>>(F + 11),
};
// Catches a missing or extra entry, but not two entries in the wrong order.
static_assert(std::size(kLutInput) == kLutInputRange.count);

}  // namespace

// The span refers to a table with static lifetime, so callers may keep it.
std::span<const KernelRegistration> lutInputKernels() { return kLutInput; }

}  // namespace VT_PSDK_NS
