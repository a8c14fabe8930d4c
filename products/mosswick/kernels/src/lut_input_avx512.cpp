// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The decode of the float layouts four pixels per vector (AVX-512, taken
// only when the processor has it): the float steps of the AVX2 decode lane
// by lane.
#include <immintrin.h>

#include "lut_input_wide.h"

namespace VT_PSDK_NS::mw {

template <Host L>
std::int32_t decodeFloat16(const HostType<L>* src, Px16* plain, std::int32_t count) {
  static_assert(isFloat<L>);
  using P = HostPixel<L>;
  constexpr int kOrder = P::r | (P::g << 2) | (P::b << 4) | (P::a << 6);
  const __m512 full = _mm512_set1_ps(65535.0f), zero = _mm512_setzero_ps();
  std::int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    // trunc(f x 65535) limited to 0..65535 (not-a-number gives 0), then the
    // channels in R, G, B, A order.
    const __m512 p = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_loadu_ps(src[j].s), full), zero), full);
    const __m512i q = _mm512_shuffle_epi32(_mm512_cvttps_epi32(p), static_cast<_MM_PERM_ENUM>(kOrder));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plain + j), _mm512_cvtepi32_epi16(q));
  }
  return j;
}

template std::int32_t decodeFloat16<Host::BGRA32>(const HostType<Host::BGRA32>*, Px16*, std::int32_t);
template std::int32_t decodeFloat16<Host::RGBA32>(const HostType<Host::RGBA32>*, Px16*, std::int32_t);
template std::int32_t decodeFloat16<Host::ARGB32>(const HostType<Host::ARGB32>*, Px16*, std::int32_t);

}  // namespace VT_PSDK_NS::mw
