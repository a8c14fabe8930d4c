// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/face_detector.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

// Turns the raw output of a 640 x 480 face network into numbered face rectangles, and can run the
// network again on enlarged crops to settle doubtful small faces. process runs the network and
// keeps its outputs as one float array: three score blocks, then three box blocks, finest grid
// first. confirmWeakFaces takes that array with the picture it came from and returns a copy in
// which some scores are raised. retrieveFaceCandidates decodes either array into faces. All of
// them rely on the block order set in faceModelDescr.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Picture pixels per grid cell. Stride 8 gives 80 x 60 = 4800 cells and, with two anchors a cell,
// the 9600 scores of the first output.
constexpr int kStrides[3] = {8, 16, 32};
// Scores the decoder keeps and the face fusion confirms.
constexpr float kWeakScore = 0.2f;
constexpr float kFaceScore = 0.4f;
// A weak face's crop: the face's size in it, the most it is enlarged, and the
// most crops a run. The crop puts the face's centre on the same place of the
// anchor grids wherever it sits in the picture; of the face sizes tried (28
// to 90 px) 32 px, 19 px in the fine pass, scored small faces highest.
constexpr float kCropFace = 32.0f;
// Limits the scale, which is also never below 1: an 8 px face is enlarged 4 times to 32 px, a 5 px
// face only to 20 px, and a 40 px face is left as it is.
constexpr float kMostEnlarged = 4.0f;
// Each crop costs a full network run, so this bounds the added time.
constexpr size_t kMostCrops = 4;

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

// Intersection over union, from 0 to 1. Two 10 x 10 boxes shifted by 5 px share 50 of 150 px,
// about 0.33, which the 0.4 limit below lets stand as two faces. An empty union gives 0 instead of
// a division by zero.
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
    // Two scores and two sets of four distances a cell. Checking the description first keeps the
    // block pointers and the anchor loop below in step with each other.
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
      // The threshold itself passes; NaN and infinite scores do not.
      if (!std::isfinite(score) || !(score >= threshold)) continue;
      const float* dist = boxes[i] + 4 * j;
      bool ok = true;
      for (int k = 0; k < 4; ++k) ok = ok && std::isfinite(dist[k]) && !(dist[k] < 0.0f);
      if (!ok) continue;
      // Neighbouring anchors share a cell, and distances are in strides from its corner. At stride
      // 8, j = 163 is cell 81, column 1 and row 1, so the anchor is (8, 8); distances 2, 2, 3, 3
      // give a box from (-8, -8) to (32, 32), clipped to start at 0.
      const int cell = j / 2;
      const float ax = static_cast<float>((cell % columns) * s);
      const float ay = static_cast<float>((cell / columns) * s);
      const float fs = static_cast<float>(s);
      Candidate c{ax - dist[0] * fs, ay - dist[1] * fs, ax + dist[2] * fs, ay + dist[3] * fs, score};
      c.x1 = std::clamp(c.x1, 0.0f, float(kWidth));
      c.x2 = std::clamp(c.x2, 0.0f, float(kWidth));
      c.y1 = std::clamp(c.y1, 0.0f, float(kHeight));
      c.y2 = std::clamp(c.y2, 0.0f, float(kHeight));
      // A box wholly outside the picture is clipped to zero width or height and dropped here.
      if (c.x1 < c.x2 && c.y1 < c.y2) candidates.push_back(c);
    }
  }
  // Best score first, as the suppression below keeps the first box of an overlapping group. The
  // stable sort leaves equal scores in grid order, so results are repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](Candidate const& a, Candidate const& b) { return a.score > b.score; });

  std::vector<Candidate> accepted;
  for (Candidate const& c : candidates) {
    // The limit is applied while still in score order, so the strongest faces survive it and not
    // the leftmost.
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
  // Faces are numbered from left to right, then top to bottom. The sums are doubled centres, which
  // order the same as the centres.
  std::stable_sort(accepted.begin(), accepted.end(), [](Candidate const& a, Candidate const& b) {
    const float ax = a.x1 + a.x2, bx = b.x1 + b.x2;
    if (ax != bx) return ax < bx;
    const float ay = a.y1 + a.y2, by = b.y1 + b.y2;
    if (ay != by) return ay < by;
    return a.score > b.score;
  });

  for (Candidate const& c : accepted) {
    Rect r;
    // Rounded outwards, so the whole-pixel rectangle covers the box.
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
  // The order fixes the layout of the result array: 9600 + 2400 + 600 = 12600 scores, then four
  // times as many distances, 63000 floats in all. Names and shapes must keep matching positions.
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
  // The shared array takes over ownership of the buffer.
  f.values = std::shared_ptr<float[]>(values.release());
  uint64_t raw = 0;
  for (auto const& shape : d.outputShapes) {
    if (shape.empty()) continue;
    // Starts at 4 because rawLength counts bytes of float data: 63000 floats make 252000.
    uint64_t n = 4;
    for (int64_t dim : shape) n *= static_cast<uint64_t>(dim);
    raw += n;
  }
  f.rawLength = raw;
  f.runMilliseconds = ms;
  return f;
}

// Boxes are left as the first run gave them; only scores in the stride-8 block can change. The
// picture must be the three 640 x 480 float planes that run was given. With nothing weak to check,
// the record comes back as it was.
Features VtFaceDetector::confirmWeakFaces(const ModelRunner* runner, const float* picture, Features features) const {
  if (!runner || !picture || !features.values || features.rawLength < kFaceOutputBytes) return features;
  // Faces under 48 px are written into the stride-8 grid, the first output.
  const float* scores = features.values.get();
  // Every anchor has one score and four distances, so scores fill the first fifth of the array.
  const float* boxes = scores + kFaceOutputFloats / 5;
  constexpr int kColumns = kWidth / 8;
  constexpr int kAnchors = 2 * kColumns * (kHeight / 8);
  std::vector<std::pair<float, int>> weak;
  for (int j = 0; j < kAnchors; ++j) {
    const float* dist = boxes + 4 * j;
    bool ok = std::isfinite(scores[j]) && scores[j] >= kWeakScore && scores[j] < kFaceScore;
    for (int k = 0; k < 4; ++k) ok = ok && std::isfinite(dist[k]) && dist[k] >= 0.0f;
    if (ok) weak.emplace_back(scores[j], j);
  }
  if (weak.empty()) return features;
  std::stable_sort(weak.begin(), weak.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
  // Sorted by score beforehand, so the strongest weak faces get the crops.
  if (weak.size() > kMostCrops) weak.resize(kMostCrops);

  // Scores are raised in a copy, since other records may share the original. The scores and boxes
  // pointers still lead into the original, so features.values must not be replaced before the loop
  // ends.
  std::shared_ptr<float[]> raised(new float[kFaceOutputFloats]);
  std::copy(scores, scores + kFaceOutputFloats, raised.get());
  std::vector<float> crop(3ull * kWidth * kHeight);
  for (auto const& [score, j] : weak) {
    const float* dist = boxes + 4 * j;
    const int cell = j / 2;
    const float ax = static_cast<float>((cell % kColumns) * 8), ay = static_cast<float>((cell / kColumns) * 8);
    const float x1 = ax - 8 * dist[0], y1 = ay - 8 * dist[1], x2 = ax + 8 * dist[2], y2 = ay + 8 * dist[3];
    const float size = std::max(x2 - x1, y2 - y1);
    if (!(size > 0.0f)) continue;
    // The crop, centred on the face, enlarged so the face is kCropFace px.
    const float scale = std::clamp(kCropFace / size, 1.0f, kMostEnlarged);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // A 16 px face has scale 2, so the crop spans 320 x 240 picture pixels and starts 160 left of
    // and 120 above the face's centre.
    const float left = cx - kWidth / 2 / scale, top = cy - kHeight / 2 / scale;
    for (int y = 0; y < kHeight; ++y) {
      // The halves line up pixel centres between crop and picture. Clamping repeats the border
      // pixels where the crop reaches past the picture.
      const float sy = std::clamp(top + (y + 0.5f) / scale - 0.5f, 0.0f, kHeight - 1.0f);
      // Stops one short of the last row so that the row below exists; on the last row itself fy
      // becomes 1.
      const int y0 = std::min(static_cast<int>(sy), kHeight - 2);
      const float fy = sy - y0;
      for (int x = 0; x < kWidth; ++x) {
        const float sx = std::clamp(left + (x + 0.5f) / scale - 0.5f, 0.0f, kWidth - 1.0f);
        const int x0 = std::min(static_cast<int>(sx), kWidth - 2);
        const float fx = sx - x0;
        for (int c = 0; c < 3; ++c) {
          const float* plane = picture + static_cast<size_t>(c) * kWidth * kHeight;
          const float* r0 = plane + static_cast<size_t>(y0) * kWidth + x0;
          const float* r1 = r0 + kWidth;
          crop[(static_cast<size_t>(c) * kHeight + y) * kWidth + x] =
              (1 - fy) * ((1 - fx) * r0[0] + fx * r0[1]) + fy * ((1 - fx) * r1[0] + fx * r1[1]);
        }
      }
    }
    auto [values, ms] = runner->Run(this, crop.data());
    // After a failed run the face keeps its weak score.
    if (!values) continue;
    Features run;
    run.values = std::shared_ptr<float[]>(values.release());
    run.rawLength = kFaceOutputBytes;
    features.runMilliseconds += ms;
    // The crop's face where the weak one was: its centre within a third of
    // the face's size, its size within a factor of 1.5.
    float best = score;
    for (auto const& [id, face] : decodeCandidates(run, kFaceScore, 5).faces) {
      const Rect b = face.box;
      // Maps the crop's box back to picture coordinates to compare it with the weak one. For a 16
      // px face the centre may be off by less than 5.4 px on each axis, and the size must lie
      // between about 10.7 and 24 px.
      const float fx = left + (b.x1 + b.x2) / 2.0f / scale, fy = top + (b.y1 + b.y2) / 2.0f / scale;
      const float fsize = std::max(b.width(), b.height()) / scale;
      if (std::abs(fx - cx) < size / 3 && std::abs(fy - cy) < size / 3 && fsize < 1.5f * size && fsize * 1.5f > size)
        best = std::max(best, face.score);
    }
    // Index j fits the copy directly because the stride-8 scores come first. The value is never
    // below the first run's score.
    raised[j] = best;
  }
  features.values = std::move(raised);
  return features;
}

FaceInfos VtFaceDetector::retrieveFaceCandidates(Features const& features, float threshold, int maxFaces) {
  return decodeCandidates(features, threshold, maxFaces);
}

}  // namespace model
