// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The skin-retouch effect in a host process: the process-wide holder of the
// face-analysis models (loaded on a thread of their own at the first
// start-up; the first render that needs them waits), the render entry and
// the detection caches kept between renders for all instances.
//
// A render never reports a frame it did not write: when the models are
// unavailable or a frame passes through, the source is copied into the
// destination (row by row when only the strides differ), and when that
// cannot be done the render fails.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/runner.h"
#include "pluginroot/render_statistics.h"
#include "retouch/bv_base.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {
struct GlobalData {
  std::shared_ptr<model::ModelRunner> runner;
  std::string problem;  // why there is no runner, for the user
};
}  // namespace filter::bv

namespace bv {
namespace priv {

class GlobalManager final : public vGlobalManager {
 public:
  ~GlobalManager() override;
  void startup(const std::string& name) override;
  void shutdown() override;
  // The loaded data, after waiting for the loading thread.
  std::optional<filter::bv::GlobalData> data();
  // Why the models are unavailable, the first time it is asked; then nothing.
  std::optional<std::string> takeProblem();

  // Marks the bundle's own module for the loader.
  static void pinnedModules();

 private:
  std::mutex _mutex;
  std::thread _thread;
  std::optional<filter::bv::GlobalData> _data;
  bool _problemTaken = false;
};

}  // namespace priv

using UsageKeys = std::array<std::uint32_t, 31>;
const UsageKeys& usageKeys();
std::vector<int> usageValues(const filter::bv::FilterParams& params, bool previewOff, int faces);

Logger::Extras bvLoggerDataMaker(const std::optional<filter::bv::ResultData>& result);
std::vector<Logger::KeyValue> bvLoggerDataHandler(const Logger::Extras& collected);

class bvEffect final : public bvBase {
 public:
  ~bvEffect() override;
  void startup(const std::vector<std::string>& info) override;
  void shutdown(std::function<void()> onReset) override;
  bool process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const override;
  void resetCache() const override;
  std::optional<std::string> takeHostMessage() const override;

  static filter::ResultManager<filter::bv::ResultData>& results();
  // The start levels of every instance's latest frame.
  static const std::shared_ptr<filter::bv::StartLevelMemory>& startLevels();
  // Serialises resetCache's read-modify-write of the kept result.
  static std::mutex& resultsOuterMutex();

 private:
  mutable std::optional<std::string> _hostMessage;
};

}  // namespace bv
VT_PLUGINROOT_NAMESPACE_END
