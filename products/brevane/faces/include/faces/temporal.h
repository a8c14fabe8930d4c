// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Faces over time: the per-frame face lists of a temporal window (the centre
// frame and up to two neighbours on each side) fused into one stable list of
// boxes for the centre frame. Faces are linked only across frames of the
// same scene that are really different pictures; a centre face stays when it
// or an adjacent partner is confident, its box is smoothed over the linked
// boxes, and a face missed in the centre but found on both sides is bridged.
// Everything is a pure, reentrant function of its arguments.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/face_detector.h"

namespace model::temporal {

// 3 planes x 6 rows x 8 columns of cell means (index plane x 48 + row x 8 +
// column); absent for an empty region or a non-finite sample.
inline constexpr int kSignatureCells = 144;
using SceneSignature = std::optional<std::array<float, kSignatureCells>>;

struct Frame {
  FaceInfos detections;
  std::int32_t offset = 0;  // from the centre frame: 0, -1, +1, -2, +2
  std::optional<std::uint64_t> sourceHash;
  SceneSignature signature;
  bool detected = false;  // a detector output existed for the frame
};

struct FaceConfirmationDecision {
  FaceInfo face;
  std::int32_t matchedFrames = 0;  // bit k: a partner in window slot k (bit 2: itself)
  float bestScore = 0.0f;
  std::uint8_t accepted = 0;
  std::uint8_t nearMiss = 0;
};

struct FusionDiagnostics {
  std::uint8_t usableFrames = 0;  // bit k: slot k holds a usable frame
  std::int32_t confirmationMode = 0;
  std::uint64_t centreCandidates = 0;
  std::uint64_t rejected = 0;
  std::uint64_t confidentCandidates = 0;
  std::uint64_t nearMisses = 0;
  std::vector<FaceConfirmationDecision> decisions;
};

struct FusionOptions {
  bool centreFirst = true;  // confirmed centre faces rank ahead of bridged ones
  std::int32_t marginPercent = 20;
  bool extendedTracking = false;
  bool rejectShortTracks = false;
  float confirmScore = 0.85f;
  FusionDiagnostics* diagnostics = nullptr;  // filled when given
};

// The signature of the region of a planar float image (3 planes of height
// rows of width floats).
SceneSignature sceneSignature(const float* image, int width, int height, Rect region);

// Whether two signatures show different scenes.
bool isSceneCut(const std::array<float, kSignatureCells>& a, const std::array<float, kSignatureCells>& b);

// The fused faces of frames[0] (the centre; the others in any order, found
// by their offsets), numbered from 1 left to right, in pixels of the
// width x height model picture.
FaceInfos fuse(const std::vector<Frame>& frames, float threshold, int maxCount, int width, int height,
               FusionOptions options);

namespace detail {

struct Observation {
  FaceInfo face;
  std::int32_t offset = 0;
};

inline constexpr double kNoMatch = 1e9;

// The cost of pairing face a with face b across gap frames; kNoMatch when
// their sizes or positions are too far apart.
double matchCost(const FaceInfo& a, const FaceInfo& b, int gap);

// For each face of a, the index of its partner in b or -1: pairs are mutual
// and clearly better than the next choice on both sides.
std::vector<std::int32_t> match(const std::vector<FaceInfo>& a, const std::vector<FaceInfo>& b, int gap);

// Whether middle lies on the straight line between first and last.
bool consistentMotion(const Rect& first, const Rect& middle, const Rect& last);

// The box of observations[0] (offset 0) smoothed by a weighted linear fit
// over the observations; the first box unchanged when no fit can be made.
Rect smooth(const std::vector<Observation>& observations, int width, int height);

// Drops from the five window lists (index offset + 2) the faces below
// confirmScore that no other frame supports; mode 2 needs one partner,
// mode 3 two partners on a straight line.
void rejectShortDetections(std::array<std::vector<FaceInfo>, 5>& lists, float supportScore, float confirmScore,
                           int mode, FusionDiagnostics* diagnostics);

}  // namespace detail
}  // namespace model::temporal
