// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The platform objects behind the Metal device, its buffers and its kernel
// queues. Only the SDK's own sources (and its tests) see the GPU layer; the
// public header knows these classes by name only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "parallelsdk/metal_device.h"
#include "platform/metal.h"

namespace VT_PSDK_NS {

namespace mtl = vtplatform::metal;

// Device, queue, library and the function and pipeline caches. Owns the
// device and queue only when it made them. free() releases what it owns.
class VT_METAL_IMPL(MetalDeviceImpl) {
 public:
  // The system default device and a new queue of it (both owned).
  static std::unique_ptr<VT_METAL_IMPL(MetalDeviceImpl)> init();
  // The given device and queue, borrowed.
  static std::unique_ptr<VT_METAL_IMPL(MetalDeviceImpl)> initWith(mtl::Device* device, mtl::CommandQueue* queue);

  mtl::Device* get() const { return _device; }
  mtl::CommandQueue* deviceQueue() const { return _queue; }
  std::int32_t coreCount() const { return _gpuCoreCount; }
  const std::string& name() const { return _name; }
  // The bundle's library; null when the bundle has none.
  const std::shared_ptr<mtl::Library>& library() const { return _library; }

  // The function of that name, made once and then served from the cache;
  // null for a null name or one the library lacks.
  std::shared_ptr<mtl::Function> newFunction(const std::string* name);
  // The pipeline of the function, made once per function name.
  std::shared_ptr<mtl::ComputePipelineState> newPipeline(const std::shared_ptr<mtl::Function>& function);
  bool containsFunction(const std::string& name) const;
  void free();

 private:
  void _loadLibrary();

  std::string _name;
  std::int32_t _gpuCoreCount = 0;
  mtl::Device* _device = nullptr;
  std::shared_ptr<mtl::Library> _library;
  std::map<std::string, std::shared_ptr<mtl::Function>> _functionCache;
  std::map<std::string, std::shared_ptr<mtl::ComputePipelineState>> _pipelineCache;
  mtl::CommandQueue* _queue = nullptr;
  bool _needRelease = false;
  std::shared_ptr<mtl::Device> _ownedDevice;
  std::shared_ptr<mtl::CommandQueue> _ownedQueue;
  std::mutex _lock;
};

// One Metal buffer, owned or borrowed.
class VT_METAL_IMPL(MetalBufferImpl) {
 public:
  static std::unique_ptr<VT_METAL_IMPL(MetalBufferImpl)> initWithSize(const VT_METAL_IMPL(MetalDeviceImpl) & device,
                                                                      std::size_t size, bool makePrivate);
  static std::unique_ptr<VT_METAL_IMPL(MetalBufferImpl)> initWithData(const VT_METAL_IMPL(MetalDeviceImpl) & device,
                                                                      const void* data, std::size_t size,
                                                                      bool makePrivate);
  static std::unique_ptr<VT_METAL_IMPL(MetalBufferImpl)> initWithWrap(const VT_METAL_IMPL(MetalDeviceImpl) & device,
                                                                      void* data, std::size_t size, bool makePrivate);
  static std::unique_ptr<VT_METAL_IMPL(MetalBufferImpl)> initWithBuffer(mtl::Buffer* buffer);

  mtl::Buffer* get() const { return _buffer; }
  void free();

 private:
  mtl::Buffer* _buffer = nullptr;
  bool _needRelease = false;
  std::shared_ptr<mtl::Buffer> _owned;
};

// The command buffer and compute encoder of one run.
class VT_METAL_IMPL(MetalKernelImpl) {
 public:
  explicit VT_METAL_IMPL(MetalKernelImpl)(VT_METAL_IMPL(MetalDeviceImpl) * device) : _device(device) {}

  VT_METAL_IMPL(MetalDeviceImpl) * device() const { return _device; }
  mtl::CommandBuffer* commandBuffer() const { return _commandBuffer.get(); }
  mtl::ComputeCommandEncoder* computeEncoder() const { return _computeEncoder; }
  // False when the device has no queue or the command buffer cannot be made.
  bool newCommandBuffer();
  void free();

 private:
  VT_METAL_IMPL(MetalDeviceImpl) * _device;
  std::shared_ptr<mtl::CommandBuffer> _commandBuffer;
  mtl::ComputeCommandEncoder* _computeEncoder = nullptr;
};

}  // namespace VT_PSDK_NS
