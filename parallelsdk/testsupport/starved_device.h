// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A CPU device whose new memory runs out above a given size: buffers it is
// asked to make beyond `limit` bytes are refused, as a device out of memory
// refuses them; everything else is the CPU device's.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "parallelsdk/cpu_device.h"

namespace testsupport {

class StarvedDevice : public VT_PSDK_NS::xDevice {
 public:
  explicit StarvedDevice(std::size_t limit) : _limit(limit) {}
  bool isCPU() const override { return true; }
  bool isValid() const override { return true; }
  std::unique_ptr<VT_PSDK_NS::xKernel> createKernel() const override { return _cpu->createKernel(); }
  std::unique_ptr<VT_PSDK_NS::xBuffer> useBuffer(void* handle, std::size_t size) const override {
    return _cpu->useBuffer(handle, size);
  }
  std::unique_ptr<VT_PSDK_NS::xBuffer> wrapBuffer(void* data, std::size_t size, bool makePrivate) const override {
    return _cpu->wrapBuffer(data, size, makePrivate);
  }
  std::unique_ptr<VT_PSDK_NS::xBuffer> createBuffer(const void* data, std::size_t size,
                                                    bool makePrivate) const override {
    return size > _limit ? nullptr : _cpu->createBuffer(data, size, makePrivate);
  }
  std::unique_ptr<VT_PSDK_NS::xBuffer> createBuffer(std::size_t size, bool makePrivate) const override {
    return size > _limit ? nullptr : _cpu->createBuffer(size, makePrivate);
  }
  bool copyBuffer(void* dst, void* src, std::size_t size) const override { return _cpu->copyBuffer(dst, src, size); }
  bool copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const override {
    return _cpu->copyBufferToHost(buffer, host, size);
  }
  bool copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const override {
    return _cpu->copyBufferToDevice(host, buffer, size);
  }

 private:
  std::size_t _limit;
  std::shared_ptr<VT_PSDK_NS::xCPUDevice> _cpu =
      std::make_shared<VT_PSDK_NS::xCPUDevice>(VT_PSDK_NS::kExecutionInline);
};

}  // namespace testsupport
