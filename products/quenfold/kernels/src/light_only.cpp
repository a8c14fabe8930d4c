// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Light-only output: a single-level working image to the host layout, with
// the exposure curve and the white-balance factors of Light and White
// Balance.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "families.h"
#include "kernels/simd.h"
#include "light_step.h"
#include "records.h"
#include "writers.h"

namespace VT_PSDK_NS::qf::light {
namespace {

// Writes one row of the working image in the host's pixel layout. Each pixel goes from signed-luma
// YCC to RGB, through lightStep when a strength is set, then to the Writer that the table below
// picks per registered kernel. Pixels do not depend on each other, so a row can be split into
// column ranges.
template <class Writer>
void applyLightOnly(Range r, ImageIn src, ImageOut dst, BufferIn curve, const Record& record) {
  // A record of another size reads as zero strengths: no curve step.
  const CombineLevelsParams p = takeRecord<CombineLevelsParams>(record, r.row);
  const auto* s = src.row<YccPixel>(r.row);
  auto* o = reinterpret_cast<unsigned char*>(dst.row<pixel::Bytes<Writer::kBytes>>(r.row));
  if (s == nullptr || o == nullptr) return;
  // Clipped to both widths, so a range starting at or past the narrower one writes nothing.
  const std::int32_t end = std::min({r.end, src.dims.width, dst.dims.width});
  // Zero strengths must skip the step: a zeroed record also has zero factors, which would send red
  // and blue to curve entry 0.
  const bool light = p.light > 0 || p.whiteBalance != 0;
  const bool vector = kernels::simdLevel() >= kernels::SimdLevel::sse;
  for (std::int32_t x = r.first; x < end; ++x) {
    pixel::Rgb c = pixel::yccToRgb(signedLuma(s[x]), s[x].cr, s[x].cb);
    if (light) {
      // Red 40000 with factor 2 is held at 65535, the last curve entry. Green is used as the index
      // unscaled, so it must already be within 0..65535.
      c = lightStep(c, curve, p.redFactor, p.blueFactor);
    }
    unsigned char* px = o + static_cast<std::ptrdiff_t>(x) * Writer::kBytes;
    // Bit 15 of the alpha word is the luma's sign, already used above, so 0x8005 passes on alpha
    // 5.
    if (vector)
      Writer::storeVector(px, c.r, c.g, c.b, s[x].a & 0x7fff);
    else
      Writer::store(px, c.r, c.g, c.b, s[x].a & 0x7fff);
  }
}

}  // namespace
}  // namespace VT_PSDK_NS::qf::light

namespace VT_PSDK_NS {
namespace {

using namespace qf::light;
constexpr std::size_t k0 = qf::kLightOnlyRange.first;

// Each offset ties a writer to its registered name, so reordering changes a kernel's output
// layout.
constexpr KernelRegistration kLightOnly[] = {
    qf::registration<&applyLightOnly<pixel::setterVUYA>>(k0 + 0),
    qf::registration<&applyLightOnly<pixel::setterVUYA128>>(k0 + 1),
    qf::registration<&applyLightOnly<pixel::setterBGRA>>(k0 + 2),
    qf::registration<&applyLightOnly<pixel::setterBGRAHalf>>(k0 + 3),
    qf::registration<&applyLightOnly<pixel::setterBGRA128>>(k0 + 4),
    qf::registration<&applyLightOnly<pixel::setterRGBA>>(k0 + 5),
    qf::registration<&applyLightOnly<pixel::setterRGBAHalf>>(k0 + 6),
    qf::registration<&applyLightOnly<pixel::setterRGBAHalf>>(k0 + 7),
    qf::registration<&applyLightOnly<pixel::setterRGBA128>>(k0 + 8),
    qf::registration<&applyLightOnly<pixel::setterARGB>>(k0 + 9),
    qf::registration<&applyLightOnly<pixel::setterARGB15>>(k0 + 10),
    qf::registration<&applyLightOnly<pixel::setterARGB128>>(k0 + 11),
    qf::registration<&applyLightOnly<pixel::setterRGB2YCC>>(k0 + 12),
};
// Checks the count only, not the order.
static_assert(std::size(kLightOnly) == qf::kLightOnlyRange.count);

}  // namespace

std::span<const KernelRegistration> lightOnlyKernels() { return kLightOnly; }

}  // namespace VT_PSDK_NS
