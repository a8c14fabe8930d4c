// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A small effect for the tests of the plug-in root and its host bindings:
// a parameter tree holding every kind of entry, a temporal window set by a
// parameter, a render that converts the current frame (RGBA, 8-bit or
// float) into an 8-bit BGR working image and writes that back into the
// destination of the same depth (inverted when "Invert" is on, alpha
// opaque), all in one kernel queue on the render's device, and a "Fail"
// switch that makes the runner produce nothing. Not shipped.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pluginroot/filter.h"
#include "pluginroot/process_data.h"
#include "pluginroot/render_statistics.h"
#include "pluginroot/vbase.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace testproduct {

enum ParamId : int {
  kAmount = 1,    // integer 0..100, default 50
  kGain = 2,      // float 0..4, default 1
  kMix = 3,       // percent 0..100, default 100; disabled while Invert is on
  kInvert = 4,    // check box, default off
  kFail = 5,      // check box, not animated, default off
  kGroup = 10,    // open group, end id 19
  kView = 11,     // pop-up "Normal|Gray|Split", default 0
  kInner = 12,    // closed group inside kGroup, end id 18
  kTemporal = 13, // integer 0..7, default 0: the temporal window
  kReset = 20,    // button: sets Amount 50 and Gain 1
};

// The record of the write-back kernels.
struct WriteRecord {
  std::int32_t invert = 0;
};

struct Values {
  int amount = 0;
  int gain = 0;
  int mix = 0;
  bool invert = false;
  bool fail = false;
  int view = 0;
  int temporal = 0;
};

class Data final : public InternalData {
 public:
  Data() { values = &record; }
  Values record;
};

// The product's process-wide data; counts its start-ups and shut-downs.
class Global : public vGlobalManager {
 public:
  void startup(const std::string& name) override;
  void shutdown() override;
  static inline std::atomic<int> startups{0};
  static inline std::atomic<int> shutdowns{0};
  std::string name;
};

// Holds the 8-bit BGR working image "temp_0" of the source's size.
class Context : public filter::vContext {
 public:
  bool init(std::shared_ptr<const xDevice> device, const common::Dimensions& src,
            const common::Dimensions& dst) override;
  static common::Dimensions workingDims(const common::Dimensions& src);
  static inline std::atomic<int> inits{0};
  // When set, init refuses contexts on devices that are not CPU devices.
  static inline std::atomic<bool> refuseGPU{false};
  std::shared_ptr<const xDevice> device;
};

struct Input {
  Values values;
  std::pair<int, int> scale{1, 1};
  bool silent = false;
  bool previewOff = false;
};

struct Result {
  int frames = 0;  // renders that produced a frame, counted across renders
  std::int64_t time = 0;
};

class Runner final : public filter::Runner<Input, Result> {
 public:
  std::optional<Result> Filter(std::shared_ptr<const xDevice> device, const Input& input,
                               const std::optional<Result>& previous,
                               const std::vector<filter::ImageDataDesc>& sources, const filter::ImageDataDesc& dst,
                               const std::atomic<bool>* cancel) override;
};

class Product final : public vBase {
 public:
  void startup(const std::vector<std::string>& info) override;
  void shutdown(std::function<void()> onReset) override;
  std::unique_ptr<InternalData> createParams() const override;
  bool destroyParams(void* values) const override;
  Params allParams() const override;
  bool enableParam(int id, void* values) const override;
  bool updateParam(int id, void* values) const override { return false; }
  bool process(const ProcessDataDescriptor& desc, std::pair<int, int> scale, void* values) const override;
  void resetCache() const override;
  int temporalSize(const void* values) const override;
  std::string appCode() const override { return "VTP"; }
  bool handleParam(int id, const InternalData* data, Apply apply) const override;
  void _mapParam(int id, void* values, int raw) const override;

  // The result kept between frames, for every instance of the process.
  static filter::ResultManager<Result>& results();
};

}  // namespace testproduct
VT_PLUGINROOT_NAMESPACE_END
