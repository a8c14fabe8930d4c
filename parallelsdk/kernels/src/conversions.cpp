// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Host layouts to the YCC working pixel, the two single-pass conversions into
// 8-bit RGB, and the two-pass 3 x 3 average at half size.
#include <smmintrin.h>

#include <algorithm>
#include <bit>

#include "conversion_types.h"
#include "kernel_support.h"
#include "kernels/common_lists.h"
#include "kernels/simd.h"
#include "ycc_lanes.h"

namespace VT_PSDK_NS::kernels {
namespace {

// ---------------------------------------------------------------------------
// Per-pixel rules.

inline float halfToFloat(std::uint16_t h) noexcept {
  // The sign is masked off here and put back at the end, so both branches work on a plain
  // magnitude. Example: 0x3c00 shifted by 13 reads as the float 2^-112, and the multiply by 2^112
  // gives 1.0; the smallest denormal, 0x0001, reads as 2^-136 and becomes 2^-24. That second case
  // needs denormal float inputs to be honoured, not flushed to zero.
  const std::uint32_t em = h & 0x7fffu;
  std::uint32_t bits;
  if (em >= 0x7c00u) {
    // The mantissa bits survive the shift, so a NaN stays a NaN and 0x7c00 becomes exactly
    // 0x7f800000.
    bits = (em << 13) | 0x7f800000u;  // infinity, NaN
  } else {
    // Normal and denormal halves: the exponent rebias as one exact multiply.
    bits = std::bit_cast<std::uint32_t>(std::bit_cast<float>(em << 13) * 0x1p112f);
  }
  // Moves the half's sign from bit 15 to bit 31; negative zero keeps its sign.
  return std::bit_cast<float>(bits | (std::uint32_t{h & 0x8000u} << 16));
}

// s x 65535 clamped to 0..65535 (NaN gives 0), truncated.
inline std::int32_t clampedSample(float s) noexcept {
  float f = s * 65535.0f;
  // A comparison with NaN is false, which is why the value stands on the true side and 0 on the
  // other. Both limits have to come before the cast, since casting a float outside the integer
  // range is undefined. Example: 0.5 gives 32767.5, hence 32767.
  f = f > 0.0f ? f : 0.0f;
  f = f < 65535.0f ? f : 65535.0f;
  return static_cast<std::int32_t>(f);
}

// Luma and chroma of R', G', B' with 32-bit wrapping sums; the alpha bits
// come without the luma sign.
inline YCC yccFromPrimes(std::int32_t r, std::int32_t g, std::int32_t b, std::uint32_t alphaBits) noexcept {
  // The three weights add up to 5498, so white (65535 in each primary) gives 65535 * 5498 >> 13 =
  // 43983, the full-scale luma that the VUYA families multiply by.
  const std::int32_t l = addw(addw(mulw(1645, r), mulw(3226, g)), mulw(627, b));
  // Each chroma row of weights adds up to 1, so greys land near zero but not on it: white gives
  // 65535 >> 13 = 7. The extremes are 22479 for pure red and, because the shift rounds down,
  // -22472 for cyan.
  const std::int32_t cr = addw(addw(mulw(2810, r), mulw(-2355, g)), mulw(-454, b)) >> 13;
  const std::int32_t cb = addw(addw(mulw(2810, b), mulw(-947, r)), mulw(-1862, g)) >> 13;
  const std::int32_t v = l >> 13;
  // Luma is stored as magnitude and sign. A negative l always shifts to -1 or below, so a set sign
  // bit never goes with a zero magnitude before the cut to 16 bits.
  const std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  YCC p;
  p.y = static_cast<std::uint16_t>(mag);
  // Bit 15 of the alpha word belongs to the luma sign. Callers must therefore pass alphaBits
  // within 0..0x7fff, or a positive luma would read as negative.
  p.a = static_cast<std::uint16_t>(alphaBits | (l < 0 ? 0x8000u : 0u));
  p.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(cr));
  p.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(cb));
  return p;
}

// ---------------------------------------------------------------------------
// 4-lane helpers.

using lanes::mul;
using lanes::storeWords;

// Lane form of yccFromPrimes. The weights, shifts and sign rule have to stay equal in both, and in
// storeFromPrimes of the AVX2 source, because the position of a pixel in its range decides which
// of them converts it.
inline void store4FromPrimes(YCC* dst, __m128i r, __m128i g, __m128i b, __m128i alphaBits) {
  const __m128i l = _mm_add_epi32(_mm_add_epi32(mul(r, 1645), mul(g, 3226)), mul(b, 627));
  const __m128i cr = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(mul(r, 2810), mul(g, -2355)), mul(b, -454)), 13);
  const __m128i cb = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(mul(b, 2810), mul(r, -947)), mul(g, -1862)), 13);
  const __m128i y = _mm_abs_epi32(_mm_srai_epi32(l, 13));
  // The arithmetic shift by 31 turns a negative l into all ones, so the mask leaves 0x8000 for
  // exactly those lanes. It is taken from l because y has already lost its sign.
  const __m128i sign = _mm_and_si128(_mm_srai_epi32(l, 31), _mm_set1_epi32(0x8000));
  storeWords(dst, y, _mm_or_si128(alphaBits, sign), cr, cb);
}

// Channel k of four 4-byte pixels as 32-bit lanes.
inline __m128i byteLane(__m128i x, int k) {
  // k arrives as a function argument, so the shift takes its count from a register instead of an
  // immediate. Byte 0 of a pixel is the lowest byte of its lane.
  return _mm_and_si128(_mm_srl_epi32(x, _mm_cvtsi32_si128(8 * k)), _mm_set1_epi32(0xff));
}

// Half samples (in 32-bit lanes) to float, as halfToFloat, without
// arithmetic on denormal floats (which costs a microcode assist per lane):
// normal halves rebias their exponent by an integer add, denormal ones are
// their mantissa times 2^-24, both exact.
inline __m128 halfToFloat4(__m128i h) {
  const __m128i em = _mm_and_si128(h, _mm_set1_epi32(0x7fff));
  const __m128i shifted = _mm_slli_epi32(em, 13);
  // Adds 127 - 15 = 112 to the exponent field: 0x3c00 becomes 0x07800000 + 0x38000000 =
  // 0x3f800000, which is 1.0. Zero would come out as 2^-15 here, so the blend below must take it
  // from the denormal result.
  const __m128i normal = _mm_add_epi32(shifted, _mm_set1_epi32(112 << 23));
  // Computed for all lanes but kept only where em is below 0x400. The integer em converts exactly
  // and the product is a normal float or zero, so no denormal float appears.
  const __m128i tiny = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(em), _mm_set1_ps(0x1p-24f)));
  const __m128i special = _mm_or_si128(shifted, _mm_set1_epi32(0x7f800000));
  const __m128i finite = _mm_blendv_epi8(normal, tiny, _mm_cmplt_epi32(em, _mm_set1_epi32(0x400)));
  // em lies within 0..0x7fff, so the signed comparisons order it correctly. This blend comes
  // second so that infinities and NaN replace whatever the finite path made of them.
  const __m128i bits = _mm_blendv_epi8(finite, special, _mm_cmpgt_epi32(em, _mm_set1_epi32(0x7bff)));
  const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
  return _mm_castsi128_ps(_mm_or_si128(bits, sign));
}

inline __m128i clampedSample4(__m128 s) { return lanes::clampedSample(s); }

// The mask keeps bit 15 free for the luma sign when alpha was not clamped. Alpha above 1 therefore
// wraps: 1.5 gives 98302, half of that is 49151, and the mask leaves 16383.
inline __m128i unclampedAlphaBits4(__m128i a) { return _mm_and_si128(_mm_srli_epi32(a, 1), _mm_set1_epi32(0x7fff)); }

// ---------------------------------------------------------------------------
// The layout families. Each gives its pixel type, one pixel and four pixels.

// 8-bit RGB with the channel positions of R, G, B and A.
template <int R, int G, int B, int A>
struct Rgb8 {
  using Pixel = Px4x8;
  static constexpr detail::ByteLayout bytes{R, G, B, A};
  static YCC one(const Pixel& p) noexcept {
    // A byte is scaled by 256, not 257, so 255 becomes 65280 and 8-bit white has luma 43812, a
    // little below the 43983 of float white. Alpha 255 becomes 32640, which stays below bit 15.
    return yccFromPrimes(p.s[R] << 8, p.s[G] << 8, p.s[B] << 8, std::uint32_t{p.s[A]} << 7);
  }
  static void four(const Pixel* p, YCC* d) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    store4FromPrimes(d, _mm_slli_epi32(byteLane(x, R), 8), _mm_slli_epi32(byteLane(x, G), 8),
                     _mm_slli_epi32(byteLane(x, B), 8), _mm_slli_epi32(byteLane(x, A), 7));
  }
};

// Float samples, clamped.
template <int R, int G, int B, int A>
struct FloatClamped {
  using Pixel = Px4xF;
  static YCC one(const Pixel& p) noexcept {
    // The clamped alpha is at most 65535, so halving it already fits in 15 bits and needs no mask,
    // unlike in the unclamped families.
    return yccFromPrimes(clampedSample(p.s[R]), clampedSample(p.s[G]), clampedSample(p.s[B]),
                         static_cast<std::uint32_t>(clampedSample(p.s[A])) >> 1);
  }
  static void four(const Pixel* p, YCC* d) {
    const lanes::F4 l = lanes::floatLanes(p->s);
    store4FromPrimes(d, clampedSample4(l.c[R]), clampedSample4(l.c[G]), clampedSample4(l.c[B]),
                     _mm_srli_epi32(clampedSample4(l.c[A]), 1));
  }
};

// Half samples, clamped.
template <int R, int G, int B, int A>
struct HalfClamped {
  using Pixel = Px4x16;
  // Having this member is what makes toYCC choose the half-float AVX2 loop; the last value asks
  // that loop for the same clamp as s().
  static constexpr detail::HalfLayout wide{R, G, B, A, true};
  static std::int32_t s(std::uint16_t h) noexcept { return clampedSample(halfToFloat(h)); }
  static YCC one(const Pixel& p) noexcept {
    return yccFromPrimes(s(p.s[R]), s(p.s[G]), s(p.s[B]), static_cast<std::uint32_t>(s(p.s[A])) >> 1);
  }
  static void four(const Pixel* p, YCC* d) {
    const lanes::Words l = lanes::words(p);
    auto c = [&](int k) { return clampedSample4(halfToFloat4(l.w[k])); };
    store4FromPrimes(d, c(R), c(G), c(B), _mm_srli_epi32(c(A), 1));
  }
};

// Half samples, not clamped.
template <int R, int G, int B, int A>
struct HalfUnclamped {
  using Pixel = Px4x16;
  static constexpr detail::HalfLayout wide{R, G, B, A, false};
  // Values above 1 and below 0 pass through. Large ones leave the 32-bit range, since the biggest
  // half, 65504, times 65535 is about 4.29e9; the vector conversion then yields 0x80000000, and
  // the wrapping sums in yccFromPrimes work on from there.
  static std::int32_t s(std::uint16_t h) noexcept { return trunc32(halfToFloat(h) * 65535.0f); }
  static YCC one(const Pixel& p) noexcept {
    return yccFromPrimes(s(p.s[R]), s(p.s[G]), s(p.s[B]), (static_cast<std::uint32_t>(s(p.s[A])) >> 1) & 0x7fffu);
  }
  static void four(const Pixel* p, YCC* d) {
    const lanes::Words l = lanes::words(p);
    auto c = [&](int k) { return _mm_cvttps_epi32(_mm_mul_ps(halfToFloat4(l.w[k]), _mm_set1_ps(65535.0f))); };
    store4FromPrimes(d, c(R), c(G), c(B), unclampedAlphaBits4(c(A)));
  }
};

// 16-bit samples with 32768 as 1.0, not clamped.
template <int R, int G, int B, int A>
struct Fixed15 {
  using Pixel = Px4x16;
  // The scaling by 2^-15 is exact, so 32768 gives 1.0 and then 65535. The largest input, 65535,
  // gives about 131068, which is why alpha still needs the 15-bit mask below.
  static std::int32_t s(std::uint16_t v) noexcept { return trunc32((static_cast<float>(v) * 0x1p-15f) * 65535.0f); }
  static YCC one(const Pixel& p) noexcept {
    return yccFromPrimes(s(p.s[R]), s(p.s[G]), s(p.s[B]), (static_cast<std::uint32_t>(s(p.s[A])) >> 1) & 0x7fffu);
  }
  static void four(const Pixel* p, YCC* d) {
    const lanes::Words l = lanes::words(p);
    auto c = [&](int k) {
      const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(l.w[k]), _mm_set1_ps(0x1p-15f));
      return _mm_cvttps_epi32(_mm_mul_ps(f, _mm_set1_ps(65535.0f)));
    };
    store4FromPrimes(d, c(R), c(G), c(B), unclampedAlphaBits4(c(A)));
  }
};

// VUYA, 8-bit.
struct Vuya8 {
  using Pixel = Px4x8;
  static YCC one(const Pixel& p) noexcept {
    YCC o;
    // Samples 0 to 3 are Cr, Cb, luma and alpha. A luma byte of 255 gives 43983, the same as white
    // through yccFromPrimes.
    o.y = static_cast<std::uint16_t>((p.s[2] * 43983) / 255);
    o.a = static_cast<std::uint16_t>((p.s[3] * 257) >> 1);
    // Maps 0 to -22472 and 255 to 44951 - 22472 = 22479, the extremes that the RGB path can
    // produce for in-range primaries.
    o.cr = static_cast<std::int16_t>((p.s[0] * 44951) / 255 - 22472);
    o.cb = static_cast<std::int16_t>((p.s[1] * 44951) / 255 - 22472);
    return o;
  }
  // x / 255 for 0 <= x < 2^24 through an exact float division: the quotient
  // never rounds up to the next integer in that range.
  static __m128i div255(__m128i x) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(255.0f))); }
  static void four(const Pixel* p, YCC* d) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i off = _mm_set1_epi32(22472);
    // The largest product is 255 * 44951 = 11462505, below the 2^24 limit that div255 relies on. A
    // larger factor would have to be checked against it.
    storeWords(d, div255(mul(byteLane(x, 2), 43983)), _mm_srli_epi32(mul(byteLane(x, 3), 257), 1),
               _mm_sub_epi32(div255(mul(byteLane(x, 0), 44951)), off),
               _mm_sub_epi32(div255(mul(byteLane(x, 1), 44951)), off));
  }
};

// VUYA, float, not clamped.
struct VuyaFloat {
  using Pixel = Px4xF;
  // The two sides scale differently so that 1.0 and -1.0 reach 22479 and -22472, the chroma
  // extremes of the RGB path. NaN fails the comparison and takes the second factor, as it does in
  // chroma4.
  static std::int32_t chroma(float c) noexcept { return c >= 0.0f ? trunc32(c * 22479.0f) : trunc32(c * 22472.0f); }
  static YCC one(const Pixel& p) noexcept {
    const std::int32_t v = trunc32(p.s[2] * 43983.0f);
    // Negating as unsigned is defined even for the most negative integer, which an unclamped
    // sample could produce.
    const std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    const std::uint32_t a = (static_cast<std::uint32_t>(trunc32(p.s[3] * 65535.0f)) >> 1) & 0x7fffu;
    YCC o;
    o.y = static_cast<std::uint16_t>(mag);
    o.a = static_cast<std::uint16_t>(a | (v < 0 ? 0x8000u : 0u));
    o.cr = static_cast<std::int16_t>(static_cast<std::uint16_t>(chroma(p.s[0])));
    o.cb = static_cast<std::int16_t>(static_cast<std::uint16_t>(chroma(p.s[1])));
    return o;
  }
  static __m128i chroma4(__m128 c) {
    const __m128i pos = _mm_cvttps_epi32(_mm_mul_ps(c, _mm_set1_ps(22479.0f)));
    const __m128i neg = _mm_cvttps_epi32(_mm_mul_ps(c, _mm_set1_ps(22472.0f)));
    // Both products are computed and the comparison mask picks one per lane, so the scalar branch
    // is reproduced without a jump.
    return _mm_blendv_epi8(neg, pos, _mm_castps_si128(_mm_cmpge_ps(c, _mm_setzero_ps())));
  }
  static void four(const Pixel* p, YCC* d) {
    const lanes::F4 l = lanes::floatLanes(p->s);
    const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(l.c[2], _mm_set1_ps(43983.0f)));
    const __m128i sign = _mm_and_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(0x8000));
    const __m128i a = unclampedAlphaBits4(_mm_cvttps_epi32(_mm_mul_ps(l.c[3], _mm_set1_ps(65535.0f))));
    storeWords(d, _mm_abs_epi32(v), _mm_or_si128(a, sign), chroma4(l.c[0]), chroma4(l.c[1]));
  }
};

// Converts the pixels r.first .. r.end - 1 of one row. The loops hand j on from widest to
// narrowest: with AVX2, 15 pixels go as one step of eight, one group of four and three single
// pixels. The results must not depend on where these borders fall, so a change to one() has to be
// repeated in four() and, where the family uses it, in the AVX2 loop.
template <class Family>
void toYCC(Range r, ImageIn host, ImageOut ycc) {
  using Pixel = typename Family::Pixel;
  const Pixel* src = host.row<Pixel>(r.row);
  YCC* dst = ycc.row<YCC>(r.row);
  // An empty or reversed range has to leave here, because the length below is cast to an unsigned
  // type.
  if (src == nullptr || dst == nullptr || r.end <= r.first) return;
  std::int32_t j = r.first;
  const auto n = static_cast<std::size_t>(r.end - r.first);
  // A group reads all its source pixels before it stores any. On overlapping rows that would
  // differ from converting pixel by pixel, so those rows stay in the single-pixel loop.
  if (simdLevel() >= SimdLevel::sse && n >= 4 &&
      !overlaps(src + r.first, n * sizeof(Pixel), dst + r.first, n * sizeof(YCC))) {
    // Families with an eight-pixel AVX2 loop name their layout as `wide`
    // (halves) or `bytes` (8-bit samples).
    if constexpr (requires { Family::wide; }) {
      // The level is the only guard on this call, so SimdLevel::avx2 must also stand for F16C,
      // which the loop uses to widen halves.
      if (simdLevel() == SimdLevel::avx2) j = detail::halfRowToYccAvx2(src, dst, j, r.end, Family::wide);
    }
    if constexpr (requires { Family::bytes; }) {
      if (simdLevel() == SimdLevel::avx2) j = detail::byteRowToYccAvx2(src, dst, j, r.end, Family::bytes);
    }
    for (; j + 4 <= r.end; j += 4) Family::four(src + j, dst + j);
  }
  for (; j < r.end; ++j) dst[j] = Family::one(src[j]);
}

// ---------------------------------------------------------------------------
// Single-pass conversions into 8-bit RGB.

// Whether a row step of n pixels may take the grouped path: a vector level,
// at least one group, and source and destination rows apart in memory.
inline bool grouped(std::int32_t n, const void* src, std::size_t srcBytes, const void* dst,
                    std::size_t dstBytes) noexcept {
  // Only one source row is checked; a caller that reads several rows has to test the others
  // itself, as average2Stage2 does.
  return simdLevel() >= SimdLevel::sse && n >= 4 && !overlaps(src, srcBytes, dst, dstBytes);
}

void bgr8FromRGBA32(Range r, ImageIn in, ImageOut out) {
  const Px4xF* src = in.row<Px4xF>(r.row);
  PxRGB8* dst = out.row<PxRGB8>(r.row);
  if (src == nullptr || dst == nullptr || r.end <= r.first) return;
  std::int32_t j = r.first;
  const auto n = static_cast<std::size_t>(r.end - r.first);
  if (grouped(r.end - r.first, src + j, n * sizeof(Px4xF), dst + j, n * sizeof(PxRGB8))) {
    for (; j + 4 <= r.end; j += 4) {
      const lanes::F4 l = lanes::floatLanes(src[j].s);
      // The high byte of the 16-bit sample is kept, without rounding: 1.0 gives 65535 >> 8 = 255
      // and 0.5 gives 32767 >> 8 = 127. Alpha is dropped.
      const auto byte = [&](int k) { return _mm_srli_epi32(lanes::clampedSample(l.c[k]), 8); };
      lanes::store3x4(dst[j].s, byte(2), byte(1), byte(0));
    }
  }
  for (; j < r.end; ++j) {
    // The source pixel is copied whole and the result is built in o before the store, so a
    // destination overlapping this pixel cannot change it halfway.
    const Px4xF p = src[j];
    PxRGB8 o;
    o.s[0] = static_cast<std::uint8_t>(clampedSample(p.s[2]) >> 8);
    o.s[1] = static_cast<std::uint8_t>(clampedSample(p.s[1]) >> 8);
    o.s[2] = static_cast<std::uint8_t>(clampedSample(p.s[0]) >> 8);
    dst[j] = o;
  }
}

void rgb8FromYCC(Range r, ImageIn in, ImageOut out) {
  const YCC* src = in.row<YCC>(r.row);
  PxRGB8* dst = out.row<PxRGB8>(r.row);
  if (src == nullptr || dst == nullptr || r.end <= r.first) return;
  std::int32_t j = r.first;
  const auto n = static_cast<std::size_t>(r.end - r.first);
  if (grouped(r.end - r.first, src + j, n * sizeof(YCC), dst + j, n * sizeof(PxRGB8))) {
    for (; j + 4 <= r.end; j += 4) {
      const lanes::Ycc4 p = lanes::ycc4(src + j);
      // Uses the luma with its sign restored, as the single-pixel loop does through signedLuma;
      // the stored magnitude alone would turn negative luma positive.
      const lanes::Rgb4 c = lanes::workingToRGB(p.luma, p.cr, p.cb);
      lanes::store3x4(dst[j].s, _mm_srli_epi32(c.r, 8), _mm_srli_epi32(c.g, 8), _mm_srli_epi32(c.b, 8));
    }
  }
  for (; j < r.end; ++j) {
    const YCC p = src[j];
    const RGB16 c = workingToRGB(signedLuma(p), p.cr, p.cb);
    dst[j] = PxRGB8{{static_cast<std::uint8_t>(c.r >> 8), static_cast<std::uint8_t>(c.g >> 8),
                     static_cast<std::uint8_t>(c.b >> 8)}};
  }
}

// ---------------------------------------------------------------------------
// 3 x 3 average at half size, in two passes.

inline Px4xI lanesOf(const YCC& p) noexcept { return {{signedLuma(p), p.cr, p.cb, alpha16(p)}}; }

// Writes the plain sums of three neighbouring columns, at half width but for each source row. The
// division by 9 waits for average2Stage2, so nothing is rounded between the passes.
void average2Stage1(Range r, ImageIn in, ImageOut out) {
  if (r.row >= in.dims.rows || r.row >= out.dims.rows) return;
  const YCC* src = in.row<YCC>(r.row);
  Px4xI* dst = out.row<Px4xI>(r.row);
  if (src == nullptr || dst == nullptr) return;
  const std::int32_t w = in.dims.width;
  auto one = [&](std::int32_t j) {
    const std::int32_t c = 2 * j;
    // A missing neighbour is replaced so that three samples are always added. Column 0 adds pixel
    // 0 twice and pixel 1; with w = 5, column 2 adds pixel 3 twice and pixel 4; with w = 1, pixel
    // 0 counts three times. The centre 2j itself is not clamped, so r.end must not exceed (w + 1)
    // / 2.
    const std::int32_t left = j > 0 ? c - 1 : c;
    const std::int32_t right = c < w - 1 ? c + 1 : left;
    const Px4xI a = lanesOf(src[left]), b = lanesOf(src[c]), d = lanesOf(src[right]);
    Px4xI o;
    for (int k = 0; k < 4; ++k) o.s[k] = a.s[k] + b.s[k] + d.s[k];
    dst[j] = o;
  };
  std::int32_t j = r.first;
  // Groups cover the columns with both neighbours in the row: 1 <= j and
  // 2j + 1 <= w - 1.
  const std::int32_t inner = std::min(r.end, w / 2);
  if (j == 0 && j < r.end) one(j++);
  // The source span starts at the left neighbour of the first column and holds two pixels per
  // column plus one: for columns 1 to 4 these are the nine pixels 1 to 9.
  if (inner - j >= 4 && simdLevel() >= SimdLevel::sse &&
      !overlaps(src + 2 * j - 1, std::size_t(2 * (inner - j) + 1) * sizeof(YCC), dst + j,
                std::size_t(inner - j) * sizeof(Px4xI))) {
    for (; j + 4 <= inner; j += 4) {
      const YCC* c = src + 2 * j;
      // Neighbouring windows share a pixel, so the right samples in d are the left samples in a
      // moved on by one column.
      const lanes::Ycc4 a = lanes::ycc4(c - 1, c + 1, c + 3, c + 5);
      const lanes::Ycc4 b = lanes::ycc4(c, c + 2, c + 4, c + 6);
      const lanes::Ycc4 d = lanes::ycc4(c + 1, c + 3, c + 5, c + 7);
      const auto sum = [](__m128i x, __m128i y, __m128i z) { return _mm_add_epi32(_mm_add_epi32(x, y), z); };
      lanes::storePixels(dst[j].s, sum(a.luma, b.luma, d.luma), sum(a.cr, b.cr, d.cr), sum(a.cb, b.cb, d.cb),
                         sum(a.alpha, b.alpha, d.alpha));
    }
  }
  for (; j < r.end; ++j) one(j);
}

void average2Stage2(Range r, ImageIn in, ImageOut out) {
  const std::int32_t rows = out.dims.rows;
  const std::int32_t last = in.dims.rows - 1;
  if (r.row >= rows || last < 0) return;
  const std::int32_t i = r.row;
  std::int32_t n0, n1, n2;
  // This case comes first, so a single output row is treated as the top row, and the row 1 it
  // names is limited to the last one available. Row 0 counts twice, as pixel 0 does in the first
  // pass.
  if (i == 0) {
    n0 = 0, n1 = 0, n2 = 1;
  } else if (i == rows - 1) {
    // The last output row counts row 2i - 1 twice and adds row 2i if there is one, whether or not
    // row 2i + 1 exists. With five input rows and three output rows, i = 2 reads rows 3, 3 and 4.
    n0 = 2 * i - 1, n1 = 2 * i - 1, n2 = 2 * i <= last ? 2 * i : 2 * i - 1;
  } else {
    n0 = 2 * i - 1, n1 = 2 * i, n2 = 2 * i + 1;
  }
  // Rows past the intermediate (a caller error) repeat its last row.
  const Px4xI* a = in.row<Px4xI>(std::min(n0, last));
  const Px4xI* b = in.row<Px4xI>(std::min(n1, last));
  const Px4xI* c = in.row<Px4xI>(std::min(n2, last));
  YCC* dst = out.row<YCC>(i);
  if (a == nullptr || b == nullptr || c == nullptr || dst == nullptr || r.end <= r.first) return;
  std::int32_t j = r.first;
  const auto n = static_cast<std::size_t>(r.end - r.first);
  const std::size_t inBytes = n * sizeof(Px4xI), outBytes = n * sizeof(YCC);
  // Any of the three source rows could share memory with the destination, and grouped looks only
  // at the first.
  if (grouped(r.end - r.first, a + j, inBytes, dst + j, outBytes) && !overlaps(b + j, inBytes, dst + j, outBytes) &&
      !overlaps(c + j, inBytes, dst + j, outBytes)) {
    const __m128 nine = _mm_set1_ps(9.0f), half = _mm_set1_ps(0.5f);
    for (; j + 4 <= r.end; j += 4) {
      __m128i v[4];
      for (int k = 0; k < 4; ++k) {
        const auto ld = [&](const Px4xI* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + k)); };
        const __m128i s = _mm_add_epi32(_mm_add_epi32(ld(a), ld(b)), ld(c));
        // Adding a half before the truncation rounds non-negative averages to nearest: a sum of 14
        // gives 1.56 + 0.5 and becomes 2. Nine 16-bit luma or chroma samples stay far below 2^24,
        // so their sum converts to float exactly. The single-pixel loop also divides by 9; a
        // multiply by a rounded 1/9 here could make the two differ.
        v[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(s), nine), half));
      }
      lanes::transpose(v[0], v[1], v[2], v[3]);  // luma, Cr, Cb, alpha of the four pixels
      lanes::storeYcc(dst + j, v[0], v[3], v[1], v[2]);
    }
  }
  for (; j < r.end; ++j) {
    std::int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      const std::int32_t s = addw(addw(a[j].s[k], b[j].s[k]), c[j].s[k]);
      v[k] = trunc32(static_cast<float>(s) / 9.0f + 0.5f);
    }
    // The lanes are held as luma, Cr, Cb, alpha, but makeYCC takes alpha second, hence the index
    // order 0, 3, 1, 2.
    dst[j] = makeYCC(v[0], v[3], v[1], v[2]);
  }
}

// commonKernelBlock copies these entries in the order given here, so inserting or moving one
// shifts the position of the kernels after it. The body decides how samples are read, not the
// name: the RGBA16 entries treat their samples as half floats without a clamp, whereas BGRAHalf
// clamps.
constexpr KernelRegistration kConversions[] = {
    reg<&bgr8FromRGBA32>("process_BGR8_from_RGBA32"),
    reg<&rgb8FromYCC>("process_RGB8_from_YCC"),
    reg<&toYCC<Vuya8>>("process_YCC_from_VUYA8"),
    reg<&toYCC<VuyaFloat>>("process_YCC_from_VUYA32"),
    reg<&toYCC<Rgb8<2, 1, 0, 3>>>("process_YCC_from_BGRA8"),
    reg<&toYCC<HalfClamped<2, 1, 0, 3>>>("process_YCC_from_BGRAHalf"),
    reg<&toYCC<FloatClamped<2, 1, 0, 3>>>("process_YCC_from_BGRA32"),
    reg<&toYCC<Rgb8<0, 1, 2, 3>>>("process_YCC_from_RGBA8"),
    reg<&toYCC<HalfUnclamped<0, 1, 2, 3>>>("process_YCC_from_RGBA16"),
    // Second registration of the 8-byte RGBA body, under a name no layout gives.
    reg<&toYCC<HalfUnclamped<0, 1, 2, 3>>>("process_YCC_from_RGBA16_alt"),
    reg<&toYCC<FloatClamped<0, 1, 2, 3>>>("process_YCC_from_RGBA32"),
    reg<&toYCC<Rgb8<1, 2, 3, 0>>>("process_YCC_from_ARGB8"),
    reg<&toYCC<Fixed15<1, 2, 3, 0>>>("process_YCC_from_ARGB15"),
    reg<&toYCC<FloatClamped<1, 2, 3, 0>>>("process_YCC_from_ARGB32"),
    reg<&average2Stage1>("process_scaleDown2AverageYCC_stage1"),
    reg<&average2Stage2>("process_scaleDown2AverageYCC_stage2"),
};

}  // namespace
}  // namespace VT_PSDK_NS::kernels

namespace VT_PSDK_NS {
// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const KernelRegistration> conversionKernels() { return kernels::kConversions; }
}  // namespace VT_PSDK_NS
