// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid step, the two-pass 2x bicubic upscale of a YCC image and the
// hash-buffer fill.
#include <smmintrin.h>

#include <algorithm>

#include "kernel_support.h"
#include "kernels/common_lists.h"
#include "kernels/simd.h"
#include "pyramid_avx2.h"
#include "ycc_lanes.h"

namespace VT_PSDK_NS::kernels {
namespace {

// Lanes of a YCC pixel in the order the upscaler keeps them.
inline Px4xI upLanes(const YCC& p) noexcept { return {{signedLuma(p), p.cr, p.cb, alpha16(p)}}; }

// A YCC pixel from upscaled lanes; the alpha overshoot of the cubic is
// clamped so that it cannot wrap into the opposite alpha.
inline YCC fromUpLanes(const std::int32_t* v) noexcept { return makeYCC(v[0], std::clamp(v[3], 0, 65535), v[1], v[2]); }

// Sums of the three source rows for columns c .. c + 3.
struct ColumnSums {
  __m128i luma, cr, cb, alpha;
};
__attribute__((always_inline)) inline ColumnSums columnSums(const YCC* const in[3], std::int32_t c) {
  const lanes::Ycc4 a = lanes::ycc4(in[0] + c), b = lanes::ycc4(in[1] + c), d = lanes::ycc4(in[2] + c);
  const auto sum = [](__m128i x, __m128i y, __m128i z) { return _mm_add_epi32(_mm_add_epi32(x, y), z); };
  return {sum(a.luma, b.luma, d.luma), sum(a.cr, b.cr, d.cr), sum(a.cb, b.cb, d.cb), sum(a.alpha, b.alpha, d.alpha)};
}

// Lanes 0, 2 (even) or 1, 3 (odd) of a, then of b.
inline __m128i evenOf(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i oddOf(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

inline __m128i average9(__m128i s) {
  const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_set1_ps(0.11111111f)), _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(f);
}

// Next pyramid level: trunc(sum of a 3 x 3 block x 1/9 + 0.5) per channel.
// Groups of four destination pixels whose blocks need no clamped column sum
// each source column of the three rows once: output x takes the column sums
// 2x - 1, 2x and 2x + 1, the odd sums carried from one group to the next.
void pyramidStep(Range r, ImageIn src, ImageOut dst) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  if (rows <= 0 || w <= 0) return;
  const std::int32_t m = std::min(2 * r.row, rows - 1);
  const YCC* in[3] = {src.row<YCC>(std::max(m - 1, 0)), src.row<YCC>(m), src.row<YCC>(std::min(m + 1, rows - 1))};
  YCC* out = dst.row<YCC>(r.row);
  if (in[0] == nullptr || in[1] == nullptr || in[2] == nullptr || out == nullptr) return;
  const auto one = [&](std::int32_t x) {
    const std::int32_t cols[3] = {std::max(2 * x - 1, 0), 2 * x, std::min(2 * x + 1, w - 1)};
    std::int32_t luma = 0, a16 = 0, cr = 0, cb = 0;
    for (const YCC* row : in) {
      for (const std::int32_t c : cols) {
        luma += signedLuma(row[c]);
        a16 += alpha16(row[c]);
        cr += row[c].cr;
        cb += row[c].cb;
      }
    }
    auto avg = [](std::int32_t s) { return trunc32(static_cast<float>(s) * 0.11111111f + 0.5f); };
    out[x] = makeYCC(avg(luma), avg(a16), avg(cr), avg(cb));
  };
  std::int32_t x = r.first;
  // Groups start at x >= 2 (the carried sum of column 2x - 1 comes from
  // columns 2x - 4 .. 2x - 1) and end where column 2x + 7 is still inside.
  const std::int32_t first = std::max(x, 2);
  const std::int32_t inner = std::min(r.end, w / 2);
  const std::size_t outBytes = std::size_t(std::max(inner - first, 0)) * sizeof(YCC);
  // Source columns from 2 first - 8 (the eight-pixel path's carried sums) to
  // 2 inner - 1.
  const std::int32_t from = std::max(2 * first - 8, 0);
  bool grouped = inner - first >= 4 && simdLevel() >= SimdLevel::sse;
  for (const YCC* row : in) {
    grouped = grouped && !overlaps(row + from, std::size_t(2 * inner - from) * sizeof(YCC), out + first, outBytes);
  }
  if (grouped) {
    if (simdLevel() == SimdLevel::avx2) {
      // Eight at a time from x >= 4 (the carried sum comes from columns
      // 2x - 8 .. 2x - 1), the rest by fours.
      for (; x < std::max(first, 4); ++x) one(x);
      const void* rows[3] = {in[0], in[1], in[2]};
      x = detail::pyramidRowAvx2(rows, out, x, inner);
    }
    for (; x < first; ++x) one(x);
    ColumnSums carried = columnSums(in, 2 * x - 4);
    // One channel of the group: the odd column sums 2x - 1, 2x + 1, ... are
    // the last one carried and the group's first three.
    const auto average = [](__m128i a, __m128i b, __m128i& odd) {
      const __m128i next = oddOf(a, b);
      const __m128i before = _mm_alignr_epi8(next, odd, 12);
      odd = next;
      return average9(_mm_add_epi32(_mm_add_epi32(before, evenOf(a, b)), next));
    };
    for (; x + 4 <= inner; x += 4) {
      const ColumnSums a = columnSums(in, 2 * x), b = columnSums(in, 2 * x + 4);
      const __m128i luma = average(a.luma, b.luma, carried.luma), cr = average(a.cr, b.cr, carried.cr);
      const __m128i cb = average(a.cb, b.cb, carried.cb), alpha = average(a.alpha, b.alpha, carried.alpha);
      lanes::storeYcc(out + x, luma, alpha, cr, cb);
    }
  }
  for (; x < r.end; ++x) one(x);
}

// Four source pixels j .. j + 3 as lanes of the upscaler's order.
struct Up4 {
  __m128i v[4];  // luma, Cr, Cb, alpha
};
inline Up4 up4(const YCC* p) {
  const lanes::Ycc4 l = lanes::ycc4(p);
  return {{l.luma, l.cr, l.cb, l.alpha}};
}

// Horizontal pass of the columns j .. j + 3, all with both neighbours on
// each side inside the row and both destination columns inside.
inline void bicubicStage1Group(const YCC* in, std::int32_t j, YCC* out, Px4xI* tmp) {
  const Up4 pm = up4(in + j - 1), p0 = up4(in + j), p1 = up4(in + j + 1), p2 = up4(in + j + 2);
  __m128i even[4], odd[4], v[4];
  for (int k = 0; k < 4; ++k) {
    odd[k] =
        _mm_sub_epi32(lanes::mul(_mm_add_epi32(p0.v[k], p1.v[k]), 36), lanes::mul(_mm_add_epi32(pm.v[k], p2.v[k]), 4));
    even[k] = _mm_slli_epi32(p0.v[k], 6);
    // Division by 64 toward zero: add 63 to negative values before the shift.
    v[k] = _mm_srai_epi32(_mm_add_epi32(odd[k], _mm_srli_epi32(_mm_srai_epi32(odd[k], 31), 32 - 6)), 6);
  }
  v[3] = _mm_min_epi32(_mm_max_epi32(v[3], _mm_setzero_si128()), _mm_set1_epi32(65535));
  alignas(16) YCC computed[4];
  lanes::storeYcc(computed, v[0], v[3], v[1], v[2]);
  lanes::transpose(even[0], even[1], even[2], even[3]);
  lanes::transpose(odd[0], odd[1], odd[2], odd[3]);
  auto* t = reinterpret_cast<__m128i*>(tmp + 2 * j);
  for (int q = 0; q < 4; ++q) {
    _mm_storeu_si128(t + 2 * q, even[q]);
    _mm_storeu_si128(t + 2 * q + 1, odd[q]);
  }
  const __m128i c01 = _mm_load_si128(reinterpret_cast<const __m128i*>(computed));
  const __m128i c23 = _mm_load_si128(reinterpret_cast<const __m128i*>(computed + 2));
  const __m128i s01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
  const __m128i s23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 2));
  auto* o = reinterpret_cast<__m128i*>(out + 2 * j);
  _mm_storeu_si128(o, _mm_unpacklo_epi64(s01, c01));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi64(s01, c01));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi64(s23, c23));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi64(s23, c23));
}

// Horizontal pass: even destination rows and the 64x intermediate.
void bicubicStage1(Range r, ImageIn src, ImageOut dst, ImageOut mid) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  const std::int32_t i = r.row;
  if (i > rows || rows <= 0) return;
  const std::int32_t s = i < rows ? i : rows - 1;
  const YCC* in = src.row<YCC>(s);
  YCC* out = 2 * i < dst.dims.rows ? dst.row<YCC>(2 * i) : nullptr;
  Px4xI* tmp = 2 * i < mid.dims.rows ? mid.row<Px4xI>(2 * i) : nullptr;
  if (in == nullptr) return;
  const std::int32_t dw = dst.dims.width;
  const auto one = [&](std::int32_t j) {
    const Px4xI p0 = upLanes(in[j]);
    Px4xI u;
    if (j > 0 && j + 2 < w) {
      const Px4xI pm = upLanes(in[j - 1]), p1 = upLanes(in[j + 1]), p2 = upLanes(in[j + 2]);
      for (int k = 0; k < 4; ++k) u.s[k] = 36 * (p0.s[k] + p1.s[k]) - 4 * (pm.s[k] + p2.s[k]);
    } else if (j + 1 < w) {
      const Px4xI p1 = upLanes(in[j + 1]);
      for (int k = 0; k < 4; ++k) u.s[k] = 32 * (p0.s[k] + p1.s[k]);
    } else {
      for (int k = 0; k < 4; ++k) u.s[k] = 64 * p0.s[k];
    }
    if (out != nullptr) out[2 * j] = in[j];
    if (tmp != nullptr) tmp[2 * j] = Px4xI{{64 * p0.s[0], 64 * p0.s[1], 64 * p0.s[2], 64 * p0.s[3]}};
    if (2 * j + 1 < dw) {
      if (tmp != nullptr) tmp[2 * j + 1] = u;
      if (out != nullptr) {
        const std::int32_t v[4] = {u.s[0] / 64, u.s[1] / 64, u.s[2] / 64, u.s[3] / 64};
        out[2 * j + 1] = fromUpLanes(v);
      }
    }
  };
  std::int32_t j = r.first;
  const std::int32_t end = std::min(r.end, (dw + 1) / 2);  // 2j < dw
  // Groups: 1 <= j, j + 5 < w (every tap of j + 3 inside) and 2j + 7 < dw.
  const std::int32_t first = std::max(j, 1);
  const std::int32_t inner = std::min({end, w - 2, dw / 2});
  if (out != nullptr && tmp != nullptr && inner - first >= 4 && simdLevel() >= SimdLevel::sse) {
    const std::size_t inBytes = std::size_t(inner - first + 3) * sizeof(YCC);
    const std::size_t n = std::size_t(2 * (inner - first));
    if (!overlaps(in + first - 1, inBytes, out + 2 * first, n * sizeof(YCC)) &&
        !overlaps(in + first - 1, inBytes, tmp + 2 * first, n * sizeof(Px4xI)) &&
        !overlaps(out + 2 * first, n * sizeof(YCC), tmp + 2 * first, n * sizeof(Px4xI))) {
      for (; j < first; ++j) one(j);
      if (simdLevel() == SimdLevel::avx2) j = detail::bicubicEvenRowAvx2(in, out, tmp, j, inner);
      for (; j + 4 <= inner; j += 4) bicubicStage1Group(in, j, out, tmp);
    }
  }
  for (; j < end; ++j) one(j);
}

// The four intermediate rows a vertical tap pair reads and their weights.
struct Taps {
  const Px4xI* rows[4];
};

inline void writeOdd(const Taps& t, std::int32_t j, YCC* out) noexcept {
  std::int32_t v[4];
  for (int k = 0; k < 4; ++k) {
    const std::int32_t c = 72 * (t.rows[1][j].s[k] + t.rows[2][j].s[k]) - 8 * (t.rows[0][j].s[k] + t.rows[3][j].s[k]);
    v[k] = c / 8192;
  }
  out[j] = fromUpLanes(v);
}

// One pixel's lanes, 72 (T1 + T2) - 8 (T0 + T3) / 8192 toward zero, the
// products as shifts (the same sums modulo 2^32).
inline __m128i oddLanes(const Taps& t, std::int32_t j) {
  auto at = [&](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.rows[n] + j)); };
  const __m128i inner = _mm_add_epi32(at(1), at(2)), outer = _mm_add_epi32(at(0), at(3));
  const __m128i c =
      _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(inner, 6), _mm_slli_epi32(inner, 3)), _mm_slli_epi32(outer, 3));
  // Division by 8192 toward zero: add 8191 to negative values before the shift.
  const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(c, 31), 32 - 13);
  return _mm_srai_epi32(_mm_add_epi32(c, bias), 13);
}

// Vertical pass: odd destination rows from the even intermediate rows.
void bicubicStage2(Range r, ImageIn mid, ImageOut dst) {
  const std::int32_t f = dst.dims.rows;
  const std::int32_t h = 2 * r.row + 1, g = 2 * r.row;
  if (h >= f) return;
  YCC* out = dst.row<YCC>(h);
  if (out == nullptr) return;
  Taps t;
  if (h < f - 1) {
    t.rows[0] = mid.row<Px4xI>(g > 0 ? g - 2 : g);
    t.rows[1] = mid.row<Px4xI>(g);
    t.rows[2] = mid.row<Px4xI>(g + 2);
    t.rows[3] = mid.row<Px4xI>(h < f - 3 ? g + 4 : g + 2);
  } else {
    // The last row copies the row above: 128 x T(g) over 8192 as the same
    // tap sum with all four rows at g.
    t.rows[0] = t.rows[1] = t.rows[2] = t.rows[3] = mid.row<Px4xI>(g);
  }
  for (const Px4xI* row : t.rows) {
    if (row == nullptr) return;
  }
  std::int32_t j = r.first;
  const auto n = static_cast<std::size_t>(std::max(r.end - r.first, 0));
  bool apart = simdLevel() >= SimdLevel::sse && n >= 4;
  for (const Px4xI* row : t.rows) {
    apart = apart && !overlaps(row + r.first, n * sizeof(Px4xI), out + r.first, n * sizeof(YCC));
  }
  if (apart) {
    // Four pixels' lanes, turned into channel vectors for the store.
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(65535);
    if (simdLevel() == SimdLevel::avx2) {
      const void* taps[4] = {t.rows[0], t.rows[1], t.rows[2], t.rows[3]};
      j = detail::bicubicOddRowAvx2(taps, out, j, r.end);
    }
    for (; j + 4 <= r.end; j += 4) {
      __m128i luma = oddLanes(t, j), cr = oddLanes(t, j + 1), cb = oddLanes(t, j + 2), alpha = oddLanes(t, j + 3);
      lanes::transpose(luma, cr, cb, alpha);  // pixels j .. j + 3 in, channels out
      lanes::storeYcc(out + j, luma, _mm_min_epi32(_mm_max_epi32(alpha, zero), top), cr, cb);
    }
  }
  for (; j < r.end; ++j) writeOdd(t, j, out);
}

struct HashRecord {
  std::int32_t step;
};

// Buffer byte i := image byte i x step, from the image's first byte.
void fillHashBuffer(Range r, ImageIn image, BufferOut buffer, HashRecord record) {
  const auto i = static_cast<std::uint32_t>(r.row);
  if (image.data == nullptr || buffer.data == nullptr || i >= buffer.size) return;
  const std::uint32_t offset = i * static_cast<std::uint32_t>(record.step);
  buffer.data[i] = image.data[offset];
}

constexpr KernelRegistration kPyramid[] = {
    reg<&pyramidStep>("process_scaleDown2Average2x_2YCC"),
    reg<&bicubicStage1>("process_scaleUp2Bicubic_stage1"),
    reg<&bicubicStage2>("process_scaleUp2Bicubic_stage2"),
    reg<&fillHashBuffer>("process_fillHashBuffer"),
};

}  // namespace
}  // namespace VT_PSDK_NS::kernels

namespace VT_PSDK_NS {
std::span<const KernelRegistration> pyramidKernels() { return kernels::kPyramid; }
}  // namespace VT_PSDK_NS
