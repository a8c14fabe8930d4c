// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The Metal device: images in GPU buffers, a kernel queue as one compute
// command buffer.
//
// Handles passed as void* are objects of the GPU layer: a device
// (vtplatform::metal::Device*), a command queue (CommandQueue*) or a buffer
// (Buffer*). The device's library is the one of this product build's bundle;
// it holds one compute function per registered kernel that has a typed body,
// under the kernel's registered name "func_<k>", and each runs the CPU kernel
// of that name over its dispatched grid.
//
// Argument binding of one queued call, with a running index i from 0:
//   empty argument  nothing, i unchanged
//   buffer          the Metal buffer at offset 0                      i + 1
//   image           its Metal buffer at offset 0 (8 zero bytes when it
//                   has none), then its 40-byte Dimensions at i + 1   i + 2
//   byte record     its bytes inline, nothing when empty              i + 1
//   int, float      4 bytes inline                                     i + 1
// then the call's width (uint32) at the final i. The grid is rows x width
// threads in one dimension, formed in 64 bits, in threadgroups of
// min(maximum threads per threadgroup, execution width).
//
// A run fails (returns false, nothing of the queue stays) when the device has
// gone, a buffer argument or an image has gone or is not on a Metal device's
// memory, an image view reaches past its image's memory, a function or
// pipeline cannot be made, or the command buffer ends in an error. Devices are owned by shared pointers and outlive the buffers
// they make. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "parallelsdk/buffer.h"
#include "parallelsdk/device.h"
#include "parallelsdk/kernel.h"

// Per-product class names of the platform implementation objects.
#if defined(VT_PREFIX_MWV)
#define VT_METAL_IMPL(name) ComVantrelMWV3##name
#elif defined(VT_PREFIX_BVV)
#define VT_METAL_IMPL(name) ComVantrelBVV5##name
#elif defined(VT_PREFIX_QFV)
#define VT_METAL_IMPL(name) ComVantrelQFV6##name
#else
#define VT_METAL_IMPL(name) ComVantrel##name
#endif

namespace VT_PSDK_NS {

// Where a Metal device's new buffers come from.
enum MemorySource : std::int32_t {
  kMemoryMetal = 0,  // allocated by Metal
  kMemoryHost = 1,   // host arrays wrapped without copying: CPU and GPU share them
};

// The GPU core count of the system's accelerator, 0 when there is none.
std::int32_t getAppleSiliconGPUCoreCount();

// The product build's bundle, as the GPU layer identifies libraries.
const void* metalLibraryBundle();
// Registers the build's compute functions under its bundle, once the kernel
// registry is filled; later calls do nothing.
void registerMetalLibrary();

// The platform objects of a device, a buffer and a kernel queue; defined
// where the SDK implements them.
class VT_METAL_IMPL(MetalDeviceImpl);
class VT_METAL_IMPL(MetalBufferImpl);
class VT_METAL_IMPL(MetalKernelImpl);

class xMetalBuffer;

using MetalDeviceImpl = VT_METAL_IMPL(MetalDeviceImpl);
using MetalBufferImpl = VT_METAL_IMPL(MetalBufferImpl);
using MetalKernelImpl = VT_METAL_IMPL(MetalKernelImpl);

class xMetalDevice final : public xDevice {
 public:
  // The system default device with a queue of its own.
  explicit xMetalDevice(MemorySource source);
  // The host's device and queue, borrowed (they must outlive this device).
  xMetalDevice(void* device, void* queue, MemorySource source);
  // The queue's own device and the queue, borrowed.
  xMetalDevice(void* queue, MemorySource source);
  ~xMetalDevice() override;
  xMetalDevice(const xMetalDevice&) = delete;
  xMetalDevice& operator=(const xMetalDevice&) = delete;

  bool isParallel() const override { return true; }
  bool isCPU() const override { return false; }
  // A platform object with a live Metal device and a queue to run on.
  bool isValid() const override;
  std::unique_ptr<xKernel> createKernel() const override;
  // Borrows the Metal buffer `handle`; nothing for a null handle or a size
  // larger than the Metal buffer.
  std::unique_ptr<xBuffer> useBuffer(void* handle, std::size_t size) const override;
  std::unique_ptr<xBuffer> wrapBuffer(void* data, std::size_t size, bool makePrivate) const override;
  // Nothing when the data is null or no buffer with host contents can be made
  // (GPU-only storage under memory source 0).
  std::unique_ptr<xBuffer> createBuffer(const void* data, std::size_t size, bool makePrivate) const override;
  // Nothing when no Metal buffer can be made (size 0 included).
  std::unique_ptr<xBuffer> createBuffer(std::size_t size, bool makePrivate) const override;
  // dst and src are Metal buffer handles; a blit on a command buffer of its
  // own, committed and waited for. False for null handles, size 0, a range
  // outside either buffer or a command buffer that ends in error.
  bool copyBuffer(void* dst, void* src, std::size_t size) const override;
  // False when an argument is null or 0, the buffer has no host contents or
  // is shorter than size.
  bool copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const override;
  bool copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const override;

  std::int32_t coreCount() const;
  MemorySource memorySource() const { return _memorySource; }
  MetalDeviceImpl* impl() const { return _impl.get(); }

 private:
  std::unique_ptr<xMetalBuffer> _wrapped(std::unique_ptr<MetalBufferImpl> impl, std::size_t size,
                                         std::shared_ptr<std::uint8_t[]> host) const;

  std::unique_ptr<MetalDeviceImpl> _impl;
  MemorySource _memorySource;
};

class xMetalBuffer final : public xBuffer {
 public:
  // A size larger than the Metal buffer is refused: the buffer is left
  // without memory and with size 0.
  xMetalBuffer(std::weak_ptr<const xDevice> device, std::unique_ptr<MetalBufferImpl> impl, std::size_t size,
               std::shared_ptr<std::uint8_t[]> host);
  // The device must still exist ("_device.expired() == false").
  ~xMetalBuffer() override;
  xMetalBuffer(const xMetalBuffer&) = delete;
  xMetalBuffer& operator=(const xMetalBuffer&) = delete;

  std::unique_ptr<xBuffer> wrap() const override;
  // Shares the host array under memory source 1, else copies the contents
  // (empty without host contents).
  std::unique_ptr<xBuffer> toHost() const override;
  // The host array, else the Metal buffer's contents (null for GPU-only
  // storage).
  std::uint8_t* data() const override;
  std::size_t size() const override { return _size; }
  void zero() const override;
  void fillFrom(const void* src, std::size_t n) const override;

  // The Metal buffer as a handle (what useBuffer and copyBuffer take), or
  // null.
  void* handle() const;

 private:
  std::shared_ptr<std::uint8_t[]> _host;
  std::unique_ptr<MetalBufferImpl> _impl;
  std::size_t _size;
  std::weak_ptr<const xDevice> _device;
};

class xMetalKernel final : public xKernel {
 public:
  explicit xMetalKernel(std::weak_ptr<const xDevice> device);
  ~xMetalKernel() override;

  // Whether the device's library holds a function of that name.
  bool verify(const std::string& registeredName) const override;
  // Encodes every queued call into one command buffer, commits it, waits and
  // checks its status; the queue is empty afterwards.
  bool run() override;

 private:
  bool _schedule(const Entry& entry);

  std::unique_ptr<MetalKernelImpl> _impl;
};

}  // namespace VT_PSDK_NS
