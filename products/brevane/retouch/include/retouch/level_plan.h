// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// How many pyramid levels a frame uses, and the per-frame copy of the
// parameters adapted to the size of the faces and to the render scale.

#include <cstdint>

#include "models/face_detector.h"
#include "retouch/filter_params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

struct PyramidInfo {
  std::uint64_t levelCount = 0;
  std::int32_t halfResolution = 0;  // 1 when rendered at half its full size or smaller
  friend bool operator==(const PyramidInfo&, const PyramidInfo&) = default;
};

// The portrait size class 10..100 of the largest face extent (10 for none).
std::int32_t DetectBVSize(const model::FaceInfos& faces);

// Levels for a width x height frame rendered at renderScale of fullScale.
PyramidInfo calcPyramidInfo(std::int32_t renderScale, std::int32_t fullScale, std::int32_t width, std::int32_t height);

// The pyramid level a frame is retouched from and the level plan there.
// Frames whose full size is larger than about 724 pixels on the shorter side
// are retouched from the level that halves them to 363..724 pixels (with the
// plan of a frame of that size, rendered at full size), so that the same
// framing gets the same retouch at every resolution; the finer levels are
// carried over unchanged, as level 0 is. Smaller frames keep `plan` from
// level 0.
struct WorkingLevels {
  int base = 0;
  PyramidInfo plan;
  friend bool operator==(const WorkingLevels&, const WorkingLevels&) = default;
};
WorkingLevels workingLevels(PyramidInfo plan, std::int32_t width, std::int32_t height);

// The frame's parameters: the portrait size from the faces (in source pixels;
// a pseudo-face of half the shorter side when there is none) or the specified
// size, and fineDetails, detailBase and uniformity adapted to it.
FilterParams scaleValues(const FilterParams& params, std::int32_t renderScale, std::int32_t fullScale,
                         std::int32_t width, std::int32_t height, const model::FaceInfos& faces);

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
