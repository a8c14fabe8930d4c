// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The face-parsing model (a 384 x 384 face crop, 11 classes) and the person
// model (the whole frame scaled to a square, landscape or portrait picture,
// 4 classes). Both networks end with 16 feature planes at half resolution; a
// linear head on the CPU scores every class for each of the four pixels a
// feature pixel covers and writes the best class of each into a full-size
// label map, split over up to four threads.
//
// Feature k of feature pixel (x, y) is planes[(k * h + y) * w + x]; head
// weights are indexed [class][feature][sub-pixel], sub-pixel s covering map
// pixel (2x + s % 2, 2y + s / 2); the bias is per class.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "models/features.h"
#include "models/model_runner.h"

namespace model {

enum class Orientation : int { Square = 0, Landscape = 1, Portrait = 2 };

// Feature-map geometry and head tables of one decoding head.
struct FaceParsingConstants {
  static constexpr int kFeatures = 16;
  static constexpr int kClasses = 11;
  static constexpr int kWidth = 192;
  static constexpr int kHeight = 192;
  static const std::array<float, kClasses * kFeatures * 4> headWeights;
  static const std::array<float, kClasses> headBias;
};

template <int W, int H>
struct PersonConstants {
  static constexpr int kFeatures = 16;
  static constexpr int kClasses = 4;
  static constexpr int kWidth = W;
  static constexpr int kHeight = H;
};
// The person head, shared by the three orientations.
struct PersonHead {
  static const std::array<float, 4 * 16 * 4> headWeights;
  static const std::array<float, 4> headBias;
};

// Decodes feature rows [first, end) of the map described by C into the label
// map (2 * kWidth bytes per row, 2 * kHeight rows), with head tables W and B.
template <class C, auto const& W, auto const& B>
void decodeRows(const float* planes, uint8_t* map, int first, int end) {
  constexpr int F = C::kFeatures;
  constexpr int K = C::kClasses;
  constexpr int w = C::kWidth;
  constexpr int h = C::kHeight;
  constexpr int kGroup = 32;
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(W)>> == static_cast<size_t>(K * F * 4));
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(B)>> == static_cast<size_t>(K));
  for (int y = first; y < end; ++y) {
    uint8_t* top = map + static_cast<size_t>(2 * y) * (2 * w);
    uint8_t* bottom = top + 2 * w;
    for (int x0 = 0; x0 < w; x0 += kGroup) {
      const int n = std::min(kGroup, w - x0);
      float best[kGroup][4];
      uint8_t cls[kGroup][4];
      for (int i = 0; i < kGroup; ++i)
        for (int s = 0; s < 4; ++s) best[i][s] = -std::numeric_limits<float>::infinity(), cls[i][s] = 0;
      for (int c = 0; c < K; ++c) {
        float acc[kGroup][4] = {};
        for (int k = 0; k < F; ++k) {
          const float* row = planes + (static_cast<size_t>(k) * h + y) * w + x0;
          const float* wt = &W[(static_cast<size_t>(c) * F + k) * 4];
          for (int i = 0; i < n; ++i)
            for (int s = 0; s < 4; ++s) acc[i][s] = acc[i][s] + row[i] * wt[s];
        }
        for (int i = 0; i < n; ++i)
          for (int s = 0; s < 4; ++s) {
            const float score = acc[i][s] + B[c];
            if (score > best[i][s]) best[i][s] = score, cls[i][s] = static_cast<uint8_t>(c);
          }
      }
      for (int i = 0; i < n; ++i) {
        const int x = 2 * (x0 + i);
        top[x] = cls[i][0];
        top[x + 1] = cls[i][1];
        bottom[x] = cls[i][2];
        bottom[x + 1] = cls[i][3];
      }
    }
  }
}

using DecodeFunction = void (*)(const float* planes, uint8_t* map, int first, int end);

namespace detail {
// Decodes rows [0, rows) split over min(threads, 4) parts, one of them on the
// calling thread; everything inline with fewer than two threads or fewer rows
// than parts.
void decodeRowsLocal(DecodeFunction decode, const float* planes, uint8_t* map, int rows, unsigned threads);
}  // namespace detail

class VtFaceFeaturesDetector : public VtModel {
 public:
  using Constants = FaceParsingConstants;
  using VtModel::VtModel;
  VtModeDescr descr() const override;
  // Label map of a 384 x 384 crop (147,456 bytes); `size` must be 384.
  Features process(const ModelRunner* runner, void* input, int size) const;
};

template <Orientation O>
class VtHumanDetector : public VtModel {
 public:
  static constexpr int kInputWidth = O == Orientation::Portrait ? 288 : 512;
  static constexpr int kInputHeight = O == Orientation::Landscape ? 288 : 512;
  using Constants = PersonConstants<kInputWidth / 2, kInputHeight / 2>;
  using VtModel::VtModel;
  VtModeDescr descr() const override;
  // Label map of the picture; `size` must be the input width.
  Features process(const ModelRunner* runner, void* input, int size) const;
  // The square person model rewritten for this orientation; empty when the
  // model is not the expected square model.
  static std::vector<uint8_t> CreateModelData(std::span<const uint8_t> bytes);
};

extern template class VtHumanDetector<Orientation::Square>;
extern template class VtHumanDetector<Orientation::Landscape>;
extern template class VtHumanDetector<Orientation::Portrait>;

}  // namespace model
