// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The passes of the recursive Gaussian on the luma of a YCC image, the same
// for a picture and its mirror image or its upside-down copy.
//
// The common pass runs the causal recursion left to right and then the
// anti-causal one right to left, each starting from the first value it
// meets; run on a mirrored row it gives the anti-causal-then-causal result,
// which differs near both ends. This pass computes both orders with the
// common recursion step, ((b3 p3 + b2 p2) + b1 p1) + B x in single
// precision, and writes their mean into a float plane, so that a mirrored
// row gives exactly the mirrored plane. The vertical pass does the same
// down the plane's columns and writes the mean into the image's luma (as
// an unsharp mask with an amount of 1 or more), as the common upward pass
// writes its result.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "luma_lanes.h"
#include "records.h"
#include "symmetric_columns.h"
#include "worker_scratch.h"
#include "ycc_channels.h"

namespace VT_PSDK_NS {
namespace qf::gaussian {
namespace {

// The common blur record (32 bytes): the recursion coefficients b1 / b0,
// b2 / b0, b3 / b0 and B, the unsharp amount, the vertical passes' strip
// width and eight zero bytes.
struct BlurParams {
  float b1, b2, b3, B;
  std::int32_t amount;
  std::int32_t strip;
  std::uint8_t reserved[8];
};
static_assert(sizeof(BlurParams) == 32);

inline float stepOf(const BlurParams& k, float p3, float p2, float p1, float x) noexcept {
  return ((k.b3 * p3 + k.b2 * p2) + k.b1 * p1) + k.B * x;
}

// One recursion over w[0 .. n) in place forward (i = 0 up) and one over
// v[0 .. n) backward, side by side (two independent chains), each history
// starting at the first value it meets.
void recurseBoth(float* w, float* v, std::int32_t n, const BlurParams& k) noexcept {
  float p1 = w[0], p2 = p1, p3 = p1;
  float q1 = v[n - 1], q2 = q1, q3 = q1;
  for (std::int32_t i = 0, j = n - 1; i < n; ++i, --j) {
    const float a = stepOf(k, p3, p2, p1, w[i]);
    const float b = stepOf(k, q3, q2, q1, v[j]);
    w[i] = a;
    v[j] = b;
    p3 = p2;
    p2 = p1;
    p1 = a;
    q3 = q2;
    q2 = q1;
    q1 = b;
  }
}

// The 128-bit lanes of both passes.
struct Lanes4 {
  using F = __m128;
  static constexpr int kWidth = 4;
  static F set(float v) noexcept { return _mm_set1_ps(v); }
  static F load(const float* p) noexcept { return _mm_loadu_ps(p); }
  static void store(float* p, F v) noexcept { _mm_storeu_ps(p, v); }
  static F add(F a, F b) noexcept { return _mm_add_ps(a, b); }
  static F mul(F a, F b) noexcept { return _mm_mul_ps(a, b); }
  static std::int32_t truncate(float v) noexcept { return _mm_cvtt_ss2si(_mm_set_ss(v)); }
  // Four pixels' mean of both orders, sharpened against original when set.
  static void emit(const float* a, const float* b, const std::uint16_t* original, float amount,
                   std::uint16_t* out) noexcept {
    __m128 value = _mm_mul_ps(_mm_add_ps(load(a), load(b)), _mm_set1_ps(0.5f));
    if (original != nullptr) {
      const __m128 o = _mm_cvtepi32_ps(channel4<0>(reinterpret_cast<const YccPixel*>(original)));
      value = _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(o, value), _mm_set1_ps(amount)), _mm_set1_ps(192.0f)), o);
    }
    writeLuma4(reinterpret_cast<YccPixel*>(out), _mm_cvttps_epi32(value));
  }
};

// Rows of the horizontal pass per work row: one lane each of two 128-bit
// registers, so that four recursions run side by side.
constexpr std::int32_t kGroupRows = 8;

// recurseBoth() on the rows of a group, interleaved: element i of row r at
// w[8 i + r].
void recurseGroup(float* w, float* v, std::int32_t n, const Coefficients<Lanes4>& k) noexcept {
  Recursions<Lanes4, 2> forward(w), backward(v + std::int64_t{n - 1} * kGroupRows);
  for (std::int64_t i = 0, j = n - 1; i < n; ++i, --j) {
    forward.step(k, w + i * kGroupRows, w + i * kGroupRows);
    backward.step(k, v + j * kGroupRows, v + j * kGroupRows);
  }
}

// One row: out forward then backward, other backward then forward, their
// mean into out.
void horizontalRow(const YccPixel* in, float* out, std::int32_t n, const BlurParams& k) {
  float* other = workerScratch<float>(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out[i] = other[i] = static_cast<float>(signedLuma(in[i]));
  recurseBoth(out, other, n, k);
  recurseBoth(other, out, n, k);
  for (std::int32_t i = 0; i < n; ++i) out[i] = (out[i] + other[i]) * 0.5f;
}

// Work row g: rows [8 g, 8 g + 8), each as horizontalRow() blurs it. The
// vector paths run the eight rows' recursions in the lanes; a group's
// rows past the image repeat its first row and are not written.
void horizontal(Range r, ImageIn src, ImageOut plane, const Record& record) {
  const auto k = takeRecord<BlurParams>(record, r.row);
  const std::int32_t n = std::min(src.dims.width, plane.dims.width);
  if (n <= 0 || r.row < 0) return;
  const YccPixel* in[kGroupRows];
  float* out[kGroupRows];
  std::int32_t count = 0;
  for (; count < kGroupRows; ++count) {
    const std::int64_t y = std::int64_t{r.row} * kGroupRows + count;
    in[count] = src.row<YccPixel>(y);
    out[count] = plane.row<float>(y);
    if (in[count] == nullptr || out[count] == nullptr) break;
  }
  if (count == 0) return;
  if (kernels::simdLevel() == kernels::SimdLevel::scalar) {
    for (std::int32_t row = 0; row < count; ++row) horizontalRow(in[row], out[row], n, k);
    return;
  }
  for (std::int32_t row = count; row < kGroupRows; ++row) in[row] = in[0];
  float* w = workerScratch<float>(std::size_t{2} * kGroupRows * static_cast<std::size_t>(n));
  float* v = w + std::int64_t{n} * kGroupRows;
  // Four columns of four rows at a time, transposed: column i's rows at
  // w[8 i] on.
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int half = 0; half < kGroupRows; half += 4) {
      __m128 c[4];
      for (int row = 0; row < 4; ++row) c[row] = _mm_cvtepi32_ps(channel4<0>(in[half + row] + i));
      _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
      for (int col = 0; col < 4; ++col) {
        _mm_storeu_ps(w + (i + col) * kGroupRows + half, c[col]);
        _mm_storeu_ps(v + (i + col) * kGroupRows + half, c[col]);
      }
    }
  }
  for (; i < n; ++i) {
    for (int row = 0; row < kGroupRows; ++row)
      w[i * kGroupRows + row] = v[i * kGroupRows + row] = static_cast<float>(signedLuma(in[row][i]));
  }
  const Coefficients<Lanes4> c(k.b1, k.b2, k.b3, k.B);
  recurseGroup(w, v, n, c);
  recurseGroup(v, w, n, c);
  const __m128 half = _mm_set1_ps(0.5f);
  for (i = 0; i + 4 <= n; i += 4) {
    for (int first = 0; first < count; first += 4) {
      __m128 m[4];
      for (int col = 0; col < 4; ++col) {
        const std::int64_t at = (i + col) * kGroupRows + first;
        m[col] = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(w + at), _mm_loadu_ps(v + at)), half);
      }
      _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
      for (int row = 0; row < 4 && first + row < count; ++row) _mm_storeu_ps(out[first + row] + i, m[row]);
    }
  }
  for (; i < n; ++i) {
    for (int row = 0; row < count; ++row)
      out[row][i] = (w[i * kGroupRows + row] + v[i * kGroupRows + row]) * 0.5f;
  }
}

// Work row k: the plane's columns [k strip, (k + 1) strip) in blocks of 16,
// down then up and up then down, their mean written into the luma of dst,
// sharpened against src's luma when the amount is 1 or more.
void vertical(Range r, ImageIn src, ImageIn plane, ImageOut dst, const Record& record) {
  const auto k = takeRecord<BlurParams>(record, r.row);
  const std::int32_t width = std::min(dst.dims.width, plane.dims.width);
  const std::int32_t rows = std::min(dst.dims.rows, plane.dims.rows);
  if (k.strip <= 0 || r.row < 0 || rows <= 0) return;
  const std::int64_t c0 = std::int64_t{r.row} * k.strip;
  if (c0 >= width) return;
  const auto c1 = static_cast<std::int32_t>(std::min<std::int64_t>(c0 + k.strip, width));
  const bool sharp = k.amount >= 1;
  const auto count = static_cast<std::size_t>(rows);
  // Per row: the plane's, the image's and the original's pointers.
  const float** planeRows = workerScratch<const float*>(count);
  std::uint16_t** outRows = workerScratch<std::uint16_t*>(count);
  const std::uint16_t** originalRows = workerScratch<const std::uint16_t*>(count);
  const std::size_t floats = 2 * count * kBlockColumns;
  float* a = workerScratch<float>(floats + count * kBlockColumns);
  float* narrow = a + floats;  // a narrow block's plane columns, zeros past them
  ColumnBlock block{planeRows, outRows, sharp ? originalRows : nullptr, rows, 0, k.b1, k.b2, k.b3, k.B,
                    static_cast<float>(k.amount), a, a + count * kBlockColumns};
  const bool avx2 = kernels::simdLevel() == kernels::SimdLevel::avx2;
  for (auto s0 = static_cast<std::int32_t>(c0); s0 < c1; s0 += kBlockColumns) {
    const std::int32_t n = std::min(kBlockColumns, c1 - s0);
    for (std::int32_t y = 0; y < rows; ++y) {
      const float* p = plane.row<float>(y);
      YccPixel* o = dst.row<YccPixel>(y);
      const YccPixel* s = sharp ? src.row<YccPixel>(y) : o;
      if (p == nullptr || o == nullptr || s == nullptr) return;
      planeRows[y] = p + s0;
      if (n < kBlockColumns) {
        float* staged = narrow + std::int64_t{y} * kBlockColumns;
        std::fill(std::copy(p + s0, p + s0 + n, staged), staged + kBlockColumns, 0.0f);
        planeRows[y] = staged;
      }
      outRows[y] = reinterpret_cast<std::uint16_t*>(o + s0);
      originalRows[y] = reinterpret_cast<const std::uint16_t*>(s + s0);
    }
    block.columns = n;
    if (avx2) blurColumnsAvx2(block);
    else blurColumns<Lanes4>(block);
  }
}

constexpr KernelRegistration kSymmetric[] = {registration<&horizontal>(kSymmetricBlurRange.first)};
constexpr KernelRegistration kSymmetricVertical[] = {
    registration<&vertical>(kTailKernelNames[kSymmetricBlurVerticalTail])};

}  // namespace
}  // namespace qf::gaussian

std::span<const KernelRegistration> symmetricBlurKernels() { return qf::gaussian::kSymmetric; }
std::span<const KernelRegistration> symmetricBlurVerticalKernels() { return qf::gaussian::kSymmetricVertical; }

}  // namespace VT_PSDK_NS
