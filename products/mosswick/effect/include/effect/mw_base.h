// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The film look's effect: the host bindings reach it only through vBase.
// An effect object is made for every call and holds nothing of its own but
// the words of a render that failed;
// what outlives a call is process-wide (the LUT store in the root's global
// slot, the last frame's result) or pooled (the working contexts). The
// parameter tree, its mapping, rules and buttons are the controls'.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effect/filter_params.h"
#include "filter/mw_filter.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace mw {

namespace priv {
// Owns a malloc'ed parameter block and frees it.
class VideoMWInternalData final : public InternalData {
 public:
  explicit VideoMWInternalData(MWParamBlock* block) { values = block; }
  ~VideoMWInternalData() override;
};
}  // namespace priv

class mwBase : public vBase {
 public:
  void startup(const std::vector<std::string>& info) override;
  void shutdown(std::function<void()> onReset) override;
  std::unique_ptr<InternalData> createParams() const override;
  bool destroyParams(void* block) const override;
  Params allParams() const override;
  bool enableParam(int id, void* block) const override;
  std::optional<bool> hiddenParam(int id, void* block) const override;
  bool updateParam(int id, void* block) const override { return false; }
  // True when the frame was rendered; false when nothing could be done or
  // the frame was passed through unrendered (the source copied).
  bool process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* block) const override;
  void resetCache() const override {}
  // The words of the last failed render, when it has any, taken once.
  std::optional<std::string> takeHostMessage() const override;
  int temporalSize(const void* block) const override { return 0; }
  std::string appCode() const override { return "VMW"; }
  bool handleParam(int id, const InternalData* data, Apply apply) const override;
  std::optional<std::filesystem::path> handleExport(int id, const InternalData* data) const override;
  std::optional<int> exportButtonParamID() const override;
  std::optional<int> importButtonParamID() const override;
  std::vector<int> actionButtonParamIDs() const override;
  bool reloadExternals(const InternalData* data, Apply apply) override;
  bool needReloadPopup(int id) const override;
  void adjustPresetUnderlyings(void* block, PresetApply apply) const override;
  std::map<int, int> _adjustRawValues(const std::map<int, int>& raw, const Params& tree) const override;
  void _mapParam(int id, void* block, int value) const override;

  // The baked colour pipeline of the record as a temporary .cube file.
  static std::optional<std::filesystem::path> exportMWLUT(const filter::mw::FilterParams& params);

  // The last frame's result, shared by every instance of the process.
  static filter::ResultManager<filter::mw::ResultData>& results();

 private:
  mutable std::optional<std::string> _hostMessage;
};

}  // namespace mw
VT_PLUGINROOT_NAMESPACE_END
