// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Loading the three models of the bundle into a ready runner at start-up.
//
// Each model file is compared with the digest of the file that shipped (a
// 64-bit FNV-1a integrity check against damaged or swapped files, not a
// security measure) and then restored from its scrambled storage form (an
// obfuscation of the bundle's resources, not encryption).

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/resource.h"
#include "models/model_runner.h"

namespace model {

// One model resource: where it is, the digest of its stored bytes and the
// restoring kind of its storage form.
struct ModelResource {
  VT_NS::util::resource::ResourceInfo info;
  uint64_t digest = 0;
  int restoreKind = 0;
};

struct ModelResources {
  ModelResource faceBoxes;
  ModelResource faceParsing;
  ModelResource persons;
};

// The bundle's three model resources with their shipped digests.
ModelResources shippedModelResources();

// The largest model file read: anything larger is refused before a byte of
// it is read (the shipped models are a few megabytes).
inline constexpr uint64_t kMaxModelFileBytes = uint64_t{64} << 20;

// Reads, checks, restores and loads the three models. A runner only when
// all three person orientations loaded; the face models may be missing from
// it. Blocks until loading is over. Without a runner, problem (when given)
// says in a sentence for the user which file failed and how.
std::shared_ptr<ModelRunner> loadModels(ModelResources const& resources, std::string* problem = nullptr);

}  // namespace model

namespace filter::bv {

// The skin-retouch runner's start-up entry (the rest of the runner lives with
// the retouch pipeline).
struct BVFilterRunner {
  // The runner holding the bundle's models, or empty when loading failed;
  // then problem (when given) says why, as loadModels does.
  static std::shared_ptr<model::ModelRunner> InitGlobal(std::string* problem = nullptr);
};

}  // namespace filter::bv
