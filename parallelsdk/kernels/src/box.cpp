// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Running-sum box filters along each source row, written transposed: source
// row i becomes column i of the output, so a second pass over the output
// filters the other direction. The sum of every position, the first one
// included, covers the window [j - k, j + k] with positions clamped into the
// row; the two pixels just outside it take the fraction of the radius.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gaussian_passes.h"
#include "kernels/common_lists.h"
#include "mask_pixels.h"
#include "parallelsdk/cpu_device.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace {

using namespace detail;


struct BoxRecord {
  float radius;
  std::int32_t length;
  float threshold;  // above 0: the average becomes 65535 or 0
};
struct ChannelBoxRecord {
  float radius[4];
  std::int32_t length;
};
static_assert(sizeof(BoxRecord) == 12 && sizeof(ChannelBoxRecord) == 20);

// Integer part k (toward zero, kept within a range no row reaches) and
// fraction of a radius.
struct Window {
  std::int64_t k;
  float f;
  float d;  // 2 f + (2 k + 1)
};
Window windowOf(float radius) {
  const double whole = std::trunc(static_cast<double>(radius));
  const std::int64_t k = std::isfinite(whole) ? static_cast<std::int64_t>(std::clamp(whole, -1e15, 1e15)) : 0;
  const float f = radius - static_cast<float>(k);
  return {k, f, 2.0f * f + static_cast<float>(2 * k + 1)};
}

__m128 loadPixel(const Mask8& p) {
  std::int32_t bits;
  std::memcpy(&bits, p.c, 4);
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}
__m128 loadPixel(const Mask16& p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.c))));
}

// Rows limited to what the views hold: n source pixels, output rows 0..n-1.
template <typename In>
std::int32_t rowLength(std::int32_t length, const ImageIn& src) {
  return std::min(length, src.dims.width);
}

// One radius for all four channels.
template <typename In, typename Out, int InScale, int OutShift>
void boxBody(Range r, ImageIn src, ImageOut dst, BoxRecord rec) {
  const In* in = src.row<In>(r.row);
  const std::int32_t n = rowLength<In>(rec.length, src);
  if (in == nullptr || n <= 0 || r.row >= dst.dims.width) return;
  const Window w = windowOf(rec.radius);
  const __m128 scale = _mm_set1_ps(static_cast<float>(InScale));
  auto v = [&](std::int64_t x) { return _mm_mul_ps(loadPixel(in[std::clamp<std::int64_t>(x, 0, n - 1)]), scale); };

  const std::int64_t real = std::clamp<std::int64_t>(w.k, 0, n - 1);
  __m128 sum = _mm_mul_ps(_mm_set1_ps(static_cast<float>(w.k + 1)), v(0));
  for (std::int64_t x = 1; x <= real; ++x) sum = _mm_add_ps(sum, v(x));
  if (w.k > real) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(static_cast<float>(w.k - real)), v(n - 1)));

  const __m128 f = _mm_set1_ps(w.f), d = _mm_set1_ps(w.d), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(),
               top = _mm_set1_ps(65535.0f), t = _mm_set1_ps(rec.threshold);
  const bool binary = rec.threshold > 0.0f;
  for (std::int64_t j = 0; j < n; ++j) {
    Out* out = dst.row<Out>(j);
    if (out == nullptr) return;
    const __m128 ahead = v(j + w.k + 1);
    __m128 a = _mm_div_ps(_mm_add_ps(sum, _mm_mul_ps(f, _mm_add_ps(ahead, v(j - w.k - 1)))), d);
    if (binary) a = _mm_and_ps(_mm_cmpge_ps(a, t), top);
    // Saturated before the truncation: NaN gives 0.
    __m128i q = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(a, half), zero), top));
    q = _mm_srli_epi32(q, OutShift);
    Out& o = out[r.row];
    if constexpr (sizeof(Out) == 4) {
      const std::int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(q, q), q));
      std::memcpy(o.c, &bits, 4);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o.c), _mm_packus_epi32(q, q));
    }
    sum = _mm_sub_ps(_mm_add_ps(sum, ahead), v(j - w.k));
  }
}

// One radius per channel, no threshold.
template <typename In, typename Out, int InScale, int OutShift>
void channelBoxBody(Range r, ImageIn src, ImageOut dst, ChannelBoxRecord rec) {
  const In* in = src.row<In>(r.row);
  const std::int32_t n = rowLength<In>(rec.length, src);
  if (in == nullptr || n <= 0 || r.row >= dst.dims.width) return;
  for (int c = 0; c < 4; ++c) {
    const Window w = windowOf(rec.radius[c]);
    auto v = [&](std::int64_t x) {
      return static_cast<float>(in[std::clamp<std::int64_t>(x, 0, n - 1)].c[c]) * static_cast<float>(InScale);
    };
    const std::int64_t real = std::clamp<std::int64_t>(w.k, 0, n - 1);
    float sum = static_cast<float>(w.k + 1) * v(0);
    for (std::int64_t x = 1; x <= real; ++x) sum = sum + v(x);
    if (w.k > real) sum = sum + static_cast<float>(w.k - real) * v(n - 1);
    for (std::int64_t j = 0; j < n; ++j) {
      Out* out = dst.row<Out>(j);
      if (out == nullptr) break;
      const float ahead = v(j + w.k + 1);
      const float a = (sum + w.f * (ahead + v(j - w.k - 1))) / w.d;
      const float clamped = std::min(std::max(a + 0.5f, 0.0f), 65535.0f);  // NaN gives 0
      const std::int32_t q = truncToInt(clamped) >> OutShift;
      out[r.row].c[c] = static_cast<std::remove_reference_t<decltype(out[r.row].c[0])>>(q);
      sum = (sum + ahead) - v(j - w.k);
    }
  }
}

constexpr KernelRegistration kBoxKernels[] = {
    {func::fnv1a64("process_boxBlurHorTransposeMask16"), &installKernel<&boxBody<Mask16, Mask16, 1, 0>>},
    {func::fnv1a64("process_boxBlurHorTransposeMask8"), &installKernel<&boxBody<Mask8, Mask8, 256, 8>>},
    {func::fnv1a64("process_boxBlurChannelsHorTransposeMask16"),
     &installKernel<&channelBoxBody<Mask16, Mask16, 1, 0>>},
    {func::fnv1a64("process_boxBlurChannelsHorTransposeMask8to16"),
     &installKernel<&channelBoxBody<Mask8, Mask16, 256, 0>>},
    {func::fnv1a64("process_boxBlurChannelsHorTransposeMask16to8"),
     &installKernel<&channelBoxBody<Mask16, Mask8, 1, 8>>},
};

}  // namespace
}  // namespace kernels

std::span<const KernelRegistration> boxKernels() { return kernels::kBoxKernels; }

}  // namespace VT_PSDK_NS
