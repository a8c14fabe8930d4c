// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "models/model_loading.h"

#include <exception>
#include <filesystem>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include "models/face_detector.h"
#include "models/model_digests.h"
#include "models/segmentation.h"

namespace model {

namespace resource = VT_NS::util::resource;

namespace {

// Reads the shipped model files, checks and restores them, and loads them into one ModelRunner on
// a separate thread. InitGlobal passes the shipped list to loadModels, which checks size, then
// digest, then restores each buffer, and stops at the first problem with a message and no runner.
// The record handed to loaderThread points at loadModels' local buffers and success flag, so the
// thread must be joined before that function returns.
struct LoaderRecord {
  bool* success;
  std::shared_ptr<ModelRunner> runner;
  std::span<const uint8_t> faceBoxes;
  std::span<const uint8_t> faceParsing;
  std::span<const uint8_t> persons;
};

template <Orientation O>
bool loadPerson(ModelRunner& runner, std::span<const uint8_t> persons) {
  // One square model file serves three orientations: each call derives its own bytes from it. They
  // live only until this function returns.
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

// Messages show the bare file name, without its folder.
std::string fileName(ModelResource const& m) { return std::filesystem::path(m.info.name).filename().string(); }

// The size of the resource's file without reading it; 0 when there is none.
uint64_t fileSize(ModelResource const& m) {
  if (m.info.name.empty()) return 0;
  std::filesystem::path path(m.info.name);
  if (path.is_relative()) {
    const std::string folder = resource::GetBundleResPath();
    if (folder.empty()) return 0;
    path = std::filesystem::path(folder) / path;
  }
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // An unreadable size counts as 0, which passes the size limit, so a missing file is reported as
  // missing after the read attempt and not as too large.
  return error ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

ModelResources shippedModelResources() {
  return {
      {{801, "Model5.onnx", L"MODEL"}, kFaceBoxesDigest, 5},
      {{601, "Model2.onnx", L"MODEL"}, kFaceParsingDigest, 2},
      {{501, "Model3.onnx", L"MODEL"}, kPersonsDigest, 3},
  };
}

std::shared_ptr<ModelRunner> loadModels(ModelResources const& r, std::string* problem) {
  // Returns an empty pointer, so callers can report and leave in one statement. The problem string
  // is optional.
  const auto fail = [problem](ModelResource const& m, const char* what) -> std::shared_ptr<ModelRunner> {
    if (problem) *problem = "The model file \"" + fileName(m) + "\" " + what + ".";
    return {};
  };
  std::shared_ptr<ModelRunner> runner = ModelRunner::New();
  if (!runner) {
    if (problem) *problem = "The ONNX Runtime library that runs the models could not be used.";
    return {};
  }
  // A file's size is known before it is read: an oversized one (a damaged
  // or foreign file in its place) is never read whole.
  const ModelResource* oversized = nullptr;
  const auto read = [&](ModelResource const& m) -> std::vector<uint8_t> {
    if (fileSize(m) > kMaxModelFileBytes) {
      // Keeps the first oversized file for the message. Its buffer stays empty, which is why
      // oversized has to be tested before the checks for empty files.
      if (!oversized) oversized = &m;
      return {};
    }
    return resource::ReadResourceData(m.info);
  };
  std::vector<uint8_t> faceBoxes = read(r.faceBoxes);
  std::vector<uint8_t> faceParsing = read(r.faceParsing);
  std::vector<uint8_t> persons = read(r.persons);
  if (oversized) return fail(*oversized, "is too large to be a model");
  if (persons.empty()) return fail(r.persons, "is missing or empty");
  for (const auto* m : {&r.faceBoxes, &r.faceParsing, &r.persons}) {
    const std::vector<uint8_t>& bytes = m == &r.faceBoxes ? faceBoxes : m == &r.faceParsing ? faceParsing : persons;
    // The digest is compared with the bytes as read, so this must come before ZurResourceData is
    // called on the same buffer.
    if (resource::ZurCalcHash(bytes) != m->digest)
      return fail(*m, bytes.empty() ? "is missing or empty" : "is damaged or not the one that shipped");
  }
  if (!resource::ZurResourceData(faceBoxes, r.faceBoxes.restoreKind)) return fail(r.faceBoxes, "cannot be restored");
  if (!resource::ZurResourceData(faceParsing, r.faceParsing.restoreKind))
    return fail(r.faceParsing, "cannot be restored");
  if (!resource::ZurResourceData(persons, r.persons.restoreKind)) return fail(r.persons, "cannot be restored");

  bool success = false;
  // The spans are taken after restoring, since a change to a vector's size could leave an earlier
  // span dangling.
  LoaderRecord record{&success, runner, faceBoxes, faceParsing, persons};
  std::thread loader(loaderThread, std::move(record));
  // Waiting here keeps the buffers alive for the thread and makes its write to success visible to
  // the test below.
  loader.join();
  if (!success) return fail(r.persons, "does not load");
  return runner;
}

}  // namespace model

namespace filter::bv {

std::shared_ptr<model::ModelRunner> BVFilterRunner::InitGlobal(std::string* problem) {
  // No runner rather than an exception into the plug-in's start-up.
  try {
    // The catch also covers a loader thread that cannot be started, which std::thread reports by
    // throwing.
    return model::loadModels(model::shippedModelResources(), problem);
  } catch (std::exception const&) {
    if (problem) *problem = "The models could not be loaded.";
    return {};
  }
}

}  // namespace filter::bv
