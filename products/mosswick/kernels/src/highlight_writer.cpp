// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Luma-threshold highlight masks of host pictures, and writers of the
// internal picture into every host layout. Both read pixel x of row r and
// write pixel x of row r, over the work width.
#include <algorithm>
#include <iterator>

#include "families.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {
namespace {

using PxF = Px4<float>;

// The record is padded to 16 bytes although the kernel reads just the first four; the assertion
// below stops the build if the size drifts.
struct FloatThreshold {
  float threshold;
  std::uint8_t unused[12];
};
struct LumaThreshold {
  std::int32_t value;  // 0..128 of white
};
static_assert(sizeof(FloatThreshold) == 16 && sizeof(LumaThreshold) == 4);

// 1.0 where the first sample exceeds the threshold (not-a-number: 0.0).
void floatMaskBody(Range r, ImageIn input, ImageOut mask, FloatThreshold rec) {
  const PxF* in = input.row<PxF>(r.row);
  PxF* out = mask.row<PxF>(r.row);
  if (in == nullptr || out == nullptr) return;
  // The narrowest of the requested end and the two images sets the width: an end of 1920 with
  // images 1280 and 1000 wide writes 1000 pixels. A negative end becomes 0, so the loop does not
  // run.
  const std::int32_t width = std::max(0, std::min({r.end, input.dims.width, mask.dims.width}));
  for (std::int32_t x = 0; x < width; ++x) {
    // The comparison is strict, so a sample equal to the threshold gives 0.0, unlike the luma
    // mask, which includes equality.
    const float m = in[x].s[0] > rec.threshold ? 1.0f : 0.0f;
    out[x] = PxF{{m, m, m, m}};
  }
}

// (1, 1, 0, 0) where the pixel's luma reaches the threshold.
template <Host L>
void lumaMaskBody(Range r, ImageIn input, ImageOut mask, LumaThreshold rec) {
  const HostType<L>* in = input.row<HostType<L>>(r.row);
  PxF* out = mask.row<PxF>(r.row);
  if (in == nullptr || out == nullptr) return;
  // The threshold is scaled to luma units once per row: 128 gives exactly kLumaMax, 64 gives half
  // of it rounded down. The product is taken in 64 bits, so a large value cannot overflow it.
  const std::int64_t b = (std::int64_t{rec.value} * kLumaMax) >> 7;
  const std::int32_t width = std::max(0, std::min({r.end, input.dims.width, mask.dims.width}));
  for (std::int32_t x = 0; x < width; ++x) {
    const Px16 p = decodePixel<L>(in[x]);
    const float m = lumaOf(p.c[0], p.c[1], p.c[2]) >= b ? 1.0f : 0.0f;
    out[x] = PxF{{m, m, 0.0f, 0.0f}};
  }
}

// Copies the row pixel by pixel, converting all four channels to layout L. A missing row on either
// side leaves the destination untouched.
template <Host L>
void writeHostBody(Range r, ImageIn internal, ImageOut host) {
  const Px16* in = internal.row<Px16>(r.row);
  HostType<L>* out = host.row<HostType<L>>(r.row);
  if (in == nullptr || out == nullptr) return;
  const std::int32_t width = std::max(0, std::min({r.end, internal.dims.width, host.dims.width}));
  for (std::int32_t x = 0; x < width; ++x) out[x] = encodePixel<L>(in[x].c[0], in[x].c[1], in[x].c[2], in[x].c[3]);
}

constexpr std::size_t M = kHighlightWriterRange.first;
// The float mask and the twelve luma masks take M + 0 to M + 12, so the writers start at M + 13.
// Adding a mask means moving W as well.
constexpr std::size_t W = M + 13;
// Mask and writer indices do not differ by a fixed step per layout: BGRA32 is M + 5 and W + 4, but
// RGBA32 is M + 8 and W + 8. RGBA16 is registered twice in each group.
constexpr KernelRegistration kHighlightWriter[] = {
    registration<&floatMaskBody>(M + 0),
    registration<&lumaMaskBody<Host::VUYA8>>(M + 1),
    registration<&lumaMaskBody<Host::VUYA32>>(M + 2),
    registration<&lumaMaskBody<Host::BGRA8>>(M + 3),
    registration<&lumaMaskBody<Host::BGRAHalf>>(M + 4),
    registration<&lumaMaskBody<Host::BGRA32>>(M + 5),
    registration<&lumaMaskBody<Host::RGBA8>>(M + 6),
    registration<&lumaMaskBody<Host::RGBA16>>(M + 7),
    registration<&lumaMaskBody<Host::RGBA32>>(M + 8),
    registration<&lumaMaskBody<Host::RGBA16>>(M + 9),
    registration<&lumaMaskBody<Host::ARGB8>>(M + 10),
    registration<&lumaMaskBody<Host::ARGB15>>(M + 11),
    registration<&lumaMaskBody<Host::ARGB32>>(M + 12),
    registration<&writeHostBody<Host::VUYA8>>(W + 0),
    registration<&writeHostBody<Host::VUYA32>>(W + 1),
    registration<&writeHostBody<Host::BGRA8>>(W + 2),
    registration<&writeHostBody<Host::BGRAHalf>>(W + 3),
    registration<&writeHostBody<Host::BGRA32>>(W + 4),
    registration<&writeHostBody<Host::RGBA8>>(W + 5),
    registration<&writeHostBody<Host::RGBA16>>(W + 6),
    registration<&writeHostBody<Host::RGBA16>>(W + 7),
    registration<&writeHostBody<Host::RGBA32>>(W + 8),
    registration<&writeHostBody<Host::ARGB8>>(W + 9),
    registration<&writeHostBody<Host::ARGB15>>(W + 10),
    registration<&writeHostBody<Host::ARGB32>>(W + 11),
};
// This checks the number of entries, 25, against the reserved range; it does not catch a repeated
// or skipped index.
static_assert(std::size(kHighlightWriter) == kHighlightWriterRange.count);

}  // namespace
}  // namespace VT_PSDK_NS::mw

namespace VT_PSDK_NS {

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// the caller has nothing to release.
std::span<const KernelRegistration> highlightWriterKernels() { return mw::kHighlightWriter; }

}  // namespace VT_PSDK_NS
