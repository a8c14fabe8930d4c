// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Buffers: blocks of bytes that belong to one device.
//
// Every buffer kind answers the same small interface, so images, pyramids and
// kernel queues never need to know where the bytes live. Buffers are owned
// by unique pointers until a shared pointer takes them; kernel arguments then
// refer to them weakly. Host kinds: xDataBuffer owns its bytes, xKeeperBuffer
// shares another buffer's bytes, xWrapperBuffer borrows bytes it does not own.
// No operation throws; failures are empty results.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/namespace.h"

namespace VT_PSDK_NS {

class xDevice;

class xBuffer : public std::enable_shared_from_this<xBuffer> {
 public:
  virtual ~xBuffer() = default;
  // A new host buffer holding a copy of the bytes; never empty (size 0 when
  // there are no host-visible bytes).
  virtual std::unique_ptr<xBuffer> copy() const;
  // A view of the same bytes.
  virtual std::unique_ptr<xBuffer> wrap() const = 0;
  // The bytes as host memory.
  virtual std::unique_ptr<xBuffer> toHost() const = 0;
  // The bytes as the host sees them; may be null.
  virtual std::uint8_t* data() const = 0;
  virtual std::size_t size() const = 0;
  virtual void zero() const;
  // Copies min(n, size()) bytes from src to the start.
  virtual void fillFrom(const void* src, std::size_t n) const;
  // A buffer on the given device holding a copy of the bytes; empty when the
  // device has gone or cannot take them.
  virtual std::unique_ptr<xBuffer> toDevice(std::weak_ptr<const xDevice> device) const;
};

class xDataBuffer final : public xBuffer {
 public:
  xDataBuffer() = default;  // no bytes
  // size uninitialised bytes; empty when they cannot be allocated.
  static std::unique_ptr<xDataBuffer> allocate(std::size_t size) noexcept;

  std::unique_ptr<xBuffer> wrap() const override;
  std::unique_ptr<xBuffer> toHost() const override;
  std::uint8_t* data() const override { return _data.get(); }
  std::size_t size() const override { return _size; }

 private:
  std::shared_ptr<std::uint8_t[]> _data;
  std::size_t _size = 0;
};

class xKeeperBuffer final : public xBuffer {
 public:
  xKeeperBuffer(std::uint8_t* data, std::shared_ptr<const void> owner, std::size_t size)
      : _data(data), _owner(std::move(owner)), _size(size) {}

  std::unique_ptr<xBuffer> wrap() const override;
  std::unique_ptr<xBuffer> toHost() const override { return wrap(); }
  std::uint8_t* data() const override { return _data; }
  std::size_t size() const override { return _size; }

 private:
  std::uint8_t* _data;
  std::shared_ptr<const void> _owner;
  std::size_t _size;
};

class xWrapperBuffer final : public xBuffer {
 public:
  xWrapperBuffer(void* data, std::size_t size) : _data(static_cast<std::uint8_t*>(data)), _size(size) {}

  std::unique_ptr<xBuffer> wrap() const override;
  std::unique_ptr<xBuffer> toHost() const override { return wrap(); }
  std::uint8_t* data() const override { return _data; }
  std::size_t size() const override { return _size; }

 private:
  std::uint8_t* _data;
  std::size_t _size;
};

}  // namespace VT_PSDK_NS
