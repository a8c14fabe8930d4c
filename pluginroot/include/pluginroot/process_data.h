// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// One render request and the working state a product builds from it.
//
// A host binding fills a ProcessDataDescriptor and calls vBase::process. The
// product builds one ProcessData, which takes a working context per source
// frame from the instance's pool (or makes fresh ones), falls back to a CPU
// device with host copies of the frames when the mode asks for it, and hands
// out one FrameSource per frame. Everything here belongs to one render.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "parallelsdk/cpu_device.h"
#include "pluginroot/context_pool.h"
#include "pluginroot/filter.h"

VT_PLUGINROOT_NAMESPACE_BEGIN

// Device key of the CPU device.
inline constexpr std::uint64_t kCPUDeviceKey = 13;
// Contexts a binding's pool keeps per configuration.
inline constexpr std::size_t kPoolCapacity = 40;

// The host's processing interface.
enum ProcessMode : std::int32_t {
  kModeCPU = 0,
  kModeMetal = 1,
  kModeCUDA = 2,    // the given device, with a CPU fallback
  kModeOpenCL = 3,  // the CPU fallback only
};

struct ProcessDataDescriptor {
  bool usePool = true;
  std::weak_ptr<ContextPool> pool;
  std::uint64_t deviceKey = kCPUDeviceKey;
  std::shared_ptr<const xDevice> device;
  std::vector<std::pair<std::int64_t, void*>> frames;  // current frame first
  void* dstData = nullptr;
  common::Dimensions src;  // every source frame's geometry
  common::Dimensions dst;
  std::int64_t instanceKey = 0;
  std::int64_t frameStep = 0;
  std::int32_t mode = kModeCPU;
  bool deviceBuffers = false;  // data pointers are buffer objects of device
};

// Whether a host image of this geometry can be addressed safely: positive
// size, rows wide enough for width pixels at the offsets, a flipped view
// inside its stored rows, and a byte count that can be formed.
bool hostGeometryValid(const common::Dimensions& d) noexcept;
// Whether a render may read src-shaped frames and write a dst-shaped
// destination: both valid, and the same width and rows (the kernels address
// the destination by the source's rows and columns).
bool renderGeometryValid(const common::Dimensions& src, const common::Dimensions& dst) noexcept;
// rows x rowBytes x planes of a geometry, 0 when it cannot be formed.
std::size_t hostBytes(const common::Dimensions& d) noexcept;
// Copies frame into destination row by row (the strides may differ) when
// both are valid single-plane images of one layout, width and rows; through
// the render device whenever either side is device memory. False, with the
// destination untouched where possible, when the copy cannot be made.
bool copyFrame(const xDevice& device, const filter::ImageDataDesc& frame, const filter::ImageDataDesc& destination);

struct FrameSource {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t instanceKey = 0;
  std::int64_t time = 0;
  void* data = nullptr;
  common::Dimensions dims;
  std::int32_t mode = kModeCPU;
  bool deviceBuffers = false;
  std::shared_ptr<filter::vContext> context;
  std::shared_ptr<filter::vContext> runContext;
  std::int64_t frameStep = 0;
};

template <typename Context, typename RunContext = Context>
class ProcessData {
 public:
  explicit ProcessData(const ProcessDataDescriptor& desc) : _desc(desc) {}

  // Contexts for every frame on the device the mode chooses; false when the
  // geometry cannot be rendered safely or no contexts could be had.
  bool preProcess(bool usePool) {
    try {
      if (!renderGeometryValid(_desc.src, _desc.dst)) return false;
      switch (_desc.mode) {
        case kModeCUDA:
          if (_acquireContexts(_desc.deviceKey, _desc.device, usePool)) return true;
          if (!_initFallback()) return false;
          return _acquireContexts(_fallbackKey, _fallbackDevice, usePool);
        case kModeOpenCL:
          if (!_initFallback()) return false;
          return _acquireContexts(_fallbackKey, _fallbackDevice, usePool);
        default:
          return _acquireContexts(_desc.deviceKey, _desc.device, usePool);
      }
    } catch (...) {
      return false;
    }
  }

  // One FrameSource per frame in order, each with its context; empty when
  // the contexts do not match the frames one to one.
  std::vector<FrameSource> getSrcFrames(bool deviceBuffers) const {
    std::vector<FrameSource> frames;
    if (_contexts.size() != _desc.frames.size() || _contexts.empty()) return frames;
    frames.reserve(_desc.frames.size());
    for (std::size_t i = 0; i < _desc.frames.size(); ++i) {
      const auto& [time, pointer] = _desc.frames[i];
      FrameSource f;
      f.width = _desc.src.width;
      f.height = _desc.src.rows;
      f.instanceKey = _desc.instanceKey;
      f.time = time;
      f.data = pointer;
      if (!_hostCopies.empty()) {
        const auto found = _hostCopies.find(pointer);
        f.data = found != _hostCopies.end() ? found->second.get() : nullptr;
      }
      f.dims = _desc.src;
      f.mode = _desc.mode;
      f.deviceBuffers = deviceBuffers;
      f.context = _contexts[i];
      if (i == 0) f.runContext = _runContext;
      f.frameStep = _desc.frameStep;
      frames.push_back(std::move(f));
    }
    return frames;
  }

  // Host copies of the destination and of every frame, and a CPU device.
  bool _initFallback() {
    if (!_desc.device || !_desc.dstData) return false;
    const std::size_t dstBytes = hostBytes(_desc.dst);
    const std::size_t srcBytes = hostBytes(_desc.src);
    if (dstBytes == 0 || srcBytes == 0) return false;
    _fallbackDst = std::shared_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[dstBytes]);
    if (!_fallbackDst || !_desc.device->copyBufferToHost(_desc.dstData, _fallbackDst.get(), dstBytes)) {
      _fallbackDst.reset();
      return false;
    }
    for (const auto& [time, pointer] : _desc.frames) {
      if (pointer == _desc.dstData) {
        _hostCopies[pointer] = _fallbackDst;
        continue;
      }
      if (!pointer) continue;
      std::shared_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[srcBytes]);
      if (!copy || !_desc.device->copyBufferToHost(pointer, copy.get(), srcBytes)) return false;
      _hostCopies[pointer] = std::move(copy);
    }
    _fallbackDevice = std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionAllButOne);
    return true;
  }

  bool _acquireContexts(std::uint64_t key, std::shared_ptr<const xDevice> device, bool usePool) {
    _contexts.clear();
    _runContext.reset();
    const std::vector<common::Dimensions> geometries(_desc.frames.size(), _desc.src);
    auto pool = _desc.pool.lock();
    if (!pool) return false;
    auto made = usePool ? pool->template acquire<Context>(key, device, geometries, _desc.dst)
                        : pool->template acquire<Context>(device, geometries, _desc.dst);
    _contexts.assign(made.begin(), made.end());
    if constexpr (std::is_same_v<Context, RunContext>) {
      return !_contexts.empty() && _contexts.size() == _desc.frames.size();
    } else {
      if (_contexts.empty() || _contexts.size() != _desc.frames.size()) return false;
      pool.reset();
      pool = _desc.pool.lock();
      if (!pool) return false;
      const std::vector<common::Dimensions> one{_desc.src};
      auto run = usePool ? pool->template acquire<RunContext>(key, device, one, _desc.dst)
                         : pool->template acquire<RunContext>(device, one, _desc.dst);
      if (!run.empty()) _runContext = run.front();
      return static_cast<bool>(_runContext);
    }
  }

  ProcessDataDescriptor _desc;
  std::uint64_t _fallbackKey = kCPUDeviceKey;
  std::shared_ptr<VT_PSDK_NS::xCPUDevice> _fallbackDevice;
  std::shared_ptr<std::uint8_t[]> _fallbackDst;
  std::map<void*, std::shared_ptr<std::uint8_t[]>> _hostCopies;
  std::vector<std::shared_ptr<Context>> _contexts;
  std::shared_ptr<RunContext> _runContext;
};

VT_PLUGINROOT_NAMESPACE_END
