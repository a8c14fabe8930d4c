// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// What the grain application members share: the 76-byte record, the
// Before/After geometry of a destination and the highlight guard.

#include <cstdint>
#include <string>

#include "foundation/namespace.h"
#include "pixel_codec.h"

namespace VT_PSDK_NS::mw {

struct GrainApplyArgs {
  std::int32_t frameSeed;
  std::int32_t amplitudeY;  // shift source of the highlight guard
  std::int32_t amplitudeCr;
  std::int32_t amplitudeCb;
  std::int32_t monochrome;
  std::int32_t responseCurve[11];  // gains in 1/128 at luma 0, 4096, ..., 40960
  std::int32_t blend;              // 1/128 of the grained picture against the source
  std::int32_t viewMode;           // 0 none, 1 split, 2 side by side
  std::int32_t splitOffset;        // -128..128, in 1/128 of a half width
};
static_assert(sizeof(GrainApplyArgs) == 76);

// View geometry of a destination of width x rows.
struct GrainRowGeometry {
  std::int32_t half = 0;   // u = width / 2
  std::int32_t split = 0;  // split column xs
  std::int32_t band = 0;   // band half-width t
  std::int32_t shift = 0;  // side-by-side shift o
};
GrainRowGeometry grainRowGeometry(std::int32_t width, std::int32_t rows, std::int32_t splitOffset) noexcept;

// How far the luma of a pixel with grain is lowered before it is limited to
// white: when the grain's magnitude m exceeds the pixel's headroom
// 43983 - luma, by m >> s with s = (amplitudeY / 8 + 1) mod 32, else 0. It
// depends only on the pixel's luma and grain, so grain near white does not
// all clip to flat white.
std::int32_t highlightGuard(std::int32_t luma, std::int32_t grain, std::int32_t amplitudeY) noexcept;

// The installer of the grain application body for an ARGB layout (ARGB8,
// ARGB15, ARGB32; null for any other), for the registrations of the family's
// members 10 to 12: the same algorithm as members 1 to 9, with the layout's
// encoding.
using InstallFunction = void (*)(const std::string& registeredName);
InstallFunction argbGrainInstaller(Host layout) noexcept;

}  // namespace VT_PSDK_NS::mw
