// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// "process_bv_combineLevels" and "process_bv_combineLevel1".
#include "combine_levels.h"

#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

// A pixel as four signed channels Y, A (16-bit scale), Cr, Cb.
struct Channels {
  std::int32_t v[4];
};
// Widening alpha as 2a + (a & 1) maps 32767 to 65535, and the shift right by one in makeYCC gets
// the same 15 bits back, so an unmodified alpha survives the round trip.
inline Channels channelsOf(const pixelYCC& p) noexcept { return {{signedLuma(p), alpha16(p), p.cr, p.cb}}; }

// The row's images, in argument order; null when a row is missing.
struct Rows {
  const pixelYCC* s;
  const pixelYCC* su;
  const pixelYCC* r;
  const pixelYCC* c;
  pixelYCC* out;
  const Px4x8* w;
  std::int32_t n;       // columns of the row
  std::int32_t wWidth;  // columns with a weight
};

// False means that one of the five pixel rows is missing; n and wWidth are then still unset, so
// callers must test the result before reading them. A missing weight row is no failure.
bool rowsOf(ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, Range range, Rows& rows) {
  rows.s = s.row<pixelYCC>(range.row);
  rows.su = su.row<pixelYCC>(range.row);
  rows.r = r.row<pixelYCC>(range.row);
  rows.c = c.row<pixelYCC>(range.row);
  rows.out = out.row<pixelYCC>(range.row);
  rows.w = w.row<Px4x8>(range.row);
  if (!rows.s || !rows.su || !rows.r || !rows.c || !rows.out) return false;
  // Columns [first, end) that every image at the same position holds; a
  // weight image missing a row or a column weighs 0 there.
  rows.n = commonWidth(range.end, s, su, r, c, out);
  // commonWidth returns at least 0, which keeps the bounds of this clamp in order. Because wWidth
  // never exceeds n, x < wWidth is the only test needed before reading a weight.
  rows.wWidth = rows.w != nullptr ? std::clamp(w.dims.width, 0, rows.n) : 0;
  return true;
}

// Weight byte order Y, Cr, Cb, A to channel order Y, A, Cr, Cb.
constexpr int kWeightOf[4] = {0, 3, 1, 2};
// Threshold entry order tY, tCr, tCb, tA likewise.
inline std::int32_t thresholdOf(const ThresholdEntry& e, int channel) noexcept {
  switch (channel) {
    case 0:
      return e.y;
    case 1:
      return e.a;
    case 2:
      return e.cr;
    default:
      return e.cb;
  }
}

// The result is b + d * (128 - t) / 128, where b is the base and d the distance from b to the
// full-detail value s - su + c. An entry of 0 keeps all the detail, 128 gives the base alone, and
// a larger one goes past it. With s = 1000, su = 900, c = r = 800 and t = 64, b is 800, d is 100
// and the output is 850.
inline pixelYCC combinePixel(const Rows& rows, std::int32_t x, bool blend, const unsigned char* thresholds) noexcept {
  const Channels s = channelsOf(rows.s[x]), su = channelsOf(rows.su[x]), r = channelsOf(rows.r[x]),
                 c = channelsOf(rows.c[x]);
  const Px4x8 w = x < rows.wWidth ? rows.w[x] : Px4x8{{0, 0, 0, 0}};
  // One entry, chosen by the luma of C, serves all four channels. A null row reads as zeros, so
  // the output becomes s - su + c.
  const ThresholdEntry t = entryOfRow(thresholds, c.v[0]);
  std::int32_t o[4];
  for (int k = 0; k < 4; ++k) {
    // A weight of 64 gives R, 0 gives C and 128 gives 2R - C. A pixel without a weight therefore
    // gets the same base as with blending off.
    const std::int32_t b =
        blend ? subw(r.v[k], divPow2(mulw(std::int32_t{w.s[kWeightOf[k]]} - 64, subw(c.v[k], r.v[k])), 6)) : c.v[k];
    const std::int32_t d = subw(addw(subw(s.v[k], su.v[k]), c.v[k]), b);
    o[k] = subw(b, divPow2(mulw(subw(thresholdOf(t, k), 128), d), 7));
  }
  return makeYCC(o[0], o[1], o[2], o[3]);
}

// The four channels Y, A, Cr, Cb of a pixel in the lanes of a register.
inline __m128i loadChannels(const pixelYCC* p) noexcept {
  // Loads just the 8 bytes of one pixel, so the last column is not read past. The words are needed
  // both zero-extended (luma, alpha) and sign-extended (chroma).
  const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i u = _mm_cvtepu16_epi32(raw);
  const __m128i s = _mm_cvtepi16_epi32(raw);
  const __m128i aw = _mm_shuffle_epi32(u, _MM_SHUFFLE(1, 1, 1, 1));
  // Moves the luma sign from bit 15 to bit 31 and smears it into a mask of 0 or -1. XOR and
  // subtraction with that mask negate: 5 becomes (5 ^ -1) + 1 = -5.
  const __m128i sign = _mm_srai_epi32(_mm_slli_epi32(aw, 16), 31);
  const __m128i y = _mm_sub_epi32(_mm_xor_si128(u, sign), sign);
  const __m128i a15 = _mm_and_si128(aw, _mm_set1_epi32(0x7fff));
  const __m128i a = _mm_add_epi32(_mm_slli_epi32(a15, 1), _mm_and_si128(a15, _mm_set1_epi32(1)));
  // Each mask bit covers 16 bits: 0x03 replaces lane 0 with the luma, 0x0c lane 1 with the alpha,
  // and lanes 2 and 3 keep the signed chroma.
  return _mm_blend_epi16(_mm_blend_epi16(s, y, 0x03), a, 0x0c);
}

// Lane form of divPow2: negative lanes get a bias of 2^K - 1 before the shift, so they round
// toward zero. For K = 6, -65 + 63 = -2 shifts to -1, where a plain shift would give -2.
template <int K>
inline __m128i divPow2x4(__m128i v) noexcept {
  const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(v, 31), 32 - K);
  return _mm_srai_epi32(_mm_add_epi32(v, bias), K);
}

// Lane form of makeYCC. The luma's sign is spread to all lanes because it has to end up in bit 15
// of the alpha lane.
inline void storeChannels(pixelYCC* p, __m128i o) noexcept {
  const __m128i ySign = _mm_shuffle_epi32(_mm_srai_epi32(o, 31), _MM_SHUFFLE(0, 0, 0, 0));
  const __m128i alpha = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(o, 1), _mm_set1_epi32(0x7fff)),
                                     _mm_and_si128(ySign, _mm_set1_epi32(0x8000)));
  const __m128i words = _mm_blend_epi16(_mm_blend_epi16(o, _mm_abs_epi32(o), 0x03), alpha, 0x0c);
  // Takes the low two bytes of each lane, which truncates as the casts in makeYCC do; a saturating
  // pack would give other values for results beyond 16 bits.
  const __m128i packed =
      _mm_shuffle_epi8(words, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  // Writes 8 bytes only, leaving the next pixel intact. That matters when the output is R's image,
  // whose next column is still to be read.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
}

// Handles one pixel per step with its four channels side by side, so there is no remainder loop.
// The arithmetic must stay in step with combinePixel, which does the same work at the scalar
// level.
inline void combineColumnsSse(const Rows& rows, std::int32_t x, std::int32_t end, bool blend,
                              const unsigned char* thresholds) noexcept {
  const __m128i k64 = _mm_set1_epi32(64), k128 = _mm_set1_epi32(128);
  // Weight bytes Y, Cr, Cb, A into lanes Y, A, Cr, Cb; threshold entries alike.
  const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 12, 13, 14, 15, 4, 5, 6, 7, 8, 9, 10, 11);
  for (; x < end; ++x) {
    const __m128i s = loadChannels(rows.s + x), su = loadChannels(rows.su + x), c = loadChannels(rows.c + x);
    __m128i b = c;
    if (blend) {
      const __m128i r = loadChannels(rows.r + x);
      // Stays 0 where no weight exists, which makes the base equal to C, as in combinePixel.
      std::int32_t wBytes = 0;
      if (x < rows.wWidth) std::memcpy(&wBytes, rows.w + x, 4);
      const __m128i w = _mm_shuffle_epi8(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(wBytes)), order);
      b = _mm_sub_epi32(r, divPow2x4<6>(_mm_mullo_epi32(_mm_sub_epi32(w, k64), _mm_sub_epi32(c, r))));
    }
    __m128i t = _mm_setzero_si128();
    if (thresholds != nullptr) {
      // Lane 0 of c is the signed luma, the value that combinePixel also uses to select the band.
      const std::int32_t band = thresholdBand(_mm_cvtsi128_si32(c));
      t = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + std::size_t(band) * sizeof(ThresholdEntry))),
          order);
    }
    const __m128i d = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(s, su), c), b);
    const __m128i o = _mm_sub_epi32(b, divPow2x4<7>(_mm_mullo_epi32(_mm_sub_epi32(t, k128), d)));
    storeChannels(rows.out + x, o);
  }
}

// Up to and including level blendAbove the base is C itself, so R and W do not affect the values,
// though R's row must still exist and its width still limits n. The threshold row depends only on
// the level and is looked up once.
void combineRow(const Rows& rows, const CombineLevelsParams& p, const BufferIn& t) {
  const bool blend = p.level > p.blendAbove;
  const unsigned char* thresholds = thresholdRow(t, p.level);
  std::int32_t x = 0;
  if (kernels::simdLevel() != kernels::SimdLevel::scalar) {
    combineColumnsSse(rows, x, rows.n, blend, thresholds);
    return;
  }
  for (; x < rows.n; ++x) rows.out[x] = combinePixel(rows, x, blend, thresholds);
}

void combineLevelsBody(Range range, ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                       const CombineLevelsParams& p) {
  combineLevels(s, su, r, c, out, w, t, p, range);
}
void combineLevel1Body(Range range, ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                       const CombineLevelsParams& p) {
  combineLevel1(s, su, r, c, out, w, t, p, range);
}

// The identifiers follow the order of the entries: the first of the range runs combineLevels, the
// next one combineLevel1.
constexpr std::array<KernelRegistration, 2> kFamily = {
    registration<&combineLevelsBody>(kCombineLevelRange.first),
    registration<&combineLevel1Body>(kCombineLevelRange.first + 1),
};

}  // namespace

void combineLevels(ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                   const CombineLevelsParams& p, Range range) {
  Rows rows;
  if (rowsOf(s, su, r, c, out, w, range, rows)) combineRow(rows, p, t);
}

void combineLevel1(ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                   const CombineLevelsParams& p, Range range) {
  Rows rows;
  if (!rowsOf(s, su, r, c, out, w, range, rows)) return;
  // The wrapping subtraction keeps extreme level values from overflowing a signed integer.
  if (subw(p.level, p.baseLevel) == 1) {
    combineRow(rows, p, t);
    return;
  }
  // C unchanged, a zero luma always with a clear sign.
  for (std::int32_t x = 0; x < rows.n; ++x) {
    pixelYCC q = rows.c[x];
    // signedLuma reads a zero magnitude as 0 with or without the sign bit, so this changes the
    // stored form only; the 15 alpha bits are kept.
    if (q.y == 0) q.a &= 0x7fff;
    rows.out[x] = q;
  }
}

}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
std::span<const KernelRegistration> combineLevelKernels() { return bv::combine::kFamily; }
}  // namespace VT_PSDK_NS
