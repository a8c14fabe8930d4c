// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/cpu_device.h"

#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "parallelsdk/cpu_kernel.h"

namespace VT_PSDK_NS {

xCPUDevice::xCPUDevice(ExecutionMode mode) : xCPUDevice(mode, std::thread::hardware_concurrency()) {}

xCPUDevice::xCPUDevice(ExecutionMode mode, unsigned hardwareThreads)
    : _threads(workerCount(mode, hardwareThreads)), _mode(mode) {
  buildKernelMap();
}

std::int32_t xCPUDevice::workerCount(ExecutionMode mode, unsigned hw) noexcept {
  std::int64_t n = 1;
  if (mode == kExecutionHalf) n = hw / 2;
  else if (mode == kExecutionAllButOne) n = std::int64_t{hw} - 1;
  return n < 1 ? 1 : static_cast<std::int32_t>(n);
}

std::unique_ptr<xKernel> xCPUDevice::createKernel() const {
  try {
    return std::make_unique<xCPUKernel>(weak_from_this());
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xCPUDevice::useBuffer(void* data, std::size_t size) const {
  if (data == nullptr) return nullptr;
  try {
    return std::make_unique<xWrapperBuffer>(data, size);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xBuffer> xCPUDevice::wrapBuffer(void* data, std::size_t size, bool) const {
  return useBuffer(data, size);
}

std::unique_ptr<xBuffer> xCPUDevice::createBuffer(const void* data, std::size_t size, bool) const {
  if (data == nullptr || size == 0) return nullptr;
  auto out = xDataBuffer::allocate(size);
  if (out) std::memcpy(out->data(), data, size);
  return out;
}

std::unique_ptr<xBuffer> xCPUDevice::createBuffer(std::size_t size, bool) const {
  if (size == 0) return nullptr;
  return xDataBuffer::allocate(size);
}

bool xCPUDevice::copyBuffer(void* dst, void* src, std::size_t size) const {
  if (dst == nullptr || src == nullptr || size == 0) return false;
  if (dst != src) std::memmove(dst, src, size);
  return true;
}

bool xCPUDevice::copyBufferToHost(void* buffer, std::uint8_t* host, std::size_t size) const {
  return copyBuffer(host, buffer, size);
}

bool xCPUDevice::copyBufferToDevice(std::uint8_t* host, void* buffer, std::size_t size) const {
  return copyBuffer(buffer, host, size);
}

bool xCPUDevice::_startThread(std::thread& out, std::function<void()> body) const {
  try {
    if (_threadStart) return _threadStart(out, std::move(body));
    out = std::thread(std::move(body));
    return true;
  } catch (...) {
    return false;
  }
}

bool xCPUDevice::containsFunction(const std::string& registeredName) {
  return _kernels.count(registeredName) > 0;
}

void xCPUDevice::buildKernelMap() {
  std::lock_guard lock(_kernelMapMutex);
  if (!_kernels.empty()) return;
  try {
    std::size_t k = 0;
    for (const auto list : {productKernelList(), commonKernelBlock()}) {
      for (const KernelRegistration& kernel : list) {
        const std::string name(xKernel::registerName(kernel.hash, fmt::format("func_{}", k)));
        kernel.install(name);
        ++k;
      }
    }
  } catch (...) {
    // Out of memory: leave the registry empty so that a later call fills it.
    _kernels.clear();
    _kernelSignatures.clear();
    xKernel::_names.clear();
  }
}

}  // namespace VT_PSDK_NS
