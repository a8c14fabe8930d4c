// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The noise-reduction effect as the host adapters see it.
//
// Process-wide: the first start-up makes the global manager, opens the log
// ("VQF" followed by the host code), marks "start" and writes the usage-key
// list; later start-ups only look up the host. Every render holds the
// global data's shared lock, runs one video runner and keeps its result in
// one store shared by every instance (results()).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pluginroot/filter.h"
#include "pluginroot/process_data.h"
#include "pluginroot/vbase.h"
#include "quenfold/params.h"
#include "quenfold/runner.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace qf {

// Owner of one value record; the record is released here and nowhere else.
class VideoQFInternalData final : public InternalData {
 public:
  // Takes ownership of a record obtained with malloc.
  explicit VideoQFInternalData(ValueRecord* record) { values = record; }
  ~VideoQFInternalData() override;
  VideoQFInternalData(const VideoQFInternalData&) = delete;
  VideoQFInternalData& operator=(const VideoQFInternalData&) = delete;
};

// The four-character codes of the usage values, in their order.
using UsageKeys = std::array<std::uint32_t, 17>;
const UsageKeys& usageKeys();
// The 17 usage values of a render's input, in the order of usageKeys().
std::vector<int> usageValues(const filter::qf::InputData& input);
// One "pkey" line listing the texts of the codes.
void writeUsageKeys(const UsageKeys& codes);

class qfBase final : public vBase {
 public:
  ~qfBase() override;

  void startup(const std::vector<std::string>& info) override;
  void shutdown(std::function<void()> onReset) override;
  // Null when the record cannot be allocated.
  std::unique_ptr<InternalData> createParams() const override;
  // Frees a bare record (one taken out of its VideoQFInternalData) with
  // free; true for a record, false for null.
  bool destroyParams(void* values) const override;
  Params allParams() const override;
  bool enableParam(int id, void* values) const override;
  bool updateParam(int id, void* values) const override { return false; }
  // True when the frame was rendered or passed through; false when the
  // render could not start, the geometry is bad, nothing could be written
  // or the kernel run failed.
  bool process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const override;
  void resetCache() const override {}
  // The words of the last failed render, when it has any, taken once.
  std::optional<std::string> takeHostMessage() const override;
  int temporalSize(const void* values) const override;
  std::string appCode() const override { return "VQF"; }
  void _mapParam(int id, void* values, int raw) const override;

  // The result of the most recent render of any instance in the process.
  static filter::ResultManager<filter::qf::ResultData>& results();

 private:
  mutable std::optional<std::string> _hostMessage;
};

}  // namespace qf
VT_PLUGINROOT_NAMESPACE_END
