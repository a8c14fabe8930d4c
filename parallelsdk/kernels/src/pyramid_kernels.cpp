// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid step, the two-pass 2x bicubic upscale of a YCC image and the
// hash-buffer fill.
#include <smmintrin.h>

#include <algorithm>

#include "kernel_support.h"
#include "kernels/common_lists.h"
#include "kernels/simd.h"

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
  for (std::int32_t x = r.first; x < r.end; ++x) {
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
  }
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
  for (std::int32_t j = r.first; j < r.end && 2 * j < dw; ++j) {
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
  }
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
