// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Runs of the banded box blur, two pixels per vector (AVX2, taken only when
// the processor has it); an odd last pixel takes the low half.
#include <immintrin.h>

#include "box_bands_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::Px16;

// Computes rounded, weighted window means for runs of 16-bit four-channel pixels. Each entry point
// at the end spreads its fraction and weight over vectors once, then picks the Whole form of its
// run when the fraction is 0. A run widens channels to int32, averages them in float, rounds and
// packs back to 16 bits, taking four pixels per step, then two, then one. The runs differ in where
// the window sum comes from: a difference of two sum rows, a stored row of sums, or the pixel
// itself. Only the column run changes its sums, so its calls depend on their order.
struct Mean2 {
  __m256 f, w, half, zero, top;
  Mean2(float fraction, float weight)
      : f(_mm256_set1_ps(fraction)),
        w(_mm256_set1_ps(weight)),
        half(_mm256_set1_ps(0.5f)),
        zero(_mm256_setzero_ps()),
        top(_mm256_set1_ps(65535.0f)) {}
};

// Reads 16 bytes, two pixels of four channels; wide1 reads 8, so a run's last pixel loads nothing
// past its end.
inline __m256i wide2(const Px16* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m256i wide1(const Px16* p) { return _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// (f x ahead + (sum + f x behind)) x w + 0.5, truncated: the rounded mean
// of two pixels as eight int32. The mean of 16-bit values lies within
// 0 .. 65535 up to rounding, where packing with unsigned saturation gives
// what limiting before the truncation gives. With no fraction (Whole) both
// products are +0 and the sums exact, so the mean is sum x w.
template <bool Whole>
inline __m256 average(const Mean2& k, __m256i sum, __m256i ahead, __m256i behind) {
  if constexpr (Whole) {
    // The conversion is exact while sums stay below 2^24: at 120 whole taps a side the largest is
    // 241 x 65535 = 15793935, under 16777216.
    return _mm256_mul_ps(_mm256_cvtepi32_ps(sum), k.w);
  } else {
    // Float addition is not associative, so this grouping must stay as in mean4 of the AVX-512
    // runs for both to round alike.
    return _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(k.f, _mm256_cvtepi32_ps(ahead)),
                                       _mm256_add_ps(_mm256_cvtepi32_ps(sum), _mm256_mul_ps(k.f, _mm256_cvtepi32_ps(behind)))),
                         k.w);
  }
}
template <bool Whole>
inline __m256i rounded(const Mean2& k, __m256i sum, __m256i ahead, __m256i behind) {
  return _mm256_cvttps_epi32(_mm256_add_ps(average<Whole>(k, sum, ahead, behind), k.half));
}
// Two pixels' means as 8 16-bit values in the low 128 bits.
template <bool Whole>
inline __m128i mean(const Mean2& k, __m256i sum, __m256i ahead, __m256i behind) {
  const __m256i q = _mm256_cvttps_epi32(
      _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(average<Whole>(k, sum, ahead, behind), k.half), k.zero), k.top));
  // Packing works per 128-bit lane and leaves the quarters as pixels 0, 0, 1, 1; 0x08 picks
  // quarters 0 and 2, which puts both pixels in the low half.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08));
}
// Four pixels' rounded means (pixels 0, 1 and 2, 3) as 16 16-bit values.
inline __m256i pack4(__m256i q01, __m256i q23) {
  // The per-lane packing yields pixels 0, 2, 1, 3; 0xd8 swaps the middle quarters back into order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(q01, q23), 0xd8);
}

inline __m256i load2(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i load1(const std::uint32_t* p) {
  // The cast leaves the upper half undefined, which does no harm because callers store only the
  // low pixel's results.
  return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <bool Whole>
void meanRun(Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const Px16* ahead, const Px16* behind,
             std::int64_t count, const Mean2& k) {
  // Whole means read no neighbours.
  auto near2 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide2(p); };
  auto near1 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide1(p); };
  std::int64_t i = 0;
  // A count of 7 takes one step of four, one of two and one of one.
  for (; i + 4 <= count; i += 4) {
    // The subtraction wraps modulo 2^32, so sums that have overflowed still give the right
    // difference: 5 - 4294967290 is 11.
    const __m256i q01 = rounded<Whole>(k, _mm256_sub_epi32(load2(plus + 4 * i), load2(minus + 4 * i)),
                                       near2(ahead + i), near2(behind + i));
    const __m256i q23 = rounded<Whole>(k, _mm256_sub_epi32(load2(plus + 4 * i + 8), load2(minus + 4 * i + 8)),
                                       near2(ahead + i + 2), near2(behind + i + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pack4(q01, q23));
  }
  for (; i + 2 <= count; i += 2) {
    const __m256i sum = _mm256_sub_epi32(load2(plus + 4 * i), load2(minus + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mean<Whole>(k, sum, near2(ahead + i), near2(behind + i)));
  }
  if (i < count) {
    const __m256i sum = _mm256_sub_epi32(load1(plus + 4 * i), load1(minus + 4 * i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), mean<Whole>(k, sum, near1(ahead + i), near1(behind + i)));
  }
}

template <bool Whole>
void columnRun(Px16* out, std::uint32_t* sums, const Px16* ahead, const Px16* behind, const Px16* gone,
               std::int64_t count, const Mean2& k) {
  // Only behind goes through these helpers; ahead is read even for Whole, since the sums need it.
  auto near2 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide2(p); };
  auto near1 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide1(p); };
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256i s01 = load2(sums + 4 * i), a01 = wide2(ahead + i);
    const __m256i s23 = load2(sums + 4 * i + 8), a23 = wide2(ahead + i + 2);
    const __m256i q01 = rounded<Whole>(k, s01, a01, near2(behind + i)),
                  q23 = rounded<Whole>(k, s23, a23, near2(behind + i + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pack4(q01, q23));
    // The mean above used the sum before this update: 600 with 100 gone and 250 ahead becomes 750
    // for the next call. As gone is read after out is stored, the two must not overlap.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * i),
                        _mm256_add_epi32(_mm256_sub_epi32(s01, wide2(gone + i)), a01));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * i + 8),
                        _mm256_add_epi32(_mm256_sub_epi32(s23, wide2(gone + i + 2)), a23));
  }
  for (; i + 2 <= count; i += 2) {
    const __m256i sum = load2(sums + 4 * i), a = wide2(ahead + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mean<Whole>(k, sum, a, near2(behind + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * i),
                        _mm256_add_epi32(_mm256_sub_epi32(sum, wide2(gone + i)), a));
  }
  if (i < count) {
    const __m256i sum = load1(sums + 4 * i), a = wide1(ahead + i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), mean<Whole>(k, sum, a, near1(behind + i)));
    // Writes four sums only, leaving whatever follows the run's last pixel untouched.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * i),
                     _mm256_castsi256_si128(_mm256_add_epi32(_mm256_sub_epi32(sum, wide1(gone + i)), a)));
  }
}

template <bool Whole>
void tapRun(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t count, const Mean2& k) {
  auto near2 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide2(p); };
  auto near1 = [](const Px16* p) { return Whole ? _mm256_setzero_si256() : wide1(p); };
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // The pixel stands in for the sum. With f 0.5 and w 0.5, mid 100, ahead 200 and behind 40 give
    // (100 + (100 + 20)) x 0.5 + 0.5 = 110.5, stored as 110.
    const __m256i q01 = rounded<Whole>(k, wide2(mid + i), near2(ahead + i), near2(behind + i));
    const __m256i q23 = rounded<Whole>(k, wide2(mid + i + 2), near2(ahead + i + 2), near2(behind + i + 2));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pack4(q01, q23));
  }
  for (; i + 2 <= count; i += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     mean<Whole>(k, wide2(mid + i), near2(ahead + i), near2(behind + i)));
  if (i < count)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     mean<Whole>(k, wide1(mid + i), near1(ahead + i), near1(behind + i)));
}

}  // namespace

void bandMeanRunAvx2(Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const Px16* ahead,
                     const Px16* behind, std::int64_t count, float f, float w) {
  const Mean2 k(f, w);
  // Choosing here keeps the test out of the loops; with f 0, ahead and behind are never read.
  if (f == 0.0f)
    meanRun<true>(out, plus, minus, ahead, behind, count, k);
  else
    meanRun<false>(out, plus, minus, ahead, behind, count, k);
}

// Each call moves sums on by one step, so repeating a call would shift the window twice.
void bandColumnRunAvx2(Px16* out, std::uint32_t* sums, const Px16* ahead, const Px16* behind, const Px16* gone,
                       std::int64_t count, float f, float w) {
  const Mean2 k(f, w);
  if (f == 0.0f)
    columnRun<true>(out, sums, ahead, behind, gone, count, k);
  else
    columnRun<false>(out, sums, ahead, behind, gone, count, k);
}

// Keeps no state between calls, so runs over separate outputs can be made in any order.
void bandTapRunAvx2(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t count, float f,
                    float w) {
  const Mean2 k(f, w);
  if (f == 0.0f)
    tapRun<true>(out, mid, ahead, behind, count, k);
  else
    tapRun<false>(out, mid, ahead, behind, count, k);
}

}  // namespace VT_PSDK_NS::mw
