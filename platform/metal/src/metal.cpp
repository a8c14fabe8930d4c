// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/metal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vtplatform::metal {
namespace {

// Maps a bundle address to its function table. The tables are shared and const, so a library can
// go on using one after the registry has replaced it.
struct LibraryRegistry {
  std::mutex mutex;
  std::map<const void*, std::shared_ptr<const FunctionTable>> tables;
};

// A function-local static is built on first use, so a plug-in may register from its own static
// initialisers, whatever the initialisation order.
LibraryRegistry& libraries() {
  static LibraryRegistry r;
  return r;
}

struct SystemSettings {
  std::mutex mutex;
  std::optional<DeviceTraits> defaultDevice = DeviceTraits{};
  std::optional<std::int64_t> coreCount = 16;
};

SystemSettings& settings() {
  static SystemSettings s;
  return s;
}

// Product of the three extents, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> threadCount(const Size& s) {
  std::uint64_t n = s.width;
  for (const std::uint64_t f : {s.height, s.depth}) {
    // Dividing first detects the overflow before it happens, and the zero test avoids a division
    // by zero. A zero extent yields 0, not nothing, so callers that need at least one thread must
    // check for it.
    if (f != 0 && n > UINT64_MAX / f) return std::nullopt;
    n *= f;
  }
  return n;
}

// Subtracting instead of adding offset and size keeps huge values from wrapping round. For length
// 16 and offset 12, size 4 fits and size 5 does not; offset 16 with size 0 is still inside.
bool inside(const Buffer& b, std::size_t offset, std::size_t size) {
  return offset <= b.length() && size <= b.length() - offset;
}

}  // namespace

// All access goes through _bytes; _owned only frees the memory and is null when the caller keeps
// ownership.
Buffer::Buffer(Token, std::unique_ptr<std::uint8_t[]> owned, std::uint8_t* bytes, std::size_t length, StorageMode mode)
    : _owned(std::move(owned)), _bytes(bytes), _length(length), _mode(mode) {}

void RegisterLibrary(const void* bundle, FunctionTable table) {
  try {
    auto shared = std::make_shared<const FunctionTable>(std::move(table));
    std::lock_guard lock(libraries().mutex);
    libraries().tables[bundle] = std::move(shared);
  } catch (...) {
    // Out of memory: the bundle keeps its previous table.
  }
}

// The table must not be null, since it is read here; newDefaultLibrary checks that before
// constructing. The sorted order of _names is what hasFunction's binary search relies on.
Library::Library(std::shared_ptr<const FunctionTable> table) : _table(std::move(table)) {
  _names.reserve(_table->size());
  for (const auto& [name, body] : *_table) _names.push_back(name);  // the map is sorted
}

bool Library::hasFunction(std::string_view name) const {
  return std::binary_search(_names.begin(), _names.end(), name);
}

std::shared_ptr<Function> Library::newFunction(std::string_view name) const {
  try {
    const auto found = _table->find(std::string(name));
    if (found == _table->end()) return nullptr;
    // The function gets its own copy of the body, so it stays usable after the library is gone.
    // Counting comes after this step, so failed lookups and failed allocations are not counted.
    auto function = std::make_shared<Function>(found->first, found->second);
    std::lock_guard lock(_mutex);
    ++_made;
    return function;
  } catch (...) {
    return nullptr;
  }
}

std::uint64_t Library::functionsMade() const {
  std::lock_guard lock(_mutex);
  return _made;
}

std::shared_ptr<Device> Device::create(DeviceTraits traits) {
  try {
    return std::make_shared<Device>(Token{}, std::move(traits));
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<CommandQueue> Device::newCommandQueue() {
  try {
    // Locking the weak pointer gives null for a device without a shared owner, where
    // shared_from_this would throw. The queue then keeps the device alive, while the device holds
    // no queue, so no ownership cycle arises.
    auto self = weak_from_this().lock();
    if (!self) return nullptr;
    return std::make_shared<CommandQueue>(std::move(self));
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<Buffer> Device::newBuffer(std::size_t length, StorageMode mode) const {
  if (length == 0) return nullptr;
  try {
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
    if (!bytes) return nullptr;
    // Ownership moves into the Buffer but the heap address stays the same, so this pointer remains
    // valid as its _bytes.
    std::uint8_t* p = bytes.get();
    return std::make_shared<Buffer>(Buffer::Token{}, std::move(bytes), p, length, mode);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<Buffer> Device::newBuffer(const void* bytes, std::size_t length, StorageMode mode) const {
  if (bytes == nullptr) return nullptr;
  // Length 0 is turned away by this call. The copy goes through deviceBytes() because contents()
  // is null for private storage.
  auto buffer = newBuffer(length, mode);
  if (buffer) std::memcpy(buffer->deviceBytes(), bytes, length);
  return buffer;
}

std::shared_ptr<Buffer> Device::newBufferNoCopy(void* pointer, std::size_t length, StorageMode mode) const {
  if (pointer == nullptr || length == 0 || mode != StorageMode::Shared) return nullptr;
  try {
    return std::make_shared<Buffer>(Buffer::Token{}, nullptr, static_cast<std::uint8_t*>(pointer), length, mode);
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<Library> Device::newDefaultLibrary(const void* bundle, std::string* error) const {
  try {
    std::shared_ptr<const FunctionTable> table;
    {
      // The lock covers only the lookup. The copied shared pointer keeps the table alive if
      // RegisterLibrary replaces it while the Library is being built.
      std::lock_guard lock(libraries().mutex);
      const auto found = libraries().tables.find(bundle);
      if (found != libraries().tables.end()) table = found->second;
    }
    if (!table) {
      if (error != nullptr) *error = "no default library in the bundle";
      return nullptr;
    }
    return std::make_shared<Library>(std::move(table));
  } catch (...) {
    // Clearing needs no memory, so a null result with an empty message means an exception such as
    // running out of memory, not an unregistered bundle.
    if (error != nullptr) error->clear();
    return nullptr;
  }
}

std::shared_ptr<ComputePipelineState> Device::newComputePipelineState(const std::shared_ptr<Function>& function,
                                                                      std::string* error) const {
  if (!function) {
    if (error != nullptr) *error = "no function";
    return nullptr;
  }
  try {
    // The pipeline copies its thread limits from the traits and shares the function, so it does
    // not need the device to stay alive.
    auto pipeline = std::make_shared<ComputePipelineState>(function, _traits);
    std::lock_guard lock(_mutex);
    ++_pipelinesMade;
    return pipeline;
  } catch (...) {
    return nullptr;
  }
}

std::uint64_t Device::pipelineStatesMade() const {
  std::lock_guard lock(_mutex);
  return _pipelinesMade;
}

// Each call makes a separate Device with its own pipeline count. The traits are copied under the
// lock, so a later SetSystemDefaultDevice does not alter devices already made.
std::shared_ptr<Device> CreateSystemDefaultDevice() {
  std::optional<DeviceTraits> traits;
  try {
    std::lock_guard lock(settings().mutex);
    traits = settings().defaultDevice;
  } catch (...) {
    return nullptr;
  }
  return traits ? Device::create(std::move(*traits)) : nullptr;
}

void SetSystemDefaultDevice(std::optional<DeviceTraits> traits) {
  std::lock_guard lock(settings().mutex);
  settings().defaultDevice = std::move(traits);
}

std::optional<std::int64_t> GPUCoreCount() {
  std::lock_guard lock(settings().mutex);
  return settings().coreCount;
}

void SetGPUCoreCount(std::optional<std::int64_t> cores) {
  std::lock_guard lock(settings().mutex);
  settings().coreCount = cores;
}

void ComputeCommandEncoder::setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline) {
  if (_ended) return _owner->_fail("compute encoder used after endEncoding");
  _pipeline = std::move(pipeline);
}

void ComputeCommandEncoder::setBuffer(const Buffer* buffer, std::size_t offset, std::uint32_t index) {
  if (_ended) return _owner->_fail("compute encoder used after endEncoding");
  try {
    if (buffer == nullptr) {
      _bindings.erase(index);
      return;
    }
    // Turns the raw pointer into shared ownership, so the buffer lives as long as the binding. The
    // const is cast away because compute functions may write to it. An offset equal to the length
    // is accepted.
    auto held = std::const_pointer_cast<Buffer>(buffer->weak_from_this().lock());
    if (!held || offset > buffer->length()) return _owner->_fail("buffer binding out of range");
    _bindings[index] = Binding{std::move(held), offset, {}};
  } catch (...) {
    _owner->_fail("out of memory while encoding");
  }
}

void ComputeCommandEncoder::setBytes(const void* bytes, std::size_t length, std::uint32_t index) {
  if (_ended) return _owner->_fail("compute encoder used after endEncoding");
  if (bytes == nullptr || length == 0) return _owner->_fail("setBytes without bytes");
  try {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    // Replaces whatever the slot held, including a buffer. The caller may reuse its memory as soon
    // as this returns.
    _bindings[index] = Binding{nullptr, 0, std::vector<std::uint8_t>(p, p + length)};
  } catch (...) {
    _owner->_fail("out of memory while encoding");
  }
}

void ComputeCommandEncoder::dispatchThreads(Size grid, Size group) {
  if (_ended) return _owner->_fail("compute encoder used after endEncoding");
  if (!_pipeline) return _owner->_fail("dispatch without a compute pipeline state");
  const auto groupThreads = threadCount(group);
  // With a maximum of 1024, a group of 32 x 32 x 1 passes and 33 x 32 x 1 (1056) is refused, as is
  // a group with a zero extent or an overflowing product.
  if (!groupThreads || *groupThreads == 0 || *groupThreads > _pipeline->maxTotalThreadsPerThreadgroup()) {
    return _owner->_fail("threadgroup size outside the pipeline's limits");
  }
  // Only overflow is refused here; a grid with a zero extent is encoded, and the function body is
  // still called with it.
  if (!threadCount(grid)) return _owner->_fail("grid size does not fit 64 bits");
  try {
    // The command takes a snapshot of the bindings. Later setBuffer or setBytes calls affect only
    // later dispatches, and slots left alone carry over to the next dispatch of this encoder.
    _owner->_commands.emplace_back(ComputeCommand{_pipeline, _bindings, grid, group});
  } catch (...) {
    _owner->_fail("out of memory while encoding");
  }
}

void ComputeCommandEncoder::endEncoding() {
  // A repeated call must not reach the owner: another encoder may be open by then, and its
  // encoding flag would be cleared.
  if (_ended) return;
  _ended = true;
  _owner->_endEncoder();
}

void BlitCommandEncoder::copyFromBuffer(const Buffer* source, std::size_t sourceOffset, const Buffer* destination,
                                        std::size_t destinationOffset, std::size_t size) {
  if (_ended) return _owner->_fail("blit encoder used after endEncoding");
  if (source == nullptr || destination == nullptr || !inside(*source, sourceOffset, size) ||
      !inside(*destination, destinationOffset, size)) {
    return _owner->_fail("blit copy outside its buffers");
  }
  try {
    // The command holds both buffers, so the caller may release its own references before commit.
    auto src = std::const_pointer_cast<Buffer>(source->weak_from_this().lock());
    auto dst = std::const_pointer_cast<Buffer>(destination->weak_from_this().lock());
    if (!src || !dst) return _owner->_fail("blit copy of an unowned buffer");
    _owner->_commands.emplace_back(BlitCommand{std::move(src), sourceOffset, std::move(dst), destinationOffset, size});
  } catch (...) {
    _owner->_fail("out of memory while encoding");
  }
}

void BlitCommandEncoder::endEncoding() {
  if (_ended) return;
  _ended = true;
  _owner->_endEncoder();
}

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder() {
  if (_encoding || _committed) return nullptr;
  try {
    // Encoders are held by pointer, so growth of the vector does not move them and earlier
    // returned addresses stay valid. The encoding flag is set only after this succeeds, so a
    // failure does not block the next attempt.
    _computeEncoders.push_back(std::make_unique<ComputeCommandEncoder>(this));
    _encoding = true;
    return _computeEncoders.back().get();
  } catch (...) {
    return nullptr;
  }
}

BlitCommandEncoder* CommandBuffer::blitCommandEncoder() {
  if (_encoding || _committed) return nullptr;
  try {
    _blitEncoders.push_back(std::make_unique<BlitCommandEncoder>(this));
    _encoding = true;
    return _blitEncoders.back().get();
  } catch (...) {
    return nullptr;
  }
}

void CommandBuffer::_fail(std::string message) {
  // Keeps the first mistake, since later ones may merely follow from it. Encoding calls return
  // nothing; the error surfaces at commit, which then runs none of the commands.
  if (_encodingError.empty()) _encodingError = std::move(message);
}

void CommandBuffer::commit() {
  if (_committed) return;
  // Set before the observer is called, so a nested commit returns at once and no new encoder can
  // be opened.
  _committed = true;
  if (_encoding) _fail("commit while an encoder is still encoding");
  // Called even when encoding has failed, so such a buffer is still counted and observed, and it
  // uses up an injected error although its own encoding error is the one reported.
  const auto injected = _queue ? _queue->_committing(*this) : std::nullopt;
  if (!_encodingError.empty() || injected) {
    _status = CommandBufferStatus::Error;
    _error = !_encodingError.empty() ? _encodingError : *injected;
    return;
  }
  try {
    for (const Command& command : _commands) {
      if (const auto* blit = std::get_if<BlitCommand>(&command)) {
        if (blit->size > 0) {
          // The ranges may overlap, within one buffer or through no-copy buffers over the same
          // memory, so memcpy would not do. An example is copying 8 bytes from offset 0 to offset
          // 4.
          std::memmove(blit->destination->deviceBytes() + blit->destinationOffset,
                       blit->source->deviceBytes() + blit->sourceOffset, blit->size);
        }
        continue;
      }
      const auto& compute = std::get<ComputeCommand>(command);
      const FunctionBody& body = compute.pipeline->function()->body();
      std::string message;
      // An empty body counts as a failure. The first failure ends the run: later commands are
      // skipped, but the effects of earlier ones remain.
      if (!body || !body(Dispatch{compute.bindings, compute.grid, compute.threadsPerThreadgroup}, message)) {
        _status = CommandBufferStatus::Error;
        _error = message.empty() ? "compute function failed" : std::move(message);
        return;
      }
    }
    _status = CommandBufferStatus::Completed;
  } catch (...) {
    _status = CommandBufferStatus::Error;
    _error = "compute function raised an exception";
  }
}

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
  try {
    // shared_from_this throws when the queue has no shared owner, which also ends in null. The
    // command buffer keeps the queue, and through it the device, alive.
    return std::make_shared<CommandBuffer>(shared_from_this());
  } catch (...) {
    return nullptr;
  }
}

void CommandQueue::failNextCommandBuffer(std::string message) {
  std::lock_guard lock(_mutex);
  // There is one slot: a second call before the next commit replaces the first message.
  _injectedError = std::move(message);
}

void CommandQueue::setCommitObserver(std::function<void(const CommandBuffer&)> observer) {
  std::lock_guard lock(_mutex);
  _observer = std::move(observer);
}

std::uint64_t CommandQueue::commandBuffersCommitted() const {
  std::lock_guard lock(_mutex);
  return _committed;
}

std::optional<std::string> CommandQueue::_committing(const CommandBuffer& buffer) {
  std::function<void(const CommandBuffer&)> observer;
  std::optional<std::string> injected;
  try {
    {
      std::lock_guard lock(_mutex);
      ++_committed;
      // The swap takes the error and empties the slot in one step, so it ends just one command
      // buffer.
      injected.swap(_injectedError);
      observer = _observer;
    }
    // Runs on a copy with the lock released, so the observer may call the queue's own methods
    // without deadlock. An error it injects applies to the following commit, as this one has
    // already taken its own.
    if (observer) observer(buffer);
  } catch (...) {
    // An exception, for instance from the observer, keeps the buffer from running; an error
    // already injected takes precedence over this message.
    if (!injected) injected = "command buffer could not be committed";
  }
  return injected;
}

}  // namespace vtplatform::metal
