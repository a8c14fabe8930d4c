// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// AVX2 steps of the edge detectors: eight pixels at a time. Uses no inline
// code shared with the baseline sources.
#include <immintrin.h>

#include <iterator>

#include "edge_window.h"

namespace VT_PSDK_NS::qf::edge {

std::int32_t ringMax8Avx2(const EdgeWindow& w, std::int32_t j, std::int32_t count, std::int32_t* out) noexcept {
  for (; j + 8 <= count; j += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2][j + 2]));
    __m256i m = _mm256_setzero_si256();
    for (const auto& o : kRing) {
      const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&w.v[2 + o[1]][j + 2 + o[0]]));
      m = _mm256_max_epi32(m, _mm256_abs_epi32(_mm256_sub_epi32(n, c)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), m);
  }
  return j;
}

namespace {

inline __m256i load(const void* p) noexcept { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Each lane's entry of a band table by its band 0 .. 23 (ge8, ge16: the
// lanes of band 8 and 16 on).
inline __m256i lookup(const void* table, __m256i band, __m256i ge8, __m256i ge16) noexcept {
  const auto* t = static_cast<const std::int32_t*>(table);
  const __m256i a = _mm256_permutevar8x32_epi32(load(t), band);
  const __m256i b = _mm256_permutevar8x32_epi32(load(t + 8), band);
  const __m256i c = _mm256_permutevar8x32_epi32(load(t + 16), band);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, ge8), c, ge16);
}

// The smallest lane in every lane.
inline __m256i lowestLane(__m256i v) noexcept {
  v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// min(255, m x 255 / den) for 0 <= m < 2^17 and 0 < den <= 2^25, exactly:
// the single-precision quotient (relative error below 2^-22) lies within
// one of the integer quotient up to 256, and the remainder, exact in 32 bits
// as q <= m x 255 / den + 1, corrects it.
inline __m256i strength8(__m256i m, __m256i den, __m256 scale) noexcept {
  __m256i q =
      _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(m), scale)), _mm256_set1_epi32(256));
  const __m256i num = _mm256_sub_epi32(_mm256_slli_epi32(m, 8), m);
  const __m256i rem = _mm256_sub_epi32(num, _mm256_mullo_epi32(q, den));
  // + 1, less one where rem < den and one more where rem < 0.
  const __m256i fix = _mm256_add_epi32(_mm256_cmpgt_epi32(den, rem), _mm256_cmpgt_epi32(_mm256_setzero_si256(), rem));
  q = _mm256_add_epi32(q, _mm256_add_epi32(fix, _mm256_set1_epi32(1)));
  return _mm256_min_epi32(q, _mm256_set1_epi32(255));
}

}  // namespace

void bandScalesAvx2(EdgeBands& bands) noexcept {
  for (int ch = 0; ch < 3; ++ch) {
    for (std::size_t b = 0; b < std::size(bands.den[ch]); b += 8) {
      _mm256_storeu_ps(&bands.scale[ch][b],
                       _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_cvtepi32_ps(load(&bands.den[ch][b]))));
    }
  }
}

std::int32_t fillRow8Avx2(EdgeWindow3& w, int k, const void* pixels, std::int32_t i, std::int32_t end) noexcept {
  const auto* p = static_cast<const unsigned char*>(pixels);
  const __m256i low = _mm256_set1_epi32(0xffff);
  for (; i + 8 <= end; i += 8, p += 64) {
    const __m256 a = _mm256_castsi256_ps(load(p)), b = _mm256_castsi256_ps(load(p + 32));
    // Luma word low, alpha word (sign in bit 15) high; Cr low, Cb high.
    const __m256i ya = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                                _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i cc = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                                _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.y[k] + i), _mm256_sign_epi32(_mm256_and_si256(ya, low), ya));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w.c[k] + i), cc);
  }
  return i;
}

std::int32_t mapPixels8Avx2(const EdgeWindow3& w, const EdgeBands& bands, bool fine, std::int32_t level, std::int32_t j,
                            std::int32_t count, void* out, void* out2) noexcept {
  auto* o1 = static_cast<unsigned char*>(out);
  auto* o2 = static_cast<unsigned char*>(out2);
  const __m256 divisor = _mm256_set1_ps(static_cast<float>(level + 1));
  for (; j + 8 <= count; j += 8) {
    // The largest ring difference is the larger of the ring's maximum less
    // the centre and the centre less its minimum; Cr and Cb in 16-bit lanes,
    // where both differences, 0 .. 65535, are exact unsigned.
    const __m256i cy = load(&w.y[2][j + 2]), cc = load(&w.c[2][j + 2]);
    __m256i yHi = cy, yLo = cy, cHi = cc, cLo = cc;
#pragma GCC unroll 8
    for (const auto& o : kRing) {
      const __m256i ny = load(&w.y[2 + o[1]][j + 2 + o[0]]), nc = load(&w.c[2 + o[1]][j + 2 + o[0]]);
      yHi = _mm256_max_epi32(yHi, ny);
      yLo = _mm256_min_epi32(yLo, ny);
      cHi = _mm256_max_epi16(cHi, nc);
      cLo = _mm256_min_epi16(cLo, nc);
    }
    const __m256i my = _mm256_max_epi32(_mm256_sub_epi32(yHi, cy), _mm256_sub_epi32(cy, yLo));
    const __m256i mc = _mm256_max_epu16(_mm256_sub_epi16(cHi, cc), _mm256_sub_epi16(cc, cLo));
    const __m256i mcr = _mm256_and_si256(mc, _mm256_set1_epi32(0xffff)), mcb = _mm256_srli_epi32(mc, 16);
    const __m256i band =
        _mm256_min_epi32(_mm256_srai_epi32(_mm256_max_epi32(cy, _mm256_setzero_si256()), 11), _mm256_set1_epi32(22));
    __m256i den[3], least[3];
    __m256 scale[3];
    const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(band));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(band, first)) == -1) {
      const auto b = static_cast<std::size_t>(_mm256_cvtsi256_si32(band));
      for (int ch = 0; ch < 3; ++ch) {
        den[ch] = _mm256_set1_epi32(bands.den[ch][b]);
        scale[ch] = _mm256_set1_ps(bands.scale[ch][b]);
        least[ch] = _mm256_set1_epi32(bands.least[ch][b]);
      }
    } else if (const __m256i lowest = lowestLane(band), rel = _mm256_sub_epi32(band, lowest);
               _mm256_movemask_epi8(_mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7))) == 0) {
      // Bands b .. b + 7: one permutation of the entries from b on.
      const auto b = static_cast<std::size_t>(_mm256_cvtsi256_si32(lowest));
      for (int ch = 0; ch < 3; ++ch) {
        den[ch] = _mm256_permutevar8x32_epi32(load(&bands.den[ch][b]), rel);
        scale[ch] = _mm256_permutevar8x32_ps(_mm256_loadu_ps(&bands.scale[ch][b]), rel);
        least[ch] = _mm256_permutevar8x32_epi32(load(&bands.least[ch][b]), rel);
      }
    } else {
      const __m256i ge8 = _mm256_cmpgt_epi32(band, _mm256_set1_epi32(7));
      const __m256i ge16 = _mm256_cmpgt_epi32(band, _mm256_set1_epi32(15));
      for (int ch = 0; ch < 3; ++ch) {
        den[ch] = lookup(bands.den[ch], band, ge8, ge16);
        scale[ch] = _mm256_castsi256_ps(lookup(bands.scale[ch], band, ge8, ge16));
        least[ch] = lookup(bands.least[ch], band, ge8, ge16);
      }
    }
    const __m256i l = _mm256_max_epi32(strength8(my, den[0], scale[0]), least[0]);
    __m256i kcr = _mm256_max_epi32(_mm256_srli_epi32(strength8(mcr, den[1], scale[1]), 1), least[1]);
    __m256i kcb = _mm256_max_epi32(_mm256_srli_epi32(strength8(mcb, den[2], scale[2]), 1), least[2]);
    if (!fine) {
      // (l / (level + 1)) / 2, the quotient exact in single precision (l <= 255).
      const __m256i f = _mm256_srai_epi32(_mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(l), divisor)), 1);
      kcr = _mm256_max_epi32(kcr, f);
      kcb = _mm256_max_epi32(kcb, f);
    }
    const __m256i p = _mm256_or_si256(_mm256_or_si256(l, _mm256_slli_epi32(kcr, 8)), _mm256_slli_epi32(kcb, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o1 + 4 * j), p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o2 + 4 * j), p);
  }
  return j;
}

std::int32_t blurEdges8Avx2(const void* up, const void* row, const void* down, void* dst, std::int32_t x,
                            std::int32_t n) noexcept {
  const auto* u = static_cast<const unsigned char*>(up);
  const auto* c = static_cast<const unsigned char*>(row);
  const auto* d = static_cast<const unsigned char*>(down);
  auto* o = static_cast<unsigned char*>(dst);
  // The luma bytes as 32-bit lanes.
  const __m256i low = _mm256_set1_epi32(0xff);
  const auto luma = [&](const unsigned char* p, std::int32_t i) { return _mm256_and_si256(load(p + 4 * i), low); };
  for (; x + 8 <= n; x += 8) {
    const __m256i corners = _mm256_add_epi32(_mm256_add_epi32(luma(u, x - 1), luma(u, x + 1)),
                                             _mm256_add_epi32(luma(d, x - 1), luma(d, x + 1)));
    const __m256i sides =
        _mm256_add_epi32(_mm256_add_epi32(luma(c, x - 1), luma(c, x + 1)), _mm256_add_epi32(luma(u, x), luma(d, x)));
    const __m256i centre = load(c + 4 * x);
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(centre, low), 2), _mm256_slli_epi32(sides, 1)), corners);
    const __m256i chroma = _mm256_and_si256(centre, _mm256_set1_epi32(0xffff00));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), _mm256_or_si256(chroma, _mm256_srli_epi32(sum, 4)));
  }
  return x;
}

}  // namespace VT_PSDK_NS::qf::edge
