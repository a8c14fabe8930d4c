// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The 256-bit paths of the centred pyramid step and upscale and of the held
// upscale's vertical pass: the lane operations of centred.cpp and
// upscale.cpp on two pixels at once.
#include "pyramid_avx2.h"

#include <immintrin.h>

namespace VT_PSDK_NS::qf::pyramid {
namespace {

// Lanes of the two pixels at p (signed luma, Cr, Cb, 16-bit alpha), one per
// 128-bit half.
[[gnu::always_inline]] inline __m256i lanes2(const std::uint16_t* p) noexcept {
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m256i z = _mm256_shuffle_epi32(_mm256_cvtepu16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  const __m256i s = _mm256_shuffle_epi32(_mm256_cvtepi16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  __m256i v = _mm256_blend_epi16(z, s, 0x3c);
  const __m256i negative = _mm256_and_si256(_mm256_shuffle_epi32(_mm256_srai_epi32(s, 31), _MM_SHUFFLE(3, 3, 3, 3)),
                                            _mm256_setr_epi32(-1, 0, 0, 0, -1, 0, 0, 0));
  v = _mm256_sub_epi32(_mm256_xor_si256(v, negative), negative);
  const __m256i a15 = _mm256_and_si256(v, _mm256_set1_epi32(0x7fff));
  return _mm256_blend_epi16(v, _mm256_add_epi32(_mm256_slli_epi32(a15, 1), _mm256_and_si256(a15, _mm256_set1_epi32(1))),
                            0xc0);
}

// The two pixels of v's halves stored at p: the luma's magnitude, its sign
// over the 15 bits of the clamped alpha, the low 16 bits of the chroma.
inline void store2(std::uint16_t* p, __m256i v) noexcept {
  const __m256i sign = _mm256_slli_epi32(_mm256_srli_epi32(v, 31), 15);
  const __m256i alpha =
      _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535)), 1);
  const __m256i word1 =
      _mm256_or_si256(_mm256_shuffle_epi32(alpha, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_shuffle_epi32(sign, 0));
  __m256i w = _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 0, 0));
  w = _mm256_blend_epi16(w, _mm256_abs_epi32(v), 0x03);
  w = _mm256_blend_epi16(w, word1, 0x0c);
  w = _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8,
                                              9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(w, _MM_SHUFFLE(3, 1, 2, 0))));
}

inline __m256i low2(__m256i a, __m256i b) noexcept { return _mm256_permute2x128_si256(a, b, 0x20); }
inline __m256i high2(__m256i a, __m256i b) noexcept { return _mm256_permute2x128_si256(a, b, 0x31); }

// v held between (a, b) << shift; v / 2^shift toward zero.
inline __m256i between8(__m256i v, __m256i a, __m256i b, int shift) noexcept {
  const __m256i lo = _mm256_slli_epi32(_mm256_min_epi32(a, b), shift);
  const __m256i hi = _mm256_slli_epi32(_mm256_max_epi32(a, b), shift);
  return _mm256_min_epi32(_mm256_max_epi32(v, lo), hi);
}
inline __m256i divide8(__m256i v, int shift) noexcept {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(_mm256_srai_epi32(v, 31), 32 - shift)), shift);
}

// Weighted column sums of the rows for columns c and c + 1.
[[gnu::always_inline]] inline __m256i columnSums2(const std::uint16_t* const in[4], std::int32_t c) noexcept {
  const __m256i outer = _mm256_add_epi32(lanes2(in[0] + 4 * c), lanes2(in[2] + 4 * c));
  if (in[3] == nullptr) return _mm256_add_epi32(outer, lanes2(in[1] + 4 * c));
  const __m256i inner = _mm256_add_epi32(lanes2(in[1] + 4 * c), lanes2(in[2] + 4 * c));
  return _mm256_add_epi32(_mm256_add_epi32(lanes2(in[0] + 4 * c), lanes2(in[3] + 4 * c)),
                          _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
}

// One side of an upscaled pixel (centred.cpp's quarter()).
inline __m256i quarter2(__m256i p0, __m256i toward, __m256i away, __m256i beyond) noexcept {
  const auto sl = [](__m256i v, int n) { return _mm256_slli_epi32(v, n); };
  const __m256i p111 = _mm256_sub_epi32(_mm256_sub_epi32(sl(p0, 7), sl(p0, 4)), p0);
  const __m256i t29 = _mm256_sub_epi32(_mm256_sub_epi32(sl(toward, 5), sl(toward, 1)), toward);
  const __m256i a9 = _mm256_add_epi32(sl(away, 3), away), b3 = _mm256_add_epi32(sl(beyond, 1), beyond);
  const __m256i t = _mm256_sub_epi32(_mm256_add_epi32(p111, t29), _mm256_add_epi32(a9, b3));
  return between8(t, p0, toward, 7);
}

inline __m256i times8(__m256i v, std::int32_t k) noexcept { return _mm256_mullo_epi32(v, _mm256_set1_epi32(k)); }

}  // namespace

namespace {

// The nearest integer to s / D, halves up, as floor((2s + D) / 2D): exact
// through single precision (every sum below 2^22 in magnitude), and for
// D = 64 the same value as (s + 32) >> 6.
template <std::int32_t D>
inline __m256i nearest8(__m256i s) noexcept {
  if constexpr (D == 64) {
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(32)), 6);
  } else {
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_add_epi32(s, s), _mm256_set1_epi32(D))),
                                   _mm256_set1_ps(static_cast<float>(2 * D)));
    return _mm256_cvttps_epi32(_mm256_floor_ps(q));
  }
}

template <std::int32_t D>
std::int32_t stepDownPairs(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t x,
                           std::int32_t end) noexcept {
  // Column sums (2x - 1, 2x); the pair's later ones carry over.
  __m256i a = columnSums2(in, 2 * x - 1);
  for (; x + 1 < end && 2 * x + 4 < width; x += 2) {
    const __m256i b = columnSums2(in, 2 * x + 1), c = columnSums2(in, 2 * x + 3);
    const __m256i inner = _mm256_add_epi32(high2(a, b), low2(b, c));
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(low2(a, b), high2(b, c)),
                                       _mm256_add_epi32(_mm256_slli_epi32(inner, 1), inner));
    store2(out + 4 * x, nearest8<D>(s));
    a = c;
  }
  return x;
}

}  // namespace

std::int32_t stepDownAvx2(const std::uint16_t* const in[4], std::int32_t width, std::uint16_t* out, std::int32_t first,
                          std::int32_t end) noexcept {
  const std::int32_t x = first < 1 ? 1 : first;
  // Pairs x, x + 1 read columns 2x - 1 .. 2x + 4.
  if (x + 1 >= end || 2 * x + 4 >= width) return first;
  return in[3] == nullptr ? stepDownPairs<24>(in, width, out, x, end) : stepDownPairs<64>(in, width, out, x, end);
}

std::int32_t stepUpAvx2(const std::uint16_t* in, std::int32_t width, std::int32_t destinationWidth, std::uint16_t* out,
                        std::int32_t* mid, std::int32_t first, std::int32_t end) noexcept {
  std::int32_t j = first < 2 ? 2 : first;
  // Pairs j, j + 1 read source pixels j - 2 .. j + 3.
  const auto fits = [&](std::int32_t k) { return k + 1 < end && k + 3 < width && 2 * k + 3 < destinationWidth; };
  if (!fits(j)) return first;
  __m256i e0 = lanes2(in + 4 * (j - 2)), e1 = lanes2(in + 4 * j);
  const __m256i one = _mm256_set1_epi32(1);
  for (; fits(j); j += 2) {
    const __m256i e2 = lanes2(in + 4 * (j + 2));
    // Pixels j - 1, j and j + 1, j + 2.
    const __m256i before = _mm256_permute2x128_si256(e0, e1, 0x21), after = _mm256_permute2x128_si256(e1, e2, 0x21);
    const __m256i sides[2] = {quarter2(e1, before, after, e0), quarter2(e1, after, before, e2)};
    // Destination pixels 2j, 2j + 1 and 2j + 2, 2j + 3.
    const __m256i lo = low2(sides[0], sides[1]), hi = high2(sides[0], sides[1]);
    if (mid != nullptr) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 8 * j), _mm256_srai_epi32(_mm256_add_epi32(lo, one), 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 8 * (j + 1)),
                          _mm256_srai_epi32(_mm256_add_epi32(hi, one), 1));
    }
    if (out != nullptr) {
      store2(out + 8 * j, divide8(lo, 7));
      store2(out + 8 * (j + 1), divide8(hi, 7));
    }
    e0 = e1;
    e1 = e2;
  }
  return j;
}

std::int32_t heldRowAvx2(const std::int32_t* t0, const std::int32_t* t1, const std::int32_t* t2, const std::int32_t* t3,
                         std::uint16_t* out, std::int32_t first, std::int32_t end) noexcept {
  const auto load = [](const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  std::int32_t j = first;
  for (; j + 1 < end; j += 2) {
    const __m256i a = load(t1 + 4 * j), b = load(t2 + 4 * j),
                  outer = _mm256_add_epi32(load(t0 + 4 * j), load(t3 + 4 * j));
    const __m256i v = _mm256_sub_epi32(times8(_mm256_add_epi32(a, b), 72), times8(outer, 8));
    store2(out + 4 * j, divide8(between8(v, a, b, 7), 13));
  }
  return j;
}

std::int32_t quarterRowAvx2(const std::int32_t* p0, const std::int32_t* toward, const std::int32_t* away,
                            const std::int32_t* beyond, std::uint16_t* out, std::int32_t first,
                            std::int32_t end) noexcept {
  const auto load = [](const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  std::int32_t j = first;
  for (; j + 1 < end; j += 2) {
    const std::int64_t at = 4 * std::int64_t{j};
    store2(out + at, divide8(quarter2(load(p0 + at), load(toward + at), load(away + at), load(beyond + at)), 13));
  }
  return j;
}

}  // namespace VT_PSDK_NS::qf::pyramid
