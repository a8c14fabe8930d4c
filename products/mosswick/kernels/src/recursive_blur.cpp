// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Recursive (IIR) Gaussian passes over 16-bit or float RGBA pictures with a
// float working plane on the 16-bit scale: a horizontal pass per input
// format, the common downward pass, and an upward pass per output format
// (optionally an unsharp mask against the unblurred picture). The recursion
// steps are the common Gaussian's, so both blurs round alike.
#include "recursive_blur.h"

#include <immintrin.h>

#include <algorithm>

#include "gaussian_passes.h"
#include "look_pixels.h"

namespace VT_PSDK_NS::mw {
namespace {

using kernels::detail::Record4;
using look::Px16;
using look::PxF;

static_assert(sizeof(Record4) == 80);

__m128 input16(const Px16& p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.s))));
}
// trunc(f x 65535) limited to 0..65535, NaN 0: the float picture on the
// 16-bit scale.
__m128 inputF(const PxF& p) {
  const __m128 v = _mm_mul_ps(_mm_loadu_ps(p.s), _mm_set1_ps(65535.0f));
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(65535.0f));
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(c));
}

template <typename Pixel>
void horizontalBody(Range r, ImageIn src, ImageOut plane, Record4 rec) {
  const Pixel* in = src.row<Pixel>(r.row);
  float* out = kernels::detail::floatRow<4>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t n = std::min(src.dims.width, plane.dims.width);
  kernels::detail::horizontal4(out, n, rec.k, [in](std::int32_t i) {
    if constexpr (sizeof(Pixel) == 8)
      return input16(in[i]);
    else
      return inputF(in[i]);
  });
}

__m128 sharpen(__m128 o, __m128 v, __m128 amount) {
  return _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(o, v), amount), _mm_set1_ps(192.0f)), o);
}

template <typename Pixel>
void upBody(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record4 rec) {
  const std::int32_t width = std::min(dst.dims.width, plane.dims.width);
  const std::int32_t rows = std::min(dst.dims.rows, plane.dims.rows);
  std::int32_t c0 = 0, c1 = 0;
  if (!kernels::detail::columnBlock(r.row, rec.columnBlock, width, c0, c1)) return;
  const bool sharp = rec.amount > 0;
  const __m128 amount = _mm_set1_ps(static_cast<float>(rec.amount));
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
  kernels::detail::upPass<4>(
      plane, rows, c0, c1, rec.k,
      [&](std::int32_t row, const float* v) {
        Pixel* out = dst.row<Pixel>(row);
        const Pixel* in = sharp ? src.row<Pixel>(row) : nullptr;
        if (out == nullptr || (sharp && (in == nullptr || c1 > src.dims.width))) return;
        for (std::int32_t c = c0; c < c1; ++c) {
          __m128 value = _mm_loadu_ps(v + std::int64_t{c - c0} * 4);
          if constexpr (sizeof(Pixel) == 8) {
            if (sharp) value = sharpen(input16(in[c]), value, amount);
            // trunc(v + 0.5) limited to 0..65535; NaN gives 0.
            const __m128 rounded = _mm_add_ps(value, _mm_set1_ps(0.5f));
            const __m128i q = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(rounded, zero), top));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[c].s), _mm_packus_epi32(q, q));
          } else {
            if (sharp) value = sharpen(inputF(in[c]), value, amount);
            const __m128 unit = _mm_div_ps(value, top);
            _mm_storeu_ps(out[c].s, _mm_min_ps(_mm_max_ps(unit, zero), _mm_set1_ps(1.0f)));
          }
        }
      },
      [&](std::int32_t row) { kernels::detail::prefetchRow<Pixel>(dst, row, c0, c1); });
}

constexpr KernelRegistration kRecursiveBlurKernels[] = {
    registration<&kernels::detail::down4Body>(kBlurRange.first + 0),
    registration<&horizontalBody<Px16>>(kBlurRange.first + 1),
    registration<&upBody<Px16>>(kBlurRange.first + 2),
    registration<&horizontalBody<PxF>>(kBlurRange.first + 3),
    registration<&upBody<PxF>>(kBlurRange.first + 4),
};

}  // namespace

std::span<const KernelRegistration> recursiveBlurKernels() { return kRecursiveBlurKernels; }

}  // namespace VT_PSDK_NS::mw
