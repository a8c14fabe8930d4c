// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The face-box model: a 640 x 480 planar float picture in, a score and four
// edge distances for two anchors per cell of three grids (strides 8, 16, 32)
// out; and the decoder that turns those outputs into a short list of integer
// face boxes, left to right, numbered from 1.

#include <cstdint>
#include <utility>
#include <vector>

#include "models/features.h"
#include "models/model_runner.h"

namespace model {

// Pixels of the 640 x 480 model picture; x2, y2 exclusive.
struct Rect {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
  int32_t width() const { return x2 - x1; }
  int32_t height() const { return y2 - y1; }
  bool valid() const { return width() > 0 && height() > 0; }
  bool operator==(Rect const&) const = default;
};

struct FaceInfo {
  Rect box;
  float score = 0.0f;
};

// An integer that cannot be mixed with other integers.
template <class T, class Tag>
struct StrongIntegral {
  T value{};
  constexpr StrongIntegral() = default;
  constexpr explicit StrongIntegral(T v) : value(v) {}
  constexpr bool operator==(StrongIntegral const&) const = default;
};
struct FaceIDTag {};
using FaceID = StrongIntegral<int, FaceIDTag>;

struct FaceInfos {
  std::vector<std::pair<FaceID, FaceInfo>> faces;  // face k is numbered k + 1
  int32_t runMilliseconds = 0;
};

// The model's 640 x 480 input and six outputs.
VtModeDescr faceModelDescr();

// Floats of one run: 9,600 + 2,400 + 600 scores and 4 x as many distances.
inline constexpr uint64_t kFaceOutputFloats = 63000;
inline constexpr uint64_t kFaceOutputBytes = kFaceOutputFloats * 4;

class VtFaceDetector : public VtModel {
 public:
  using VtModel::VtModel;
  VtModeDescr descr() const override { return faceModelDescr(); }

  // Runs the model on a 3 x 480 x 640 planar picture; `size` must be 640.
  // An empty record when the input, runner or size does not fit, or the run
  // fails.
  Features process(const ModelRunner* runner, void* input, int size) const;

  // A run's outputs with its weak small faces checked again: each anchor
  // scoring from 0.2 to below 0.4 for a face under 48 px is re-run on a crop
  // of the picture around it, enlarged so the face is at the size the model
  // finds best and its larger neighbours are out of view, and takes the
  // crop's score where that is higher. `picture` is the 3 x 480 x 640 planar
  // picture the run was made from; at most four crops a run.
  Features confirmWeakFaces(const ModelRunner* runner, const float* picture, Features features) const;

  // Faces of one run's outputs. No faces for a non-finite threshold (with a
  // zero run time), a non-positive maximum, or a record that does not hold
  // a whole run's 252,000 bytes of outputs.
  static FaceInfos retrieveFaceCandidates(Features const& features, float threshold, int maxFaces);
};

}  // namespace model
