// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The horizontal pass of the recursive Gaussian on the luma of a YCC image,
// the same for a row and its mirror image.
//
// The common pass runs the causal recursion left to right and then the
// anti-causal one right to left, each starting from the first value it
// meets; run on a mirrored row it gives the anti-causal-then-causal result,
// which differs near both ends. This pass computes both orders with the
// common recursion step, ((b3 p3 + b2 p2) + b1 p1) + B x in single
// precision, and writes their mean into the float plane the common vertical
// passes read, so that a mirrored row gives exactly the mirrored plane.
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

// One recursion over w[0 .. n) in place, forward (i = 0 up) or backward,
// its history starting at the first value it meets.
void recurse(float* w, std::int32_t n, const BlurParams& k, bool forward) noexcept {
  const std::int32_t first = forward ? 0 : n - 1, step = forward ? 1 : -1;
  float p1 = w[first], p2 = p1, p3 = p1;
  for (std::int32_t i = first, c = 0; c < n; ++c, i += step) {
    const float v = stepOf(k, p3, p2, p1, w[i]);
    w[i] = v;
    p3 = p2;
    p2 = p1;
    p1 = v;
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
  recurse(out, n, k, true);
  recurse(out, n, k, false);
  recurse(other, n, k, false);
  recurse(other, n, k, true);
  for (std::int32_t i = 0; i < n; ++i) out[i] = (out[i] + other[i]) * 0.5f;
}

constexpr KernelRegistration kSymmetric[] = {registration<&horizontal>(kSymmetricBlurRange.first)};

}  // namespace
}  // namespace qf::gaussian

std::span<const KernelRegistration> symmetricBlurKernels() { return qf::gaussian::kSymmetric; }

}  // namespace VT_PSDK_NS
