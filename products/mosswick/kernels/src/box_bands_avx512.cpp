// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Runs of the banded box blur, four pixels per vector (AVX-512, taken only
// when the processor has it): the float operations of the AVX2 and SSE
// runs per channel; the last one to three pixels through masks.
#include <immintrin.h>

#include "box_bands_wide.h"

namespace VT_PSDK_NS::mw {
namespace {

using look::Px16;

struct Mean4 {
  __m512 f, w, half, zero, top;
  Mean4(float fraction, float weight)
      : f(_mm512_set1_ps(fraction)),
        w(_mm512_set1_ps(weight)),
        half(_mm512_set1_ps(0.5f)),
        zero(_mm512_setzero_ps()),
        top(_mm512_set1_ps(65535.0f)) {}
};

// The 16-bit channels of the pixels p[0..3] as sixteen int32; with a mask,
// of its words only (masked loads and stores only at a run's end: they are
// slower on some processors).
inline __m512i wide4(const Px16* p) { return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
inline __m512i wide4(const Px16* p, __mmask16 m) {
  return _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(m, p));
}

// (f x ahead + (sum + f x behind)) x w + 0.5, limited to 0 .. 65535 and
// truncated, as sixteen 16-bit values in pixel order. With no fraction
// (Whole) both products are +0 and the sums exact, so the mean is sum x w.
template <bool Whole>
inline __m256i mean4(const Mean4& k, __m512i sum, __m512i ahead, __m512i behind) {
  __m512 avg;
  if constexpr (Whole) {
    avg = _mm512_mul_ps(_mm512_cvtepi32_ps(sum), k.w);
  } else {
    avg = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(k.f, _mm512_cvtepi32_ps(ahead)),
                                      _mm512_add_ps(_mm512_cvtepi32_ps(sum), _mm512_mul_ps(k.f, _mm512_cvtepi32_ps(behind)))),
                        k.w);
  }
  const __m512i q = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_add_ps(avg, k.half), k.zero), k.top));
  return _mm512_cvtepi32_epi16(q);
}

// The mask of the first `left` pixels of four (four lanes each).
inline __mmask16 pixels(std::int64_t left) {
  return left >= 4 ? __mmask16{0xffff} : static_cast<__mmask16>((1u << (4 * left)) - 1);
}
inline void store4(Px16* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

template <bool Whole>
void tapRun(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t count, const Mean4& k) {
  auto near = [](const Px16* p) { return Whole ? _mm512_setzero_si512() : wide4(p); };
  auto nearM = [](const Px16* p, __mmask16 m) { return Whole ? _mm512_setzero_si512() : wide4(p, m); };
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = mean4<Whole>(k, wide4(mid + i), near(ahead + i), near(behind + i));
    const __m256i b = mean4<Whole>(k, wide4(mid + i + 4), near(ahead + i + 4), near(behind + i + 4));
    store4(out + i, a);
    store4(out + i + 4, b);
  }
  for (; i + 4 <= count; i += 4) store4(out + i, mean4<Whole>(k, wide4(mid + i), near(ahead + i), near(behind + i)));
  if (i < count) {
    const __mmask16 m = pixels(count - i);
    _mm256_mask_storeu_epi16(out + i, m, mean4<Whole>(k, wide4(mid + i, m), nearM(ahead + i, m), nearM(behind + i, m)));
  }
}

inline __m512i sums4(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
inline __m512i sums4(const std::uint32_t* p, __mmask16 m) { return _mm512_maskz_loadu_epi32(m, p); }

template <bool Whole>
void meanRun(Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const Px16* ahead, const Px16* behind,
             std::int64_t count, const Mean4& k) {
  auto near = [](const Px16* p) { return Whole ? _mm512_setzero_si512() : wide4(p); };
  auto nearM = [](const Px16* p, __mmask16 m) { return Whole ? _mm512_setzero_si512() : wide4(p, m); };
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m512i sum = _mm512_sub_epi32(sums4(plus + 4 * i), sums4(minus + 4 * i));
    store4(out + i, mean4<Whole>(k, sum, near(ahead + i), near(behind + i)));
  }
  if (i < count) {
    const __mmask16 m = pixels(count - i);
    const __m512i sum = _mm512_sub_epi32(sums4(plus + 4 * i, m), sums4(minus + 4 * i, m));
    _mm256_mask_storeu_epi16(out + i, m, mean4<Whole>(k, sum, nearM(ahead + i, m), nearM(behind + i, m)));
  }
}

template <bool Whole>
void columnRun(Px16* out, std::uint32_t* sums, const Px16* ahead, const Px16* behind, const Px16* gone,
               std::int64_t count, const Mean4& k) {
  auto near = [](const Px16* p) { return Whole ? _mm512_setzero_si512() : wide4(p); };
  auto nearM = [](const Px16* p, __mmask16 m) { return Whole ? _mm512_setzero_si512() : wide4(p, m); };
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m512i sum = sums4(sums + 4 * i), a = wide4(ahead + i);
    store4(out + i, mean4<Whole>(k, sum, a, near(behind + i)));
    _mm512_storeu_si512(sums + 4 * i, _mm512_add_epi32(_mm512_sub_epi32(sum, wide4(gone + i)), a));
  }
  if (i < count) {
    const __mmask16 m = pixels(count - i);
    const __m512i sum = sums4(sums + 4 * i, m), a = wide4(ahead + i, m);
    _mm256_mask_storeu_epi16(out + i, m, mean4<Whole>(k, sum, a, nearM(behind + i, m)));
    _mm512_mask_storeu_epi32(sums + 4 * i, m, _mm512_add_epi32(_mm512_sub_epi32(sum, wide4(gone + i, m)), a));
  }
}

}  // namespace

void bandTapRunAvx512(Px16* out, const Px16* mid, const Px16* ahead, const Px16* behind, std::int64_t count, float f,
                      float w) {
  const Mean4 k(f, w);
  if (f == 0.0f)
    tapRun<true>(out, mid, ahead, behind, count, k);
  else
    tapRun<false>(out, mid, ahead, behind, count, k);
}

void bandMeanRunAvx512(Px16* out, const std::uint32_t* plus, const std::uint32_t* minus, const Px16* ahead,
                       const Px16* behind, std::int64_t count, float f, float w) {
  const Mean4 k(f, w);
  if (f == 0.0f)
    meanRun<true>(out, plus, minus, ahead, behind, count, k);
  else
    meanRun<false>(out, plus, minus, ahead, behind, count, k);
}

void bandColumnRunAvx512(Px16* out, std::uint32_t* sums, const Px16* ahead, const Px16* behind, const Px16* gone,
                         std::int64_t count, float f, float w) {
  const Mean4 k(f, w);
  if (f == 0.0f)
    columnRun<true>(out, sums, ahead, behind, gone, count, k);
  else
    columnRun<false>(out, sums, ahead, behind, gone, count, k);
}

}  // namespace VT_PSDK_NS::mw
