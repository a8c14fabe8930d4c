// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// How many pyramid levels a frame uses, and the per-frame copy of the
// parameters adapted to the size of the faces and to the render scale.

#include <cstdint>
#include <optional>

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
// A frame whose largest face is larger than 213 pixels is retouched from
// the level that halves that face to 107..213 pixels (`halvings` times at
// full size), with the plan of a frame of that level's size rendered at full
// size, so that the same face gets the same retouch at every resolution; the
// finer levels are carried over unchanged, as level 0 is. The level keeps at
// least 240 pixels on the frame's shorter side. Frames without such a face
// (halvings 0) keep `plan` from level 0.
struct WorkingLevels {
  int base = 0;
  PyramidInfo plan;
  friend bool operator==(const WorkingLevels&, const WorkingLevels&) = default;
};
WorkingLevels workingLevels(PyramidInfo plan, std::int32_t width, std::int32_t height, int halvings);

// Extents a face is brought to by the halvings of its frame.
inline constexpr std::int64_t kFaceExtentMin = 107, kFaceExtentMax = 213;

// How often a face of `extent` full-size pixels is halved to reach
// 107..213 pixels (0 up to 213). With the choice of the previous frame, that
// choice is kept while the face stays within about a tenth of its range.
int faceHalvings(std::int64_t extent, std::optional<int> previous = std::nullopt);

// The largest extent, max(width, height), of the faces; 0 for none.
std::int64_t largestFaceExtent(const model::FaceInfos& faces);

// The frame's parameters: the portrait size from the faces (in source pixels;
// a pseudo-face of half the shorter side when there is none) or the specified
// size, and fineDetails, detailBase and uniformity adapted to it.
FilterParams scaleValues(const FilterParams& params, std::int32_t renderScale, std::int32_t fullScale,
                         std::int32_t width, std::int32_t height, const model::FaceInfos& faces);

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
