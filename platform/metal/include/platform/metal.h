// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A simulated GPU: devices, command queues, buffers, libraries, compute
// pipelines, command buffers with compute and blit encoders.
//
// Device memory is kept apart from host memory: a buffer made from bytes
// holds its own copy, so uploads and downloads really copy. Shared storage
// can be read and written by the host through contents(); private storage
// has no host contents and is reached only by compute functions and blits.
// A buffer made with newBufferNoCopy is the caller's memory itself.
//
// Compute functions are supplied by the code that ships them: a plug-in
// registers its function table under its bundle (RegisterLibrary), and a
// device's newDefaultLibrary for that bundle serves those functions by name.
// A dispatch runs the function body over the arguments bound to the encoder.
//
// Command buffers run synchronously: commit() executes the encoded commands
// in order on the calling thread, then the status is Completed, or Error
// with a message (an encoding mistake, a function that failed, or an error
// injected through the queue's test seam). waitUntilCompleted() returns once
// the buffer has run.
//
// Objects are owned by shared pointers. A host hands a queue or a buffer to
// a plug-in as an opaque pointer (QueueHandle, BufferHandle); the classes
// have no virtual functions, so whichever copy of this layer calls an
// operation runs it. A queue holds its device; a command buffer holds what it
// encodes until it is destroyed. Nothing here throws; failures give null or
// an Error status. A device, queue, library and pipeline may be used from
// several threads; a command buffer and its encoders belong to one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vtplatform::metal {

enum class StorageMode { Shared, Private };

struct Size {
  std::uint64_t width = 0;
  std::uint64_t height = 1;
  std::uint64_t depth = 1;
};

// What a device reports of itself.
struct DeviceTraits {
  std::string name = "Simulated GPU";
  std::uint64_t maxThreadsPerThreadgroup = 1024;
  std::uint64_t threadExecutionWidth = 32;
};

class Device;

class Buffer final : public std::enable_shared_from_this<Buffer> {
  struct Token {};

 public:
  Buffer(Token, std::unique_ptr<std::uint8_t[]> owned, std::uint8_t* bytes, std::size_t length, StorageMode mode);

  std::size_t length() const { return _length; }
  StorageMode storageMode() const { return _mode; }
  // The bytes as the host sees them; null for private storage.
  void* contents() const { return _mode == StorageMode::Shared ? _bytes : nullptr; }
  // The bytes as compute functions and blits see them, in every storage mode.
  std::uint8_t* deviceBytes() const { return _bytes; }

 private:
  friend class Device;
  std::unique_ptr<std::uint8_t[]> _owned;
  std::uint8_t* _bytes;
  std::size_t _length;
  StorageMode _mode;
};

// One argument slot of a compute encoder: a buffer at an offset, or inline
// bytes (copied when bound).
struct Binding {
  std::shared_ptr<Buffer> buffer;
  std::size_t offset = 0;
  std::vector<std::uint8_t> bytes;
};
using Bindings = std::map<std::uint32_t, Binding>;

// What a compute function body receives for one dispatch.
struct Dispatch {
  const Bindings& bindings;
  Size grid;
  Size threadsPerThreadgroup;
};

// Runs one dispatch; false with a message in error when the function fails,
// which ends the command buffer with status Error.
using FunctionBody = std::function<bool(const Dispatch& dispatch, std::string& error)>;
using FunctionTable = std::map<std::string, FunctionBody>;

// Stores the compute functions of the bundle identified by an address inside
// it (any object of the plug-in's own code); replaces an earlier table.
// Libraries made before keep the table they were made from.
void RegisterLibrary(const void* bundle, FunctionTable table);

class Function final {
 public:
  Function(std::string name, FunctionBody body) : _name(std::move(name)), _body(std::move(body)) {}
  const std::string& name() const { return _name; }
  const FunctionBody& body() const { return _body; }

 private:
  std::string _name;
  FunctionBody _body;
};

class Library final {
 public:
  explicit Library(std::shared_ptr<const FunctionTable> table);

  // Sorted.
  const std::vector<std::string>& functionNames() const { return _names; }
  bool hasFunction(std::string_view name) const;
  // A new function object of that name, or null when the library has none.
  std::shared_ptr<Function> newFunction(std::string_view name) const;
  // Function objects made so far.
  std::uint64_t functionsMade() const;

 private:
  std::shared_ptr<const FunctionTable> _table;
  std::vector<std::string> _names;
  mutable std::mutex _mutex;
  mutable std::uint64_t _made = 0;
};

class ComputePipelineState final {
 public:
  ComputePipelineState(std::shared_ptr<Function> function, const DeviceTraits& traits)
      : _function(std::move(function)),
        _maxTotal(traits.maxThreadsPerThreadgroup),
        _executionWidth(traits.threadExecutionWidth) {}

  const std::shared_ptr<Function>& function() const { return _function; }
  std::uint64_t maxTotalThreadsPerThreadgroup() const { return _maxTotal; }
  std::uint64_t threadExecutionWidth() const { return _executionWidth; }

 private:
  std::shared_ptr<Function> _function;
  std::uint64_t _maxTotal;
  std::uint64_t _executionWidth;
};

class CommandQueue;

class Device final : public std::enable_shared_from_this<Device> {
  struct Token {};

 public:
  Device(Token, DeviceTraits traits) : _traits(std::move(traits)) {}
  static std::shared_ptr<Device> create(DeviceTraits traits = {});

  const std::string& name() const { return _traits.name; }
  const DeviceTraits& traits() const { return _traits; }

  // Null when the device is not owned by a shared pointer.
  std::shared_ptr<CommandQueue> newCommandQueue();
  // length uninitialised bytes; null for length 0 or when memory runs out.
  std::shared_ptr<Buffer> newBuffer(std::size_t length, StorageMode mode) const;
  // A copy of length bytes; null for null bytes or length 0.
  std::shared_ptr<Buffer> newBuffer(const void* bytes, std::size_t length, StorageMode mode) const;
  // The caller's memory itself, not owned (it must outlive the buffer);
  // shared storage only, null otherwise.
  std::shared_ptr<Buffer> newBufferNoCopy(void* pointer, std::size_t length, StorageMode mode) const;
  // The library registered for the bundle, or null with a message.
  std::shared_ptr<Library> newDefaultLibrary(const void* bundle, std::string* error) const;
  // Null with a message for a null function.
  std::shared_ptr<ComputePipelineState> newComputePipelineState(const std::shared_ptr<Function>& function,
                                                                std::string* error) const;
  // Pipeline states made so far.
  std::uint64_t pipelineStatesMade() const;

 private:
  DeviceTraits _traits;
  mutable std::mutex _mutex;
  mutable std::uint64_t _pipelinesMade = 0;
};

// The system's default device (null when the system has none).
std::shared_ptr<Device> CreateSystemDefaultDevice();
// Test seam: what CreateSystemDefaultDevice makes from now on; nothing makes
// it report no device.
void SetSystemDefaultDevice(std::optional<DeviceTraits> traits);

// The GPU core count the system's accelerator service reports, or nothing
// when it has no such service. A configurable figure (default 16).
std::optional<std::int64_t> GPUCoreCount();
void SetGPUCoreCount(std::optional<std::int64_t> cores);

enum class CommandBufferStatus { NotEnqueued, Completed, Error };

// An encoded compute dispatch or blit copy.
struct ComputeCommand {
  std::shared_ptr<ComputePipelineState> pipeline;
  Bindings bindings;
  Size grid;
  Size threadsPerThreadgroup;
};
struct BlitCommand {
  std::shared_ptr<Buffer> source;
  std::size_t sourceOffset = 0;
  std::shared_ptr<Buffer> destination;
  std::size_t destinationOffset = 0;
  std::size_t size = 0;
};
using Command = std::variant<ComputeCommand, BlitCommand>;

class CommandBuffer;

class ComputeCommandEncoder final {
 public:
  explicit ComputeCommandEncoder(CommandBuffer* owner) : _owner(owner) {}

  void setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline);
  // Binds a buffer (null: clears the slot).
  void setBuffer(const Buffer* buffer, std::size_t offset, std::uint32_t index);
  void setBytes(const void* bytes, std::size_t length, std::uint32_t index);
  // Runs the pipeline over grid threads in groups of threadsPerThreadgroup
  // (at least one thread, at most the pipeline's maximum).
  void dispatchThreads(Size grid, Size threadsPerThreadgroup);
  void endEncoding();

 private:
  CommandBuffer* _owner;
  std::shared_ptr<ComputePipelineState> _pipeline;
  Bindings _bindings;
  bool _ended = false;
};

class BlitCommandEncoder final {
 public:
  explicit BlitCommandEncoder(CommandBuffer* owner) : _owner(owner) {}

  // Both ranges must lie inside their buffers.
  void copyFromBuffer(const Buffer* source, std::size_t sourceOffset, const Buffer* destination,
                      std::size_t destinationOffset, std::size_t size);
  void endEncoding();

 private:
  CommandBuffer* _owner;
  bool _ended = false;
};

class CommandBuffer final {
 public:
  explicit CommandBuffer(std::shared_ptr<CommandQueue> queue) : _queue(std::move(queue)) {}

  // A new encoder; null while another encoder of this buffer is encoding or
  // after commit. The encoder stays valid as long as the command buffer.
  ComputeCommandEncoder* computeCommandEncoder();
  BlitCommandEncoder* blitCommandEncoder();
  // Runs the commands; a second commit does nothing.
  void commit();
  void waitUntilCompleted() const {}

  CommandBufferStatus status() const { return _status; }
  const std::string& error() const { return _error; }
  const std::vector<Command>& commands() const { return _commands; }

 private:
  friend class ComputeCommandEncoder;
  friend class BlitCommandEncoder;
  void _fail(std::string message);
  void _endEncoder() { _encoding = false; }

  std::shared_ptr<CommandQueue> _queue;
  std::vector<std::unique_ptr<ComputeCommandEncoder>> _computeEncoders;
  std::vector<std::unique_ptr<BlitCommandEncoder>> _blitEncoders;
  std::vector<Command> _commands;
  std::string _encodingError;
  bool _encoding = false;
  bool _committed = false;
  CommandBufferStatus _status = CommandBufferStatus::NotEnqueued;
  std::string _error;
};

class CommandQueue final : public std::enable_shared_from_this<CommandQueue> {
 public:
  explicit CommandQueue(std::shared_ptr<Device> device) : _device(std::move(device)) {}

  Device* device() const { return _device.get(); }
  std::shared_ptr<CommandBuffer> commandBuffer();

  // Test seam: the next command buffer committed on this queue runs nothing
  // and ends with status Error and this message.
  void failNextCommandBuffer(std::string message);
  // Test seam: called with every command buffer as it is committed, before
  // it runs.
  void setCommitObserver(std::function<void(const CommandBuffer&)> observer);
  std::uint64_t commandBuffersCommitted() const;

 private:
  friend class CommandBuffer;
  // The injected error to end the committing buffer with, if any.
  std::optional<std::string> _committing(const CommandBuffer& buffer);

  std::shared_ptr<Device> _device;
  mutable std::mutex _mutex;
  std::optional<std::string> _injectedError;
  std::function<void(const CommandBuffer&)> _observer;
  std::uint64_t _committed = 0;
};

// Opaque handles as a host passes them to a plug-in and back.
inline void* QueueHandle(CommandQueue& queue) { return &queue; }
inline CommandQueue* QueueFromHandle(void* handle) { return static_cast<CommandQueue*>(handle); }
inline void* DeviceHandle(Device& device) { return &device; }
inline Device* DeviceFromHandle(void* handle) { return static_cast<Device*>(handle); }
inline void* BufferHandle(Buffer& buffer) { return &buffer; }
inline Buffer* BufferFromHandle(void* handle) { return static_cast<Buffer*>(handle); }

}  // namespace vtplatform::metal
