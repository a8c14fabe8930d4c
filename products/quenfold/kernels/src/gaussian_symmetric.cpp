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
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "families.h"
#include "records.h"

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

void horizontal(Range r, ImageIn src, ImageOut plane, const Record& record) {
  const auto k = takeRecord<BlurParams>(record, r.row);
  const YccPixel* in = src.row<YccPixel>(r.row);
  float* out = plane.row<float>(r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t n = std::min(src.dims.width, plane.dims.width);
  if (n <= 0) return;
  // The second order's row: on the stack up to the widths the blurred
  // levels have up to 8K frames, on the heap beyond.
  constexpr std::int32_t kLocal = 4096;
  float local[kLocal];
  std::vector<float> wide;
  if (n > kLocal) wide.resize(static_cast<std::size_t>(n));
  float* other = n > kLocal ? wide.data() : local;
  for (std::int32_t i = 0; i < n; ++i) out[i] = other[i] = static_cast<float>(signedLuma(in[i]));
  // out forward then backward, other backward then forward.
  recurseBoth(out, other, n, k);
  recurseBoth(other, out, n, k);
  for (std::int32_t i = 0; i < n; ++i) out[i] = (out[i] + other[i]) * 0.5f;
}

// Columns per block of the vertical pass: both orders' rows of a block are
// kept, rows x 16 floats each.
constexpr std::int32_t kBlockColumns = 16;

// One recursion down (or up) the kBlockColumns columns of a block of
// `rows` rows, each column's history starting at its first value met; four
// columns per 128-bit register, the same single-precision products and
// sums as stepOf().
void recurseColumns(float* w, std::int32_t rows, const BlurParams& k, bool forward) noexcept {
  constexpr int kVectors = kBlockColumns / 4;
  const __m128 b1 = _mm_set1_ps(k.b1), b2 = _mm_set1_ps(k.b2), b3 = _mm_set1_ps(k.b3), B = _mm_set1_ps(k.B);
  const std::int32_t first = forward ? 0 : rows - 1, step = forward ? 1 : -1;
  __m128 p1[kVectors], p2[kVectors], p3[kVectors];
  for (int v = 0; v < kVectors; ++v)
    p1[v] = p2[v] = p3[v] = _mm_loadu_ps(w + std::int64_t{first} * kBlockColumns + 4 * v);
  for (std::int32_t r = first, count = 0; count < rows; ++count, r += step) {
    float* row = w + std::int64_t{r} * kBlockColumns;
    for (int v = 0; v < kVectors; ++v) {
      const __m128 sum =
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b3, p3[v]), _mm_mul_ps(b2, p2[v])), _mm_mul_ps(b1, p1[v])),
                     _mm_mul_ps(B, _mm_loadu_ps(row + 4 * v)));
      _mm_storeu_ps(row + 4 * v, sum);
      p3[v] = p2[v];
      p2[v] = p1[v];
      p1[v] = sum;
    }
  }
}

// Work row k: the plane's columns [k strip, (k + 1) strip), down then up
// and up then down, their mean written into the luma of dst, sharpened
// against src's luma when the amount is 1 or more.
void vertical(Range r, ImageIn src, ImageIn plane, ImageOut dst, const Record& record) {
  const auto k = takeRecord<BlurParams>(record, r.row);
  const std::int32_t width = std::min(dst.dims.width, plane.dims.width);
  const std::int32_t rows = std::min(dst.dims.rows, plane.dims.rows);
  if (k.strip <= 0 || r.row < 0 || rows <= 0) return;
  const std::int64_t c0 = std::int64_t{r.row} * k.strip;
  if (c0 >= width) return;
  const auto c1 = static_cast<std::int32_t>(std::min<std::int64_t>(c0 + k.strip, width));
  const bool sharp = k.amount >= 1;
  const float amount = static_cast<float>(k.amount);
  std::vector<float> both(static_cast<std::size_t>(rows) * 2 * kBlockColumns);
  float* a = both.data();
  float* b = a + static_cast<std::size_t>(rows) * kBlockColumns;
  for (auto s0 = static_cast<std::int32_t>(c0); s0 < c1; s0 += kBlockColumns) {
    // A block's columns past the strip are zeros, never written out.
    const std::int32_t n = std::min(kBlockColumns, c1 - s0);
    for (std::int32_t y = 0; y < rows; ++y) {
      const float* in = plane.row<float>(y);
      if (in == nullptr) return;
      float* ra = a + std::int64_t{y} * kBlockColumns;
      std::fill(std::copy(in + s0, in + s0 + n, ra), ra + kBlockColumns, 0.0f);
      std::copy(ra, ra + kBlockColumns, b + std::int64_t{y} * kBlockColumns);
    }
    recurseColumns(a, rows, k, true);
    recurseColumns(a, rows, k, false);
    recurseColumns(b, rows, k, false);
    recurseColumns(b, rows, k, true);
    for (std::int32_t y = 0; y < rows; ++y) {
      YccPixel* out = dst.row<YccPixel>(y);
      const YccPixel* original = sharp ? src.row<YccPixel>(y) : nullptr;
      if (out == nullptr || (sharp && original == nullptr)) return;
      for (std::int32_t c = 0; c < n; ++c) {
        const std::int64_t at = std::int64_t{y} * kBlockColumns + c;
        float value = (a[at] + b[at]) * 0.5f;
        if (sharp) {
          const auto o = static_cast<float>(signedLuma(original[s0 + c]));
          value = ((o - value) * amount) / 192.0f + o;
        }
        const std::int32_t v = _mm_cvtt_ss2si(_mm_set_ss(value));
        YccPixel& p = out[s0 + c];
        p.y = static_cast<std::uint16_t>(v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
        p.a = static_cast<std::uint16_t>((p.a & 0x7fff) | (v < 0 ? 0x8000 : 0));
      }
    }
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
