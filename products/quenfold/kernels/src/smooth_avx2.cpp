// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The edge-directed smoothing's walk, four pixels at a time: each side's
// five samples are gathered step by step, a lane stops counting at its
// first sample out of the limit (its later samples weigh 0), and a side
// ends when every lane has stopped.
#include "smooth_avx2.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace VT_PSDK_NS::qf::smooth {
namespace {

// Sample offsets (column, row) of the five steps of each side of
// directions 1 to 8: (k x offset) / 2 for steps k = 1 .. 5 of the sides
// (-2, 0) | (2, 0), (-2, -1) | (2, 1), (-2, -2) | (2, 2), (-1, -2) | (1, 2),
// (0, -2) | (0, 2), (1, -2) | (-1, 2), (2, -2) | (-2, 2), (2, -1) | (-2, 1).
constexpr std::int32_t kSides[9][2][2] = {{{0, 0}, {0, 0}},   {{-2, 0}, {2, 0}},  {{-2, -1}, {2, 1}},
                                          {{-2, -2}, {2, 2}}, {{-1, -2}, {1, 2}}, {{0, -2}, {0, 2}},
                                          {{1, -2}, {-1, 2}}, {{2, -2}, {-2, 2}}, {{2, -1}, {-2, 1}}};

// Word offsets of the ten samples of a direction, side 0 steps 1..5 then
// side 1; twelve per direction so that three 128-bit loads take them.
using Offsets = std::array<std::array<std::int32_t, 12>, 9>;

Offsets offsetsFor(std::int64_t rowWords) noexcept {
  Offsets o{};
  for (int d = 1; d <= 8; ++d)
    for (int side = 0; side < 2; ++side)
      for (int k = 1; k <= 5; ++k) {
        const std::int32_t dx = (k * kSides[d][side][0]) / 2, dy = (k * kSides[d][side][1]) / 2;
        o[d][side * 5 + k - 1] = static_cast<std::int32_t>(dy * rowWords + 4 * dx);
      }
  return o;
}

// Transposes four rows of four int32 into four columns.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) noexcept {
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// Channel c of the gathered 32-bit words: luma words (y | a << 16) give the
// signed luma, chroma words (cr | cb << 16) Cr or Cb.
template <int Channel>
inline __m256d valueOf(__m128i words) noexcept {
  __m128i v;
  if constexpr (Channel == 0) {
    const __m128i y = _mm_and_si128(words, _mm_set1_epi32(0xffff));
    const __m128i negative = _mm_srai_epi32(words, 31);  // the sign bit, a's bit 15
    v = _mm_sub_epi32(_mm_xor_si128(y, negative), negative);
  } else if constexpr (Channel == 1) {
    v = _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
  } else {
    v = _mm_srai_epi32(words, 16);
  }
  return _mm256_cvtepi32_pd(v);
}

// The 32-bit words at word offsets `at` from `words`, one load each (faster
// here than the gather instruction).
inline __m128i gather4(const int* words, __m128i at) noexcept {
  const auto* base = reinterpret_cast<const std::uint16_t*>(words);
  const auto word = [&](int i) {
    std::int32_t v;
    std::memcpy(&v, base + i, 4);
    return v;
  };
  return _mm_setr_epi32(word(_mm_cvtsi128_si32(at)), word(_mm_extract_epi32(at, 1)), word(_mm_extract_epi32(at, 2)),
                        word(_mm_extract_epi32(at, 3)));
}

inline __m256d absolute(__m256d v) noexcept { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// The walk of channel `Channel` for four pixels whose direction is valid
// where `valid` is set (others give their centre): the weighted mean of
// the centre and of each side's samples up to the first out of its limit.
template <int Channel>
inline __m128i walk4(const std::uint16_t* centre, __m128i base, const __m128i offsets[10], __m256d value, __m256d whole,
                     __m256d twoThirds, __m256d half, __m256d valid) noexcept {
  const auto* words = reinterpret_cast<const int*>(centre + (Channel == 0 ? 0 : 2));
  const __m256d limits[5] = {whole, whole, twoThirds, half, half};
  __m256d sum = _mm256_mul_pd(value, whole), weight = whole;
  for (int side = 0; side < 2; ++side) {
    __m256d alive = valid;
    for (int k = 0; k < 5; ++k) {
      const __m128i at = _mm_add_epi32(base, offsets[side * 5 + k]);
      const __m256d v = valueOf<Channel>(gather4(words, at));
      const __m256d diff = absolute(_mm256_sub_pd(v, value));
      alive = _mm256_and_pd(alive, _mm256_cmp_pd(diff, limits[k], _CMP_LT_OQ));
      if (_mm256_movemask_pd(alive) == 0) break;
      const __m256d w = _mm256_and_pd(alive, _mm256_sub_pd(whole, diff));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(v, w));
      weight = _mm256_add_pd(weight, w);
    }
  }
  return _mm256_cvttpd_epi32(_mm256_div_pd(sum, weight));
}

}  // namespace

std::int32_t smoothRowAvx2(const std::uint16_t* centre, std::int64_t rowWords, const std::uint8_t* directions,
                           const BandLimits (*limits)[3], std::int32_t bands, bool chroma, std::uint16_t* out,
                           std::int32_t first, std::int32_t end) noexcept {
  const Offsets offsets = offsetsFor(rowWords);
  const __m128i lane = _mm_setr_epi32(0, 4, 8, 12);
  std::int32_t x = first;
  for (; x + 4 <= end; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + 4 * x));
    const __m128i pixels2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + 4 * x + 8));
    // Lanes of the four pixels: luma words (y | a) and chroma words (cr | cb).
    const __m128i lumaWords =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pixels), _mm_castsi128_ps(pixels2), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i chromaWords =
        _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pixels), _mm_castsi128_ps(pixels2), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256d y = valueOf<0>(lumaWords);
    const __m128i yi = _mm256_cvttpd_epi32(y);
    // Luma band of each pixel.
    const __m128i band =
        _mm_min_epi32(_mm_srai_epi32(_mm_max_epi32(yi, _mm_setzero_si128()), 11), _mm_set1_epi32(bands - 1));
    alignas(16) std::int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), band);
    const __m128i dirs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(directions + 4 * x));
    const __m128i base = _mm_add_epi32(_mm_set1_epi32(4 * x), lane);

    alignas(16) std::int32_t results[3][4];
    for (int c = 0; c < (chroma ? 3 : 1); ++c) {
      const __m128i d = _mm_and_si128(_mm_srli_epi32(dirs, 8 * c), _mm_set1_epi32(0xff));
      const __m128i ok = _mm_and_si128(_mm_cmpgt_epi32(d, _mm_setzero_si128()), _mm_cmplt_epi32(d, _mm_set1_epi32(9)));
      const __m128i dd = _mm_and_si128(d, ok);  // invalid directions read direction 0's offsets
      alignas(16) std::int32_t dl[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(dl), dd);
      __m128i o[12];
      for (int part = 0; part < 3; ++part) {
        __m128i r[4];
        for (int l = 0; l < 4; ++l)
          r[l] = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(offsets[static_cast<std::size_t>(dl[l])].data() + 4 * part));
        transpose4(r[0], r[1], r[2], r[3]);
        for (int l = 0; l < 4; ++l) o[4 * part + l] = r[l];
      }
      const auto limit = [&](double BandLimits::*field) {
        return _mm256_setr_pd(limits[b[0]][c].*field, limits[b[1]][c].*field, limits[b[2]][c].*field,
                              limits[b[3]][c].*field);
      };
      const __m256d valid = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(ok));
      const __m256d whole = limit(&BandLimits::whole), twoThirds = limit(&BandLimits::twoThirds),
                    half = limit(&BandLimits::half);
      __m128i r;
      if (c == 0) {
        r = walk4<0>(centre, base, o, y, whole, twoThirds, half, valid);
      } else if (c == 1) {
        r = walk4<1>(centre, base, o, valueOf<1>(chromaWords), whole, twoThirds, half, valid);
      } else {
        r = walk4<2>(centre, base, o, valueOf<2>(chromaWords), whole, twoThirds, half, valid);
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(results[c]), r);
    }
    for (int l = 0; l < 4; ++l) {
      const std::uint16_t* c = centre + 4 * (x + l);
      const std::uint8_t* dir = directions + 4 * (x + l);
      const std::int32_t luma = (c[1] & 0x8000) ? -std::int32_t{c[0]} : std::int32_t{c[0]};
      std::int32_t yo = luma > 0 ? luma : 0;
      if (dir[0] >= 1 && dir[0] <= 8) yo = results[0][l] < 1 ? 0 : results[0][l];
      std::uint16_t* o = out + 4 * (x + l);
      o[0] = static_cast<std::uint16_t>(yo);
      o[1] = static_cast<std::uint16_t>(c[1] & 0x7fff);
      o[2] = chroma && dir[1] >= 1 && dir[1] <= 8 ? static_cast<std::uint16_t>(results[1][l]) : c[2];
      o[3] = chroma && dir[2] >= 1 && dir[2] <= 8 ? static_cast<std::uint16_t>(results[2][l]) : c[3];
    }
  }
  return x;
}

}  // namespace VT_PSDK_NS::qf::smooth
