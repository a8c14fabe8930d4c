// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Four adjacent YCC pixels' signed luma written back (SSE4.1), as one pixel
// at a time writes it: |v| in the luma word, v's sign in the alpha word's
// bit 15, the alpha's 15 bits and the chroma words kept. For the baseline
// sources only: an *_avx2.cpp file must not include it.

#include <smmintrin.h>

#include <cstdint>

#include "records.h"

namespace VT_PSDK_NS::qf {

inline void writeLuma4(YccPixel* p, __m128i v) noexcept {
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  const __m128i word = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i chroma = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_abs_epi32(v), _mm_set1_epi32(0xffff)),
                                                _mm_and_si128(word, _mm_set1_epi32(0x7fff0000))),
                                   _mm_and_si128(v, _mm_set1_epi32(INT32_MIN)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(out, chroma));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2), _mm_unpackhi_epi32(out, chroma));
}

}  // namespace VT_PSDK_NS::qf
