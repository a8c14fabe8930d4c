// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Premiere Pro's GPU filter entry: one filter object per instance, which
// declares the temporal window's frames and renders on the host's Metal
// queue, and the process-wide Metal devices by GPU device index.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "parallelsdk/device.h"
#include "platform/adobe/pr_gpu.h"
#include "pluginroot/adobe/effect.h"

// Connects the host's C-style GPU filter record to C++ filter objects. The host calls the static
// functions of PrGPUFilterModule, which turn the instance's private pointer back into a filter,
// forward the call and turn an exception into an error code. CreateInstance must come first, since
// it stores that pointer, and DisposeInstance last, since it frees the object. The registration
// must be set before an instance can be made. Metal devices are shared across the process, while
// the suite pointers belong to one filter.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

// The filter interface's base: the instance's host record, and the
// operations the module forwards to.
class PrGPUFilterBase {
 public:
  virtual ~PrGPUFilterBase() = default;
  virtual prSuiteError Initialize(PrGPUFilterInstance* instance) = 0;
  virtual prSuiteError GetFrameDependencies(const PrGPUFilterRenderParams* renderParams, std::int32_t* ioQueryIndex,
                                            PrGPUFilterFrameDependency* outDependency) = 0;
  // Optional step: a filter that does not override it, such as CQFPrProPlugin, reports that it is
  // not implemented.
  virtual prSuiteError Precompute(const PrGPUFilterRenderParams*, std::int32_t, PPixHand) {
    return suiteError_NotImplemented;
  }
  virtual prSuiteError Render(const PrGPUFilterRenderParams* renderParams, const PPixHand* inFrames,
                              std::size_t inFrameCount, PPixHand* outFrame) = 0;

 protected:
  piSuitesPtr _suites = nullptr;
  std::uint32_t _deviceIndex = 0;
  PrGPUNodeID _nodeId = 0;
};

class CQFPrProPlugin final : public PrGPUFilterBase {
 public:
  // Size of the device table, so only GPU device indices 0 to 11 have a slot.
  static constexpr std::size_t kDeviceSlots = 12;

  explicit CQFPrProPlugin(const AERegistration& reg) : _reg(reg) {}
  ~CQFPrProPlugin() override;

  prSuiteError Initialize(PrGPUFilterInstance* instance) override;
  prSuiteError GetFrameDependencies(const PrGPUFilterRenderParams* renderParams, std::int32_t* ioQueryIndex,
                                    PrGPUFilterFrameDependency* outDependency) override;
  prSuiteError Render(const PrGPUFilterRenderParams* renderParams, const PPixHand* inFrames, std::size_t inFrameCount,
                      PPixHand* outFrame) override;

  static prSuiteError Shutdown(piSuitesPtr suites, std::int32_t index);
  // The registration the module makes its filters for.
  static std::atomic<const AERegistration*> _registration;

 private:
  prSuiteError InitializeMetal();
  vAEX::Getter _getter(PrTime time) const;
  std::shared_ptr<const xDevice> _tableDevice() const;

  // Metal devices by GPU device index, filled once per index.
  static std::mutex _devicesMutex;
  static std::array<std::shared_ptr<xDevice>, kDeviceSlots> _xDevices;
  static std::atomic<std::uint32_t> _counter;

  // Held by reference, so the registration must outlive the filter; the one VT_AE_PRODUCT defines
  // is a function-local static.
  const AERegistration& _reg;
  const SPBasicSuite* _basic = nullptr;
  const PrSDKGPUDeviceSuite2* _gpuDevice = nullptr;
  const void* _imageProcessing = nullptr;
  const PrSDKMemoryManagerSuite4* _memory = nullptr;
  const PrSDKPPixSuite1* _ppix = nullptr;
  const void* _ppix2 = nullptr;
  const void* _transition = nullptr;
  const PrSDKVideoSegmentSuite9* _segment = nullptr;
  PrGPUDeviceInfo _deviceInfo{};
};

// The SDK's module template: the filter record's five functions over a
// filter class.
template <typename Filter>
struct PrGPUFilterModule {
  // Ownership passes to the host's record only after Initialize succeeds. Until then the
  // unique_ptr holds the filter, so an error or an exception destroys it and leaves
  // ioPrivatePluginData as it was.
  static prSuiteError CreateInstance(PrGPUFilterInstance* instance) noexcept {
    const AERegistration* reg = CQFPrProPlugin::_registration.load();
    if (!instance || !reg) return suiteError_InvalidParms;
    try {
      auto filter = std::make_unique<Filter>(*reg);
      const prSuiteError result = filter->Initialize(instance);
      // Only negative results count as failure; zero or a positive code keeps the filter and is
      // handed on to the host.
      if (result < 0) return result;
      instance->ioPrivatePluginData = filter.release();
      return result;
    } catch (...) {
      return suiteError_Fail;
    }
  }
  static prSuiteError DisposeInstance(PrGPUFilterInstance* instance) noexcept {
    if (!instance) return suiteError_InvalidParms;
    // The pointer went through void*, so it must be cast back to the same Filter type
    // CreateInstance stored. Deleting null does nothing, and clearing the field below turns a
    // second dispose into a no-op.
    delete static_cast<Filter*>(instance->ioPrivatePluginData);
    instance->ioPrivatePluginData = nullptr;
    return suiteError_NoError;
  }
  static prSuiteError GetFrameDependencies(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                                           std::int32_t* ioQueryIndex,
                                           PrGPUFilterFrameDependency* outDependency) noexcept {
    // Null when the instance is missing or holds no filter, for instance after DisposeInstance;
    // the call then ends with suiteError_InvalidParms.
    Filter* f = of(instance);
    if (!f) return suiteError_InvalidParms;
    try {
      return f->GetFrameDependencies(renderParams, ioQueryIndex, outDependency);
    } catch (...) {
      return suiteError_Fail;
    }
  }
  static prSuiteError Precompute(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                                 std::int32_t index, PPixHand frame) noexcept {
    Filter* f = of(instance);
    if (!f) return suiteError_InvalidParms;
    try {
      return f->Precompute(renderParams, index, frame);
    } catch (...) {
      return suiteError_Fail;
    }
  }
  static prSuiteError Render(PrGPUFilterInstance* instance, const PrGPUFilterRenderParams* renderParams,
                             const PPixHand* inFrames, std::size_t inFrameCount, PPixHand* outFrame) noexcept {
    Filter* f = of(instance);
    if (!f) return suiteError_InvalidParms;
    try {
      return f->Render(renderParams, inFrames, inFrameCount, outFrame);
    } catch (...) {
      return suiteError_Fail;
    }
  }

 private:
  static Filter* of(PrGPUFilterInstance* instance) {
    return instance ? static_cast<Filter*>(instance->ioPrivatePluginData) : nullptr;
  }
};

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
