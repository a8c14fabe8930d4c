// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The test product's own kernels, numbered before the common block's: 8-bit
// RGBA into the 8-bit BGR working image, and the working image back into an
// RGBA destination of 8-bit or float samples (inverted on request, alpha
// opaque).
#include <cstdint>

#include "parallelsdk/cpu_device.h"
#include "parallelsdk/kernel.h"
#include "parallelsdk/kernel_call.h"
#include "parallelsdk/kernel_views.h"
#include "parallelsdk/registry.h"
#include "test_product.h"

namespace VT_PSDK_NS {
namespace {

using ImageIn = common::TImageInfo<1, const unsigned char*>;
using ImageOut = common::TImageInfo<1, unsigned char*>;
using WriteRecord = VT_PLUGINROOT_NS::testproduct::WriteRecord;

struct Px4x8 {
  std::uint8_t s[4];
};
struct Px4xF {
  float s[4];
};
struct PxBGR8 {
  std::uint8_t s[3];
};

void bgr8FromRGBA8(Range r, ImageIn in, ImageOut out) {
  const Px4x8* src = in.row<Px4x8>(r.row);
  PxBGR8* dst = out.row<PxBGR8>(r.row);
  if (src == nullptr || dst == nullptr) return;
  for (std::int32_t j = r.first; j < r.end; ++j) dst[j] = PxBGR8{{src[j].s[2], src[j].s[1], src[j].s[0]}};
}

template <typename Px>
void rgbaFromBGR8(Range r, ImageIn in, ImageOut out, WriteRecord record) {
  const PxBGR8* src = in.row<PxBGR8>(r.row);
  Px* dst = out.row<Px>(r.row);
  if (src == nullptr || dst == nullptr) return;
  for (std::int32_t j = r.first; j < r.end; ++j) {
    Px p;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t v = src[j].s[2 - c];
      if constexpr (sizeof(Px) == 4) {
        p.s[c] = record.invert ? static_cast<std::uint8_t>(255 - v) : v;
      } else {
        const float f = static_cast<float>(v) / 255.0f;
        p.s[c] = record.invert ? 1.0f - f : f;
      }
    }
    if constexpr (sizeof(Px) == 4) p.s[3] = 255;
    else p.s[3] = 1.0f;
    dst[j] = p;
  }
}

constexpr KernelRegistration kTestProduct[] = {
    {func::fnv1a64("testproduct_BGR8_from_RGBA8"), &installKernel<&bgr8FromRGBA8>},
    {func::fnv1a64("testproduct_RGBA8_from_BGR8"), &installKernel<&rgbaFromBGR8<Px4x8>>},
    {func::fnv1a64("testproduct_RGBA32_from_BGR8"), &installKernel<&rgbaFromBGR8<Px4xF>>},
};

}  // namespace

std::span<const KernelRegistration> productKernelList() { return kTestProduct; }

}  // namespace VT_PSDK_NS
