// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The mask preview at half resolution: per pixel, the weight with which the
// retouch acts there (0..255), from the person and face masks, the pixel's
// luma and the five mask weights.
//
// The output is written only where the working image has the pixel; mask
// rows and columns beyond a mask image read as zero channels.
#include <algorithm>
#include <cmath>

#include "families.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::bv::combine {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using pixel::MaskPixel;
using pixel::YCCPixel;

// 43983 / (1 + exp(-6 x (k x S / 43983 - 1))), truncated.
std::int32_t logistic(float s, float k) noexcept {
  const float e = std::exp((s / 43983.0f * k - 1.0f) * -6.0f);
  return static_cast<std::int32_t>(43983.0f / (e + 1.0f));
}

void createPreviewMask(Range range, ImageIn working, ImageIn personMask, ImageIn faceMask, ImageOut output,
                       const CombineLevelsParams& params) {
  const std::int32_t y = range.row;
  const YCCPixel* src = working.row<YCCPixel>(y);
  std::uint8_t* out = output.row<std::uint8_t>(y);
  if (src == nullptr || out == nullptr) return;
  const MaskPixel* person = personMask.row<MaskPixel>(y);
  const std::int32_t personWidth = person != nullptr ? personMask.dims.width : 0;
  const MaskPixel* face = params.faceCount > 0 ? faceMask.row<MaskPixel>(y) : nullptr;
  const std::int32_t faceWidth = face != nullptr ? faceMask.dims.width : 0;

  auto weight = [](std::int32_t v) { return std::clamp(v, 0, 128); };
  const std::int32_t faceWeight = weight(params.faceMask), featureWeight = weight(params.faceFeatures);
  const std::int32_t skinWeight = weight(params.skinMask), hairWeight = weight(params.hairMask);
  const std::int32_t peopleWeight = weight(params.peopleMask);

  const std::int32_t end = std::min({range.end, working.dims.width, output.dims.width});
  for (std::int32_t x = range.first; x < end; ++x) {
    const MaskPixel b = x < personWidth ? person[x] : MaskPixel{};
    const MaskPixel c = x < faceWidth ? face[x] : MaskPixel{};
    const std::int32_t b0 = b.w[0], b1 = b.w[1], b2 = b.w[2];
    const std::int32_t c0 = c.w[0], c1 = c.w[1], c2 = c.w[2];
    const float S = static_cast<float>(pixel::getterYCC(src[x]).y);

    std::int32_t q = c1 * featureWeight / 128;
    if (c2 > 128) q += (43983 - logistic(S, 6.0f)) * ((c2 >> 2) + (c2 >> 3)) / 43983;
    std::int32_t u = 32768 - q;
    if (c0 != 0) u -= (43983 - logistic(S, 3.0f)) * (c0 >> 2) / 43983;
    u -= faceWeight * (32768 - std::max(b1, c2)) / 128 + hairWeight * b1 / 128 +
         skinWeight * (32768 - std::max(b1, b2)) / 128 + peopleWeight * b0 / 128;
    u = std::clamp(u, 0, 32768);
    out[x] = static_cast<std::uint8_t>((u * 255) >> 15);
  }
}

constexpr KernelRegistration kPreviewMask[] = {
    registration<&createPreviewMask>(kPreviewMaskRange.first),
};
static_assert(std::size(kPreviewMask) == kPreviewMaskRange.count);

}  // namespace
}  // namespace VT_PSDK_NS::bv::combine

namespace VT_PSDK_NS {
std::span<const KernelRegistration> previewMaskKernels() { return bv::combine::kPreviewMask; }
}  // namespace VT_PSDK_NS
