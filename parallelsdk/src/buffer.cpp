// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/buffer.h"

#include <cstring>
#include <new>

#include "parallelsdk/device.h"

namespace VT_PSDK_NS {

// Copies, clears and re-wraps host memory for the buffer classes. Copying goes through wrap(), so
// a class decides how its bytes are reached, and the result is a fresh xDataBuffer whatever the
// source was. Wrapping an xDataBuffer or xWrapperBuffer passes on only pointer and size, while
// toHost() and xKeeperBuffer also pass on a shared owner. Failures caught here come back as null.
std::unique_ptr<xBuffer> xBuffer::copy() const {
  try {
    const std::unique_ptr<xBuffer> view = wrap();
    const std::uint8_t* p = view ? view->data() : nullptr;
    const std::size_t n = size();
    if (p != nullptr && n > 0) {
      if (auto out = xDataBuffer::allocate(n)) {
        std::memcpy(out->data(), p, n);
        return out;
      }
    }
    return std::make_unique<xDataBuffer>();
  } catch (...) {
    return nullptr;
  }
}

void xBuffer::zero() const {
  if (std::uint8_t* p = data(); p != nullptr && size() > 0) std::memset(p, 0, size());
}

void xBuffer::fillFrom(const void* src, std::size_t n) const {
  std::uint8_t* p = data();
  // The count is cut to this buffer's size, so a longer source is truncated and a shorter one
  // leaves the tail as it was.
  const std::size_t count = n < size() ? n : size();
  if (p != nullptr && src != nullptr && count > 0) std::memcpy(p, src, count);
}

std::unique_ptr<xBuffer> xBuffer::toDevice(std::weak_ptr<const xDevice> device) const {
  const auto target = device.lock();
  if (!target) return nullptr;
  return target->createBuffer(data(), size(), false);
}

std::unique_ptr<xDataBuffer> xDataBuffer::allocate(std::size_t size) noexcept {
  try {
    // The bytes are left uninitialised, so callers fill them or call zero().
    std::shared_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) return nullptr;
    auto out = std::make_unique<xDataBuffer>();
    out->_data = std::move(bytes);
    out->_size = size;
    return out;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xDataBuffer::wrap() const {
  try {
    // No owner goes along: the view is usable only while something else holds _data.
    return std::make_unique<xWrapperBuffer>(_data.get(), _size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xDataBuffer::toHost() const {
  try {
    // The shared owner keeps the bytes alive after this xDataBuffer is gone.
    return std::make_unique<xKeeperBuffer>(_data.get(), std::shared_ptr<const void>(_data), _size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xKeeperBuffer::wrap() const {
  try {
    return std::make_unique<xKeeperBuffer>(_data, _owner, _size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xWrapperBuffer::wrap() const {
  try {
    return std::make_unique<xWrapperBuffer>(_data, _size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace VT_PSDK_NS
