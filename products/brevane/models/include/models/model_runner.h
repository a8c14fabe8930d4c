// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The one place that talks to ONNX Runtime. A runner holds at most one loaded
// model per model class, builds each inference session from model bytes held
// in memory, prefers the CoreML execution provider and falls back to a plain
// CPU session when that cannot be made (always so on Linux, where the
// runtime has no CoreML provider). Runs of one model are serialised by the
// model's mutex; different models run in parallel.
//
// Failures never throw: loads answer false, runs answer {null, 0}, and the
// runtime's error texts go to the trace sink.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "models/ort_api.h"

namespace model {

// The three runtime handles of one loaded model. Released by the runner
// (options, session, environment), never by this record's destructor.
struct SessionInfo {
  OrtEnv* env = nullptr;
  OrtSessionOptions* options = nullptr;
  OrtSession* session = nullptr;
};

// What the runner needs to feed a model and check its outputs.
struct VtModeDescr {
  int32_t classes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  uint64_t inputBytes = 0;
  std::string inputName;
  std::array<std::string, 6> outputNames;  // used slots first, the rest empty
  std::array<int64_t, 4> inputShape{};     // [1, channels, height, width]
  std::array<std::vector<int64_t>, 6> outputShapes;
};

// Base of every model class.
class VtModel {
 public:
  explicit VtModel(std::shared_ptr<SessionInfo> s) : session(std::move(s)) {}
  virtual ~VtModel() = default;
  virtual VtModeDescr descr() const = 0;

  std::shared_ptr<SessionInfo> session;
  mutable std::mutex mutex;  // held by ModelRunner::Run for a whole run
};

// The API version whose function table the runner asks for.
inline constexpr uint32_t kOrtApiVersion = 21;

class ModelRunner {
 public:
  // A runner around the runtime's table of API version 21 (null when the
  // runtime offers none: every load then fails).
  static std::shared_ptr<ModelRunner> New();
  // A runner around the given table (null allowed); for tests that observe
  // or refuse runtime calls.
  static std::shared_ptr<ModelRunner> NewWithApi(const OrtApi* api);

  ~ModelRunner();
  ModelRunner(ModelRunner const&) = delete;
  ModelRunner& operator=(ModelRunner const&) = delete;

  // Loads (or reloads) the model of class T from bytes in memory. True when
  // a model object was made; a failed reload leaves the slot empty.
  template <class T>
  bool LoadModel(std::span<const uint8_t> const& bytes, bool gpu) {
    auto& slot = models[std::type_index(typeid(T))];
    std::unique_ptr<VtModel> previous = std::move(slot);
    if (previous) _destroy_model(previous.get());
    slot.reset(_create_model<T>(bytes.data(), bytes.size(), gpu));
    previous.reset();
    return slot != nullptr;
  }

  // The loaded model of class T, or null when there is none. Takes no lock:
  // models are only loaded before the runner is shared.
  template <class T>
  T const* Find() const {
    auto it = models.find(std::type_index(typeid(T)));
    if (it == models.end() || !it->second) return nullptr;
    return dynamic_cast<T const*>(it->second.get());
  }
  // Whether class T has a slot (loaded or left empty by a failed load).
  template <class T>
  bool HasSlot() const {
    return models.count(std::type_index(typeid(T))) != 0;
  }

  // Runs the model on a planar float input of descr().inputBytes bytes (read
  // in place). Answers all present outputs back to back in slot order and
  // the run time in whole milliseconds; {null, 0} on any failure, including
  // an output whose shape differs from the description.
  std::pair<std::unique_ptr<float[]>, int32_t> Run(VtModel const* model, const void* input) const;

  // The compiled-model cache folder for the given model bytes (its last
  // component is the bytes' 64-bit FNV-1a digest in 16 hexadecimal digits),
  // or none without a user caches folder. Not created here.
  static std::optional<std::filesystem::path> CacheFolder(const uint8_t* data, size_t size);

  const OrtApi* api = nullptr;
  std::map<std::type_index, std::unique_ptr<VtModel>> models;

 private:
  explicit ModelRunner(const OrtApi* table) : api(table) {}

  template <class T>
  T* _create_model(const uint8_t* data, size_t size, bool gpu) {
    if (size == 0 || !data || !api) return nullptr;
    std::shared_ptr<SessionInfo> s = _init(data, size, gpu);
    if (!s && gpu) s = _init(data, size, false);
    if (!s) return nullptr;
    return new T(std::move(s));
  }

  std::shared_ptr<SessionInfo> _init(const uint8_t* data, size_t size, bool gpu);
  void _destroy_model(VtModel* model);
  void _unload_models();
};

}  // namespace model
