// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/metal_device.h"

#include <cstring>
#include <limits>
#include <new>

#include "metal_impl.h"
#include "parallelsdk/report.h"

namespace VT_PSDK_NS {
namespace {

// Runs buffers, copies and command encoding on Metal through impl objects that either own their
// Metal objects or borrow them from the caller. The _needRelease flag records which: free lets go
// of owned objects and leaves borrowed ones alone. Creation functions answer null on failure
// instead of throwing, and a device impl can exist without a Metal device, which isValid reveals.
// Buffers hold only a weak pointer to their device, which has to outlive them, and host access
// goes through data, which is null for GPU-only storage.
constexpr std::string_view kMetal = "metal";

// Shared storage has an address for both CPU and GPU, whereas Private storage can be reached by
// the GPU alone and has null contents.
mtl::StorageMode storage(bool makePrivate) {
  return makePrivate ? mtl::StorageMode::Private : mtl::StorageMode::Shared;
}

}  // namespace

std::int32_t getAppleSiliconGPUCoreCount() {
  const auto cores = mtl::GPUCoreCount();
  if (!cores) return 0;
  // The count is narrowed to 32 bits, so a value that turns out zero or negative is reported as 0,
  // the same answer as for an unknown count.
  const auto value = static_cast<std::int32_t>(*cores);
  return value >= 1 ? value : 0;
}

// ---- device impl -----------------------------------------------------------

std::unique_ptr<MetalDeviceImpl> MetalDeviceImpl::init() {
  try {
    auto impl = std::make_unique<MetalDeviceImpl>();
    impl->_ownedDevice = mtl::CreateSystemDefaultDevice();
    impl->_device = impl->_ownedDevice.get();
    // Without a system device there is no queue either, yet the impl is still returned; isValid
    // then answers false and the creation functions give null.
    if (impl->_ownedDevice) impl->_ownedQueue = impl->_ownedDevice->newCommandQueue();
    impl->_queue = impl->_ownedQueue.get();
    impl->_needRelease = true;
    impl->_loadLibrary();
    return impl;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<MetalDeviceImpl> MetalDeviceImpl::initWith(mtl::Device* device, mtl::CommandQueue* queue) {
  try {
    auto impl = std::make_unique<MetalDeviceImpl>();
    impl->_device = device;
    impl->_queue = queue;
    // Device and queue belong to the caller and must stay alive while this impl uses them; only
    // the library and the caches are its own.
    impl->_needRelease = false;
    impl->_loadLibrary();
    return impl;
  } catch (...) {
    return nullptr;
  }
}

void MetalDeviceImpl::_loadLibrary() {
  registerMetalLibrary();
  if (_device != nullptr) {
    _library = _device->newDefaultLibrary(metalLibraryBundle(), nullptr);  // none: no function verifies
    _name = _device->name();
  }
  // The core count describes the machine's GPU and is asked for even when there is no device.
  _gpuCoreCount = getAppleSiliconGPUCoreCount();
}

std::shared_ptr<mtl::Function> MetalDeviceImpl::newFunction(const std::string* name) {
  if (name == nullptr) return nullptr;
  try {
    // The lock is held through the lookup and the creation, so two threads asking for one name do
    // not both build it. A failed creation is not cached and is tried again on the next call.
    std::lock_guard lock(_lock);
    if (const auto found = _functionCache.find(*name); found != _functionCache.end()) return found->second;
    if (!_library) return nullptr;
    auto function = _library->newFunction(*name);
    if (function) _functionCache.emplace(*name, function);
    return function;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<mtl::ComputePipelineState> MetalDeviceImpl::newPipeline(
    const std::shared_ptr<mtl::Function>& function) {
  if (!function) return nullptr;
  try {
    std::lock_guard lock(_lock);
    // Pipelines are cached by function name, so two function objects with the same name share one
    // pipeline.
    const std::string& key = function->name();
    if (const auto found = _pipelineCache.find(key); found != _pipelineCache.end()) return found->second;
    if (_device == nullptr) return nullptr;
    auto pipeline = _device->newComputePipelineState(function, nullptr);
    if (pipeline) _pipelineCache.emplace(key, pipeline);
    return pipeline;
  } catch (...) {
    return nullptr;
  }
}

bool MetalDeviceImpl::containsFunction(const std::string& name) const {
  return _library && _library->hasFunction(name);
}

void MetalDeviceImpl::free() {
  std::lock_guard lock(_lock);
  // Objects are let go in reverse order of creation: pipelines and functions, then the library,
  // then the queue and the device.
  _pipelineCache.clear();
  _functionCache.clear();
  _library.reset();
  if (_needRelease) {
    _ownedQueue.reset();
    _ownedDevice.reset();
    // The raw pointers alias the owned objects just released, so they are cleared to keep later
    // calls from using them. Borrowed pointers stay as they are.
    _queue = nullptr;
    _device = nullptr;
  }
}

// ---- buffer impl -----------------------------------------------------------

std::unique_ptr<MetalBufferImpl> MetalBufferImpl::initWithSize(const MetalDeviceImpl& device, std::size_t size,
                                                               bool makePrivate) {
  try {
    auto impl = std::make_unique<MetalBufferImpl>();
    // Without a device, or if Metal refuses the allocation, the impl comes back holding a null
    // buffer; callers have to test get() as well as the impl itself.
    if (device.get() != nullptr) impl->_owned = device.get()->newBuffer(size, storage(makePrivate));
    impl->_buffer = impl->_owned.get();
    impl->_needRelease = true;
    return impl;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<MetalBufferImpl> MetalBufferImpl::initWithData(const MetalDeviceImpl& device, const void* data,
                                                               std::size_t size, bool makePrivate) {
  try {
    auto impl = std::make_unique<MetalBufferImpl>();
    // Metal copies the bytes, so the caller may release data once this returns.
    if (device.get() != nullptr) impl->_owned = device.get()->newBuffer(data, size, storage(makePrivate));
    impl->_buffer = impl->_owned.get();
    impl->_needRelease = true;
    return impl;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<MetalBufferImpl> MetalBufferImpl::initWithWrap(const MetalDeviceImpl& device, void* data,
                                                               std::size_t size, bool makePrivate) {
  try {
    auto impl = std::make_unique<MetalBufferImpl>();
    // Nothing is copied: the Metal buffer uses the caller's memory directly, which must therefore
    // outlive it.
    if (device.get() != nullptr) impl->_owned = device.get()->newBufferNoCopy(data, size, storage(makePrivate));
    impl->_buffer = impl->_owned.get();
    impl->_needRelease = true;
    return impl;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<MetalBufferImpl> MetalBufferImpl::initWithBuffer(mtl::Buffer* buffer) {
  try {
    auto impl = std::make_unique<MetalBufferImpl>();
    impl->_buffer = buffer;
    // The buffer is borrowed, so free leaves it alone and the caller has to keep it alive.
    impl->_needRelease = false;
    return impl;
  } catch (...) {
    return nullptr;
  }
}

void MetalBufferImpl::free() {
  if (_needRelease) {
    _owned.reset();
    _buffer = nullptr;
  }
}

// ---- kernel impl -----------------------------------------------------------

bool MetalKernelImpl::newCommandBuffer() {
  mtl::CommandQueue* queue = _device != nullptr ? _device->deviceQueue() : nullptr;
  if (queue == nullptr) return false;
  _commandBuffer = queue->commandBuffer();
  // The encoder is obtained from the command buffer, so both must succeed; a missing queue,
  // command buffer or encoder makes the call answer false.
  _computeEncoder = _commandBuffer ? _commandBuffer->computeCommandEncoder() : nullptr;
  return _computeEncoder != nullptr;
}

void MetalKernelImpl::free() {
  // The encoder belongs to the command buffer and is dropped before it, so that no pointer to it
  // is left behind.
  _computeEncoder = nullptr;
  _commandBuffer.reset();
}

// ---- device ----------------------------------------------------------------

xMetalDevice::xMetalDevice(MemorySource source) : _impl(MetalDeviceImpl::init()), _memorySource(source) {}

xMetalDevice::xMetalDevice(void* device, void* queue, MemorySource source)
    : _impl(MetalDeviceImpl::initWith(mtl::DeviceFromHandle(device), mtl::QueueFromHandle(queue))),
      _memorySource(source) {}

// The device is taken from the queue, so the two always match. A null queue gives a null device,
// and isValid then answers false.
xMetalDevice::xMetalDevice(void* queue, MemorySource source)
    : xMetalDevice(queue != nullptr ? mtl::DeviceHandle(*mtl::QueueFromHandle(queue)->device()) : nullptr, queue,
                   source) {}

xMetalDevice::~xMetalDevice() {
  if (_impl) _impl->free();
}

bool xMetalDevice::isValid() const { return _impl && _impl->get() != nullptr && _impl->deviceQueue() != nullptr; }

std::int32_t xMetalDevice::coreCount() const { return _impl ? _impl->coreCount() : 0; }

std::unique_ptr<xKernel> xMetalDevice::createKernel() const {
  try {
    return std::make_unique<xMetalKernel>(weak_from_this());
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xMetalBuffer> xMetalDevice::_wrapped(std::unique_ptr<MetalBufferImpl> impl, std::size_t size,
                                                     std::shared_ptr<std::uint8_t[]> host) const {
  // The creation paths end here, so a failed Metal allocation becomes a null result in one place.
  // The host pointer is passed on so that the new buffer keeps that memory alive.
  if (!impl || impl->get() == nullptr) return nullptr;
  try {
    return std::make_unique<xMetalBuffer>(weak_from_this(), std::move(impl), size, std::move(host));
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xMetalDevice::useBuffer(void* handle, std::size_t size) const {
  if (handle == nullptr || !_impl) return nullptr;
  // Kernels address the declared size: it must lie inside the Metal buffer.
  if (!diag::check(
          size <= mtl::BufferFromHandle(handle)->length(),
          {kMetal, "useBuffer", "size <= length", "Declared size exceeds the Metal buffer", diag::Severity::refusal})) {
    return nullptr;
  }
  return _wrapped(MetalBufferImpl::initWithBuffer(mtl::BufferFromHandle(handle)), size, nullptr);
}

std::unique_ptr<xBuffer> xMetalDevice::wrapBuffer(void* data, std::size_t size, bool makePrivate) const {
  if (data == nullptr || !_impl) return nullptr;
  auto impl = MetalBufferImpl::initWithWrap(*_impl, data, size, makePrivate);
  // The wrapped memory must be visible to the host; a buffer without contents is refused.
  if (!impl || impl->get() == nullptr || impl->get()->contents() == nullptr) return nullptr;
  return _wrapped(std::move(impl), size, nullptr);
}

std::unique_ptr<xBuffer> xMetalDevice::createBuffer(const void* data, std::size_t size, bool makePrivate) const {
  if (data == nullptr || size == 0 || !_impl) return nullptr;
  if (_memorySource == kMemoryHost) {
    // Host-backed memory is allocated first and then filled, since the size overload below ties
    // the allocation's lifetime to the buffer.
    auto out = createBuffer(size, makePrivate);
    if (out) std::memcpy(out->data(), data, size);
    return out;
  }
  auto impl = MetalBufferImpl::initWithData(*_impl, data, size, makePrivate);
  // GPU-only storage has no host contents and is refused here.
  if (!impl || impl->get() == nullptr || impl->get()->contents() == nullptr) return nullptr;
  return _wrapped(std::move(impl), size, nullptr);
}

std::unique_ptr<xBuffer> xMetalDevice::createBuffer(std::size_t size, bool makePrivate) const {
  if (size == 0 || !_impl) return nullptr;
  if (_memorySource == kMemoryHost) {
    // Host memory is shared with the GPU whatever the caller asked for.
    std::shared_ptr<std::uint8_t[]> host(new (std::nothrow) std::uint8_t[size]);
    if (!host) return nullptr;
    // The allocation is wrapped without a copy, so the Metal buffer does not own it. Moving host
    // into the xMetalBuffer keeps the bytes alive as long as the buffer that uses them.
    auto impl = MetalBufferImpl::initWithWrap(*_impl, host.get(), size, false);
    return _wrapped(std::move(impl), size, std::move(host));
  }
  return _wrapped(MetalBufferImpl::initWithSize(*_impl, size, makePrivate), size, nullptr);
}

bool xMetalDevice::copyBuffer(void* dst, void* src, std::size_t size) const {
  if (dst == nullptr || src == nullptr || size == 0) return false;
  // Copying a buffer onto itself needs no GPU work and counts as done.
  if (dst == src) return true;
  if (!_impl || _impl->deviceQueue() == nullptr) return false;
  const auto commandBuffer = _impl->deviceQueue()->commandBuffer();
  mtl::BlitCommandEncoder* blit = commandBuffer ? commandBuffer->blitCommandEncoder() : nullptr;
  if (blit == nullptr) return false;
  blit->copyFromBuffer(mtl::BufferFromHandle(src), 0, mtl::BufferFromHandle(dst), 0, size);
  blit->endEncoding();
  commandBuffer->commit();
  // The call blocks until the GPU has finished, so dst can be read as soon as it returns. The wait
  // also ends for a failed command buffer, which is why the status decides the result.
  commandBuffer->waitUntilCompleted();
  return commandBuffer->status() == mtl::CommandBufferStatus::Completed;
}

bool xMetalDevice::copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const {
  if (buffer == nullptr || host == nullptr || size == 0) return false;
  const mtl::Buffer* b = mtl::BufferFromHandle(buffer);
  // Private storage has no contents to read, and a size past the Metal buffer's length is refused
  // whole instead of being cut.
  if (b->contents() == nullptr || size > b->length()) return false;
  std::memcpy(host, b->contents(), size);
  return true;
}

bool xMetalDevice::copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const {
  if (buffer == nullptr || host == nullptr || size == 0) return false;
  const mtl::Buffer* b = mtl::BufferFromHandle(buffer);
  // As in the other direction, GPU-only storage is refused; it can be filled through copyBuffer
  // from a shared buffer instead.
  if (b->contents() == nullptr || size > b->length()) return false;
  std::memcpy(b->contents(), host, size);
  return true;
}

// ---- buffer ----------------------------------------------------------------

xMetalBuffer::xMetalBuffer(std::weak_ptr<const xDevice> device, std::unique_ptr<MetalBufferImpl> impl, std::size_t size,
                           std::shared_ptr<std::uint8_t[]> host)
    : _host(std::move(host)), _impl(std::move(impl)), _size(size), _device(std::move(device)) {
  const mtl::Buffer* b = _impl ? _impl->get() : nullptr;
  if (b != nullptr &&
      !diag::check(_size <= b->length(), {kMetal, "xMetalBuffer", "size <= length",
                                          "Declared size exceeds the Metal buffer", diag::Severity::refusal})) {
    // A declared size beyond the Metal buffer leaves an empty object: handle and data give null
    // and the size is 0, so zero and fillFrom do nothing.
    _impl->free();
    _impl.reset();
    _host.reset();
    _size = 0;
  }
}

void* xMetalBuffer::handle() const { return _impl ? _impl->get() : nullptr; }

xMetalBuffer::~xMetalBuffer() {
  // The device is expected to outlive its buffers. A breach is only reported, and the Metal buffer
  // is released all the same.
  diag::check(!_device.expired(),
              {"metal", "~xMetalBuffer", "_device.expired() == false", "_device.expired() == false"});
  if (_impl) _impl->free();
}

std::uint8_t* xMetalBuffer::data() const {
  // Host-backed buffers answer from their own allocation, which the Metal buffer wraps, so both
  // addresses reach the same bytes.
  if (_host) return _host.get();
  const mtl::Buffer* b = _impl ? _impl->get() : nullptr;
  return b != nullptr ? static_cast<std::uint8_t*>(b->contents()) : nullptr;
}

void xMetalBuffer::zero() const {
  // GPU-only storage has no host address, so its contents are left untouched without an error.
  if (std::uint8_t* p = data(); p != nullptr && _size > 0) std::memset(p, 0, _size);
}

void xMetalBuffer::fillFrom(const void* src, std::size_t n) const {
  std::uint8_t* p = data();
  // The count is cut to the buffer's size: offering 300 bytes to a 256-byte buffer copies 256, and
  // a shorter source leaves the tail as it was.
  const std::size_t count = n < _size ? n : _size;
  if (p != nullptr && src != nullptr && count > 0) std::memcpy(p, src, count);
}

std::unique_ptr<xBuffer> xMetalBuffer::wrap() const {
  try {
    // The wrapper receives just an address and a size, so it cannot keep this memory alive; this
    // buffer has to outlive it.
    return std::make_unique<xWrapperBuffer>(data(), _size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xMetalBuffer::toHost() const {
  try {
    // Host-backed memory is shared, not copied: the keeper holds a reference to the allocation, so
    // it survives this buffer, and writes through either one are seen by the other.
    if (_host) return std::make_unique<xKeeperBuffer>(_host.get(), std::shared_ptr<const void>(_host), _size);
    const std::uint8_t* p = data();
    if (p != nullptr && _size > 0) {
      // Shared Metal storage is copied into a separate allocation, so later writes to one side do
      // not reach the other.
      if (auto out = xDataBuffer::allocate(_size)) {
        std::memcpy(out->data(), p, _size);
        return out;
      }
      return nullptr;
    }
    // GPU-only storage cannot be read from the host and gives an empty data buffer; xImage::toHost
    // turns that into null when the image needs bytes.
    return std::make_unique<xDataBuffer>();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace VT_PSDK_NS
