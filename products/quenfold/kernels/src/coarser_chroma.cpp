// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The finest level's colour-edge strengths from the next coarser level's
// map: each pixel takes, in its two chroma bytes, the largest strengths of
// the coarser pixels whose centres lie within three pixels of it, across
// and along the rows (the coarser pixel k is centred on the finer pixel 2k:
// three of them around an even column, four around an odd one; in a level
// of even width its columns lie between columns 2k and 2k + 1, three around
// every column; in a level of even height its rows between rows 2k - 1 and
// 2k, three or four around every row). The coarser level's chroma is a mean of about 3 x 3 finer
// pixels, so its detector sees the same colour edges through a third of the
// noise; measured on the finest level itself, heavy chroma noise passes for
// colour edges and is kept.
// What noise still leaves in the coarser map is cut off: a strength up to
// 20 (of 127) becomes 0, above that it rises four times as fast, to full
// strength at 52, so that clean colour edges take the finest level's own
// smoothed chroma.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernel_rows.h"
#include "kernels/simd.h"

namespace VT_PSDK_NS {
namespace qf::coarser {
namespace {

// The finest level's strength of a coarser strength s: 4 (s - 20), 0 to 127.
inline unsigned char finest(unsigned char s) noexcept {
  return static_cast<unsigned char>(std::clamp(4 * (std::int32_t{s} - 20), 0, 127));
}

// First and last coarser index k with |2k - i| <= 3, inside 0 .. n - 1.
struct Span {
  std::int32_t first, last;
};
inline Span around(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 2) >> 1, 0, n - 1), std::clamp((i + 3) >> 1, 0, n - 1)};
}
// The same for coarser pixels centred on 2k + 1/2: |4k + 1 - 2i| <= 6.
inline Span aroundBetween(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 2) >> 1, 0, n - 1), std::clamp((2 * i + 5) >> 2, 0, n - 1)};
}
// And for coarser rows centred on 2k - 1/2: |4k - 1 - 2i| <= 6.
inline Span aroundBefore(std::int32_t i, std::int32_t n) noexcept {
  return {std::clamp((i - 1) >> 1, 0, n - 1), std::clamp((2 * i + 7) >> 2, 0, n - 1)};
}

// finest() of 16 strengths: min(127, 4 min(32, s - 20)), the difference
// saturating at 0.
inline __m128i finest16(__m128i s) noexcept {
  const __m128i t = _mm_min_epu8(_mm_subs_epu8(s, _mm_set1_epi8(20)), _mm_set1_epi8(32));
  const __m128i twice = _mm_add_epi8(t, t);
  return _mm_min_epu8(_mm_add_epi8(twice, twice), _mm_set1_epi8(127));
}

// Cr and Cb bytes of 16 map pixels, their luma bytes and byte 3 kept.
inline void putChroma16(MapPixel* dst, __m128i cr, __m128i cb) noexcept {
  const __m128i keep = _mm_set1_epi32(static_cast<std::int32_t>(0xff0000ffu)), zero = _mm_setzero_si128();
  const __m128i pairs[2] = {_mm_unpacklo_epi8(cr, cb), _mm_unpackhi_epi8(cr, cb)};
  for (int k = 0; k < 4; ++k) {
    const __m128i words = k % 2 == 0 ? _mm_unpacklo_epi16(pairs[k / 2], zero) : _mm_unpackhi_epi16(pairs[k / 2], zero);
    auto* p = reinterpret_cast<__m128i*>(dst + 4 * k);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), _mm_slli_epi32(words, 8)));
  }
}

// Whether two byte ranges share memory.
inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

void coarserChromaEdges(Range r, ImageIn coarser, ImageOut edges) {
  MapPixel* dst = edges.row<MapPixel>(r.row);
  const std::int32_t cw = coarser.dims.width, ch = coarser.dims.rows;
  if (dst == nullptr || cw <= 0 || ch <= 0) return;
  const Span rows = edges.dims.rows % 2 == 0 ? aroundBefore(r.row, ch) : around(r.row, ch);
  const MapPixel* in[4] = {};
  for (std::int32_t j = rows.first; j <= rows.last; ++j) {
    in[j - rows.first] = coarser.row<MapPixel>(j);
    if (in[j - rows.first] == nullptr) return;
  }
  const std::int32_t count = rows.last - rows.first + 1;
  const auto down = [&](std::int32_t k, unsigned char& cr, unsigned char& cb) {
    for (std::int32_t j = 0; j < count; ++j) {
      cr = std::max(cr, in[j][k].y);
      cb = std::max(cb, in[j][k].z);
    }
  };
  const std::int32_t n = usableColumns({r.end, edges.dims.width});
  const bool between = edges.dims.width % 2 == 0;
  // Each coarser column's largest strengths down the rows first, per chunk
  // of columns, columns outside the coarser level as 0: column x takes the
  // coarser columns i - 1 .. i + 1 (i = x / 2), across an odd width at an
  // odd x i + 2 as well, 32 columns per step where the vector paths run.
  // From x = 2 cw + 2 on, where the clamped span is the last column alone,
  // and where the output row shares memory with the coarser rows (each
  // pixel then reads them after the writes before it), each column takes
  // its span.
  constexpr std::int32_t kChunk = 256;
  unsigned char crDown[kChunk / 2 + 4], cbDown[kChunk / 2 + 4];
  bool shared = false;
  for (std::int32_t j = 0; j < count; ++j) {
    shared = shared || overlaps(in[j], std::size_t(cw) * sizeof(MapPixel), dst, std::size_t(n) * sizeof(MapPixel));
  }
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  const std::int32_t inside = shared ? 0 : std::min(n, 2 * cw + 2);
  for (std::int32_t x0 = 0; x0 < inside; x0 += kChunk) {
    const std::int32_t x1 = std::min(inside, x0 + kChunk);
    const std::int32_t base = (x0 >> 1) - 1, top = ((x1 - 1) >> 1) + 2;  // the coarser columns of the chunk
    for (std::int32_t k = base; k <= top; ++k) {
      unsigned char cr = 0, cb = 0;
      if (k >= 0 && k < cw) down(k, cr, cb);
      crDown[k - base] = cr;
      cbDown[k - base] = cb;
    }
    std::int32_t x = x0;
    for (; vector && x + 32 <= x1; x += 32) {
      const unsigned char* cr = crDown + ((x >> 1) - base);
      const unsigned char* cb = cbDown + ((x >> 1) - base);
      const auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
      const __m128i cr3 = _mm_max_epu8(_mm_max_epu8(load(cr - 1), load(cr)), load(cr + 1));
      const __m128i cb3 = _mm_max_epu8(_mm_max_epu8(load(cb - 1), load(cb)), load(cb + 1));
      const __m128i crOdd = between ? cr3 : _mm_max_epu8(cr3, load(cr + 2));
      const __m128i cbOdd = between ? cb3 : _mm_max_epu8(cb3, load(cb + 2));
      putChroma16(dst + x, finest16(_mm_unpacklo_epi8(cr3, crOdd)), finest16(_mm_unpacklo_epi8(cb3, cbOdd)));
      putChroma16(dst + x + 16, finest16(_mm_unpackhi_epi8(cr3, crOdd)), finest16(_mm_unpackhi_epi8(cb3, cbOdd)));
    }
    for (; x < x1; ++x) {
      const std::int32_t i = (x >> 1) - base;
      unsigned char cr = std::max({crDown[i - 1], crDown[i], crDown[i + 1]});
      unsigned char cb = std::max({cbDown[i - 1], cbDown[i], cbDown[i + 1]});
      if (!between && (x & 1) != 0) {
        cr = std::max(cr, crDown[i + 2]);
        cb = std::max(cb, cbDown[i + 2]);
      }
      dst[x].y = finest(cr);
      dst[x].z = finest(cb);
    }
  }
  for (std::int32_t x = inside; x < n; ++x) {
    const Span cols = between ? aroundBetween(x, cw) : around(x, cw);
    unsigned char cr = 0, cb = 0;
    for (std::int32_t k = cols.first; k <= cols.last; ++k) down(k, cr, cb);
    dst[x].y = finest(cr);
    dst[x].z = finest(cb);
  }
}

constexpr KernelRegistration kCoarser[] = {registration<&coarserChromaEdges>(kCoarserChromaRange.first)};

}  // namespace
}  // namespace qf::coarser

std::span<const KernelRegistration> coarserChromaKernels() { return qf::coarser::kCoarser; }

}  // namespace VT_PSDK_NS
