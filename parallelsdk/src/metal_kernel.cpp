// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <type_traits>

#include "metal_impl.h"
#include "parallelsdk/metal_device.h"
#include "parallelsdk/report.h"

namespace VT_PSDK_NS {
namespace {

// Runs queued compute kernels on a Metal device, encoding the whole queue into one command buffer.
// A run holds the device, starts a new command buffer, encodes the entries in turn, then commits
// and waits for the GPU. Argument slots are numbered in parameter order and must match the order
// in which the GPU library reads them back. A refused entry or an exception makes the run return
// false, and the queue is emptied either way.
constexpr std::string_view kMetal = "metal";
// Fills the memory slot of an image that has none. The library sees bytes there instead of a
// buffer, so it passes on a null pointer for an empty view and fails the dispatch for one with
// pixels.
constexpr std::uint8_t kNoBuffer[8] = {};

}  // namespace

xMetalKernel::xMetalKernel(std::weak_ptr<const xDevice> device) : xKernel(std::move(device)) {
  const auto metal = std::dynamic_pointer_cast<const xMetalDevice>(this->device().lock());
  if (metal && metal->impl() != nullptr) {
    try {
      // If this throws, the impl stays null, and verify and run then return false.
      _impl = std::make_unique<MetalKernelImpl>(metal->impl());
    } catch (...) {
      _impl.reset();
    }
  }
}

xMetalKernel::~xMetalKernel() {
  if (_impl) _impl->free();
}

bool xMetalKernel::verify(const std::string& registeredName) const {
  // The impl points at the device's impl: only use it while the device lives.
  const auto device = this->device().lock();
  return _impl && device && _impl->device()->containsFunction(registeredName);
}

bool xMetalKernel::_schedule(const Entry& entry) {
  MetalDeviceImpl& device = *_impl->device();
  mtl::ComputeCommandEncoder& encoder = *_impl->computeEncoder();
  const std::string name = entry.registeredName;
  const auto function = device.newFunction(&name);
  const auto pipeline = device.newPipeline(function);
  if (!diag::check(function && pipeline, {kMetal, "_schedule", "function && pipeline", "Compute function not available",
                                          diag::Severity::refusal})) {
    return false;
  }
  encoder.setComputePipelineState(pipeline);

  // Slot of the next argument. An image takes two, its memory and its Dimensions record, and other
  // kinds take one: image, image, float fill 0-1, 2-3 and 4, which leaves 5 for the width.
  std::uint32_t i = 0;
  for (const auto& [readOnly, value] : entry.arguments) {
    if (const auto* weakBuffer = std::get_if<std::weak_ptr<xBuffer>>(&value)) {
      const auto buffer = std::dynamic_pointer_cast<xMetalBuffer>(weakBuffer->lock());
      if (!diag::check(buffer && buffer->handle() != nullptr, {kMetal, "_schedule", "buffer", "buffer"})) return false;
      encoder.setBuffer(mtl::BufferFromHandle(buffer->handle()), 0, i);
      i += 1;
    } else if (const auto* descr = std::get_if<xImage::Descr>(&value)) {
      const auto image = descr->image.lock();
      if (!diag::check(static_cast<bool>(image), {kMetal, "_schedule", "image", "image"})) return false;
      if (!viewFitsImage(*descr, kMetal, "_schedule")) return false;
      const auto* buffer = dynamic_cast<const xMetalBuffer*>(image->buffer().get());
      if (buffer != nullptr && buffer->handle() != nullptr)
        encoder.setBuffer(mtl::BufferFromHandle(buffer->handle()), 0, i);
      else
        encoder.setBytes(kNoBuffer, sizeof kNoBuffer, i);  // an image without GPU memory
      encoder.setBytes(&descr->dims, sizeof(common::Dimensions), i + 1);
      i += 2;
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
      if (!bytes->empty()) encoder.setBytes(bytes->data(), bytes->size(), i);
      i += 1;
    } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
      encoder.setBytes(integer, sizeof *integer, i);
      i += 1;
    } else if (const auto* real = std::get_if<float>(&value)) {
      encoder.setBytes(real, sizeof *real, i);
      i += 1;
    }
  }
  // The grid is dispatched as one flat line of threads, so the library needs the width, in the
  // slot after the last argument, to work out the rows.
  const std::uint32_t width = entry.workSize.second;
  encoder.setBytes(&width, sizeof width, i);

  // Widened before multiplying: 70000 rows of 70000 are 4.9 billion threads, more than 32 bits
  // hold.
  const std::uint64_t threads = std::uint64_t{entry.workSize.first} * width;
  const std::uint64_t group = std::min(pipeline->maxTotalThreadsPerThreadgroup(), pipeline->threadExecutionWidth());
  encoder.dispatchThreads({threads, 1, 1}, {group, 1, 1});
  return true;
}

bool xMetalKernel::run() {
  try {
    const bool refused = _takeFailure();
    // Holding the device keeps the impl the kernel impl points at alive.
    const auto device = this->device().lock();
    if (refused || !_impl || !device) {
      _clearEntries();
      return false;
    }
    _impl->free();
    if (!_impl->newCommandBuffer()) {
      _clearEntries();
      return false;
    }
    bool scheduled = true;
    for (const auto& [index, entry] : _entries) {
      if (!_schedule(entry)) {
        scheduled = false;
        break;
      }
    }
    _clearEntries();
    mtl::CommandBuffer& commandBuffer = *_impl->commandBuffer();
    // Metal wants an encoder ended before its command buffer is committed or the encoder is
    // released, so this comes before the refusal check.
    _impl->computeEncoder()->endEncoding();
    if (!scheduled) {
      // Nothing of a refused queue reaches the GPU.
      _impl->free();
      return false;
    }
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
    // Status and error have to be read before free, because the reference is to an object the impl
    // owns.
    const bool completed = commandBuffer.status() == mtl::CommandBufferStatus::Completed;
    if (!completed) {
      diag::report({kMetal, "run", "status == completed", commandBuffer.error(), diag::Severity::refusal});
    }
    _impl->free();
    return completed;
  } catch (...) {
    _clearEntries();
    if (_impl) _impl->free();
    return false;
  }
}

}  // namespace VT_PSDK_NS
