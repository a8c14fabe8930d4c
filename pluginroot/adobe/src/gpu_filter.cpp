// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Premiere Pro GPU render path on Metal.
#include "pluginroot/adobe/gpu_filter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "app/video_application.h"
#include "foundation/logger.h"
#include "foundation/tracer.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"
#include "pluginroot/process_data.h"

// Renders an effect instance on the host's Metal device for Premiere Pro. At startup
// gpuFilterEntry hands the host a callback table, and at shutdown it tears the shared state down.
// Initialize acquires the host suites and, for an index within the table, makes sure a device
// shared by the instances exists. It has to succeed before Render, which uses the required suites
// without testing them again. GetFrameDependencies names the neighbour frames the effect wants;
// Render pairs the frames it receives with times in that same order, describes them in a
// ProcessDataDescriptor and lets the product process them.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace video {

namespace {

using VT_NS::CVideoApplication;
using VT_NS::helper::Logger;
using VT_NS::helper::Tracer;

// pixelBytes counts a whole four-channel pixel: four 4-byte floats make 16, four 2-byte halves
// make 8.
struct GpuFormat {
  int pixelBytes;
  common::ImagePixelType layout;
};

// A format other than these two gives nullopt, which Render turns into a failure before it touches
// any pixel data.
std::optional<GpuFormat> gpuFormat(PrPixelFormat f) {
  switch (f) {
    case PrPixelFormat_GPU_BGRA_4444_32f:
      return GpuFormat{16, common::kPixelBGRA};
    case PrPixelFormat_GPU_BGRA_4444_16f:
      return GpuFormat{8, common::kPixelBGRAHalf};
    default:
      return std::nullopt;
  }
}

// A frame's format, size and row bytes as the PPix suite reports them.
struct FrameShape {
  PrPixelFormat format = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rowBytes = 0;
  // The comparison covers every field, so a difference in row bytes alone is enough for Render to
  // reject a neighbour frame.
  bool operator==(const FrameShape&) const = default;
};

// Gives a shape only when the suite answers all three queries, so a caller does not see a
// half-filled one.
std::optional<FrameShape> shapeOf(const PrSDKPPixSuite1& ppix, PPixHand frame) {
  if (!frame || !ppix.GetPixelFormat || !ppix.GetBounds || !ppix.GetRowBytes) return std::nullopt;
  FrameShape s;
  prRect bounds{};
  if (ppix.GetPixelFormat(frame, &s.format) != suiteError_NoError) return std::nullopt;
  if (ppix.GetBounds(frame, &bounds) != suiteError_NoError) return std::nullopt;
  if (ppix.GetRowBytes(frame, &s.rowBytes) != suiteError_NoError) return std::nullopt;
  // The subtraction is done in 64 bits because extreme bounds overflow 32: left -2000000000 and
  // right 2000000000 give 4000000000, which the range check below refuses before the cast.
  const std::int64_t w = std::int64_t{bounds.right} - bounds.left;
  const std::int64_t h = std::int64_t{bounds.bottom} - bounds.top;
  if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return std::nullopt;
  s.width = static_cast<std::int32_t>(w);
  s.height = static_cast<std::int32_t>(h);
  return s;
}

void setSwitches(vBase& product) {
  product.silentMode = CVideoApplication::IsSilentMode();
  // Both conditions are needed: TurnOffPreview alone, without silent mode, leaves previewOff
  // false.
  product.previewOff = CVideoApplication::TurnOffPreview() && product.silentMode;
  product.enableCache = CVideoApplication::EnableCache();
  product.enableDC = CVideoApplication::EnableDC();
}

const SPBasicSuite* basicOf(piSuitesPtr suites) {
  if (!suites || !suites->utilFuncs || !suites->utilFuncs->getSPBasicSuite) return nullptr;
  return suites->utilFuncs->getSPBasicSuite();
}

// Turns every kind of failure into null, so callers test the pointer and not an error code. A
// suite that was acquired must be given back through release with the same name and version.
const void* acquire(const SPBasicSuite* basic, const char* name, std::int32_t version) {
  if (!basic || !basic->AcquireSuite) return nullptr;
  const void* p = nullptr;
  if (basic->AcquireSuite(name, version, &p) != 0) return nullptr;
  return p;
}

// A null suite is skipped, which lets the destructor run over a set of suites that was only partly
// acquired.
void release(const SPBasicSuite* basic, const void* suite, const char* name, std::int32_t version) {
  if (suite && basic && basic->ReleaseSuite) basic->ReleaseSuite(name, version);
}

// Both host handles are required, and an exception from the constructor becomes null, so callers
// have a single failure value to test.
std::shared_ptr<xDevice> makeMetalDevice(const PrGPUDeviceInfo& info) {
  if (!info.outDeviceHandle || !info.outCommandQueueHandle) return nullptr;
  try {
    return std::make_shared<VT_PSDK_NS::xMetalDevice>(info.outDeviceHandle, info.outCommandQueueHandle,
                                                      VT_PSDK_NS::kMemoryMetal);
  } catch (...) {
    return nullptr;
  }
}

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

std::atomic<const AERegistration*> CQFPrProPlugin::_registration{nullptr};
// Guards _xDevices: the table is filled in InitializeMetal, read in _tableDevice and emptied in
// Shutdown, each under this lock.
std::mutex CQFPrProPlugin::_devicesMutex;
std::array<std::shared_ptr<xDevice>, CQFPrProPlugin::kDeviceSlots> CQFPrProPlugin::_xDevices;
std::atomic<std::uint32_t> CQFPrProPlugin::_counter{0};

// Gives back the suites taken in Initialize, including after an Initialize that failed halfway,
// because release ignores the null ones.
CQFPrProPlugin::~CQFPrProPlugin() {
  release(_basic, _gpuDevice, kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion);
  release(_basic, _imageProcessing, kPrSDKGPUImageProcessingSuite, kPrSDKGPUImageProcessingSuiteVersion);
  release(_basic, _memory, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
  release(_basic, _ppix, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
  release(_basic, _ppix2, kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  release(_basic, _transition, kPrSDKTransitionSuite, kPrSDKTransitionSuiteVersion);
  release(_basic, _segment, kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion);
}

// Image processing, memory, PPix2 and transition suites may be missing without failing the call;
// code that uses one of them has to test it first, as Render does with _memory.
prSuiteError CQFPrProPlugin::Initialize(PrGPUFilterInstance* instance) {
  if (!instance) return suiteError_Fail;
  _suites = instance->piSuites;
  _deviceIndex = instance->inDeviceIndex;
  _nodeId = instance->inNodeID;
  _basic = basicOf(_suites);
  _gpuDevice =
      static_cast<const PrSDKGPUDeviceSuite2*>(acquire(_basic, kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion));
  _imageProcessing = acquire(_basic, kPrSDKGPUImageProcessingSuite, kPrSDKGPUImageProcessingSuiteVersion);
  _memory = static_cast<const PrSDKMemoryManagerSuite4*>(
      acquire(_basic, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion));
  _ppix = static_cast<const PrSDKPPixSuite1*>(acquire(_basic, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion));
  _ppix2 = acquire(_basic, kPrSDKPPix2Suite, kPrSDKPPix2SuiteVersion);
  _transition = acquire(_basic, kPrSDKTransitionSuite, kPrSDKTransitionSuiteVersion);
  _segment = static_cast<const PrSDKVideoSegmentSuite9*>(
      acquire(_basic, kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion));
  // Without these a render could reach neither its frames nor its values.
  if (!_gpuDevice || !_gpuDevice->GetDeviceInfo || !_gpuDevice->GetGPUPPixData || !_ppix || !_segment ||
      !_segment->GetParam)
    return suiteError_Fail;
  // _deviceInfo is kept after this call because Render builds its own device from these handles
  // when the table has none to offer.
  if (_gpuDevice->GetDeviceInfo(kPrGPUDeviceInfoVersion, _deviceIndex, &_deviceInfo) != suiteError_NoError)
    return suiteError_Fail;
  if (_deviceInfo.outDeviceFramework == PrGPUDeviceFramework_Metal) return InitializeMetal();
  return suiteError_Fail;
}

prSuiteError CQFPrProPlugin::InitializeMetal() {
  // An index outside the table renders on a device made per render; the
  // host's device must still be usable.
  if (_deviceIndex >= kDeviceSlots) {
    // This device serves as a trial and is dropped on return; Render makes another one for each
    // frame.
    const auto device = makeMetalDevice(_deviceInfo);
    return device && device->isValid() ? suiteError_NoError : suiteError_Fail;
  }
  std::lock_guard lock(_devicesMutex);
  std::shared_ptr<xDevice>& slot = _xDevices[_deviceIndex];
  // The first instance on a device index creates the device and later ones reuse it. The lock
  // spans both the test and the creation, so two instances starting together cannot each make one.
  if (!slot) slot = makeMetalDevice(_deviceInfo);
  return slot && slot->isValid() ? suiteError_NoError : suiteError_Fail;
}

// Returns a shared copy, not a reference to the slot, so a render in progress keeps its device
// alive even when Shutdown empties the table meanwhile. Null tells Render to make a device of its
// own.
std::shared_ptr<const xDevice> CQFPrProPlugin::_tableDevice() const {
  if (_deviceIndex >= kDeviceSlots) return nullptr;
  std::lock_guard lock(_devicesMutex);
  const auto& slot = _xDevices[_deviceIndex];
  return slot && slot->isValid() ? slot : nullptr;
}

// Builds a reader for parameter values at one time. It captures the suite pointer and node by
// value, not the plugin, so it stays usable only while this instance holds the segment suite.
vAEX::Getter CQFPrProPlugin::_getter(PrTime time) const {
  return [segment = _segment, node = _nodeId, time](int index) {
    PrParam p{};
    p.mInt32 = 0;
    // The host's numbering here starts one lower than the caller's, so index 1 reads host
    // parameter 0. The result code is not examined; p starts out zeroed for the case that the host
    // writes nothing.
    if (segment && segment->GetParam) segment->GetParam(node, index - 1, time, &p);
    return p;
  };
}

prSuiteError CQFPrProPlugin::GetFrameDependencies(const PrGPUFilterRenderParams* renderParams,
                                                  std::int32_t* ioQueryIndex,
                                                  PrGPUFilterFrameDependency* outDependency) {
  if (!renderParams || !ioQueryIndex || !outDependency) return suiteError_InvalidParms;
  auto adapter = vAEX::make(_reg.factory, _reg.settingsId);
  const auto values = adapter->readParams(_getter(renderParams->inClipTime));
  // Success with nothing written and the index unchanged means that no neighbour frame is
  // requested.
  if (!values) return suiteError_NoError;
  const int n = adapter->base().temporalSize(values->values);
  // The temporal size counts the current frame, so a size of 3 asks for 2 neighbours, and a size
  // of 9 is capped at 6, three on each side.
  const int asked = n <= 1 ? 0 : std::min(n - 1, 6);
  const std::int32_t q = *ioQueryIndex;
  if (q < 0 || q >= 6 || q >= asked) return suiteError_NoError;
  const PrTime t = renderParams->inSequenceTime;
  const PrTime d = renderParams->inRenderTicksPerFrame;
  // Queries go in pairs around t: 0 and 1 give t - d and t + d, 2 and 3 give t - 2d and t + 2d.
  // Render assigns inFrames[i] to candidates[i], so its list must keep this order, with t in
  // front.
  const PrTime k = q / 2 + 1;
  outDependency->outDependencyType = kPrGPUFilterFrameDependencyType_InputFrame;
  outDependency->outSequenceTime = q % 2 == 0 ? t - k * d : t + k * d;
  // The host asks again while the index advances; the last neighbour asked
  // for ends the queries, except the sixth, which always advances.
  if (q + 1 < asked || q == 5) ++*ioQueryIndex;
  return suiteError_NoError;
}

prSuiteError CQFPrProPlugin::Render(const PrGPUFilterRenderParams* renderParams, const PPixHand* inFrames,
                                    std::size_t inFrameCount, PPixHand* outFrame) {
  const std::uint32_t count = ++_counter;
  Tracer::println("*********** counter = {} **********\n", count);
  if (!renderParams || !outFrame || !*outFrame) return suiteError_Fail;

  const std::optional<FrameShape> dstShape = shapeOf(*_ppix, *outFrame);
  if (!dstShape) return suiteError_Fail;
  const std::optional<GpuFormat> format = gpuFormat(dstShape->format);
  if (!format) {
    Tracer::println("+++++++ PrProGPU WxHxBppxRowBytes {}x{}x{}x{} PUNKNOWN", dstShape->width, dstShape->height, 0,
                    dstShape->rowBytes);
    return suiteError_Fail;
  }
  void* dstData = nullptr;
  if (_gpuDevice->GetGPUPPixData(*outFrame, &dstData) != suiteError_NoError || !dstData) {
    Tracer::println("*********** suiteError_Fail Dst **********");
    return suiteError_Fail;
  }

  // Candidates: t, t - d, t + d, t - 2d, t + 2d, t - 3d, t + 3d.
  const PrTime t = renderParams->inSequenceTime;
  const PrTime d = renderParams->inRenderTicksPerFrame;
  std::vector<PrTime> candidates{t};
  for (PrTime k = 1; k <= 3; ++k) {
    candidates.push_back(t - k * d);
    candidates.push_back(t + k * d);
  }
  // The destination buffer is the starting entry for t. It stays the source when the host passes
  // fewer than two input frames, and is replaced when a usable frame 0 arrives.
  std::map<PrTime, void*> frames{{t, dstData}};
  if (inFrames && inFrameCount > 1) {
    const std::size_t n = std::min<std::size_t>(inFrameCount, candidates.size());
    for (std::size_t i = 0; i < n; ++i) {
      void* memory = nullptr;
      // A frame that is missing, has no GPU data or is the destination itself adds no entry, so
      // its time is left out of the list.
      if (!inFrames[i] || _gpuDevice->GetGPUPPixData(inFrames[i], &memory) != suiteError_NoError || !memory ||
          memory == dstData)
        continue;
      // A frame of other geometry or format would be read with the
      // destination's rows: the current frame stands in for it.
      const std::optional<FrameShape> shape = shapeOf(*_ppix, inFrames[i]);
      frames[candidates[i]] = shape && *shape == *dstShape ? memory : dstData;
    }
  }
  std::vector<std::pair<std::int64_t, void*>> frameList;
  // Walks the candidates instead of the map to keep t first and the nearest neighbours next; the
  // map would sort by time. The listed test drops repeats, for example when d is 0 and all seven
  // times equal t.
  for (const PrTime c : candidates) {
    const auto it = frames.find(c);
    if (it == frames.end()) continue;
    bool listed = false;
    for (const auto& f : frameList) listed = listed || f.first == c;
    if (!listed) frameList.emplace_back(c, it->second);
  }
  const auto gathered = std::chrono::steady_clock::now();

  std::shared_ptr<const xDevice> device = _tableDevice();
  const bool pooled = device != nullptr;
  // A device made here belongs to this render alone, and the pool is switched off for it through
  // usePool.
  if (!device) device = makeMetalDevice(_deviceInfo);
  if (!device) return suiteError_Fail;

  std::int64_t instanceKey = 0;
  if (_segment->GetNodeProperty) {
    PrMemoryPtr text = nullptr;
    if (_segment->GetNodeProperty(_nodeId, kVideoSegmentProperty_Effect_RuntimeInstanceID, &text) ==
            suiteError_NoError &&
        text) {
      // Text that does not start with a number parses to 0, the same key as when the property
      // cannot be read. The text is disposed of only after parsing, since it is host memory.
      instanceKey = std::strtoll(text, nullptr, 10);
      if (_memory && _memory->PrDisposePtr) _memory->PrDisposePtr(text);
    }
  }

  ProcessDataDescriptor desc;
  desc.usePool = pooled;
  desc.pool = VT_NS::ContextPool(false);
  desc.deviceKey = _deviceIndex;
  desc.device = device;
  desc.frames = std::move(frameList);
  desc.dstData = dstData;
  common::Dimensions dims;
  dims.flip = 0;
  dims.width = dstShape->width;
  dims.rows = dstShape->height;
  dims.rowBytes = dstShape->rowBytes;
  dims.pixelBytes = format->pixelBytes;
  dims.planes = 1;
  dims.totalRows = 0;
  dims.pixelType = format->layout;
  // One description serves both sides, because each listed buffer either matched the destination's
  // shape or is the destination itself.
  desc.src = dims;
  desc.dst = dims;
  desc.instanceKey = instanceKey;
  desc.frameStep = d;
  desc.mode = kModeMetal;
  desc.deviceBuffers = true;
  const auto described = std::chrono::steady_clock::now();

  auto adapter = vAEX::make(_reg.factory, _reg.settingsId);
  vBase& product = adapter->base();
  setSwitches(product);
  const auto values = adapter->readParams(_getter(renderParams->inClipTime));
  // A factor below 1 or not finite would be no downsample the product can use.
  const float factor = renderParams->inDownsampleFactorX;
  // The cap keeps the float within int range before the cast, which also drops the fraction: 2.5
  // gives 2, while 0.5 and NaN give 1.
  const int scale = std::isfinite(factor) && factor >= 1.0f ? static_cast<int>(std::min(factor, 65536.0f)) : 1;
  // The product receives a raw pointer into values, so values has to stay alive until the call
  // returns. When the parameters could not be read it gets null.
  const bool ok = product.process(desc, {1, scale}, values ? values->values : nullptr);
  if (!ok) {
    Tracer::println("*********** suiteError_Fail : Failed plugin->base()->process(...) **********");
    return suiteError_Fail;
  }
  const auto processed = std::chrono::steady_clock::now();
  // The clock starts after the frames are gathered, so the total leaves that out; the process
  // figure includes reading the parameters.
  Logger::debug("Total: {}, Context Request: {}, Process: {}\t\t", millis(processed - gathered),
                millis(described - gathered), millis(processed - described));
  return suiteError_NoError;
}

prSuiteError CQFPrProPlugin::Shutdown(piSuitesPtr, std::int32_t) {
  Logger::mark("gpudown", Logger::WithTime);
  // Pooled contexts hold buffers of the table's devices: they go first.
  VT_NS::ContextPool(true);
  {
    std::lock_guard lock(_devicesMutex);
    // This drops the table's references only; a device still shared by a running render goes away
    // when that render lets go of it.
    for (auto& slot : _xDevices) slot.reset();
  }
  Logger::mark("gpudone", Logger::WithTime);
  return suiteError_NoError;
}

// It is noexcept, and the catch-all turns any exception into suiteError_Fail, so none reaches the
// host.
prSuiteError gpuFilterEntry(const AERegistration& reg, std::uint32_t, std::int32_t* ioIndex, A_Boolean startup,
                            piSuitesPtr suites, PrGPUFilter* outFilter, PrGPUFilterInfo* outFilterInfo) noexcept {
  try {
    if (!startup) return CQFPrProPlugin::Shutdown(suites, ioIndex ? *ioIndex : 0);
    // The registration is kept by address, so the caller's object must outlive this call.
    CQFPrProPlugin::_registration.store(&reg);
    if (outFilter) {
      using Module = PrGPUFilterModule<CQFPrProPlugin>;
      *outFilter = PrGPUFilter{&Module::CreateInstance, &Module::DisposeInstance, &Module::GetFrameDependencies,
                               &Module::Precompute, &Module::Render};
    }
    if (!ioIndex || *ioIndex > 0) return suiteError_InvalidParms;
    // An index of -1 moves up to 0 and is accepted, as is 0 itself; a positive index was refused
    // above.
    if (*ioIndex < 0) ++*ioIndex;
    if (outFilterInfo) {
      outFilterInfo->outInterfaceVersion = kPrGPUFilterInterfaceVersion;
      outFilterInfo->outMatchName = nullptr;
    }
    if (!suites) return suiteError_InvalidParms;
    const SPBasicSuite* basic = basicOf(suites);
    // Without this suite, or when its query fails, the host cannot be identified and the filter is
    // offered all the same.
    if (const auto* info =
            static_cast<const AppInfoSuite3*>(acquire(basic, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion))) {
      std::int32_t app = 0;
      const A_Err err = info->GetAppInfo ? info->GetAppInfo(0, &app) : PF_Err_BAD_CALLBACK_PARAM;
      release(basic, info, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion);
      // After Effects renders through the effect interface only.
      if (err == 0 && app == kAppInfoAfterEffects) return suiteError_InvalidParms;
    }
    return suiteError_NoError;
  } catch (...) {
    return suiteError_Fail;
  }
}

}  // namespace video
VT_PLUGINROOT_NAMESPACE_END
