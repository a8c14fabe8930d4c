// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid step, the two-pass 2x bicubic upscale of a YCC image and the
// hash-buffer fill.
#include <smmintrin.h>

#include <algorithm>

#include "kernel_support.h"
#include "kernels/common_lists.h"
#include "kernels/simd.h"
#include "ycc_lanes.h"

namespace VT_PSDK_NS::kernels {
namespace {

// Lanes of a YCC pixel in the order the upscaler keeps them.
inline Px4xI upLanes(const YCC& p) noexcept { return {{signedLuma(p), p.cr, p.cb, alpha16(p)}}; }

// A YCC pixel from upscaled lanes; the alpha overshoot of the cubic is
// clamped so that it cannot wrap into the opposite alpha.
inline YCC fromUpLanes(const std::int32_t* v) noexcept {
  return makeYCC(v[0], std::clamp(v[3], 0, 65535), v[1], v[2]);
}

// Next pyramid level: trunc(sum of a 3 x 3 block x 1/9 + 0.5) per channel.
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
  // Four outputs at a time from eight source columns 2x .. 2x + 7 and the
  // column 2x - 1 carried from the block before, away from both edges.
  bool apart = simdLevel() != SimdLevel::scalar && r.end > r.first;
  for (const YCC* row : in) {
    apart = apart &&
            !overlaps(row, std::size_t(w) * sizeof(YCC), out + r.first, std::size_t(r.end - r.first) * sizeof(YCC));
  }
  const std::int32_t first = std::max(x, 2);
  if (apart && first + 4 <= r.end && 2 * first + 8 <= w) {
    using lanes::Ycc4;
    const auto rowSum = [&](std::int32_t c) {
      const Ycc4 a = lanes::ycc4(in[0] + c), b = lanes::ycc4(in[1] + c), d = lanes::ycc4(in[2] + c);
      return Ycc4{_mm_add_epi32(_mm_add_epi32(a.luma, b.luma), d.luma), _mm_add_epi32(_mm_add_epi32(a.cr, b.cr), d.cr),
                  _mm_add_epi32(_mm_add_epi32(a.cb, b.cb), d.cb),
                  _mm_add_epi32(_mm_add_epi32(a.alpha, b.alpha), d.alpha)};
    };
    const auto even = [](__m128i a, __m128i b) {
      return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const auto odd = [](__m128i a, __m128i b) {
      return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const auto avg = [](__m128i s) {
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), _mm_set1_ps(0.11111111f)), _mm_set1_ps(0.5f)));
    };
    for (; x < first; ++x) one(x);
    // Lane 3 of the carry: the column 2x - 1.
    Ycc4 carry = rowSum(2 * first - 4);
    for (; x + 4 <= r.end && 2 * x + 8 <= w; x += 4) {
      const Ycc4 a = rowSum(2 * x), b = rowSum(2 * x + 4);
      __m128i sum[4];
      const __m128i* la[4] = {&a.luma, &a.cr, &a.cb, &a.alpha};
      const __m128i* lb[4] = {&b.luma, &b.cr, &b.cb, &b.alpha};
      __m128i* lc[4] = {&carry.luma, &carry.cr, &carry.cb, &carry.alpha};
      for (int k = 0; k < 4; ++k) {
        const __m128i o = odd(*la[k], *lb[k]);
        sum[k] = _mm_add_epi32(_mm_add_epi32(even(*la[k], *lb[k]), o), _mm_alignr_epi8(o, *lc[k], 12));
        *lc[k] = o;
      }
      lanes::storeYcc(out + x, avg(sum[0]), avg(sum[3]), avg(sum[1]), avg(sum[2]));
    }
  }
  for (; x < r.end; ++x) one(x);
}

namespace detail {

// Division by 2^n toward zero.
template <int n>
inline __m128i divPow2(__m128i v) {
  return _mm_srai_epi32(_mm_add_epi32(v, _mm_srli_epi32(_mm_srai_epi32(v, 31), 32 - n)), n);
}

// Columns j .. end - 1 of the horizontal pass (each with both neighbours on
// either side and an odd output column), four at a time; the first column
// left for the per-pixel path.
std::int32_t bicubicRowSse(const YCC* in, YCC* out, Px4xI* tmp, std::int32_t j, std::int32_t end) {
  using lanes::Ycc4;
  const auto taps = [](__m128i pm, __m128i p0, __m128i p1, __m128i p2) {
    return _mm_sub_epi32(lanes::mul(_mm_add_epi32(p0, p1), 36), lanes::mul(_mm_add_epi32(pm, p2), 4));
  };
  for (; j + 4 <= end; j += 4) {
    const Ycc4 m = lanes::ycc4(in + j - 1), a = lanes::ycc4(in + j), b = lanes::ycc4(in + j + 1),
               c = lanes::ycc4(in + j + 2);
    __m128i u[4] = {taps(m.luma, a.luma, b.luma, c.luma), taps(m.cr, a.cr, b.cr, c.cr), taps(m.cb, a.cb, b.cb, c.cb),
                    taps(m.alpha, a.alpha, b.alpha, c.alpha)};
    // The odd output pixels.
    alignas(16) YCC odd[4];
    const __m128i alpha = _mm_min_epi32(_mm_max_epi32(divPow2<6>(u[3]), _mm_setzero_si128()), _mm_set1_epi32(65535));
    lanes::storeYcc(odd, divPow2<6>(u[0]), alpha, divPow2<6>(u[1]), divPow2<6>(u[2]));
    const __m128i s01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i s23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 2));
    const __m128i o01 = _mm_load_si128(reinterpret_cast<const __m128i*>(odd));
    const __m128i o23 = _mm_load_si128(reinterpret_cast<const __m128i*>(odd + 2));
    auto* o = reinterpret_cast<__m128i*>(out + 2 * j);
    _mm_storeu_si128(o, _mm_unpacklo_epi64(s01, o01));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi64(s01, o01));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi64(s23, o23));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi64(s23, o23));
    // The intermediate: 64 x the source pixel, then the taps, per pixel.
    __m128i e[4] = {_mm_slli_epi32(a.luma, 6), _mm_slli_epi32(a.cr, 6), _mm_slli_epi32(a.cb, 6),
                    _mm_slli_epi32(a.alpha, 6)};
    lanes::transpose(e[0], e[1], e[2], e[3]);
    lanes::transpose(u[0], u[1], u[2], u[3]);
    auto* t = reinterpret_cast<__m128i*>(tmp + 2 * j);
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(t + 2 * k, e[k]);
      _mm_storeu_si128(t + 2 * k + 1, u[k]);
    }
  }
  return j;
}

}  // namespace detail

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
  // Inner columns four at a time, when every row is apart.
  const std::int32_t inner = std::min({r.end, w - 2, dw / 2});
  if (simdLevel() != SimdLevel::scalar && out != nullptr && tmp != nullptr && inner > std::max(j, 1)) {
    const std::size_t inBytes = std::size_t(w) * sizeof(YCC);
    const bool apart = !overlaps(in, inBytes, out, std::size_t(dw) * sizeof(YCC)) &&
                       !overlaps(in, inBytes, tmp, std::size_t(dw) * sizeof(Px4xI)) &&
                       !overlaps(out, std::size_t(dw) * sizeof(YCC), tmp, std::size_t(dw) * sizeof(Px4xI));
    if (apart) {
      if (j < 1) one(j++);
      j = detail::bicubicRowSse(in, out, tmp, j, inner);
    }
  }
  for (; j < r.end && 2 * j < dw; ++j) one(j);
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

// Two pixels at a time, the lanes of each in one vector.
inline __m128i oddLanes(const Taps& t, std::int32_t j) {
  auto at = [&](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.rows[n] + j)); };
  const __m128i c = _mm_sub_epi32(_mm_mullo_epi32(_mm_add_epi32(at(1), at(2)), _mm_set1_epi32(72)),
                                  _mm_mullo_epi32(_mm_add_epi32(at(0), at(3)), _mm_set1_epi32(8)));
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
  bool apart = simdLevel() >= SimdLevel::sse && n >= 2;
  for (const Px4xI* row : t.rows) {
    apart = apart && !overlaps(row + r.first, n * sizeof(Px4xI), out + r.first, n * sizeof(YCC));
  }
  if (apart) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(65535);
    for (; j + 4 <= r.end; j += 4) {
      // Pixel lanes of four pixels turned into channel lanes.
      __m128i p0 = oddLanes(t, j), p1 = oddLanes(t, j + 1), p2 = oddLanes(t, j + 2), p3 = oddLanes(t, j + 3);
      lanes::transpose(p0, p1, p2, p3);
      lanes::storeYcc(out + j, p0, _mm_min_epi32(_mm_max_epi32(p3, zero), top), p1, p2);
    }
    for (; j + 2 <= r.end; j += 2) {
      alignas(16) std::int32_t v[8];
      for (int p = 0; p < 2; ++p) {
        __m128i lanes = oddLanes(t, j + p);
        lanes = _mm_blend_epi16(lanes, _mm_min_epi32(_mm_max_epi32(lanes, zero), top), 0xc0);
        _mm_store_si128(reinterpret_cast<__m128i*>(v + 4 * p), lanes);
      }
      out[j] = makeYCC(v[0], v[3], v[1], v[2]);
      out[j + 1] = makeYCC(v[4], v[7], v[5], v[6]);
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
