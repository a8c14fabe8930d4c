// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One channel of four adjacent YCC pixels as 32-bit lanes (SSE4.1), the
// values signedLuma, cr and cb give one pixel at a time. For the baseline
// sources only: an *_avx2.cpp file must not include it.

#include <smmintrin.h>

#include "records.h"

namespace VT_PSDK_NS::qf {

template <int Channel>
inline __m128i channel4(const YccPixel* p) noexcept {
  const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  if constexpr (Channel == 0) {
    // Luma word low, alpha word (sign in bit 15) high: negate where bit 31 is set.
    const __m128i ya = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i neg = _mm_srai_epi32(ya, 31);
    return _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(ya, _mm_set1_epi32(0xffff)), neg), neg);
  } else {
    // Cr word low, Cb word high.
    const __m128i cc = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return Channel == 1 ? _mm_srai_epi32(_mm_slli_epi32(cc, 16), 16) : _mm_srai_epi32(cc, 16);
  }
}

}  // namespace VT_PSDK_NS::qf
