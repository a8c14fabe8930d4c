// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Compute devices: where images live and kernels run.
//
// Devices are owned by shared pointers and keep a weak reference to
// themselves; images, kernel queues and buffers made by a device hold that
// weak reference, never a strong one. A device that no shared pointer owns
// cannot give its images memory nor its queues a device. Creation functions
// return empty unique pointers on failure; nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "parallelsdk/buffer.h"
#include "parallelsdk/dimensions.h"

namespace VT_PSDK_NS {

class xImage;
class xKernel;

class xDevice : public std::enable_shared_from_this<xDevice> {
 public:
  virtual ~xDevice() = default;
  virtual bool isParallel() const { return true; }
  virtual bool isCPU() const = 0;
  virtual bool isValid() const = 0;
  virtual std::unique_ptr<xKernel> createKernel() const = 0;
  // Adopts memory that already belongs to the device, without owning it.
  virtual std::unique_ptr<xBuffer> useBuffer(void* handle, std::size_t size) const = 0;
  // Wraps host memory without copying and without owning it. makePrivate asks
  // a GPU device for GPU-only storage; the CPU device ignores it.
  virtual std::unique_ptr<xBuffer> wrapBuffer(void* data, std::size_t size, bool makePrivate) const = 0;
  // New device memory holding a copy of the data.
  virtual std::unique_ptr<xBuffer> createBuffer(const void* data, std::size_t size, bool makePrivate) const = 0;
  // New device memory, contents undefined.
  virtual std::unique_ptr<xBuffer> createBuffer(std::size_t size, bool makePrivate) const = 0;
  virtual bool copyBuffer(void* dst, void* src, std::size_t size) const = 0;
  virtual bool copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const = 0;
  virtual bool copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const = 0;

  // A new image of the geometry, allocated at once on this device (contents
  // undefined, or zero when Zero is set); empty when allocation fails. An
  // image without rows owns no memory. Defined in image.h.
  template <bool Zero = false, typename D = common::Dimensions>
  std::unique_ptr<xImage> createImage(D&& dims) const;
};

}  // namespace VT_PSDK_NS
