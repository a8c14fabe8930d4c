// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Mask kernels: the three stages of the recursive Gaussian over four-channel
// masks (into a 16-bit mask of range 0 to 32768), the maximum of up to five
// 16-bit masks, and the means of three or five 8-bit masks (and of three
// float images) over flat pixel arrays.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gaussian_passes.h"
#include "kernels/common_lists.h"
#include "mask_pixels.h"
#include "parallelsdk/cpu_device.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace {

using namespace detail;

// Blurs four-channel masks in stages that share a float plane and merges several masks into one.
// The first stage scales a source row to 0..1 and filters it along the row into the plane. The
// last stage sweeps the plane in column blocks, optionally sharpens against the source, and writes
// 16-bit codes, so it must run after the plane has been filled. The combining kernels instead take
// the work row as a flat pixel index and handle one pixel per call.
struct Float4 {
  float c[4];
};

// Copying through an integer avoids any alignment demand on the pixel, and zero extension keeps a
// byte of 255 from turning into -1.
__m128 load8(const Mask8& p) {
  std::int32_t bits;
  std::memcpy(&bits, p.c, 4);
  return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}
// Loads exactly 8 bytes, so the last pixel of a row is read without touching memory behind it.
__m128 load16(const Mask16& p) {
  return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.c))));
}

template <typename Pixel>
void stage1(Range r, ImageIn src, ImageOut plane, Record4 rec) {
  const Pixel* in = src.row<Pixel>(r.row);
  float* out = floatRow<4>(plane, r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t n = std::min(src.dims.width, plane.dims.width);
  if constexpr (sizeof(Pixel) == 4) {
    const __m128 scale = _mm_set1_ps(255.0f);
    horizontal4(out, n, rec.k, [in, scale](std::int32_t i) { return _mm_div_ps(load8(in[i]), scale); });
  } else {
    // Full scale here is 65535, so a code of 32768 enters the filter as about 0.5.
    const __m128 scale = _mm_set1_ps(65535.0f);
    horizontal4(out, n, rec.k, [in, scale](std::int32_t i) { return _mm_div_ps(load16(in[i]), scale); });
  }
}

// The work row is a column block index here, not an image row: each call covers columns c0 to c1 -
// 1 over all the rows. The float pointer handed to the row callback starts at the block, hence v
// is indexed by c but the images by c0 + c.
void stage3(Range r, ImageIn src, ImageOut plane, ImageOut dst, Record4 rec) {
  const std::int32_t width = std::min(dst.dims.width, plane.dims.width);
  const std::int32_t rows = std::min(dst.dims.rows, plane.dims.rows);
  std::int32_t c0 = 0, c1 = 0;
  if (!columnBlock(r.row, rec.columnBlock, width, c0, c1)) return;
  // With an amount of zero or less the source is never read, and the blurred value is written as
  // it is.
  const bool detail = rec.amount > 0;
  const __m128 amount = _mm_set1_ps(static_cast<float>(rec.amount));
  const __m128 k255 = _mm_set1_ps(255.0f), k192 = _mm_set1_ps(192.0f), k32768 = _mm_set1_ps(32768.0f),
               k65535 = _mm_set1_ps(65535.0f), zero = _mm_setzero_ps();
  const __m128i limit = _mm_set1_epi32(32768);
  upPass<4>(plane, rows, c0, c1, rec.k, [&](std::int32_t row, const float* v) {
    Mask16* out = dst.row<Mask16>(row);
    const Mask8* in = detail ? src.row<Mask8>(row) : nullptr;
    if (out == nullptr || (detail && in == nullptr)) return;
    for (std::int32_t c = 0; c < c1 - c0; ++c) {
      __m128 z = _mm_loadu_ps(v + std::int64_t{c} * 4);
      if (detail) {
        const __m128 s = _mm_div_ps(load8(in[c0 + c]), k255);
        // Adds the source's difference from its blur, weighted by amount / 192. With s = 0.5, z =
        // 0.25 and amount = 96 this gives 0.25 x 96 / 192 + 0.5 = 0.625, stored as 20480.
        z = _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(s, z), amount), k192), s);
      }
      // Saturated to 0..65535 before the truncation (NaN gives 0), then
      // limited to 32768.
      const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(z, k32768), zero), k65535);
      const __m128i q = _mm_min_epi32(_mm_cvttps_epi32(clamped), limit);
      // The pack must be the unsigned one: a signed pack would cut 32768 to 32767.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[c0 + c].c), _mm_packus_epi32(q, q));
    }
  }, [&](std::int32_t row) {
    prefetchRow<Mask16>(dst, row, c0, c1);
    if (detail) prefetchRow<Mask8>(src, row, c0, c1);
  });
}

// Pixel p of an image taken as one flat array; null beyond its memory.
template <typename Pixel, typename View>
auto flat(const View& v, std::int64_t p) {
  using Out = decltype(v.template row<Pixel>(0));
  // Row padding counts as pixels here. Two allocated rows of 32 bytes in one plane give 64 bytes,
  // so for a 4-byte pixel p = 15 is the last index accepted and 16 yields null.
  const std::int64_t bytes = std::int64_t{v.allocatedRows} * v.dims.rowBytes * std::max(v.dims.planes, 1);
  if (v.data == nullptr || p < 0 || (p + 1) * std::int64_t{sizeof(Pixel)} > bytes) return static_cast<Out>(nullptr);
  return reinterpret_cast<Out>(v.data + p * std::int64_t{sizeof(Pixel)});
}

// Takes the maximum per channel. A mask too small for this pixel is skipped, and if none reaches
// it the output becomes zero.
void faceMasksCombine(Range r, ImageIn m0, ImageIn m1, ImageIn m2, ImageIn m3, ImageIn m4, ImageOut dst,
                      const std::vector<std::uint8_t>& record) {
  // A record of any size but 4 bytes leaves the count at 1, so only m0 is used; a count of 0
  // becomes 1 and 9 becomes 5.
  std::int32_t count = 1;
  if (record.size() == 4) std::memcpy(&count, record.data(), 4);
  const int used = std::clamp(count, 1, 5);
  const ImageIn* masks[5] = {&m0, &m1, &m2, &m3, &m4};
  std::uint16_t result[4] = {0, 0, 0, 0};
  for (int i = 0; i < used; ++i) {
    const Mask16* p = flat<Mask16>(*masks[i], r.row);
    if (p == nullptr) continue;
    for (int k = 0; k < 4; ++k) result[k] = std::max(result[k], p->c[k]);
  }
  Mask16* out = flat<Mask16>(dst, r.row);
  if (out != nullptr) std::memcpy(out->c, result, sizeof result);
}

// Unlike the maximum, one missing input leaves the destination pixel untouched. All inputs are
// summed before the write.
template <int N>
void combineMasks(const ImageIn* const (&masks)[N], const ImageOut& dst, std::int64_t p) {
  std::uint32_t sum[4] = {0, 0, 0, 0};
  for (const ImageIn* m : masks) {
    const Mask8* in = flat<Mask8>(*m, p);
    if (in == nullptr) return;
    for (int k = 0; k < 4; ++k) sum[k] += in->c[k];
  }
  Mask8* out = flat<Mask8>(dst, p);
  if (out == nullptr) return;
  // The division drops the fraction: 255, 255 and 254 sum to 764 and give 254. The quotient cannot
  // exceed 255, so the cast loses nothing.
  for (int k = 0; k < 4; ++k) out->c[k] = static_cast<std::uint8_t>(sum[k] / N);
}

void combineMasks3(Range r, ImageIn a, ImageIn b, ImageIn c, ImageOut dst, const std::vector<std::uint8_t>&) {
  const ImageIn* const masks[3] = {&a, &b, &c};
  combineMasks<3>(masks, dst, r.row);
}

void combineMasks5(Range r, ImageIn a, ImageIn b, ImageIn c, ImageIn d, ImageIn e, ImageOut dst,
                   const std::vector<std::uint8_t>&) {
  const ImageIn* const masks[5] = {&a, &b, &c, &d, &e};
  combineMasks<5>(masks, dst, r.row);
}

// (a + b + c) / 3 per float, one pixel of four floats per work row.
void meanOfThree(Range r, ImageIn a, ImageIn b, ImageIn c, ImageOut dst) {
  const Float4* x = flat<Float4>(a, r.row);
  const Float4* y = flat<Float4>(b, r.row);
  const Float4* z = flat<Float4>(c, r.row);
  Float4* out = flat<Float4>(dst, r.row);
  if (x == nullptr || y == nullptr || z == nullptr || out == nullptr) return;
  for (int k = 0; k < 4; ++k) out->c[k] = (x->c[k] + y->c[k] + z->c[k]) / 3.0f;
}

// The hash of the name is the key, so each string must keep its exact spelling, odd letters
// included. The two first-stage entries differ only in source pixel type.
constexpr KernelRegistration kMaskBlurKernels[] = {
    {func::fnv1a64("process_guassianBlurMask8_stage1"), &installKernel<&stage1<Mask8>>},
    {func::fnv1a64("process_guassianBlurMaskMask_stage1"), &installKernel<&stage1<Mask16>>},
    {func::fnv1a64("process_guassianBlurMask_stage2"), &installKernel<&down4Body>},
    {func::fnv1a64("process_guassianBlurMask_stage3"), &installKernel<&stage3>},
    {func::fnv1a64("process_faceMasksCombine"), &installKernel<&faceMasksCombine>},
    {func::fnv1a64("process_meanOfThreeFloat"), &installKernel<&meanOfThree>},
    {func::fnv1a64("process_combineMasks3"), &installKernel<&combineMasks3>},
    {func::fnv1a64("process_combineMasks5"), &installKernel<&combineMasks5>},
};

}  // namespace
}  // namespace kernels

// The span refers to a constant static table, so it stays valid after the call.
std::span<const KernelRegistration> maskBlurKernels() { return kernels::kMaskBlurKernels; }

}  // namespace VT_PSDK_NS
