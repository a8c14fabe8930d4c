// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/model_loading.h"

#include <exception>
#include <span>
#include <thread>
#include <vector>

#include "models/face_detector.h"
#include "models/model_digests.h"
#include "models/segmentation.h"

namespace model {

namespace resource = VT_NS::util::resource;

namespace {

struct LoaderRecord {
  bool* success;
  std::shared_ptr<ModelRunner> runner;
  std::span<const uint8_t> faceBoxes;
  std::span<const uint8_t> faceParsing;
  std::span<const uint8_t> persons;
};

template <Orientation O>
bool loadPerson(ModelRunner& runner, std::span<const uint8_t> persons) {
  std::vector<uint8_t> bytes = VtHumanDetector<O>::CreateModelData(persons);
  if (bytes.empty()) return false;
  return runner.LoadModel<VtHumanDetector<O>>(std::span<const uint8_t>(bytes), true);
}

void loaderThread(LoaderRecord record) {
  ModelRunner& runner = *record.runner;
  // Running out of memory here fails the loading; it must not end the host.
  try {
    runner.LoadModel<VtFaceDetector>(record.faceBoxes, true);
    runner.LoadModel<VtFaceFeaturesDetector>(record.faceParsing, true);
    // Landscape, portrait, square; the first failure ends the sequence.
    *record.success = loadPerson<Orientation::Landscape>(runner, record.persons) &&
                      loadPerson<Orientation::Portrait>(runner, record.persons) &&
                      loadPerson<Orientation::Square>(runner, record.persons);
  } catch (std::exception const&) {
    *record.success = false;
  }
  record.runner.reset();
}

}  // namespace

ModelResources shippedModelResources() {
  return {
      {{801, "Model5.onnx", L"MODEL"}, kFaceBoxesDigest, 5},
      {{601, "Model2.onnx", L"MODEL"}, kFaceParsingDigest, 2},
      {{501, "Model3.onnx", L"MODEL"}, kPersonsDigest, 3},
  };
}

std::shared_ptr<ModelRunner> loadModels(ModelResources const& r) {
  std::shared_ptr<ModelRunner> runner = ModelRunner::New();
  if (!runner) return {};
  std::vector<uint8_t> faceBoxes = resource::ReadResourceData(r.faceBoxes.info);
  std::vector<uint8_t> faceParsing = resource::ReadResourceData(r.faceParsing.info);
  std::vector<uint8_t> persons = resource::ReadResourceData(r.persons.info);
  if (persons.empty()) return {};
  if (resource::ZurCalcHash(faceBoxes) != r.faceBoxes.digest) return {};
  if (resource::ZurCalcHash(faceParsing) != r.faceParsing.digest) return {};
  if (resource::ZurCalcHash(persons) != r.persons.digest) return {};
  if (!resource::ZurResourceData(faceBoxes, r.faceBoxes.restoreKind)) return {};
  if (!resource::ZurResourceData(faceParsing, r.faceParsing.restoreKind)) return {};
  if (!resource::ZurResourceData(persons, r.persons.restoreKind)) return {};

  bool success = false;
  LoaderRecord record{&success, runner, faceBoxes, faceParsing, persons};
  std::thread loader(loaderThread, std::move(record));
  loader.join();
  if (!success) return {};
  return runner;
}

}  // namespace model

namespace filter::bv {

std::shared_ptr<model::ModelRunner> BVFilterRunner::InitGlobal() {
  // No runner rather than an exception into the plug-in's start-up.
  try {
    return model::loadModels(model::shippedModelResources());
  } catch (std::exception const&) {
    return {};
  }
}

}  // namespace filter::bv
