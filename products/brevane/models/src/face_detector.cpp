// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/face_detector.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kStrides[3] = {8, 16, 32};

struct Candidate {
  float x1, y1, x2, y2, score;
};

int64_t shapeCount(std::vector<int64_t> const& shape) {
  int64_t n = 1;
  for (int64_t d : shape) {
    if (d <= 0) return 0;
    n *= d;
  }
  return n;
}

float overlap(Candidate const& a, Candidate const& b) {
  const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const float inter = iw * ih;
  const float uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  return uni > 0.0f ? inter / uni : 0.0f;
}

FaceInfos decodeCandidates(Features const& f, float threshold, int maxFaces) {
  FaceInfos result;
  if (!std::isfinite(threshold)) return result;
  result.runMilliseconds = f.runMilliseconds;
  // The decoder reads a whole run's outputs: a shorter record is refused.
  if (!f.values || f.rawLength < kFaceOutputBytes || maxFaces <= 0) return result;

  const VtModeDescr d = faceModelDescr();
  const float* scores[3];
  const float* boxes[3];
  const float* p = f.values.get();
  for (int i = 0; i < 3; ++i) {
    const int64_t cells = (kWidth / kStrides[i]) * (kHeight / kStrides[i]);
    if (shapeCount(d.outputShapes[i]) != 2 * cells || shapeCount(d.outputShapes[i + 3]) != 8 * cells) return result;
  }
  for (int i = 0; i < 3; ++i) {
    scores[i] = p;
    p += shapeCount(d.outputShapes[i]);
  }
  for (int i = 0; i < 3; ++i) {
    boxes[i] = p;
    p += shapeCount(d.outputShapes[i + 3]);
  }
  threshold = std::clamp(threshold, 0.0f, 1.0f);

  std::vector<Candidate> candidates;
  candidates.reserve(256);
  for (int i = 0; i < 3; ++i) {
    const int s = kStrides[i];
    const int columns = kWidth / s;
    const int anchors = 2 * columns * (kHeight / s);
    for (int j = 0; j < anchors; ++j) {
      const float score = scores[i][j];
      if (!std::isfinite(score) || !(score >= threshold)) continue;
      const float* dist = boxes[i] + 4 * j;
      bool ok = true;
      for (int k = 0; k < 4; ++k) ok = ok && std::isfinite(dist[k]) && !(dist[k] < 0.0f);
      if (!ok) continue;
      const int cell = j / 2;
      const float ax = static_cast<float>((cell % columns) * s);
      const float ay = static_cast<float>((cell / columns) * s);
      const float fs = static_cast<float>(s);
      Candidate c{ax - dist[0] * fs, ay - dist[1] * fs, ax + dist[2] * fs, ay + dist[3] * fs, score};
      c.x1 = std::clamp(c.x1, 0.0f, float(kWidth));
      c.x2 = std::clamp(c.x2, 0.0f, float(kWidth));
      c.y1 = std::clamp(c.y1, 0.0f, float(kHeight));
      c.y2 = std::clamp(c.y2, 0.0f, float(kHeight));
      if (c.x1 < c.x2 && c.y1 < c.y2) candidates.push_back(c);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](Candidate const& a, Candidate const& b) { return a.score > b.score; });

  std::vector<Candidate> accepted;
  for (Candidate const& c : candidates) {
    if (static_cast<int>(accepted.size()) >= maxFaces) break;
    bool keep = true;
    for (Candidate const& a : accepted) {
      if (overlap(c, a) > 0.4f) {
        keep = false;
        break;
      }
    }
    if (keep) accepted.push_back(c);
  }
  std::stable_sort(accepted.begin(), accepted.end(), [](Candidate const& a, Candidate const& b) {
    const float ax = a.x1 + a.x2, bx = b.x1 + b.x2;
    if (ax != bx) return ax < bx;
    const float ay = a.y1 + a.y2, by = b.y1 + b.y2;
    if (ay != by) return ay < by;
    return a.score > b.score;
  });

  for (Candidate const& c : accepted) {
    Rect r;
    r.x1 = std::max(static_cast<int32_t>(std::floor(c.x1)), 0);
    r.y1 = std::max(static_cast<int32_t>(std::floor(c.y1)), 0);
    r.x2 = std::min(static_cast<int32_t>(std::ceil(c.x2)), kWidth);
    r.y2 = std::min(static_cast<int32_t>(std::ceil(c.y2)), kHeight);
    if (r.x2 > r.x1 && r.y2 > r.y1) {
      const int number = static_cast<int>(result.faces.size()) + 1;
      result.faces.emplace_back(FaceID(number), FaceInfo{r, c.score});
    }
  }
  return result;
}

}  // namespace

VtModeDescr faceModelDescr() {
  VtModeDescr d;
  d.classes = 0;
  d.width = kWidth;
  d.height = kHeight;
  d.channels = 3;
  d.inputBytes = 640ull * 480 * 3 * 4;
  d.inputName = "input.1";
  d.outputNames = {"score_8", "score_16", "score_32", "bbox_8", "bbox_16", "bbox_32"};
  d.inputShape = {1, 3, kHeight, kWidth};
  d.outputShapes = {std::vector<int64_t>{9600, 1}, {2400, 1}, {600, 1}, {9600, 4}, {2400, 4}, {600, 4}};
  return d;
}

Features VtFaceDetector::process(const ModelRunner* runner, void* input, int size) const {
  const VtModeDescr d = descr();
  if (!input || !runner || size != d.width) return {};
  auto [values, ms] = runner->Run(this, input);
  if (!values) return {};
  Features f;
  f.values = std::shared_ptr<float[]>(values.release());
  uint64_t raw = 0;
  for (auto const& shape : d.outputShapes) {
    if (shape.empty()) continue;
    uint64_t n = 4;
    for (int64_t dim : shape) n *= static_cast<uint64_t>(dim);
    raw += n;
  }
  f.rawLength = raw;
  f.runMilliseconds = ms;
  return f;
}

FaceInfos VtFaceDetector::retrieveFaceCandidates(Features const& features, float threshold, int maxFaces) {
  return decodeCandidates(features, threshold, maxFaces);
}

}  // namespace model
