// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The symmetric luma blur's vertical pass in 256-bit lanes: eight columns
// per register, the same products, sums and conversions as the 128-bit
// lanes.
#include <immintrin.h>

#include "symmetric_columns.h"

namespace VT_PSDK_NS::qf::gaussian {
namespace {

struct Lanes8 {
  using F = __m256;
  static constexpr int kWidth = 8;
  static F set(float v) noexcept { return _mm256_set1_ps(v); }
  static F load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static void store(float* p, F v) noexcept { _mm256_storeu_ps(p, v); }
  static F add(F a, F b) noexcept { return _mm256_add_ps(a, b); }
  static F mul(F a, F b) noexcept { return _mm256_mul_ps(a, b); }
  static std::int32_t truncate(float v) noexcept { return _mm_cvtt_ss2si(_mm_set_ss(v)); }
  // Eight pixels' mean of both orders, sharpened against original when set.
  // The pixels' first words are taken in the order 0 1 4 5 2 3 6 7 that
  // unpacking them back with their second words puts in place.
  static void emit(const float* a, const float* b, const std::uint16_t* original, float amount,
                   std::uint16_t* out) noexcept {
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    __m256 value = _mm256_permutevar8x32_ps(_mm256_mul_ps(_mm256_add_ps(load(a), load(b)), _mm256_set1_ps(0.5f)), order);
    if (original != nullptr) {
      const __m256i first = firstWords(original);
      const __m256i sign = _mm256_srai_epi32(first, 31);
      const __m256 o = _mm256_cvtepi32_ps(
          _mm256_sub_epi32(_mm256_xor_si256(_mm256_and_si256(first, _mm256_set1_epi32(0xffff)), sign), sign));
      value = _mm256_add_ps(
          _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(o, value), _mm256_set1_ps(amount)), _mm256_set1_ps(192.0f)), o);
    }
    const __m256i v = _mm256_cvttps_epi32(value);
    const __m256 p = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)));
    const __m256 q = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + 16)));
    const __m256i word = _mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i chroma = _mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
    // |v| in the luma word, the alpha's 15 bits kept, v's sign in bit 31.
    const __m256i w = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_abs_epi32(v), _mm256_set1_epi32(0xffff)),
                        _mm256_and_si256(word, _mm256_set1_epi32(0x7fff0000))),
        _mm256_and_si256(v, _mm256_set1_epi32(INT32_MIN)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi32(w, chroma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_unpackhi_epi32(w, chroma));
  }
  // The first 32-bit words of eight pixels, in the order 0 1 4 5 2 3 6 7.
  static __m256i firstWords(const std::uint16_t* p) noexcept {
    const __m256 lo = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    const __m256 hi = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
    return _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  }
};

}  // namespace

void blurColumnsAvx2(const ColumnBlock& k) noexcept { blurColumns<Lanes8>(k); }

}  // namespace VT_PSDK_NS::qf::gaussian
