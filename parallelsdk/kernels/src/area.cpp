// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Second passes of the model-mask resamplers: each column of the four-float
// intermediate resampled down the rows into four 8-bit channels (bits 8 to 15
// of the value; the area pass rounds to nearest first).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "area_scheme.h"
#include "kernels/common_lists.h"
#include "mask_pixels.h"
#include "parallelsdk/cpu_device.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace {

using namespace detail;


// Tests half-open byte ranges, so ranges that merely touch do not overlap: 8 bytes at 100 and 8
// bytes at 108 give false.
bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

// Bytes (trunc(v) >> 8) AND 255 of four lanes, in the low 32 bits.
__m128i highBytes(__m128 v) { return _mm_and_si128(_mm_srai_epi32(_mm_cvttps_epi32(v), 8), _mm_set1_epi32(255)); }

// The lanes must already be within 0 to 255, as highBytes leaves them, so the saturating packs
// change no value. memcpy lets out have any alignment.
void store4(std::uint8_t* out, __m128i lanes) {
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lanes, lanes), lanes);
  const std::int32_t bits = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &bits, 4);
}

void linearStage2(Range r, ImageIn inter, ImageOut mask) {
  const std::int32_t n = inter.dims.rows;
  const std::int32_t m = mask.dims.rows;
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(mask.row<Mask8>(r.row));
  // Returning here also keeps zero row counts away from scaleOf.
  if (out == nullptr || n <= 0 || m <= 0) return;
  const LinearTaps t = linearTaps(r.row, scaleOf(n, m), n);
  const float* p = floatRow<4>(inter, t.p);
  const float* q = floatRow<4>(inter, t.q);
  if (p == nullptr || q == nullptr) return;
  const std::int32_t width = std::min({r.end, mask.dims.width, inter.dims.width});
  if (width <= 0) return;
  const __m128 wp = _mm_set1_ps(1.0f - t.f), wq = _mm_set1_ps(t.f);
  // Blends column j of the two source rows. With t.f = 0.25, lanes of 1000 and 3000 give 1500,
  // which highBytes turns into 5.
  auto value = [&](std::int64_t j) {
    return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p + j * 4), wp), _mm_mul_ps(_mm_loadu_ps(q + j * 4), wq));
  };
  const auto rowIn = static_cast<std::size_t>(width) * 16;
  // The grouped loop loads four pixels before it stores any. If the output shared memory with a
  // source row, that could differ from storing after each pixel, so such rows take the per-pixel
  // loop.
  const bool grouped = simdLevel() != SimdLevel::scalar && !overlaps(out, std::size_t(width) * 4, p, rowIn) &&
                       !overlaps(out, std::size_t(width) * 4, q, rowIn);
  std::int64_t j = 0;
  if (grouped) {
    for (; j + 4 <= width; j += 4) {
      const __m128i a = _mm_packs_epi32(highBytes(value(j)), highBytes(value(j + 1)));
      const __m128i b = _mm_packs_epi32(highBytes(value(j + 2)), highBytes(value(j + 3)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4), _mm_packus_epi16(a, b));
    }
  }
  // Finishes the columns left over from the groups, such as 8 and 9 of a width of 10, or does the
  // whole row when grouping is off.
  for (; j < width; ++j) store4(out + j * 4, highBytes(value(j)));
}

// Writes one mask row as the weighted mean of the source rows areaTaps selects. The local arrays
// hold three taps, so t.count must not exceed 3.
void areaStage2(Range r, ImageIn inter, ImageOut mask) {
  const std::int32_t n = inter.dims.rows;
  const std::int32_t m = mask.dims.rows;
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(mask.row<Mask8>(r.row));
  if (out == nullptr || n <= 0 || m <= 0) return;
  const AreaTaps t = areaTaps(r.row, scaleOf(n, m), n);
  const float* rows[3] = {};
  __m128 w[3];
  for (std::int32_t c = 0; c < t.count; ++c) {
    rows[c] = floatRow<4>(inter, t.index[c]);
    // One unavailable source row leaves the whole output row unwritten.
    if (rows[c] == nullptr) return;
    w[c] = _mm_set1_ps(t.weight[c]);
  }
  // Without taps, w[0] is unset and rows[0] is null, yet the loop below uses both unconditionally.
  if (t.count == 0) return;
  const __m128 sum = _mm_set1_ps(t.sum), half = _mm_set1_ps(0.5f);
  const std::int32_t width = std::min({r.end, mask.dims.width, inter.dims.width});
  for (std::int64_t j = 0; j < width; ++j) {
    __m128 acc = _mm_mul_ps(w[0], _mm_loadu_ps(rows[0] + j * 4));
    for (std::int32_t c = 1; c < t.count; ++c) acc = _mm_add_ps(acc, _mm_mul_ps(w[c], _mm_loadu_ps(rows[c] + j * 4)));
    // Dividing by the weight sum normalises the mean. The added half can carry into the high byte:
    // 511.6 becomes 512.1 and stores 2, where plain truncation would store 1.
    store4(out + j * 4, highBytes(_mm_add_ps(_mm_div_ps(acc, sum), half)));
  }
}

constexpr KernelRegistration kAreaKernels[] = {
    {func::fnv1a64("process_scaleDownModelMask_stage2"), &installKernel<&areaStage2>},
    {func::fnv1a64("process_scaleBilinearModelMask_stage2"), &installKernel<&linearStage2>},
};

}  // namespace
}  // namespace kernels

std::span<const KernelRegistration> areaKernels() { return kernels::kAreaKernels; }

}  // namespace VT_PSDK_NS
