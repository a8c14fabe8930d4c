// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 row loops of the half-float and 8-bit host-to-YCC conversions: eight
// pixels per step, halves widened by the processor's exact conversion, each
// lane doing the integer and single-precision operations of the per-pixel
// rule. Uses no inline code shared with the baseline sources.
#include <immintrin.h>

#include "conversion_types.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {
namespace {

__m256i mul(__m256i a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }

// The four channels of eight 8-byte pixels, each as eight floats.
struct Channels {
  __m256 c[4];
};
Channels channels(const __m128i* p) {
  // Per pair of loads: word k of pixels 0 to 3 in 64-bit half k of u.
  const auto four = [](__m128i a, __m128i b, __m128i& u0, __m128i& u1) {
    const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
    u0 = _mm_unpacklo_epi16(t0, t1);  // channel 0 of the four, then channel 1
    u1 = _mm_unpackhi_epi16(t0, t1);  // channels 2 and 3
  };
  __m128i u0, u1, v0, v1;
  four(_mm_loadu_si128(p), _mm_loadu_si128(p + 1), u0, u1);
  four(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3), v0, v1);
  return {{_mm256_cvtph_ps(_mm_unpacklo_epi64(u0, v0)), _mm256_cvtph_ps(_mm_unpackhi_epi64(u0, v0)),
           _mm256_cvtph_ps(_mm_unpacklo_epi64(u1, v1)), _mm256_cvtph_ps(_mm_unpackhi_epi64(u1, v1))}};
}

// s x 65535, clamped to 0..65535 (NaN gives 0) or not, truncated.
__m256i sample(__m256 s, bool clamped) {
  __m256 f = _mm256_mul_ps(s, _mm256_set1_ps(65535.0f));
  if (clamped) f = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
  return _mm256_cvttps_epi32(f);
}

// Eight YCC pixels from 32-bit lanes of their words (low 16 bits kept).
void storeWords(void* dst, __m256i y, __m256i a, __m256i cr, __m256i cb) {
  const __m256i m = _mm256_set1_epi32(0xffff);
  const __m256i ya = _mm256_packus_epi32(_mm256_and_si256(y, m), _mm256_and_si256(a, m));
  const __m256i cc = _mm256_packus_epi32(_mm256_and_si256(cr, m), _mm256_and_si256(cb, m));
  const __m256i t0 = _mm256_unpacklo_epi16(ya, _mm256_srli_si256(ya, 8));
  const __m256i t1 = _mm256_unpacklo_epi16(cc, _mm256_srli_si256(cc, 8));
  const __m256i p01 = _mm256_unpacklo_epi32(t0, t1);  // pixels 0, 1 | 4, 5
  const __m256i p23 = _mm256_unpackhi_epi32(t0, t1);  // pixels 2, 3 | 6, 7
  auto* out = static_cast<__m256i*>(dst);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(p01, p23, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p01, p23, 0x31));
}

// The YCC pixels of eight pixels' 16-bit primaries and alpha bits, as
// yccFromPrimes per lane.
__attribute__((always_inline)) inline void storeFromPrimes(void* dst, __m256i r, __m256i g, __m256i b,
                                                           __m256i alphaBits) {
  const __m256i l = _mm256_add_epi32(_mm256_add_epi32(mul(r, 1645), mul(g, 3226)), mul(b, 627));
  const __m256i cr =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(mul(r, 2810), mul(g, -2355)), mul(b, -454)), 13);
  const __m256i cb =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(mul(b, 2810), mul(r, -947)), mul(g, -1862)), 13);
  const __m256i y = _mm256_abs_epi32(_mm256_srai_epi32(l, 13));
  const __m256i sign = _mm256_and_si256(_mm256_srai_epi32(l, 31), _mm256_set1_epi32(0x8000));
  storeWords(dst, y, _mm256_or_si256(alphaBits, sign), cr, cb);
}

}  // namespace

std::int32_t halfRowToYccAvx2(const void* src, void* dst, std::int32_t j, std::int32_t end, const HalfLayout& layout) {
  const auto* in = static_cast<const char*>(src);
  auto* out = static_cast<char*>(dst);
  for (; j + 8 <= end; j += 8) {
    const Channels ch = channels(reinterpret_cast<const __m128i*>(in + std::int64_t{j} * 8));
    const __m256i r = sample(ch.c[layout.r], layout.clamped), g = sample(ch.c[layout.g], layout.clamped);
    const __m256i b = sample(ch.c[layout.b], layout.clamped), a = sample(ch.c[layout.a], layout.clamped);
    // Alpha bits: A' >> 1 (clamped, 0..32767) or (A' as unsigned >> 1) AND 32767.
    const __m256i alphaBits = _mm256_and_si256(_mm256_srli_epi32(a, 1), _mm256_set1_epi32(0x7fff));
    storeFromPrimes(out + std::int64_t{j} * 8, r, g, b, alphaBits);
  }
  return j;
}

std::int32_t byteRowToYccAvx2(const void* src, void* dst, std::int32_t j, std::int32_t end, const ByteLayout& layout) {
  const auto* in = static_cast<const char*>(src);
  auto* out = static_cast<char*>(dst);
  const __m256i low = _mm256_set1_epi32(0xff);
  for (; j + 8 <= end; j += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + std::int64_t{j} * 4));
    const auto byte = [&](int k) { return _mm256_and_si256(_mm256_srl_epi32(x, _mm_cvtsi32_si128(8 * k)), low); };
    // Primaries: each byte x 256; alpha bits: the alpha byte x 128.
    storeFromPrimes(out + std::int64_t{j} * 8, _mm256_slli_epi32(byte(layout.r), 8),
                    _mm256_slli_epi32(byte(layout.g), 8), _mm256_slli_epi32(byte(layout.b), 8),
                    _mm256_slli_epi32(byte(layout.a), 7));
  }
  return j;
}

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
