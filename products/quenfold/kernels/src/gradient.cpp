// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Direction estimate and direction correction.
//
// The correction's vector path sums the candidate scores of the 3 x 3
// neighbourhood as three rolling column sums instead of nine rows per pixel;
// with AVX2, 32 pixels at a time in 16-bit lanes (the scores looked up as
// bytes by shuffles) wherever the neighbourhood holds directions 0..8 only.
//
// The estimate takes each channel of rows r - 2 .. r + 2 into 32-bit values
// per chunk of columns, then picks per pixel the direction of lowest cost:
// cost(d) is the sum of ((c - v) >> 1)^2 over the two samples of d, in 64
// bits, equal costs settled by kTieBreak (gradient_window.h), which a
// mirrored picture answers with the mirrored direction. The inner columns
// (2 .. width - 3) go four at a time through SSE4.2 (64-bit squares and
// compares), eight at a time with AVX2 when the processor has it, in 32-bit
// lanes where the window is narrow; the border columns and the scalar path
// test every sample position. Only columns 2 .. width - 3 are estimated: the
// border columns copy theirs.
#include "gradient.h"

#include <nmmintrin.h>
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "families.h"
#include "gradient_window.h"
#include "kernel_rows.h"
#include "kernels/simd.h"
#include "ycc_channels.h"

namespace VT_PSDK_NS {
namespace qf::grad {
namespace {

constexpr auto& kPairs = kDirectionPairs;
constexpr std::int32_t kChunk = kDirectionChunk;
using Window = DirectionWindow;

inline std::int32_t channelOf(const YccPixel& p, int channel) noexcept {
  return channel == 0 ? signedLuma(p) : channel == 1 ? std::int32_t{p.cr} : std::int32_t{p.cb};
}

// Fills one window row: index i is column x0 - 2 + i; columns outside the
// row read 0. Widens [lo, hi] to the values read.
template <int Channel>
void fillRow(std::int32_t* v, const YccPixel* row, std::int32_t x0, std::int32_t count, std::int32_t width,
             bool vector, bool avx2, std::int32_t& lo, std::int32_t& hi) noexcept {
  const std::int32_t n = count + 4;
  const std::int32_t first = std::clamp(2 - x0, 0, n), end = std::clamp(width - x0 + 2, first, n);
  if (first > 0 || end < n) lo = std::min(lo, 0), hi = std::max(hi, 0);
  std::int32_t i = 0;
  for (; i < first; ++i) v[i] = 0;
  if (avx2) i += channelValuesAvx2(row + (x0 - 2 + i), Channel, end - i, v + i, lo, hi);
  if (vector) {
    __m128i mn = _mm_set1_epi32(lo), mx = _mm_set1_epi32(hi);
    for (; i + 4 <= end; i += 4) {
      const __m128i c = channel4<Channel>(row + (x0 - 2 + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), c);
      mn = _mm_min_epi32(mn, c);
      mx = _mm_max_epi32(mx, c);
    }
    mn = _mm_min_epi32(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(1, 0, 3, 2)));
    mx = _mm_max_epi32(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = std::min(_mm_cvtsi128_si32(mn), _mm_extract_epi32(mn, 1));
    hi = std::max(_mm_cvtsi128_si32(mx), _mm_extract_epi32(mx, 1));
  }
  for (; i < end; ++i) {
    v[i] = channelOf(row[x0 - 2 + i], Channel);
    lo = std::min(lo, v[i]);
    hi = std::max(hi, v[i]);
  }
  for (; i < n; ++i) v[i] = 0;
}

void fill(Window& w, const YccPixel* const rows[5], int channel, std::int32_t x0, std::int32_t count,
          std::int32_t width, bool vector, bool avx2) noexcept {
  std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = std::numeric_limits<std::int32_t>::min();
  w.narrow = true;
  for (int k = 0; k < 5; ++k) {
    w.rowInside[k] = rows[k] != nullptr;
    if (rows[k] == nullptr) {
      std::fill_n(w.v[k], count + 4, 0);
      w.narrow = false;
    } else if (channel == 0) {
      fillRow<0>(w.v[k], rows[k], x0, count, width, vector, avx2, lo, hi);
    } else if (channel == 1) {
      fillRow<1>(w.v[k], rows[k], x0, count, width, vector, avx2, lo, hi);
    } else {
      fillRow<2>(w.v[k], rows[k], x0, count, width, vector, avx2, lo, hi);
    }
  }
  w.narrow = w.narrow && std::int64_t{hi} - lo <= 65535;
}

// The direction of least cost (cost[1..8], cost 1 not yet capped), ties
// broken by kTieBreak; 0 when direction 1 wins at the cap.
inline std::uint8_t directionOf(std::int64_t cost[9]) noexcept {
  cost[1] = std::min(cost[1], kCostCap);
  std::int64_t best = cost[1];
  for (int d = 2; d <= 8; ++d) best = std::min(best, cost[d]);
  unsigned e = (cost[1] <= cost[5] ? 256u : 0u) | (cost[1] == kCostCap ? 512u : 0u);
  for (int d = 1; d <= 8; ++d) e |= cost[d] == best ? 1u << (d - 1) : 0u;
  return kTieBreak[e];
}

// Direction of the pixel at window index i (column x), testing every sample.
std::uint8_t directionAt(const Window& w, std::int32_t i, std::int32_t x, std::int32_t width) noexcept {
  const std::int64_t c = w.v[2][i];
  std::int64_t cost[9];
  for (int d = 1; d <= 8; ++d) {
    std::int64_t sum = 0;
    for (const auto& s : kPairs[d]) {
      const std::int32_t sx = x + s[0];
      const int k = 2 + s[1];
      if (!w.rowInside[k] || sx < 0 || sx >= width) {
        sum += kOutsideTerm;
      } else {
        const std::int64_t h = (c - w.v[k][i + s[0]]) >> 1;
        sum += h * h;
      }
    }
    cost[d] = sum;
  }
  return directionOf(cost);
}

// Directions of the four pixels at window indexes i .. i + 3, all of whose
// samples lie inside the image's columns.
void directions4(const Window& w, std::int32_t i, std::uint8_t out[4]) noexcept {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.v[2][i]));
  const __m128i outside = _mm_set1_epi64x(kOutsideTerm);
  // Squares of one side for pixels {0, 2} (even) and {1, 3} (odd).
  auto squares = [&](int k, int dx, __m128i& even, __m128i& odd) {
    if (!w.rowInside[k]) {
      even = odd = outside;
      return;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.v[k][i + dx]));
    const __m128i h = _mm_srai_epi32(_mm_sub_epi32(c, v), 1);
    even = _mm_mul_epi32(h, h);
    const __m128i hOdd = _mm_srli_epi64(h, 32);
    odd = _mm_mul_epi32(hOdd, hOdd);
  };
  const __m128i cap = _mm_set1_epi64x(kCostCap);
  __m128i costEven[9], costOdd[9];
  for (int d = 1; d <= 8; ++d) {
    __m128i ae, ao, be, bo;
    squares(2 + kPairs[d][0][1], kPairs[d][0][0], ae, ao);
    squares(2 + kPairs[d][1][1], kPairs[d][1][0], be, bo);
    costEven[d] = _mm_add_epi64(ae, be);
    costOdd[d] = _mm_add_epi64(ao, bo);
  }
  // The tie-break entry of each pixel, as directionOf() forms it.
  const auto entries = [&](__m128i* cost) {
    cost[1] = _mm_blendv_epi8(cost[1], cap, _mm_cmpgt_epi64(cost[1], cap));
    __m128i best = cost[1];
    for (int d = 2; d <= 8; ++d) best = _mm_blendv_epi8(best, cost[d], _mm_cmpgt_epi64(best, cost[d]));
    __m128i e = _mm_andnot_si128(_mm_cmpgt_epi64(cost[1], cost[5]), _mm_set1_epi64x(256));
    e = _mm_or_si128(e, _mm_and_si128(_mm_cmpeq_epi64(cost[1], cap), _mm_set1_epi64x(512)));
    for (int d = 1; d <= 8; ++d)
      e = _mm_or_si128(e, _mm_and_si128(_mm_cmpeq_epi64(cost[d], best), _mm_set1_epi64x(1 << (d - 1))));
    return e;
  };
  const __m128i e = entries(costEven), o = entries(costOdd);
  out[0] = kTieBreak[static_cast<std::size_t>(_mm_cvtsi128_si64(e))];
  out[2] = kTieBreak[static_cast<std::size_t>(_mm_extract_epi64(e, 1))];
  out[1] = kTieBreak[static_cast<std::size_t>(_mm_cvtsi128_si64(o))];
  out[3] = kTieBreak[static_cast<std::size_t>(_mm_extract_epi64(o, 1))];
}

// Directions of one channel for columns x0 .. x0 + count - 1 into dir.
void channelDirections(const YccPixel* const rows[5], int channel, std::int32_t x0, std::int32_t count,
                       std::int32_t width, bool vector, bool avx2, std::uint8_t* dir) noexcept {
  Window w;
  fill(w, rows, channel, x0, count, width, vector, avx2);
  std::int32_t j = 0;
  auto scalarUpTo = [&](std::int32_t end) {
    for (; j < end; ++j) dir[j] = directionAt(w, j + 2, x0 + j, width);
  };
  if (vector) {
    // Columns 2 .. width - 3 have every sample column inside the image.
    const std::int32_t innerFirst = std::clamp(2 - x0, 0, count);
    const std::int32_t innerEnd = std::clamp(width - 2 - x0, innerFirst, count);
    scalarUpTo(innerFirst);
    if (avx2) j = directionsAvx2(w, j, innerEnd, dir);
    for (; j + 4 <= innerEnd; j += 4) directions4(w, j + 2, dir + j);
  }
  scalarUpTo(count);
}

void gradientTempBuffer(Range r, ImageIn ycc, ImageIn edge, ImageOut scratch, const Record& record) {
  const auto rec = takeRecord<GradientParams>(record, r.row);
  const MapPixel* e = edge.row<MapPixel>(r.row);
  MapPixel* out = scratch.row<MapPixel>(r.row);
  if (ycc.row<YccPixel>(r.row) == nullptr || e == nullptr || out == nullptr) return;
  // The two rows and columns along each border take the direction of the
  // nearest pixel whose 5 x 5 window lies inside the image: a window that
  // leaves the image can only choose the directions that stay inside, and
  // would run the smoothing across an edge that meets the border.
  const std::int32_t height = ycc.dims.rows, width = ycc.dims.width;
  const std::int64_t at = height >= 5 ? std::clamp<std::int64_t>(r.row, 2, height - 3) : r.row;
  const YccPixel* rows[5];
  for (int k = 0; k < 5; ++k) rows[k] = ycc.row<YccPixel>(at + k - 2);
  const std::int32_t n = usableColumns({r.end, edge.dims.width, width, scratch.dims.width});
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  const bool avx2 = kernels::simdLevel() == kernels::SimdLevel::avx2;
  const int channels = rec.color == 1 ? 3 : 1;
  const bool inset = width >= 5;
  std::uint8_t left[3] = {}, right[3] = {};
  if (inset) {
    for (int ch = 0; ch < channels; ++ch) {
      channelDirections(rows, ch, 2, 1, width, vector, avx2, &left[ch]);
      channelDirections(rows, ch, width - 3, 1, width, vector, avx2, &right[ch]);
    }
  }
  std::uint8_t dir[3][kChunk];
  for (std::int32_t x0 = 0; x0 < n; x0 += kChunk) {
    const std::int32_t count = std::min(kChunk, n - x0);
    // Only the columns that keep their own direction are estimated.
    const std::int32_t first = inset ? std::clamp(2 - x0, 0, count) : 0;
    const std::int32_t end = inset ? std::clamp(width - 2 - x0, first, count) : count;
    for (int ch = 0; ch < channels; ++ch) {
      std::fill(dir[ch], dir[ch] + first, left[ch]);
      if (end > first) channelDirections(rows, ch, x0 + first, end - first, width, vector, avx2, dir[ch] + first);
      std::fill(dir[ch] + end, dir[ch] + count, right[ch]);
    }
    if (channels == 3) {
      for (std::int32_t j = 0; j < count; ++j) {
        const MapPixel& m = e[x0 + j];
        out[x0 + j] = MapPixel{m.x >= 2 ? dir[0][j] : std::uint8_t{0}, m.y >= 2 ? dir[1][j] : std::uint8_t{0},
                               m.z >= 2 ? dir[2][j] : std::uint8_t{0}, 0};
      }
    } else {
      std::int32_t j = 0;
      if (vector) {
        // Four pixels at a time: the direction in bytes 0..2 where the edge
        // byte 0 is at least 2.
        const __m128i spread = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
        for (; j + 4 <= count; j += 4) {
          std::int32_t four;
          std::memcpy(&four, dir[0] + j, 4);
          const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + x0 + j));
          const __m128i strong = _mm_cmpgt_epi32(_mm_and_si128(m, _mm_set1_epi32(0xff)), _mm_set1_epi32(1));
          const __m128i d = _mm_shuffle_epi8(_mm_cvtsi32_si128(four), spread);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0 + j), _mm_and_si128(d, strong));
        }
      }
      for (; j < count; ++j) {
        const std::uint8_t d = e[x0 + j].x >= 2 ? dir[0][j] : 0;
        out[x0 + j] = MapPixel{d, d, d, 0};
      }
    }
  }
}

// (8 - circular distance)^2 of a direction byte n to the candidates 1..8
// (lane i - 1 for candidate i); a zero byte adds nothing.
struct alignas(16) ScoreRow {
  std::int32_t s[8];
};
constexpr auto kScore = [] {
  std::array<ScoreRow, 256> t{};
  for (int n = 1; n < 256; ++n) {
    for (int i = 1; i <= 8; ++i) {
      const int a = n > i ? n - i : i - n;
      const int d = std::min(a, 8 - a);
      t[n].s[i - 1] = (8 - d) * (8 - d);
    }
  }
  return t;
}();

// The corrected direction of centre byte a from the candidate scores in
// lanes lo (1..4) and hi (5..8): a unless another scores strictly higher,
// kTieBreak among the candidates of the highest score (h when candidate 1
// scores at least as much as 5).
inline std::int32_t vote(std::int32_t a, __m128i lo, __m128i hi) noexcept {
  alignas(16) std::int32_t score[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(score), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(score + 4), hi);
  const std::int32_t top = *std::max_element(score, score + 8);
  if (a >= 1 && a <= 8 && score[a - 1] == top) return a;
  if (a > 8 && top <= 0) return 0;
  unsigned mask = 0;
  for (int i = 1; i <= 8; ++i) mask |= score[i - 1] == top ? 1u << (i - 1) : 0u;
  return kTieBreak[mask | (score[0] >= score[4] ? 256u : 0u)];
}

// vote() without a branch per candidate.
inline std::int32_t voteByMax(std::int32_t a, __m128i lo, __m128i hi) noexcept {
  __m128i m = _mm_max_epi32(lo, hi);
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  const int top = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, m))) |
                  (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, m))) << 4);
  const bool horizontal = _mm_cvtsi128_si32(lo) >= _mm_cvtsi128_si32(hi);
  const std::int32_t tie = kTieBreak[static_cast<unsigned>(top) | (horizontal ? 256u : 0u)];
  if (a <= 8) return (top >> (a - 1)) & 1 ? a : tie;
  return _mm_cvtsi128_si32(m) > 0 ? tie : 0;
}

// Scores of one column of the 3 x 3 neighbourhood (above, centre, below).
struct ColumnScore {
  __m128i lo, hi;
};
template <int Channel>
inline ColumnScore columnScore(const MapPixel* above, const MapPixel* centre, const MapPixel* below,
                               std::int32_t x) noexcept {
  auto byteOf = [](const MapPixel& p) { return Channel == 0 ? p.x : Channel == 1 ? p.y : p.z; };
  const ScoreRow& a = kScore[byteOf(above[x])];
  const ScoreRow& c = kScore[byteOf(centre[x])];
  const ScoreRow& b = kScore[byteOf(below[x])];
  auto lane = [](const ScoreRow& r, int off) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r.s + off)); };
  return {_mm_add_epi32(_mm_add_epi32(lane(a, 0), lane(c, 0)), lane(b, 0)),
          _mm_add_epi32(_mm_add_epi32(lane(a, 4), lane(c, 4)), lane(b, 4))};
}

// Corrects byte Channel of columns 1 .. last - 1, the neighbourhood scores
// summed as three rolling column scores.
template <int Channel>
void correctRow(const MapPixel* above, const MapPixel* centre, const MapPixel* below, std::int32_t last,
                MapPixel* out) noexcept {
  if (last < 2) return;
  ColumnScore prev = columnScore<Channel>(above, centre, below, 0);
  ColumnScore cur = columnScore<Channel>(above, centre, below, 1);
  for (std::int32_t x = 1; x < last; ++x) {
    const ColumnScore next = columnScore<Channel>(above, centre, below, x + 1);
    const std::int32_t a = Channel == 0 ? centre[x].x : Channel == 1 ? centre[x].y : centre[x].z;
    std::int32_t d = 0;
    if (a != 0) {
      d = voteByMax(a, _mm_add_epi32(_mm_add_epi32(prev.lo, cur.lo), next.lo),
                    _mm_add_epi32(_mm_add_epi32(prev.hi, cur.hi), next.hi));
    }
    (Channel == 0 ? out[x].x : Channel == 1 ? out[x].y : out[x].z) = static_cast<unsigned char>(d);
    prev = cur;
    cur = next;
  }
}

void gradientCorrection(Range r, ImageIn raw, ImageOut dirMap, const Record& record) {
  const auto rec = takeRecord<GradientParams>(record, r.row);
  const MapPixel* centre = raw.row<MapPixel>(r.row);
  MapPixel* out = dirMap.row<MapPixel>(r.row);
  if (centre == nullptr || out == nullptr) return;
  const MapPixel* above = r.row > 0 ? raw.row<MapPixel>(std::int64_t{r.row} - 1) : centre;
  const MapPixel* below = raw.row<MapPixel>(std::int64_t{r.row} + 1);
  if (above == nullptr) above = centre;
  if (below == nullptr) below = centre;
  const std::int32_t n = usableColumns({r.end, raw.dims.width, dirMap.dims.width});
  for (std::int32_t x = 0; x < n; ++x) out[x] = centre[x];
  // Columns 1 .. last - 1 read their right neighbour: bounded by both maps.
  const std::int32_t last = std::min({n, raw.dims.width - 1, dirMap.dims.width - 1});
  const int channels = rec.color == 1 ? 3 : 1;
  if (kernels::simdLevel() == kernels::SimdLevel::avx2) {
    // The score rows, eight values each, one after the other.
    static_assert(sizeof(ScoreRow) == 8 * sizeof(std::int32_t));
    const auto* table = reinterpret_cast<const std::int32_t*>(kScore.data());
    const auto bytes = [](const MapPixel* p) { return reinterpret_cast<const std::uint8_t*>(p); };
    for (int ch = 0; ch < channels; ++ch)
      correctRowAvx2(bytes(above), bytes(centre), bytes(below), ch, last, table, reinterpret_cast<std::uint8_t*>(out));
    return;
  }
  if (kernels::simdLevel() != kernels::SimdLevel::scalar) {
    correctRow<0>(above, centre, below, last, out);
    if (channels == 3) {
      correctRow<1>(above, centre, below, last, out);
      correctRow<2>(above, centre, below, last, out);
    }
    return;
  }
  for (std::int32_t x = 1; x < last; ++x) {
    for (int ch = 0; ch < channels; ++ch) {
      const auto d = static_cast<unsigned char>(_gradientCorrector(ch, above, centre, below, x, rec.color));
      (ch == 0 ? out[x].x : ch == 1 ? out[x].y : out[x].z) = d;
    }
  }
}

constexpr KernelRegistration kGradient[] = {
    registration<&gradientTempBuffer>(kGradientRange.first),
    registration<&gradientCorrection>(kGradientRange.first + 1),
};

}  // namespace

std::int32_t _gradientCorrector(std::int32_t channel, const MapPixel* above, const MapPixel* centre,
                                const MapPixel* below, std::int32_t column, std::int32_t) noexcept {
  auto byteOf = [channel](const MapPixel& p) { return channel == 0 ? p.x : channel == 1 ? p.y : p.z; };
  const std::int32_t a = byteOf(centre[column]);
  if (a == 0) return 0;
  const std::uint8_t values[9] = {static_cast<std::uint8_t>(a), byteOf(centre[column - 1]), byteOf(centre[column + 1]),
                                  byteOf(above[column - 1]),    byteOf(above[column]),      byteOf(above[column + 1]),
                                  byteOf(below[column - 1]),    byteOf(below[column]),      byteOf(below[column + 1])};
  // Scores of the candidates 1..8, summed as two four-lane rows.
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  for (const std::uint8_t v : values) {
    lo = _mm_add_epi32(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(kScore[v].s)));
    hi = _mm_add_epi32(hi, _mm_load_si128(reinterpret_cast<const __m128i*>(kScore[v].s + 4)));
  }
  return vote(a, lo, hi);
}

}  // namespace qf::grad

std::span<const KernelRegistration> gradientKernels() { return qf::grad::kGradient; }

}  // namespace VT_PSDK_NS
