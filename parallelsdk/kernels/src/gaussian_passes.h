// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The recursion steps of the Young-van Vliet Gaussian, shared by the pixel
// and the mask blur kernels. Every step sums ((b3 p3 + b2 p2) + b1 p1) + B x
// in single precision; the vector paths evaluate exactly that per lane.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "gaussian_types.h"
#include "kernels/gaussian.h"
#include "kernels/simd.h"
#include "parallelsdk/kernel_call.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace detail {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;


// The 32- and 80-byte coefficient records.
struct Record1 {
  Coeffs1 k;
  std::int32_t amount;
  std::int32_t columnBlock;
  std::uint8_t reserved[8];
};
struct Record4 {
  Coeffs4 k;
  std::int32_t amount;
  std::int32_t columnBlock;
  std::uint8_t reserved[8];
};
static_assert(sizeof(Record1) == 32 && sizeof(Record4) == 80);

// Row r of a view of one- or four-float pixels (the pixel size scales the
// view's xOffset), as floats.
struct Float4Px {
  float v[4];
};
template <int Lanes, typename View>
auto floatRow(const View& view, std::int64_t r) {
  using Px = std::conditional_t<Lanes == 1, float, Float4Px>;
  using Out = std::conditional_t<std::is_const_v<std::remove_pointer_t<decltype(view.data)>>, const float*, float*>;
  return reinterpret_cast<Out>(view.template row<Px>(r));
}

inline float step(const Coeffs1& k, float p3, float p2, float p1, float x) {
  return ((k.b3 * p3 + k.b2 * p2) + k.b1 * p1) + k.B * x;
}

struct Vec4Coeffs {
  __m128 b1, b2, b3, B;
  explicit Vec4Coeffs(const Coeffs4& k)
      : b1(_mm_loadu_ps(k.b1)), b2(_mm_loadu_ps(k.b2)), b3(_mm_loadu_ps(k.b3)), B(_mm_loadu_ps(k.B)) {}
  explicit Vec4Coeffs(const Coeffs1& k)
      : b1(_mm_set1_ps(k.b1)), b2(_mm_set1_ps(k.b2)), b3(_mm_set1_ps(k.b3)), B(_mm_set1_ps(k.B)) {}
};

inline __m128 step(const Vec4Coeffs& k, __m128 p3, __m128 p2, __m128 p1, __m128 x) {
  const __m128 s = _mm_add_ps(_mm_mul_ps(k.b3, p3), _mm_mul_ps(k.b2, p2));
  return _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(k.b1, p1)), _mm_mul_ps(k.B, x));
}

// Float to int32 toward zero; NaN and values out of range give INT32_MIN,
// as the vector conversions do.
inline std::int32_t truncToInt(float v) { return _mm_cvtt_ss2si(_mm_set_ss(v)); }

// One row step of n adjacent columns (one float each): out = step(p3, p2,
// p1, out). Rows may be the same row (the first and last rows of a pass).
void rowStep1(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs1& k,
              SimdLevel level);
// The same for n pixels of four floats, one coefficient set per lane.
void rowStep4(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const Coeffs4& k,
              SimdLevel level);

// The grouping a vertical pass may use over rows rowBytes apart: a group of
// columns must not straddle two different rows.
inline SimdLevel groupLevel(std::int32_t rowBytes) {
  const SimdLevel level = simdLevel();
  const std::int64_t stride = std::llabs(std::int64_t{rowBytes});
  if (level == SimdLevel::avx2 && stride >= 32) return SimdLevel::avx2;
  if (level != SimdLevel::scalar && stride >= 16) return SimdLevel::sse;
  return SimdLevel::scalar;  // four-lane pixels still take one vector each
}

template <int Lanes, typename K>
void rowStep(float* out, const float* p1, const float* p2, const float* p3, std::int32_t n, const K& k,
             SimdLevel level) {
  if constexpr (Lanes == 1) rowStep1(out, p1, p2, p3, n, k, level);
  else rowStep4(out, p1, p2, p3, n, k, level);
}

// A vertical pass walks a narrow column block down a tall plane, one new
// row (a page or more apart) per step: the hardware prefetchers do not
// follow that stride, so each pass asks for the row kAhead steps on.
inline constexpr std::int32_t kAhead = 12;

// Asks for the cache line holding p. Written as an asm statement: g++ 12
// drops __builtin_prefetch from some inlined template code.
inline void prefetchLine(const char* p) { asm volatile("prefetcht0 %0" : : "m"(*p)); }

// Asks for pixels [first, end) of row r of view; rows the view does not
// have are left alone.
template <typename Pixel, typename View>
inline void prefetchRow(const View& view, std::int64_t r, std::int32_t first, std::int32_t end) {
  if (end <= first) return;
  const auto* row = view.template row<Pixel>(r);
  if (row == nullptr) return;
  const char* p = reinterpret_cast<const char*>(row + first);
  const std::int64_t bytes = std::int64_t{end - first} * std::int64_t{sizeof(Pixel)};
  for (std::int64_t o = 0; o < bytes; o += 64) prefetchLine(p + o);
  prefetchLine(p + bytes - 1);
}

// Downward pass over columns [c0, c1) of the plane, rows 0 to rows - 1; a
// row above the first reads the first row as it is at that moment.
template <int Lanes, typename K>
void downPass(const ImageOut& plane, std::int32_t c0, std::int32_t c1, const K& k) {
  const std::int32_t rows = plane.dims.rows;
  if (c1 <= c0) return;
  const SimdLevel level = groupLevel(plane.dims.rowBytes);
  using Px = std::conditional_t<Lanes == 1, float, Float4Px>;
  float* hist[3] = {nullptr, nullptr, nullptr};  // rows r-1, r-2, r-3
  for (std::int32_t r = 0; r < kAhead && r < rows; ++r) prefetchRow<Px>(plane, r, c0, c1);
  for (std::int32_t r = 0; r < rows; ++r) {
    prefetchRow<Px>(plane, r + kAhead, c0, c1);
    float* out = floatRow<Lanes>(plane, r);
    if (out == nullptr) return;
    out += std::int64_t{c0} * Lanes;
    if (r == 0) hist[0] = hist[1] = hist[2] = out;
    rowStep<Lanes>(out, hist[0], hist[1], hist[2], c1 - c0, k, level);
    hist[2] = hist[1];
    hist[1] = hist[0];
    hist[0] = out;
  }
}

// Upward pass over columns [c0, c1) of the plane's first `rows` rows; a row
// below the last reads the last row as it is at that moment. After each row
// step, emit(r, plane row r at column c0) stores the row's results;
// ahead(r) asks for what emit will touch of row r.
template <int Lanes, typename K, typename Emit, typename Ahead>
void upPass(const ImageOut& plane, std::int32_t rows, std::int32_t c0, std::int32_t c1, const K& k, Emit&& emit,
            Ahead&& ahead) {
  if (c1 <= c0) return;
  const SimdLevel level = groupLevel(plane.dims.rowBytes);
  using Px = std::conditional_t<Lanes == 1, float, Float4Px>;
  float* hist[3] = {nullptr, nullptr, nullptr};  // rows r+1, r+2, r+3
  for (std::int32_t r = rows - 1; r >= rows - kAhead && r >= 0; --r) {
    prefetchRow<Px>(plane, r, c0, c1);
    ahead(r);
  }
  for (std::int32_t r = rows - 1; r >= 0; --r) {
    if (r >= kAhead) {
      prefetchRow<Px>(plane, r - kAhead, c0, c1);
      ahead(r - kAhead);
    }
    float* out = floatRow<Lanes>(plane, r);
    if (out == nullptr) return;
    out += std::int64_t{c0} * Lanes;
    if (r == rows - 1) hist[0] = hist[1] = hist[2] = out;
    rowStep<Lanes>(out, hist[0], hist[1], hist[2], c1 - c0, k, level);
    emit(r, static_cast<const float*>(out));
    hist[2] = hist[1];
    hist[1] = hist[0];
    hist[0] = out;
  }
}

// Causal then anti-causal recursion along one row of n values into w; the
// history before each end is that end's input (causal) or causal value.
template <typename Load>
void horizontal1(float* w, std::int32_t n, const Coeffs1& k, Load load) {
  if (n <= 0) return;
  float x0 = load(0);
  float w1 = x0, w2 = x0, w3 = x0;
  for (std::int32_t i = 0; i < n; ++i) {
    const float v = step(k, w3, w2, w1, load(i));
    w[i] = v;
    w3 = w2;
    w2 = w1;
    w1 = v;
  }
  float y1 = w[n - 1], y2 = y1, y3 = y1;
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const float v = step(k, y3, y2, y1, w[i]);
    w[i] = v;
    y3 = y2;
    y2 = y1;
    y1 = v;
  }
}

// The same over pixels of four lanes; load(i) gives pixel i's four inputs.
template <typename Load>
void horizontal4(float* w, std::int32_t n, const Coeffs4& coeffs, Load load) {
  if (n <= 0) return;
  const Vec4Coeffs k(coeffs);
  const __m128 x0 = load(0);
  __m128 w1 = x0, w2 = x0, w3 = x0;
  for (std::int32_t i = 0; i < n; ++i) {
    const __m128 v = step(k, w3, w2, w1, load(i));
    _mm_storeu_ps(w + std::int64_t{i} * 4, v);
    w3 = w2;
    w2 = w1;
    w1 = v;
  }
  __m128 y1 = _mm_loadu_ps(w + std::int64_t{n - 1} * 4), y2 = y1, y3 = y1;
  for (std::int32_t i = n - 1; i >= 0; --i) {
    float* p = w + std::int64_t{i} * 4;
    const __m128 v = step(k, y3, y2, y1, _mm_loadu_ps(p));
    _mm_storeu_ps(p, v);
    y3 = y2;
    y2 = y1;
    y1 = v;
  }
}

// Columns [c0, c1) of work row k of a vertical pass over width columns.
inline bool columnBlock(std::int32_t k, std::int32_t block, std::int32_t width, std::int32_t& c0, std::int32_t& c1) {
  if (block <= 0 || k < 0) return false;
  const std::int64_t first = std::int64_t{k} * block;
  if (first >= width) return false;
  c0 = static_cast<std::int32_t>(first);
  c1 = static_cast<std::int32_t>(std::min<std::int64_t>(first + block, width));
  return true;
}

// The downward pass over four-float planes (also the mask blur's stage 2).
void down4Body(Range r, ImageOut plane, Record4 rec);

}  // namespace detail
}  // namespace kernels
}  // namespace VT_PSDK_NS
