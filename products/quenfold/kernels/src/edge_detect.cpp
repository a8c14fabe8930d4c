// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Edge maps: the full and the luma-only edge detector, the weak-edge
// suppression and the 3 x 3 blur of the luma edge strength.
//
// The detectors take each channel of rows r - 2 .. r + 2 into 32-bit values
// per chunk of columns, with rows and columns clamped to the image, and find
// each pixel's largest ring difference four pixels at a time (SSE4.1) or one
// at a time. On AVX2 processors one pass takes all three channels of a row
// into one window and eight map pixels come from it per step, their
// quotients through single precision corrected by the integer remainder.
//
// A detector's strength of one neighbour is min(255, |d| x 255 / (2 t)); it
// grows with |d|, so the largest strength over the ring is the strength of
// the largest difference, and one division per channel and pixel suffices.
//
// The fast detector of the two finest levels measures the chroma too, so
// that the level combination keeps clean colour edges there, but against
// four times the chroma thresholds (full strength at eight times the
// threshold: chroma noise is strongest on the fine levels), and without the
// luma-derived chroma floor of the full detector, which luma noise would
// raise there as well.
#include <smmintrin.h>

#include <cstdlib>

#include "edge_window.h"
#include "families.h"
#include "kernel_rows.h"
#include "kernels/simd.h"
#include "ycc_channels.h"

namespace VT_PSDK_NS {
namespace qf::edge {
namespace {

// Strength min(255, m x 255 / (2 t)) of the largest difference m >= 0 for a
// threshold t > 0, without overflow for any t.
inline std::int32_t strength(std::int32_t m, std::int32_t t) noexcept {
  const auto num = static_cast<std::uint32_t>(m) * 255u;  // m <= 131070
  const std::uint32_t den = t >= (1 << 30) ? 0x80000000u : 2u * static_cast<std::uint32_t>(t);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(255u, num / den));
}

// min(255, m x 255 / (8 t)) for the fine levels' chroma, t > 0.
inline std::int32_t fineStrength(std::int32_t m, std::int32_t t) noexcept {
  const auto num = std::uint64_t{static_cast<std::uint32_t>(m)} * 255u;
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(255u, num / (8u * std::uint64_t{static_cast<std::uint32_t>(t)})));
}

constexpr std::int32_t kChunk = kEdgeChunk;
using Window = EdgeWindow;

// Whether two byte ranges share memory.
inline bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

template <int Channel>
void fill(Window& w, const YccPixel* const rows[5], std::int32_t x0, std::int32_t count, std::int32_t last,
          bool vector) noexcept {
  auto value = [](const YccPixel& p) {
    return Channel == 0 ? signedLuma(p) : Channel == 1 ? std::int32_t{p.cr} : std::int32_t{p.cb};
  };
  // Window indexes whose column lies inside the image need no clamp.
  const std::int32_t first = std::clamp(2 - x0, 0, count + 4);
  const std::int32_t end = std::clamp(last + 3 - x0, first, count + 4);
  for (int k = 0; k < 5; ++k) {
    const YccPixel* row = rows[k] + (x0 - 2);
    for (std::int32_t i = 0; i < first; ++i) w.v[k][i] = value(rows[k][std::clamp(x0 - 2 + i, 0, last)]);
    std::int32_t i = first;
    if (vector) {
      for (; i + 4 <= end; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(w.v[k] + i), channel4<Channel>(row + i));
    }
    for (; i < end; ++i) w.v[k][i] = value(row[i]);
    for (i = end; i < count + 4; ++i) w.v[k][i] = value(rows[k][std::clamp(x0 - 2 + i, 0, last)]);
  }
}

// Largest absolute difference between each pixel and its ring, for the
// count pixels of a window.
void ringMax(const Window& w, std::int32_t count, bool vector, std::int32_t* out) noexcept {
  std::int32_t j = 0;
  if (vector) {
    if (kernels::simdLevel() == kernels::SimdLevel::avx2) j = ringMax8Avx2(w, j, count, out);
    for (; j + 4 <= count; j += 4) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.v[2][j + 2]));
      __m128i m = _mm_setzero_si128();
      for (const auto& o : kRing) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.v[2 + o[1]][j + 2 + o[0]]));
        m = _mm_max_epi32(m, _mm_abs_epi32(_mm_sub_epi32(n, c)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), m);
    }
  }
  for (; j < count; ++j) {
    std::int32_t m = 0;
    for (const auto& o : kRing) m = std::max(m, std::abs(w.v[2 + o[1]][j + 2 + o[0]] - w.v[2][j + 2]));
    out[j] = m;
  }
}

// strength() of four lanes, m >= 0 and t > 0: the quotient through doubles,
// exact (integers below 2^25 over integers up to 2^31 never round onto the
// next integer).
inline __m128i strength4(__m128i m, __m128i t) noexcept {
  const __m128i num = _mm_mullo_epi32(m, _mm_set1_epi32(255));
  // 2 t, or 2^31 from t >= 2^30 on.
  const __m128i big = _mm_cmpgt_epi32(t, _mm_set1_epi32((1 << 30) - 1));
  const auto quotient = [](__m128i n, __m128i d, __m128i large) {
    const __m128d den = _mm_blendv_pd(_mm_mul_pd(_mm_cvtepi32_pd(d), _mm_set1_pd(2.0)), _mm_set1_pd(2147483648.0),
                                      _mm_castsi128_pd(_mm_cvtepi32_epi64(large)));
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(n), den));
  };
  const __m128i lo = quotient(num, t, big);
  const __m128i hi = quotient(_mm_srli_si128(num, 8), _mm_srli_si128(t, 8), _mm_srli_si128(big, 8));
  return _mm_min_epi32(_mm_unpacklo_epi64(lo, hi), _mm_set1_epi32(255));
}

// fineStrength() of four lanes, m >= 0 and t > 0, exact through doubles as
// strength4.
inline __m128i fineStrength4(__m128i m, __m128i t) noexcept {
  const __m128i num = _mm_mullo_epi32(m, _mm_set1_epi32(255));
  const auto quotient = [](__m128i n, __m128i d) {
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(n), _mm_mul_pd(_mm_cvtepi32_pd(d), _mm_set1_pd(8.0))));
  };
  const __m128i lo = quotient(num, t);
  const __m128i hi = quotient(_mm_srli_si128(num, 8), _mm_srli_si128(t, 8));
  return _mm_min_epi32(_mm_unpacklo_epi64(lo, hi), _mm_set1_epi32(255));
}

// The map pixel of one pixel of largest ring differences my, mcr, mcb.
template <bool Fine>
inline MapPixel mapPixel(const TableEntry& t, std::int32_t level, std::int32_t my, std::int32_t mcr,
                         std::int32_t mcb) noexcept {
  MapPixel p{};
  if constexpr (Fine) {
    p.x = static_cast<unsigned char>(t.x <= 0 ? 255 : strength(my, t.x));
    p.y = static_cast<unsigned char>(t.y <= 0 ? 127 : fineStrength(mcr, t.y) >> 1);
    p.z = static_cast<unsigned char>(t.z <= 0 ? 127 : fineStrength(mcb, t.z) >> 1);
  } else {
    const std::int32_t l = t.x <= 0 ? 255 : strength(my, t.x);
    const std::int32_t kcr = t.y <= 0 ? 127 : strength(mcr, t.y) >> 1;
    const std::int32_t kcb = t.z <= 0 ? 127 : strength(mcb, t.z) >> 1;
    const std::int32_t f = (l / (level + 1)) / 2;
    p.x = static_cast<unsigned char>(l);
    p.y = static_cast<unsigned char>(std::max(kcr, f));
    p.z = static_cast<unsigned char>(std::max(kcb, f));
  }
  return p;
}

// The strength rules of one level's bands as the AVX2 step takes them.
EdgeBands edgeBands(const LevelTable& table, bool fine) noexcept {
  EdgeBands b;
  // 2 t (2^31 from t >= 2^30 on) or 8 t, capped at 2^25, above 131070 x 255.
  constexpr std::int32_t kCap = 1 << 25;
  for (std::size_t ch = 0; ch < 3; ++ch) {
    const std::int32_t times = fine && ch > 0 ? 8 : 2, most = times == 8 ? kCap / 8 : kCap / 2;
    const std::int32_t top = ch == 0 ? 255 : 127;
    for (std::size_t band = 0; band < table.entry.size(); ++band) {
      const TableEntry& e = table.entry[band];
      const std::int32_t t = ch == 0 ? e.x : ch == 1 ? e.y : e.z;
      b.den[ch][band] = t > 0 ? std::min(t, most) * times : 1;
      b.least[ch][band] = t > 0 ? 0 : top;
    }
    for (std::size_t band = table.entry.size(); band < std::size(b.den[ch]); ++band) {
      b.den[ch][band] = 1;
      b.least[ch][band] = 0;
    }
  }
  bandScalesAvx2(b);
  return b;
}

// All three channels of rows r - 2 .. r + 2 into the AVX2 detector's window,
// columns clamped as fill() does.
void fill3(EdgeWindow3& w, const YccPixel* const rows[5], std::int32_t x0, std::int32_t count,
           std::int32_t last) noexcept {
  const std::int32_t first = std::clamp(2 - x0, 0, count + 4);
  const std::int32_t end = std::clamp(last + 3 - x0, first, count + 4);
  for (int k = 0; k < 5; ++k) {
    const auto put = [&](std::int32_t i, const YccPixel& p) {
      w.y[k][i] = signedLuma(p);
      w.c[k][i] = std::uint32_t{static_cast<std::uint16_t>(p.cr)} | std::uint32_t{static_cast<std::uint16_t>(p.cb)}
                                                                        << 16;
    };
    for (std::int32_t i = 0; i < first; ++i) put(i, rows[k][std::clamp(x0 - 2 + i, 0, last)]);
    std::int32_t i = fillRow8Avx2(w, k, rows[k] + (x0 - 2 + first), first, end);
    for (; i < end; ++i) put(i, rows[k][x0 - 2 + i]);
    for (i = end; i < count + 4; ++i) put(i, rows[k][std::clamp(x0 - 2 + i, 0, last)]);
  }
}

// The map pixels of four neighbouring pixels x .. x + 3 of a chunk (j its
// index in the chunk's differences).
template <bool Fine>
inline __m128i mapPixels4(const YccPixel* centre, const LevelTable& thresholds, std::int32_t level,
                          const std::int32_t* my, const std::int32_t* mcr, const std::int32_t* mcb) noexcept {
  const __m128i luma = channel4<0>(centre);
  const __m128i band =
      _mm_min_epi32(_mm_srai_epi32(_mm_max_epi32(luma, _mm_setzero_si128()), 11), _mm_set1_epi32(kTableBands - 1));
  alignas(16) std::int32_t bands[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(bands), band);
  // The four table entries (x, y, z, w each), turned into x, y, z vectors.
  __m128i e[4];
  for (int k = 0; k < 4; ++k) {
    static_assert(sizeof(TableEntry) == 16);
    e[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&thresholds.entry[static_cast<std::size_t>(bands[k])]));
  }
  const __m128i t01 = _mm_unpacklo_epi32(e[0], e[1]), t23 = _mm_unpacklo_epi32(e[2], e[3]);
  const __m128i t01h = _mm_unpackhi_epi32(e[0], e[1]), t23h = _mm_unpackhi_epi32(e[2], e[3]);
  const __m128i tx = _mm_unpacklo_epi64(t01, t23), ty = _mm_unpackhi_epi64(t01, t23);
  const __m128i tz = _mm_unpacklo_epi64(t01h, t23h);
  const auto load = [](const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i l =
      _mm_blendv_epi8(strength4(load(my), tx), _mm_set1_epi32(255), _mm_cmpgt_epi32(_mm_set1_epi32(1), tx));
  const __m128i half = _mm_set1_epi32(127);
  if constexpr (Fine) {
    const __m128i kcr =
        _mm_blendv_epi8(_mm_srai_epi32(fineStrength4(load(mcr), ty), 1), half, _mm_cmpgt_epi32(_mm_set1_epi32(1), ty));
    const __m128i kcb =
        _mm_blendv_epi8(_mm_srai_epi32(fineStrength4(load(mcb), tz), 1), half, _mm_cmpgt_epi32(_mm_set1_epi32(1), tz));
    return _mm_or_si128(_mm_or_si128(l, _mm_slli_epi32(kcr, 8)), _mm_slli_epi32(kcb, 16));
  } else {
    const __m128i kcr =
        _mm_blendv_epi8(_mm_srai_epi32(strength4(load(mcr), ty), 1), half, _mm_cmpgt_epi32(_mm_set1_epi32(1), ty));
    const __m128i kcb =
        _mm_blendv_epi8(_mm_srai_epi32(strength4(load(mcb), tz), 1), half, _mm_cmpgt_epi32(_mm_set1_epi32(1), tz));
    // (l / (level + 1)) / 2, the quotient exact in single precision (l <= 255).
    const __m128i f =
        _mm_srai_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(l), _mm_set1_ps(static_cast<float>(level + 1)))), 1);
    return _mm_or_si128(_mm_or_si128(l, _mm_slli_epi32(_mm_max_epi32(kcr, f), 8)),
                        _mm_slli_epi32(_mm_max_epi32(kcb, f), 16));
  }
}

template <bool Fine>
void detect(Range r, const ImageIn& ycc, const ImageOut& edge, const ImageOut& scratch, const BufferIn& table,
            const Record& record) {
  const auto rec = takeRecord<EdgeDetectorParams>(record, r.row);
  const std::int32_t level = tableLevel(rec.level);
  MapPixel* out = edge.row<MapPixel>(r.row);
  MapPixel* out2 = scratch.row<MapPixel>(r.row);
  if (ycc.row<YccPixel>(r.row) == nullptr || out == nullptr || out2 == nullptr) return;
  const YccPixel* rows[5];
  for (int k = 0; k < 5; ++k) rows[k] = clampedRow<YccPixel>(ycc, std::int64_t{r.row} + k - 2);
  const std::int32_t n = usableColumns({r.end, ycc.dims.width, edge.dims.width, scratch.dims.width});
  const std::int32_t last = ycc.dims.width - 1;
  const LevelTable thresholds(table, level);
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  // Four or eight map pixels at a time where the rows do not share memory
  // (the per-pixel loop reads each centre after the writes before it).
  const std::size_t centreBytes = std::size_t(n) * sizeof(YccPixel), mapBytes = std::size_t(n) * sizeof(MapPixel);
  const bool grouped = vector && !overlaps(rows[2], centreBytes, out, mapBytes) &&
                       !overlaps(rows[2], centreBytes, out2, mapBytes) && !overlaps(out, mapBytes, out2, mapBytes);
  if (grouped && kernels::simdLevel() == kernels::SimdLevel::avx2) {
    const EdgeBands bands = edgeBands(thresholds, Fine);
    EdgeWindow3 w;
    for (std::int32_t x0 = 0; x0 < n; x0 += kChunk) {
      const std::int32_t count = std::min(kChunk, n - x0);
      fill3(w, rows, x0, count, last);
      for (std::int32_t j = mapPixels8Avx2(w, bands, Fine, level, 0, count, out + x0, out2 + x0); j < count; ++j) {
        const auto cr = [](std::uint32_t c) { return std::int32_t{static_cast<std::int16_t>(c)}; };
        const auto cb = [](std::uint32_t c) { return std::int32_t{static_cast<std::int16_t>(c >> 16)}; };
        const std::uint32_t cc = w.c[2][j + 2];
        std::int32_t my = 0, mcr = 0, mcb = 0;
        for (const auto& o : kRing) {
          const std::uint32_t nc = w.c[2 + o[1]][j + 2 + o[0]];
          my = std::max(my, std::abs(w.y[2 + o[1]][j + 2 + o[0]] - w.y[2][j + 2]));
          mcr = std::max(mcr, std::abs(cr(nc) - cr(cc)));
          mcb = std::max(mcb, std::abs(cb(nc) - cb(cc)));
        }
        const MapPixel p = mapPixel<Fine>(thresholds.forLuma(w.y[2][j + 2]), level, my, mcr, mcb);
        out[x0 + j] = p;
        out2[x0 + j] = p;
      }
    }
    return;
  }
  Window w;
  std::int32_t my[kChunk], mcr[kChunk], mcb[kChunk];
  for (std::int32_t x0 = 0; x0 < n; x0 += kChunk) {
    const std::int32_t count = std::min(kChunk, n - x0);
    fill<0>(w, rows, x0, count, last, vector);
    ringMax(w, count, vector, my);
    fill<1>(w, rows, x0, count, last, vector);
    ringMax(w, count, vector, mcr);
    fill<2>(w, rows, x0, count, last, vector);
    ringMax(w, count, vector, mcb);
    std::int32_t j = 0;
    if (grouped) {
      for (; j + 4 <= count; j += 4) {
        const __m128i p = mapPixels4<Fine>(rows[2] + x0 + j, thresholds, level, my + j, mcr + j, mcb + j);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0 + j), p);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out2 + x0 + j), p);
      }
    }
    for (; j < count; ++j) {
      const MapPixel p = mapPixel<Fine>(thresholds.forLuma(signedLuma(rows[2][x0 + j])), level, my[j], mcr[j], mcb[j]);
      out[x0 + j] = p;
      out2[x0 + j] = p;
    }
  }
}

void edgeDetector(Range r, ImageIn ycc, ImageOut edge, ImageOut scratch, BufferIn table, const Record& record) {
  detect<false>(r, ycc, edge, scratch, table, record);
}

void edgeDetectorFast(Range r, ImageIn ycc, ImageOut edge, ImageOut scratch, BufferIn table, const Record& record) {
  detect<true>(r, ycc, edge, scratch, table, record);
}

// Copies the row and halves the luma byte of columns 1 .. width - 2: in mode
// 1 only where it and its five neighbours (left, right and the three below)
// are at most 255 / (level / 2 + 4), in mode 0 everywhere. Other modes copy.
void suppressWeakEdges(Range r, ImageIn in, ImageOut out, const Record& record) {
  const auto rec = takeRecord<WeakEdgeParams>(record, r.row);
  const MapPixel* row = in.row<MapPixel>(r.row);
  const MapPixel* below = clampedRow<MapPixel>(in, std::int64_t{r.row} + 1);
  MapPixel* dst = out.row<MapPixel>(r.row);
  if (row == nullptr || dst == nullptr) return;
  const std::int32_t n = usableColumns({r.end, in.dims.width, out.dims.width});
  for (std::int32_t x = 0; x < n; ++x) dst[x] = row[x];
  if (rec.mode != 0 && rec.mode != 1) return;
  const std::int32_t limit = 255 / (std::max(rec.level, 0) / 2 + 4);
  for (std::int32_t x = 1; x + 1 < n; ++x) {
    bool weak = true;
    if (rec.mode == 1) {
      for (std::int32_t k = -1; k <= 1; ++k) weak = weak && row[x + k].x <= limit && below[x + k].x <= limit;
    }
    if (weak) dst[x].x = static_cast<unsigned char>(row[x].x >> 1);
  }
}

// (4 centre + 2 (left + right + up + down) + diagonals) >> 4 of the luma
// byte for columns 1 .. n - 1, chroma bytes copied; columns 0 and n on keep
// what the output held.
void blurEdges(Range r, ImageIn in, ImageOut out) {
  const MapPixel* up = clampedRow<MapPixel>(in, std::int64_t{r.row} - 1);
  const MapPixel* row = in.row<MapPixel>(r.row);
  const MapPixel* down = clampedRow<MapPixel>(in, std::int64_t{r.row} + 1);
  MapPixel* dst = out.row<MapPixel>(r.row);
  if (row == nullptr || dst == nullptr) return;
  const std::int32_t n = std::min(usableColumns({r.end, in.dims.width - 1}), out.dims.width);
  std::int32_t x = 1;
  const auto bytes = [](std::int32_t count) { return std::size_t(std::max(count, 0)) * sizeof(MapPixel); };
  if (n - 1 >= 4 && kernels::simdLevel() != kernels::SimdLevel::scalar &&
      !overlaps(up, bytes(n + 1), dst + 1, bytes(n - 1)) && !overlaps(row, bytes(n + 1), dst + 1, bytes(n - 1)) &&
      !overlaps(down, bytes(n + 1), dst + 1, bytes(n - 1))) {
    if (kernels::simdLevel() == kernels::SimdLevel::avx2) x = blurEdges8Avx2(up, row, down, dst, x, n);
    // Four pixels per step, the luma bytes as 32-bit lanes.
    const __m128i low = _mm_set1_epi32(0xff);
    const auto luma = [&](const MapPixel* p) {
      return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
    };
    for (; x + 4 <= n; x += 4) {
      const __m128i edges = _mm_add_epi32(_mm_add_epi32(luma(up + x - 1), luma(up + x + 1)),
                                          _mm_add_epi32(luma(down + x - 1), luma(down + x + 1)));
      const __m128i sides = _mm_add_epi32(_mm_add_epi32(luma(row + x - 1), luma(row + x + 1)),
                                          _mm_add_epi32(luma(up + x), luma(down + x)));
      const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i sum =
          _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_and_si128(centre, low), 2), _mm_slli_epi32(sides, 1)), edges);
      const __m128i chroma = _mm_and_si128(centre, _mm_set1_epi32(0xffff00));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_or_si128(chroma, _mm_srli_epi32(sum, 4)));
    }
  }
  for (; x < n; ++x) {
    const std::int32_t sum = 4 * row[x].x + 2 * (row[x - 1].x + row[x + 1].x + up[x].x + down[x].x) + up[x - 1].x +
                             up[x + 1].x + down[x - 1].x + down[x + 1].x;
    dst[x] = MapPixel{static_cast<unsigned char>(sum >> 4), row[x].y, row[x].z, 0};
  }
}

constexpr KernelRegistration kEdge[] = {
    registration<&edgeDetector>(kEdgeRange.first),
    registration<&edgeDetectorFast>(kEdgeRange.first + 1),
    registration<&suppressWeakEdges>(kEdgeRange.first + 2),
};
constexpr KernelRegistration kBlurEdge[] = {registration<&blurEdges>(kBlurEdgeRange.first)};

}  // namespace
}  // namespace qf::edge

std::span<const KernelRegistration> edgeKernels() { return qf::edge::kEdge; }
std::span<const KernelRegistration> blurEdgeKernels() { return qf::edge::kBlurEdge; }

}  // namespace VT_PSDK_NS
