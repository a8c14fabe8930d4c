// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Our Adobe host: loads an Adobe bundle (a shared object in our bundle
// layout), acts as After Effects, Premiere Pro or Media Encoder and drives
// the effect's commands in a real host's order. The suites it offers can be
// withheld by name; everything the effect asks of the host is recorded for
// the tests. One host drives one effect instance; a process holds one host
// at a time (the suite broker has no reference to find its host by).

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/adobe/ae_effect.h"
#include "platform/adobe/pr_gpu.h"
#include "platform/metal.h"

namespace aehost {

enum class App {
  AfterEffects,
  AfterEffectsRenderEngine,
  PremierePro,
  MediaEncoder,
};

const char* appName(App app);
std::optional<App> appFromName(const std::string& name);

// One host picture in a pixel format of the effect interface. Negative row
// bytes store the rows upwards: the layer's data is the top row, the
// lowest-addressed row is the bottom one.
struct Frame {
  PF_PixelFormat format = PF_PixelFormat_ARGB32;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  std::vector<unsigned char> storage;

  static Frame make(PF_PixelFormat format, int width, int height, bool upward = false, int padding = 0);
  static int pixelBytes(PF_PixelFormat format);
  PF_LayerDef layer();
  // Row y (0 = top) of the picture.
  unsigned char* row(int y);
  const unsigned char* row(int y) const;
};

// A Premiere GPU frame (PPix): geometry, format and its memory on the host's
// simulated Metal device (none: a frame without GPU memory).
struct GpuFrame {
  PrPixelFormat format = PrPixelFormat_GPU_BGRA_4444_32f;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  std::shared_ptr<vtplatform::metal::Buffer> memory;

  // The handle the effect gets; valid while the frame does not move.
  PPixHand handle() {
    _self = reinterpret_cast<PPix*>(this);
    return &_self;
  }
  static GpuFrame* of(PPixHand h) { return h && *h ? reinterpret_cast<GpuFrame*>(*h) : nullptr; }

 private:
  PPix* _self = nullptr;
};

class Bundle {
 public:
  // Loads <bundle>/Contents/Linux-x86-64/<name>.so; throws std::runtime_error.
  // The module stays loaded for the life of the process.
  explicit Bundle(const std::filesystem::path& bundle);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  PF_EffectMainFn effectMain = nullptr;
  PF_PluginDataEntryFn pluginData = nullptr;
  PrGPUFilterEntryFn gpuFilterEntry = nullptr;  // null: the bundle has no GPU entry
  void* library = nullptr;
  // The registration record the bundle reported.
  struct Info {
    std::string name, matchName, category, entryPoint, supportUrl;
    A_long kind = 0, major = 0, minor = 0, reserved = 0;
  };
  Info info;
  PF_Err registrationResult = 0;
};

struct UiUpdate {
  int index = 0;
  PF_ParamDef def{};
  std::string name;
  std::string text;  // button caption or pop-up items
};

// Handles the host has handed out and not yet disposed of.
std::size_t liveHandles();

class Host {
 public:
  Host(Bundle& bundle, App app);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Script settings.
  std::set<std::string> withheld;  // suites refused by name
  A_Err registrationError = 0;     // result of the AEGP registration
  std::set<A_long> failCheckouts;  // times whose layer checkout fails
  A_long versions[4] = {24, 1, 0, 7};
  std::function<Frame*(A_long time)> clip;  // source frames by time

  // Commands, in the order a host sends them.
  PF_Err command(PF_Cmd cmd, void* extra = nullptr, PF_LayerDef* output = nullptr);
  PF_Err globalSetup();
  PF_Err paramsSetup();
  PF_Err sequenceSetup();
  // Flattens the sequence data as the host stores it with a project.
  std::vector<unsigned char> flatten();
  // Re-set-up with restored flat data (none: without sequence data).
  PF_Err sequenceResetup(const std::optional<std::vector<unsigned char>>& restored);
  PF_Err sequenceSetdown();
  PF_Err globalSetdown();
  PF_Err userChanged(int index);
  PF_Err updateParamsUI();
  PF_Err about();
  // The smart pre-render and render of one frame into output, with an
  // in-data record of its own: renders may run on several threads at once.
  PF_Err smartRender(A_long time, Frame& output);
  // Premiere's classic render of input into output.
  PF_Err premiereRender(Frame& input, Frame& output);

  // Premiere's GPU filter interface. The host's GPU of a device index is a
  // simulated Metal device with a command queue, made on first use.
  std::uint32_t gpuDeviceIndex = 0;
  std::uint32_t gpuFramework = PrGPUDeviceFramework_Metal;
  PrGPUNodeID gpuNode = 7;
  std::optional<std::int64_t> runtimeInstanceId;  // the node's "EffectNode::RuntimeInstanceID"
  vtplatform::metal::Device& gpuDevice(std::uint32_t index);
  vtplatform::metal::CommandQueue& gpuQueue(std::uint32_t index);
  // A frame on the GPU of gpuDeviceIndex holding bytes (rowBytes x height of
  // them; null: zeros); withMemory false: a frame without GPU memory.
  GpuFrame gpuFrame(PrPixelFormat format, int width, int height, int rowBytes, const void* bytes,
                    bool withMemory = true);
  // The frame's bytes, rowBytes x height.
  std::vector<unsigned char> gpuBytes(const GpuFrame& frame);
  // The GPU entry at start-up (true) or shutdown (false).
  prSuiteError gpuEntry(bool startup);
  prSuiteError gpuCreateInstance();
  prSuiteError gpuDisposeInstance();
  // The dependencies the instance declares, asking while the query index
  // advances (at most 16 questions).
  std::vector<PrGPUFilterFrameDependency> gpuDependencies(const PrGPUFilterRenderParams& params);
  prSuiteError gpuRender(const PrGPUFilterRenderParams& params, const std::vector<GpuFrame*>& inputs, GpuFrame& output);
  PrGPUFilter gpuFilter{};
  PrGPUFilterInfo gpuInfo{};
  PrGPUFilterInstance gpuInstance{};
  std::atomic<int> gpuLivePointers{0};  // memory manager pointers not yet disposed of
  const SPBasicSuite* basicSuite() const { return &_basic; }

  // Parameters by host index (0 is the input layer).
  std::vector<PF_ParamDef>& params() { return _params; }
  int indexOf(const std::string& name) const;
  // Sets a value the way the user does: value in the control's units.
  void setValue(int index, double value);
  std::optional<std::uint64_t> instanceId() const;

  // Records.
  PF_InData in{};
  PF_OutData out{};
  std::vector<UiUpdate> uiUpdates;
  std::string optionsButton;
  std::vector<PF_PixelFormat> pixelFormats;
  bool noCacheOnLoad = false;
  std::map<int, bool> dynamicHidden;   // stream index -> hidden
  std::vector<A_long> layerCheckouts;  // times of parameter-0 checkouts
  std::atomic<int> checkins{0};
  int effectsOpen = 0;
  std::vector<std::string> acquired;  // suite names, in order
  App app() const { return _app; }
  Bundle& bundle() { return _bundle; }

  // Internal: the callbacks reach the host through this.
  static Host* current();
  const char* keep(const char* text);
  Frame* frameAt(A_long time);

 private:
  void _refreshPointers();
  PF_Err _call(PF_Cmd cmd, PF_InData& data, void* extra, PF_LayerDef* output);
  Bundle& _bundle;
  App _app;
  std::vector<PF_ParamDef> _params;
  std::vector<PF_ParamDef*> _pointers;
  std::deque<std::string> _texts;
  PF_UtilCallbacks _utils{};
  SPBasicSuite _basic{};
  PlugUtilFuncs _plugUtils{};
  piSuites _piSuites{};
  bool _gpuStarted = false;
  std::map<std::uint32_t, std::shared_ptr<vtplatform::metal::CommandQueue>> _gpus;
};

}  // namespace aehost
