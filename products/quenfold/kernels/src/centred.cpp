// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The pyramid of a level of even width, centred like the level itself.
//
// The common pyramid step centres coarser pixel k on finer column 2k. For a
// level of odd width 2n - 1 that puts the n coarser pixels on columns 0,
// 2, ..., 2n - 2, symmetric about the level's centre; for an even width 2n
// the last one sits on column 2n - 2, a column short of the right border,
// so a picture and its mirror image get different coarser levels. Here
// coarser pixel k of an even-width level lies between columns 2k and
// 2k + 1:
//
// - the step averages columns 2k - 1 .. 2k + 2 with weights 1, 3, 3, 1
//   (about the noise reduction of the common step's three columns) over the
//   common step's three rows 2y - 1 .. 2y + 1, columns and rows clamped to
//   the level, rounded to the nearest value (halves up);
// - the upscale's horizontal pass puts finer column 2k a quarter of a
//   coarser pixel before coarser pixel k and 2k + 1 a quarter after it, with
//   the four-tap cubic at that phase, (-3, 29, 111, -9) / 128 and its mirror
//   image, columns clamped, each value held between the two coarser samples
//   it lies between. It writes the even destination rows and the 64x
//   intermediate rows that the held upscale's vertical pass reads.
//
// Rows keep the common step's placement. Integer arithmetic throughout (the
// step's rounded quotient taken exactly through single precision), four
// lanes of a pixel at a time.
#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "pyramid_avx2.h"
#include "upscale_lanes.h"

namespace VT_PSDK_NS {
namespace qf::centred {
namespace {

using upscale::Lanes;

// lanesOf() in one register: signed luma, Cr, Cb, 16-bit alpha.
inline __m128i lanes4(const YccPixel& p) noexcept {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p));
  // Words in the order luma, Cr, Cb, alpha word: zero-extended and
  // sign-extended.
  const __m128i z = _mm_shuffle_epi32(_mm_cvtepu16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  const __m128i s = _mm_shuffle_epi32(_mm_cvtepi16_epi32(words), _MM_SHUFFLE(1, 3, 2, 0));
  __m128i v = _mm_blend_epi16(z, s, 0x3c);
  // The luma negated where the alpha word's bit 15 is set.
  const __m128i negative =
      _mm_and_si128(_mm_shuffle_epi32(_mm_srai_epi32(s, 31), _MM_SHUFFLE(3, 3, 3, 3)), _mm_setr_epi32(-1, 0, 0, 0));
  v = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);
  const __m128i a15 = _mm_and_si128(v, _mm_set1_epi32(0x7fff));
  return _mm_blend_epi16(v, _mm_add_epi32(_mm_slli_epi32(a15, 1), _mm_and_si128(a15, _mm_set1_epi32(1))), 0xc0);
}

// pixelOf() of four lanes, stored at p: the luma's magnitude, its sign over
// the 15 bits of the clamped alpha, the low 16 bits of the chroma.
inline void store4(YccPixel* p, __m128i v) noexcept {
  const __m128i sign = _mm_slli_epi32(_mm_srli_epi32(v, 31), 15);
  const __m128i alpha = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(65535)), 1);
  const __m128i word1 = _mm_or_si128(_mm_shuffle_epi32(alpha, _MM_SHUFFLE(3, 3, 3, 3)), _mm_shuffle_epi32(sign, 0));
  // Lanes: |luma|, word 1, Cr, Cb; then their low 16 bits.
  __m128i w = _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 1, 0, 0));
  w = _mm_blend_epi16(w, _mm_abs_epi32(v), 0x03);
  w = _mm_blend_epi16(w, word1, 0x0c);
  w = _mm_shuffle_epi8(w, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), w);
}

// floor((s + d / 2) / d) lane by lane: the nearest integer to s / d, halves
// up, as floor((2s + d) / 2d). Every sum here is below 2^22 in magnitude,
// so the single-precision quotient is exact where it is an integer and
// never crosses one otherwise.
inline __m128i nearest(__m128i s, std::int32_t d) noexcept {
  const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_add_epi32(s, s), _mm_set1_epi32(d))),
                              _mm_set1_ps(static_cast<float>(2 * d)));
  return _mm_cvttps_epi32(_mm_floor_ps(q));
}

// The source rows of a destination row: an odd-height level's rows 2y - 1,
// 2y, 2y + 1 (weights 1, 1, 1, the middle one limited to the last row), an
// even-height level's rows 2y - 2 .. 2y + 1 (weights 1, 3, 3, 1), rows
// clamped to the level.
struct StepRows {
  const YccPixel* in[4];
  bool four;
};
inline StepRows stepRows(const ImageIn& src, std::int32_t y) noexcept {
  const std::int32_t rows = src.dims.rows;
  const auto at = [&](std::int32_t k) { return src.row<YccPixel>(std::clamp(k, 0, rows - 1)); };
  if (rows % 2 == 0) return {{at(2 * y - 2), at(2 * y - 1), at(2 * y), at(2 * y + 1)}, true};
  const std::int32_t m = std::min(2 * y, rows - 1);
  return {{at(m - 1), at(m), at(m + 1), nullptr}, false};
}

// Weighted sum of column c of the rows, lane by lane.
inline __m128i columnSum(const StepRows& r, std::int32_t c) noexcept {
  const __m128i outer = _mm_add_epi32(lanes4(r.in[0][c]), lanes4(r.in[2][c]));
  if (!r.four) return _mm_add_epi32(outer, lanes4(r.in[1][c]));
  const __m128i inner = _mm_add_epi32(lanes4(r.in[1][c]), lanes4(r.in[2][c]));
  return _mm_add_epi32(_mm_add_epi32(lanes4(r.in[0][c]), lanes4(r.in[3][c])),
                       _mm_add_epi32(_mm_slli_epi32(inner, 1), inner));
}

// Pyramid step, work row y: destination row y. Columns as rows: an
// even-width level's coarser pixel x from columns 2x - 1 .. 2x + 2 (weights
// 1, 3, 3, 1), an odd width's from 2x - 1 .. 2x + 1 (1, 1, 1).
void stepDown(Range r, ImageIn src, ImageOut dst) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  if (rows <= 0 || w <= 0) return;
  const StepRows in = stepRows(src, r.row);
  YccPixel* out = dst.row<YccPixel>(r.row);
  if (in.in[0] == nullptr || in.in[1] == nullptr || in.in[2] == nullptr || (in.four && in.in[3] == nullptr) ||
      out == nullptr)
    return;
  const auto column = [w](std::int32_t c) { return std::clamp(c, 0, w - 1); };
  const std::int32_t end = std::min(r.end, dst.dims.width);
  const std::int32_t divisor = (w % 2 == 0 ? 8 : 3) * (in.four ? 8 : 3);
  // Columns first .. last - 1, one at a time.
  const auto columns = [&](std::int32_t first, std::int32_t last) {
    if (first >= last) return;
    if (w % 2 != 0) {
      for (std::int32_t x = first; x < last; ++x) {
        const __m128i s = _mm_add_epi32(_mm_add_epi32(columnSum(in, column(2 * x - 1)), columnSum(in, column(2 * x))),
                                        columnSum(in, column(2 * x + 1)));
        store4(out + x, nearest(s, divisor));
      }
      return;
    }
    // Column sums 2x - 1 .. 2x + 2, the last two carried over to x + 1.
    __m128i c0 = columnSum(in, column(2 * first - 1)), c1 = columnSum(in, column(2 * first));
    for (std::int32_t x = first; x < last; ++x) {
      const __m128i c2 = columnSum(in, column(2 * x + 1)), c3 = columnSum(in, column(2 * x + 2));
      const __m128i inner = _mm_add_epi32(c1, c2);
      store4(out + x,
             nearest(_mm_add_epi32(_mm_add_epi32(c0, c3), _mm_add_epi32(_mm_slli_epi32(inner, 1), inner)), divisor));
      c0 = c2;
      c1 = c3;
    }
  };
  if (kernels::simdLevel() != kernels::SimdLevel::avx2) {
    columns(r.first, end);
    return;
  }
  // The border columns here, the inner ones eight or two at a time.
  const std::int32_t inner = std::clamp(std::int32_t{4}, r.first, end);
  columns(r.first, inner);
  const auto words = [](const YccPixel* p) { return reinterpret_cast<const std::uint16_t*>(p); };
  const std::uint16_t* const sources[4] = {words(in.in[0]), words(in.in[1]), words(in.in[2]),
                                           in.four ? words(in.in[3]) : nullptr};
  columns(pyramid::stepDownAvx2(sources, w, reinterpret_cast<std::uint16_t*>(out), inner, end), end);
}

// One side of a destination pixel: 111 p0 + 29 toward - 9 away - 3 beyond,
// held between 128 p0 and 128 toward.
// The products as shifts and sums (the same 32-bit values).
inline __m128i quarter(__m128i p0, __m128i toward, __m128i away, __m128i beyond) noexcept {
  const auto sl = [](__m128i v, int n) { return _mm_slli_epi32(v, n); };
  const __m128i p111 = _mm_sub_epi32(_mm_sub_epi32(sl(p0, 7), sl(p0, 4)), p0);
  const __m128i t29 = _mm_sub_epi32(_mm_sub_epi32(sl(toward, 5), sl(toward, 1)), toward);
  const __m128i a9 = _mm_add_epi32(sl(away, 3), away), b3 = _mm_add_epi32(sl(beyond, 1), beyond);
  const __m128i t = _mm_sub_epi32(_mm_add_epi32(p111, t29), _mm_add_epi32(a9, b3));
  return upscale::between4(t, p0, toward, 7);
}

// The upscale's horizontal pass, work row i: source row min(i, rows - 1)
// into the even destination row 2i and the 64x intermediate row 2i.
void stepUp(Range r, ImageIn src, ImageOut dst, ImageOut mid) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  const std::int32_t i = r.row;
  if (i > rows || rows <= 0 || w <= 0) return;
  const YccPixel* in = src.row<YccPixel>(i < rows ? i : rows - 1);
  YccPixel* out = 2 * i < dst.dims.rows ? dst.row<YccPixel>(2 * i) : nullptr;
  Lanes* tmp = 2 * i < mid.dims.rows ? mid.row<Lanes>(2 * i) : nullptr;
  if (in == nullptr) return;
  const std::int32_t dw = std::min(dst.dims.width, mid.dims.width);
  const std::int32_t end = std::min({r.end, w, (dw + 1) / 2});
  if (r.first >= end) return;
  const auto at = [&](std::int32_t j) { return lanes4(in[std::clamp(j, 0, w - 1)]); };
  // Source columns first .. last - 1, one at a time.
  const auto columns = [&](std::int32_t first, std::int32_t last) {
    if (first >= last) return;
    // Source pixels j - 2 .. j + 2, moved along by one per step.
    __m128i p[5] = {at(first - 2), at(first - 1), at(first), at(first + 1), at(first + 2)};
    const __m128i one = _mm_set1_epi32(1);
    for (std::int32_t j = first; j < last; ++j) {
      const __m128i sides[2] = {quarter(p[2], p[1], p[3], p[0]), quarter(p[2], p[3], p[1], p[4])};
      for (int side = 0; side < 2; ++side) {
        const std::int32_t x = 2 * j + side;
        if (x >= dw) break;
        if (tmp != nullptr) upscale::store(tmp[x], _mm_srai_epi32(_mm_add_epi32(sides[side], one), 1));
        if (out != nullptr) store4(out + x, upscale::divide4(sides[side], 7));
      }
      for (int k = 0; k < 4; ++k) p[k] = p[k + 1];
      p[4] = at(j + 3);
    }
  };
  if (kernels::simdLevel() != kernels::SimdLevel::avx2) {
    columns(r.first, end);
    return;
  }
  // The border columns here, the inner ones two at a time.
  const std::int32_t inner = std::clamp(std::int32_t{2}, r.first, end);
  columns(r.first, inner);
  columns(pyramid::stepUpAvx2(reinterpret_cast<const std::uint16_t*>(in), w, dw, reinterpret_cast<std::uint16_t*>(out),
                              reinterpret_cast<std::int32_t*>(tmp), inner, end),
          end);
}

// The upscale's vertical pass into a destination of even height, whose
// source rows lie between two of its rows (the pyramid step's placement):
// work row i makes destination row 2i, a quarter of a row after source row
// i, and 2i + 1, a quarter before row i + 1, with the horizontal pass's
// cubic from the intermediate rows of source rows i - 1 .. i + 2 (rows
// clamped), held alike and divided by 8192 toward zero.
void stepUpRows(Range r, ImageIn src, ImageIn mid, ImageOut dst) {
  const std::int32_t rows = src.dims.rows, i = r.row;
  if (rows <= 0) return;
  const auto at = [&](std::int32_t k) { return mid.row<Lanes>(2 * std::clamp(k, 0, rows - 1)); };
  const Lanes* m[4] = {at(i - 1), at(i), at(i + 1), at(i + 2)};
  if (m[0] == nullptr || m[1] == nullptr || m[2] == nullptr || m[3] == nullptr) return;
  const std::int32_t end = std::min({r.end, dst.dims.width, mid.dims.width});
  YccPixel* out[2] = {nullptr, nullptr};
  for (int side = 0; side < 2; ++side) out[side] = 2 * i + side < dst.dims.rows ? dst.row<YccPixel>(2 * i + side) : nullptr;
  if (out[0] == nullptr) return;
  std::int32_t first = r.first;
  if (kernels::simdLevel() == kernels::SimdLevel::avx2) {
    const std::int32_t* const lanes[4] = {m[0]->s, m[1]->s, m[2]->s, m[3]->s};
    const auto words = [](YccPixel* p) { return reinterpret_cast<std::uint16_t*>(p); };
    first = pyramid::quarterRowsAvx2(lanes, words(out[0]), out[1] != nullptr ? words(out[1]) : nullptr, first, end);
  }
  for (int side = 0; side < 2 && out[side] != nullptr; ++side) {
    const Lanes* p0 = m[1 + side];
    const Lanes* toward = m[2 - side];
    const Lanes* away = m[side == 0 ? 0 : 3];
    const Lanes* beyond = m[side == 0 ? 3 : 0];
    for (std::int32_t j = first; j < end; ++j) {
      const __m128i v =
          quarter(upscale::load(p0[j]), upscale::load(toward[j]), upscale::load(away[j]), upscale::load(beyond[j]));
      store4(out[side] + j, upscale::divide4(v, 13));
    }
  }
}

constexpr KernelRegistration kCentred[] = {
    registration<&stepDown>(kCentredRange.first),
    registration<&stepUp>(kCentredRange.first + 1),
};

constexpr KernelRegistration kCentredRows[] = {registration<&stepUpRows>(kTailKernelNames[kCentredRowTail])};

}  // namespace
}  // namespace qf::centred

std::span<const KernelRegistration> centredKernels() { return qf::centred::kCentred; }
std::span<const KernelRegistration> centredRowKernels() { return qf::centred::kCentredRows; }

}  // namespace VT_PSDK_NS
