// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The three model runs behind the detection caches: a hit returns the
// stored result, a miss runs the model and stores what it gave. Empty model
// results are never stored.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/tracer.h"
#include "models/segmentation.h"
#include "pipeline/runner.h"

// Runs the face, person and face-feature models for one picture, with a cache lookup before each
// run and a store after it. Each method locks the model data into a runner that it holds until it
// returns, and gives an empty result when the picture has no buffer or the lock fails, even if the
// cache holds an entry. Cache and key are both optional: without either, the model runs and
// nothing is stored. Face results are stored as they are with a scene signature, while person and
// feature maps are stored compressed and unpacked on a hit.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

using VT_NS::helper::Profiler;

// The bytes are read as floats with no check of the pixel format, so callers must pass float
// pictures. Null here becomes an empty result in each run.
float* hostFloats(const xImage* image) {
  if (!image || !image->buffer()) return nullptr;
  return reinterpret_cast<float*>(image->buffer()->data());
}

// Each orientation is its own detector type, looked up by that type, so a run-time orientation has
// to pass through the switch in _runHumanDetection.
template <model::Orientation O>
model::Features runPerson(const model::ModelRunner& runner, float* data, int width) {
  const auto* detector = runner.Find<model::VtHumanDetector<O>>();
  if (!detector) return {};
  return detector->process(&runner, data, width);
}

bool holdsMap(const model::Features& f) { return f.bytes && f.rawLength > 0; }

}  // namespace

// rect serves only the scene signature: a hit doesn't read it and returns the signature stored
// with the entry.
FaceCacheEntry BVFilterRunner::_runFaceDetection(const ModelData& modelData, const xImage* image,
                                                 const std::optional<FrameKey>& key,
                                                 const std::shared_ptr<FaceCache>& cache, model::Rect rect) {
  float* data = hostFloats(image);
  if (!data) return {};
  const auto runner = modelData.lock();
  if (!runner) return {};
  if (cache && key) {
    if (auto hit = cache->at(*key)) {
      std::puts("***+++ Cache Hit Faces");
      return *hit;
    }
  }
  Profiler profiler("[_L_D_[All Face]: ");
  const auto* detector = runner->Find<model::VtFaceDetector>();
  if (!detector) return {};
  // The detector takes its picture on 0..1.
  const common::Dimensions& d = image->dims();
  // Counts three planes with their row padding: 480 rows of 2560 bytes give 3 * 480 * 2560 / 4 =
  // 921600 floats. Clamping at 0 keeps a negative size from turning into a huge unsigned one.
  const std::size_t floats = 3 * static_cast<std::size_t>(std::max(d.rows, 0)) *
                             static_cast<std::size_t>(std::max(d.rowBytes, 0)) / sizeof(float);
  // A buffer shorter than its dimensions claim would be read past its end by the copy below.
  if (image->buffer()->size() < floats * sizeof(float)) return {};
  // Works on a copy because the signature further down still needs the picture's own values. The
  // mapping takes -1 to 0, 0 to 0.5 and 1 to 1.
  std::vector<float> unit(data, data + floats);
  for (float& v : unit) v = (v + 1.0f) * 0.5f;
  FaceCacheEntry entry;
  entry.features = detector->process(runner.get(), unit.data(), d.width);
  // Weak small faces are checked again on crops of the picture, which needs
  // its planes unpadded.
  if (d.rows == 480 && d.rowBytes == d.width * static_cast<int>(sizeof(float)))
    entry.features = detector->confirmWeakFaces(runner.get(), unit.data(), entry.features);
  // Tested after the second check, so faces that it drops count as not found.
  if (!entry.hasValues()) return {};
  // The scene-cut thresholds are set for the picture's own -1..1 scale.
  entry.signature = model::temporal::sceneSignature(data, d.width, d.rows, rect);
  if (cache && key) cache->insert(*key, entry);
  std::puts("***+++ Cache Miss Faces");
  return entry;
}

model::Features BVFilterRunner::_runHumanDetection(const ModelData& modelData, const xImage* image,
                                                   const std::optional<FrameKey>& key,
                                                   const std::shared_ptr<PersonCache>& cache,
                                                   model::Orientation orientation) {
  float* data = hostFloats(image);
  const auto runner = modelData.lock();
  if (!data || !runner) return {};
  if (cache && key) {
    if (auto hit = cache->at(*key); hit && hit->features.bytes && hit->features.codedLength) {
      // An entry that doesn't unpack to a usable map counts as a miss, and the model runs again.
      model::Features map = hit->features.decompress();
      if (holdsMap(map)) {
        std::puts("***+++ Cache Hit Human");
        return map;
      }
    }
  }
  Profiler profiler("[_L_D_[All Human]: ");
  const int width = image->dims().width;
  // Stays empty for an orientation outside the three cases, which then returns as no result.
  model::Features result;
  switch (orientation) {
    case model::Orientation::Square:
      result = runPerson<model::Orientation::Square>(*runner, data, width);
      break;
    case model::Orientation::Landscape:
      result = runPerson<model::Orientation::Landscape>(*runner, data, width);
      break;
    case model::Orientation::Portrait:
      result = runPerson<model::Orientation::Portrait>(*runner, data, width);
      break;
  }
  if (!holdsMap(result)) return {};
  if (cache && key) {
    BodyCacheEntry entry{result.compress()};
    // If compression yields nothing, only the store is skipped; the caller still gets the
    // uncompressed map.
    if (entry.features.bytes && entry.features.codedLength) cache->insert(*key, entry);
  }
  std::puts("***+++ Cache Miss Human");
  return result;
}

// Follows the same steps as _runHumanDetection, but with one detector for every picture and its
// own key type.
model::Features BVFilterRunner::_runFaceFeatures(const ModelData& modelData, const xImage* image,
                                                 const std::optional<FaceRectKey>& key,
                                                 const std::shared_ptr<FeatureCache>& cache) {
  float* data = hostFloats(image);
  const auto runner = modelData.lock();
  if (!data || !runner) return {};
  if (cache && key) {
    if (auto hit = cache->at(*key); hit && hit->features.bytes && hit->features.codedLength) {
      model::Features map = hit->features.decompress();
      if (holdsMap(map)) {
        std::puts("***+++ Cache Hit Features");
        return map;
      }
    }
  }
  Profiler profiler("[_L_D_[All Features]: ");
  const auto* detector = runner->Find<model::VtFaceFeaturesDetector>();
  if (!detector) return {};
  model::Features result = detector->process(runner.get(), data, image->dims().width);
  if (!holdsMap(result)) return {};
  if (cache && key) {
    FeatCacheEntry entry{result.compress()};
    if (entry.features.bytes && entry.features.codedLength) cache->insert(*key, entry);
  }
  std::puts("***+++ Cache Miss Features");
  return result;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
