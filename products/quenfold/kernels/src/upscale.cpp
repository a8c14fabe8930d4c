// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The reconstruction's 2x upscale of a YCC level: the four-tap cubic
// (-1, 9, 9, -1) / 16 of the common upscaler, in the same two passes and the
// same fixed point, with every interpolated sample held between the two
// samples it lies between. Beside a step the plain cubic rings by a
// sixteenth of the step on each side; the reconstruction takes the upscaled
// coarser level wherever a level marks no edge, so that ringing would stay
// in the picture a few pixels from every strong edge, on each level.
//
// The 128-bit path computes the four lanes of a pixel at once with the same
// integer operations, pixel by pixel in the same order as the scalar path.
#include <smmintrin.h>

#include <algorithm>
#include <cstdint>

#include "families.h"
#include "kernels/simd.h"
#include "pyramid_avx2.h"
#include "records.h"
#include "upscale_lanes.h"

namespace VT_PSDK_NS {
namespace qf::upscale {
namespace {

// Horizontal pass, work row i: source row min(i, rows - 1) into the even
// destination row 2i and the 64x intermediate row 2i.
void stage1(Range r, ImageIn src, ImageOut dst, ImageOut mid) {
  const std::int32_t rows = src.dims.rows, w = src.dims.width;
  const std::int32_t i = r.row;
  if (i > rows || rows <= 0) return;
  const YccPixel* in = src.row<YccPixel>(i < rows ? i : rows - 1);
  YccPixel* out = 2 * i < dst.dims.rows ? dst.row<YccPixel>(2 * i) : nullptr;
  Lanes* tmp = 2 * i < mid.dims.rows ? mid.row<Lanes>(2 * i) : nullptr;
  if (in == nullptr) return;
  const std::int32_t dw = dst.dims.width;
  const std::int32_t end = std::min({r.end, w, (dw + 1) / 2});
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  for (std::int32_t j = r.first; j < end; ++j) {
    const Lanes p0 = lanesOf(in[j]);
    Lanes u;
    if (vector && j > 0 && j + 2 < w) {
      const __m128i a = load(p0), b = load(lanesOf(in[j + 1]));
      const __m128i outer = _mm_add_epi32(load(lanesOf(in[j - 1])), load(lanesOf(in[j + 2])));
      store(u, between4(_mm_sub_epi32(times(_mm_add_epi32(a, b), 36), times(outer, 4)), a, b, 6));
    } else if (j > 0 && j + 2 < w) {
      const Lanes pm = lanesOf(in[j - 1]), p1 = lanesOf(in[j + 1]), p2 = lanesOf(in[j + 2]);
      for (int k = 0; k < 4; ++k) {
        u.s[k] = between(36 * (p0.s[k] + p1.s[k]) - 4 * (pm.s[k] + p2.s[k]), p0.s[k], p1.s[k], 64);
      }
    } else if (j + 1 < w) {
      const Lanes p1 = lanesOf(in[j + 1]);
      for (int k = 0; k < 4; ++k) u.s[k] = 32 * (p0.s[k] + p1.s[k]);
    } else {
      for (int k = 0; k < 4; ++k) u.s[k] = 64 * p0.s[k];
    }
    if (out != nullptr) out[2 * j] = in[j];
    if (tmp != nullptr) tmp[2 * j] = Lanes{{64 * p0.s[0], 64 * p0.s[1], 64 * p0.s[2], 64 * p0.s[3]}};
    if (2 * j + 1 < dw) {
      if (tmp != nullptr) tmp[2 * j + 1] = u;
      if (out != nullptr) {
        Lanes v;
        if (vector) {
          store(v, divide4(load(u), 6));
        } else {
          for (int k = 0; k < 4; ++k) v.s[k] = u.s[k] / 64;
        }
        out[2 * j + 1] = pixelOf(v.s);
      }
    }
  }
}

// Vertical pass, work row i: the odd destination row 2i + 1 from the even
// intermediate rows around it; the last destination row copies the row
// above.
void stage2(Range r, ImageIn mid, ImageOut dst) {
  const std::int32_t f = dst.dims.rows;
  const std::int32_t h = 2 * r.row + 1, g = 2 * r.row;
  if (h >= f) return;
  YccPixel* out = dst.row<YccPixel>(h);
  if (out == nullptr) return;
  const bool last = h >= f - 1;
  const Lanes* t0 = mid.row<Lanes>(last ? g : (g > 0 ? g - 2 : g));
  const Lanes* t1 = mid.row<Lanes>(g);
  const Lanes* t2 = mid.row<Lanes>(last ? g : g + 2);
  const Lanes* t3 = mid.row<Lanes>(last ? g : (h < f - 3 ? g + 4 : g + 2));
  if (t0 == nullptr || t1 == nullptr || t2 == nullptr || t3 == nullptr) return;
  const std::int32_t end = std::min({r.end, dst.dims.width, mid.dims.width});
  const bool vector = kernels::simdLevel() != kernels::SimdLevel::scalar;
  std::int32_t j = r.first;
  if (kernels::simdLevel() == kernels::SimdLevel::avx2) {
    const auto lanes = [](const Lanes* row) { return reinterpret_cast<const std::int32_t*>(row); };
    j = pyramid::heldRowAvx2(lanes(t0), lanes(t1), lanes(t2), lanes(t3), reinterpret_cast<std::uint16_t*>(out), j, end);
  }
  for (; j < end; ++j) {
    Lanes v;
    if (vector) {
      const __m128i a = load(t1[j]), b = load(t2[j]), outer = _mm_add_epi32(load(t0[j]), load(t3[j]));
      store(v, divide4(between4(_mm_sub_epi32(times(_mm_add_epi32(a, b), 72), times(outer, 8)), a, b, 7), 13));
    } else {
      for (int k = 0; k < 4; ++k) {
        const std::int32_t a = t1[j].s[k], b = t2[j].s[k];
        v.s[k] = between(72 * (a + b) - 8 * (t0[j].s[k] + t3[j].s[k]), a, b, 128) / 8192;
      }
    }
    out[j] = pixelOf(v.s);
  }
}

constexpr KernelRegistration kUpscale[] = {
    registration<&stage1>(kUpscaleRange.first),
    registration<&stage2>(kUpscaleRange.first + 1),
};

}  // namespace
}  // namespace qf::upscale

std::span<const KernelRegistration> upscaleKernels() { return qf::upscale::kUpscale; }

}  // namespace VT_PSDK_NS
