// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 row loops of the pyramid step (eight destination pixels per step) and
// of the bicubic upscale's passes (eight source columns, or four destination
// pixels, per step), each lane doing
// the integer and single-precision operations of the per-pixel rule. Uses no
// inline code shared with the baseline sources.
#include "pyramid_avx2.h"

#include <immintrin.h>

namespace VT_PSDK_NS::kernels::detail {
namespace {

// 64-bit quarters 0, 2, 1, 3: undoes the lane split of a two-source shuffle.
constexpr int kInOrder = _MM_SHUFFLE(3, 1, 2, 0);

struct Channels {
  __m256i luma, cr, cb, alpha;  // signed luma, Cr, Cb, 16-bit alpha
};

// The eight YCC pixels at p: each as a pixel word pair (luma | alpha word)
// and (Cr | Cb).
__attribute__((always_inline)) inline Channels channels(const char* p) {
  const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  const __m256i ya = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), kInOrder);
  const __m256i cc = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xdd)), kInOrder);
  // The alpha word's bit 15 (bit 31 here) is the luma sign.
  const __m256i neg = _mm256_srai_epi32(ya, 31);
  const __m256i luma = _mm256_sub_epi32(_mm256_xor_si256(_mm256_and_si256(ya, _mm256_set1_epi32(0xffff)), neg), neg);
  const __m256i a15 = _mm256_and_si256(_mm256_srli_epi32(ya, 16), _mm256_set1_epi32(0x7fff));
  const __m256i alpha = _mm256_add_epi32(_mm256_slli_epi32(a15, 1), _mm256_and_si256(a15, _mm256_set1_epi32(1)));
  return {luma, _mm256_srai_epi32(_mm256_slli_epi32(cc, 16), 16), _mm256_srai_epi32(cc, 16), alpha};
}

// Sums of the three rows for the eight columns from c.
__attribute__((always_inline)) inline Channels columnSums(const char* const rows[3], std::int32_t c) {
  const std::int64_t at = std::int64_t{c} * 8;
  const Channels a = channels(rows[0] + at), b = channels(rows[1] + at), d = channels(rows[2] + at);
  const auto sum = [](__m256i x, __m256i y, __m256i z) { return _mm256_add_epi32(_mm256_add_epi32(x, y), z); };
  return {sum(a.luma, b.luma, d.luma), sum(a.cr, b.cr, d.cr), sum(a.cb, b.cb, d.cb), sum(a.alpha, b.alpha, d.alpha)};
}

// Even or odd lanes of a, then of b.
__m256i evenOf(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(
      _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88)), kInOrder);
}
__m256i oddOf(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(
      _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xdd)), kInOrder);
}

// trunc(s x 0.11111111 + 0.5) per lane.
__m256i average9(__m256i s) {
  const __m256 f =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(s), _mm256_set1_ps(0.11111111f)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(f);
}

// makeYCC of eight pixels: luma magnitude and sign, 15 alpha bits, low 16
// bits of the chroma.
void store(char* dst, __m256i v, __m256i a16, __m256i cr, __m256i cb) {
  const __m256i m = _mm256_set1_epi32(0xffff);
  const __m256i sign = _mm256_and_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(0x8000));
  const __m256i a = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(a16, 1), _mm256_set1_epi32(0x7fff)), sign);
  const __m256i ya = _mm256_or_si256(_mm256_and_si256(_mm256_abs_epi32(v), m), _mm256_slli_epi32(a, 16));
  const __m256i cc = _mm256_or_si256(_mm256_and_si256(cr, m), _mm256_slli_epi32(cb, 16));
  // Pixel k is (ya[k], cc[k]): interleave the two within 128-bit halves,
  // then put the halves in pixel order.
  const __m256i lo = _mm256_unpacklo_epi32(ya, cc);  // pixels 0, 1 | 4, 5
  const __m256i hi = _mm256_unpackhi_epi32(ya, cc);  // pixels 2, 3 | 6, 7
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

}  // namespace

std::int32_t pyramidRowAvx2(const void* const rows[3], void* out, std::int32_t x, std::int32_t inner) {
  const char* in[3] = {static_cast<const char*>(rows[0]), static_cast<const char*>(rows[1]),
                       static_cast<const char*>(rows[2])};
  auto* dst = static_cast<char*>(out);
  if (x + 8 > inner) return x;
  // Column sums 2x - 8 .. 2x - 1: lane 7 is the odd sum the first group
  // needs before its own.
  Channels carried = columnSums(in, 2 * x - 8);
  const __m256i last = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const auto average = [&](__m256i a, __m256i b, __m256i& odd) {
    const __m256i next = oddOf(a, b);
    const __m256i before =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(next, last), _mm256_permutevar8x32_epi32(odd, last), 0x01);
    odd = next;
    return average9(_mm256_add_epi32(_mm256_add_epi32(before, evenOf(a, b)), next));
  };
  for (; x + 8 <= inner; x += 8) {
    const Channels a = columnSums(in, 2 * x), b = columnSums(in, 2 * x + 8);
    const __m256i luma = average(a.luma, b.luma, carried.luma), cr = average(a.cr, b.cr, carried.cr);
    const __m256i cb = average(a.cb, b.cb, carried.cb), alpha = average(a.alpha, b.alpha, carried.alpha);
    store(dst + std::int64_t{x} * 8, luma, alpha, cr, cb);
  }
  return x;
}

namespace {

// Two pixels' lanes (luma, Cr, Cb, alpha; one pixel per 128-bit half) of
// (72 (T1 + T2) - 8 (T0 + T3)) / 8192 toward zero, the products as shifts.
__attribute__((always_inline)) inline __m256i oddPair(const char* const taps[4], std::int64_t at) {
  const auto tap = [&](int n) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[n] + at)); };
  const __m256i inner = _mm256_add_epi32(tap(1), tap(2)), outer = _mm256_add_epi32(tap(0), tap(3));
  const __m256i c = _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(inner, 6), _mm256_slli_epi32(inner, 3)),
                                     _mm256_slli_epi32(outer, 3));
  const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(c, _mm256_srli_epi32(_mm256_srai_epi32(c, 31), 32 - 13)), 13);
  // Alpha clamped to 0..65535.
  const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
  return _mm256_blend_epi32(v, clamped, 0x88);
}

// The two YCC pixels of oddPair's lanes, one in the low 8 bytes of each
// 128-bit half: luma magnitude, 15 alpha bits with the luma sign, low 16
// bits of the chroma.
__attribute__((always_inline)) inline __m256i yccPair(__m256i v) {
  const __m256i luma = _mm256_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0));
  const __m256i sign = _mm256_and_si256(_mm256_srai_epi32(luma, 31), _mm256_set1_epi32(0x8000));
  const __m256i alpha = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 1), _mm256_set1_epi32(0x7fff)), sign);
  // Lanes |luma|, Cr, Cb, alpha word; then their low words in pixel order.
  const __m256i words = _mm256_blend_epi32(_mm256_blend_epi32(_mm256_abs_epi32(v), v, 0x66), alpha, 0x88);
  const __m256i order = _mm256_setr_epi8(0, 1, 12, 13, 4, 5, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 12, 13, 4, 5,
                                         8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm256_shuffle_epi8(words, order);
}

}  // namespace

std::int32_t bicubicEvenRowAvx2(const void* src, void* out, void* mid, std::int32_t j, std::int32_t inner) {
  const auto* in = static_cast<const char*>(src);
  auto* dst = static_cast<char*>(out);
  auto* tmp = static_cast<char*>(mid);
  const auto transpose = [](__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    // Within each 128-bit half: lanes of four channels into four pixels.
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2), b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3), d = _mm256_unpackhi_epi64(t1, t3);
  };
  const auto store = [](char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); };
  for (; j + 8 <= inner; j += 8) {
    const std::int64_t at = std::int64_t{j} * 8;
    const Channels pm = channels(in + at - 8), p0 = channels(in + at), p1 = channels(in + at + 8),
                   p2 = channels(in + at + 16);
    // Between columns: 36 (P0 + P1) - 4 (PM + P2); on a column: 64 P0.
    const auto between = [](__m256i m, __m256i a, __m256i b, __m256i c) {
      const __m256i inner2 = _mm256_add_epi32(a, b), outer = _mm256_add_epi32(m, c);
      return _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(inner2, 5), _mm256_slli_epi32(inner2, 2)),
                              _mm256_slli_epi32(outer, 2));
    };
    __m256i ul = between(pm.luma, p0.luma, p1.luma, p2.luma), ucr = between(pm.cr, p0.cr, p1.cr, p2.cr);
    __m256i ucb = between(pm.cb, p0.cb, p1.cb, p2.cb), ua = between(pm.alpha, p0.alpha, p1.alpha, p2.alpha);
    // Division by 64 toward zero: add 63 to negative values before the shift.
    const auto div64 = [](__m256i v) {
      return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(_mm256_srai_epi32(v, 31), 32 - 6)), 6);
    };
    const __m256i vl = div64(ul), vcr = div64(ucr), vcb = div64(ucb);
    const __m256i va = _mm256_min_epi32(_mm256_max_epi32(div64(ua), _mm256_setzero_si256()), _mm256_set1_epi32(65535));

    // The intermediate row: 64 P0 and U of each column, pixel after pixel.
    __m256i el = _mm256_slli_epi32(p0.luma, 6), ecr = _mm256_slli_epi32(p0.cr, 6);
    __m256i ecb = _mm256_slli_epi32(p0.cb, 6), ea = _mm256_slli_epi32(p0.alpha, 6);
    transpose(el, ecr, ecb, ea);  // columns 0 | 4, 1 | 5, 2 | 6, 3 | 7
    transpose(ul, ucr, ucb, ua);
    char* t = tmp + std::int64_t{j} * 32;
    const __m256i e[4] = {el, ecr, ecb, ea}, u[4] = {ul, ucr, ucb, ua};
    for (int q = 0; q < 4; ++q) {
      store(t + 32 * q, _mm256_permute2x128_si256(e[q], u[q], 0x20));
      store(t + 128 + 32 * q, _mm256_permute2x128_si256(e[q], u[q], 0x31));
    }

    // The even destination row: each source pixel, then the pixel after it.
    const __m256i m = _mm256_set1_epi32(0xffff);
    const __m256i sign = _mm256_and_si256(_mm256_srai_epi32(vl, 31), _mm256_set1_epi32(0x8000));
    const __m256i aw = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(va, 1), _mm256_set1_epi32(0x7fff)), sign);
    const __m256i ya = _mm256_or_si256(_mm256_and_si256(_mm256_abs_epi32(vl), m), _mm256_slli_epi32(aw, 16));
    const __m256i cc = _mm256_or_si256(_mm256_and_si256(vcr, m), _mm256_slli_epi32(vcb, 16));
    const __m256i olo = _mm256_unpacklo_epi32(ya, cc), ohi = _mm256_unpackhi_epi32(ya, cc);  // 0 1 | 4 5, 2 3 | 6 7
    const __m256i oa = _mm256_permute2x128_si256(olo, ohi, 0x20), ob = _mm256_permute2x128_si256(olo, ohi, 0x31);
    const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32));
    char* o = dst + std::int64_t{j} * 16;
    const auto pairs = [&](__m256i r, __m256i odd, char* p) {
      const __m256i lo = _mm256_unpacklo_epi64(r, odd), hi = _mm256_unpackhi_epi64(r, odd);
      store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
      store(p + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    };
    pairs(ra, oa, o);
    pairs(rb, ob, o + 64);
  }
  return j;
}

std::int32_t bicubicOddRowAvx2(const void* const taps[4], void* out, std::int32_t j, std::int32_t end) {
  const char* t[4] = {static_cast<const char*>(taps[0]), static_cast<const char*>(taps[1]),
                      static_cast<const char*>(taps[2]), static_cast<const char*>(taps[3])};
  auto* dst = static_cast<char*>(out);
  for (; j + 4 <= end; j += 4) {
    const std::int64_t at = std::int64_t{j} * 16;
    const __m256i p01 = yccPair(oddPair(t, at)), p23 = yccPair(oddPair(t, at + 32));
    // Pixels 0, 2 | 1, 3 in 64-bit quarters: into order 0, 1, 2, 3.
    const __m256i pixels = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(p01, p23), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + std::int64_t{j} * 8), pixels);
  }
  return j;
}

}  // namespace VT_PSDK_NS::kernels::detail
