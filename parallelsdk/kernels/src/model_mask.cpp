// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// First passes of the model-mask resamplers: each class code of a class map
// row becomes four channel values (65535 inside a channel's class set, else
// 0), resampled along the row into a four-float intermediate.
#include <cstdint>
#include <vector>

#include "area_scheme.h"
#include "kernels/common_lists.h"
#include "parallelsdk/cpu_device.h"

namespace VT_PSDK_NS {
namespace kernels {
namespace {

using namespace detail;

// Class sets of the channels 0 to 3: bit c is set when code c belongs.
struct Mapping {
  std::uint32_t set[4];
};
constexpr Mapping kFull{{524, 326, 282, 350}};
constexpr Mapping kHuman{{1, 4, 2, 1}};
constexpr Mapping kBasic{{8, 4, 330, 0}};

// Codes of 32 and above belong to no set.
float channel(std::uint32_t set, std::uint8_t code) {
  return code < 32 && ((set >> code) & 1u) != 0 ? 65535.0f : 0.0f;
}

template <const Mapping& M, bool Area>
void stage1(Range r, ImageIn map, ImageOut inter, const std::vector<std::uint8_t>&) {
  const std::uint8_t* codes = map.row<std::uint8_t>(r.row);
  float* out = floatRow<4>(inter, r.row);
  const std::int32_t n = map.dims.width;
  const std::int32_t m = inter.dims.width;
  if (codes == nullptr || out == nullptr || n <= 0 || m <= 0) return;
  const float s = scaleOf(n, m);
  const std::int32_t width = std::min(r.end, m);
  for (std::int32_t j = 0; j < width; ++j) {
    float* o = out + std::int64_t{j} * 4;
    if constexpr (Area) {
      const AreaTaps t = areaTaps(j, s, n);
      for (int k = 0; k < 4; ++k) {
        float sum = 0;
        for (std::int32_t c = 0; c < t.count; ++c) {
          const float term = t.weight[c] * channel(M.set[k], codes[t.index[c]]);
          sum = c == 0 ? term : sum + term;
        }
        o[k] = sum / t.sum;
      }
    } else {
      const LinearTaps t = linearTaps(j, s, n);
      for (int k = 0; k < 4; ++k) {
        o[k] = channel(M.set[k], codes[t.q]) * t.f + channel(M.set[k], codes[t.p]) * (1.0f - t.f);
      }
    }
  }
}

constexpr KernelRegistration kModelMaskKernels[] = {
    {func::fnv1a64("process_scaleBilinearModelMaskBasic_stage1"), &installKernel<&stage1<kBasic, false>>},
    {func::fnv1a64("process_scaleDownModelMaskBasic_stage1"), &installKernel<&stage1<kBasic, true>>},
    {func::fnv1a64("process_scaleBilinearModelMaskFull_stage1"), &installKernel<&stage1<kFull, false>>},
    {func::fnv1a64("process_scaleDownModelMaskFull_stage1"), &installKernel<&stage1<kFull, true>>},
    {func::fnv1a64("process_scaleBilinearModelMaskHuman_stage1"), &installKernel<&stage1<kHuman, false>>},
    {func::fnv1a64("process_scaleDownModelMaskHuman_stage1"), &installKernel<&stage1<kHuman, true>>},
};

}  // namespace
}  // namespace kernels

std::span<const KernelRegistration> modelMaskKernels() { return kernels::kModelMaskKernels; }

}  // namespace VT_PSDK_NS
