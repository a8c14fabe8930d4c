// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The build's GPU library: one compute function per registered kernel with a
// typed body. A function takes its arguments back from the encoder's bindings
// in the kernel's parameter order and runs the CPU kernel of the same
// registered name over the rows of its grid, so every binding mistake shows
// in the results or fails the command buffer.
#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <limits>

#include "metal_impl.h"
#include "parallelsdk/cpu_device.h"
#include "parallelsdk/metal_device.h"

namespace VT_PSDK_NS {
namespace {

const char kBundleAnchor = 0;

using Kinds = std::vector<std::uint8_t>;

const mtl::Binding* bound(const mtl::Bindings& bindings, std::uint32_t index) {
  const auto found = bindings.find(index);
  return found != bindings.end() ? &found->second : nullptr;
}

// A buffer binding's bytes from its offset on.
std::pair<unsigned char*, std::size_t> bufferBytes(const mtl::Binding& b) {
  return {b.buffer->deviceBytes() + b.offset, b.buffer->length() - b.offset};
}

bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Turns the bindings into the CPU kernel's argument vector. Slots above the
// width are left alone: an encoder keeps the bindings of earlier dispatches,
// so a call with fewer arguments than the one before it sees them still bound.
bool unbind(const Kinds& kinds, const mtl::Bindings& bindings, std::vector<CPUArgument>& args, std::uint32_t& next,
            std::string& error) {
  std::uint32_t i = 0;
  for (std::size_t p = 0; p < kinds.size(); ++p) {
    const mtl::Binding* b = bound(bindings, i);
    switch (kinds[p]) {
      case 0:
      case 1: {
        const mtl::Binding* record = bound(bindings, i + 1);
        if (b == nullptr || record == nullptr || record->buffer || record->bytes.size() != sizeof(common::Dimensions)) {
          return fail(error, fmt::format("parameter {}: image not bound at {} and {}", p, i, i + 1));
        }
        common::Dimensions dims;
        std::memcpy(&dims, record->bytes.data(), sizeof dims);
        unsigned char* data = nullptr;
        std::int32_t allocatedRows = 0;
        if (b->buffer) {
          const auto [bytes, length] = bufferBytes(*b);
          // No thread may address a byte outside the bound buffer.
          if (!common::viewInside(dims, length)) {
            return fail(error, fmt::format("parameter {}: view reaches past its buffer", p));
          }
          data = bytes;
          const std::int64_t rowBytes = std::int64_t{dims.rowBytes} * (dims.planes > 0 ? dims.planes : 1);
          if (rowBytes > 0) {
            const auto rows = static_cast<std::int64_t>(length) / rowBytes;
            allocatedRows =
                static_cast<std::int32_t>(std::min<std::int64_t>(rows, std::numeric_limits<std::int32_t>::max()));
          }
        } else if (dims.rows > 0 && dims.width > 0) {
          // The image has rows but no device memory: a real GPU would fault.
          return fail(error, fmt::format("parameter {}: image without device memory", p));
        }
        if (kinds[p] == 0)
          args.emplace_back(common::TImageInfo<1, const unsigned char*>{data, allocatedRows, dims});
        else
          args.emplace_back(common::TImageInfo<1, unsigned char*>{data, allocatedRows, dims});
        i += 2;
        break;
      }
      case 2:
      case 3: {
        if (b == nullptr || !b->buffer) return fail(error, fmt::format("parameter {}: buffer not bound at {}", p, i));
        const auto [bytes, length] = bufferBytes(*b);
        if (kinds[p] == 2)
          args.emplace_back(common::TBufferInfo<const unsigned char*>{bytes, length});
        else
          args.emplace_back(common::TBufferInfo<unsigned char*>{bytes, length});
        i += 1;
        break;
      }
      case 4:
        if (b != nullptr && b->buffer) return fail(error, fmt::format("parameter {}: record bound as a buffer", p));
        args.emplace_back(b != nullptr ? b->bytes : std::vector<std::uint8_t>{});
        i += 1;
        break;
      case 5:
      case 6: {
        if (b == nullptr || b->buffer || b->bytes.size() != 4) {
          return fail(error, fmt::format("parameter {}: scalar not bound at {}", p, i));
        }
        if (kinds[p] == 5) {
          float f;
          std::memcpy(&f, b->bytes.data(), 4);
          args.emplace_back(f);
        } else {
          std::int32_t v;
          std::memcpy(&v, b->bytes.data(), 4);
          args.emplace_back(v);
        }
        i += 1;
        break;
      }
      default:
        return fail(error, fmt::format("parameter {}: unknown kind", p));
    }
  }
  next = i;
  return true;
}

bool runAsCPUKernel(const CPUKernelFunction& kernel, const Kinds& kinds, const std::string& name,
                    const mtl::Dispatch& dispatch, std::string& error) {
  std::vector<CPUArgument> args;
  args.reserve(kinds.size());
  std::uint32_t widthIndex = 0;
  if (!unbind(kinds, dispatch.bindings, args, widthIndex, error)) {
    error = name + ": " + error;
    return false;
  }
  const mtl::Binding* w = bound(dispatch.bindings, widthIndex);
  if (w == nullptr || w->buffer || w->bytes.size() != 4) {
    return fail(error, fmt::format("{}: width not bound at {}", name, widthIndex));
  }
  std::uint32_t width;
  std::memcpy(&width, w->bytes.data(), 4);

  const std::uint64_t threads = dispatch.grid.width * dispatch.grid.height * dispatch.grid.depth;
  const std::uint64_t rows = width == 0 ? 0 : (threads + width - 1) / width;
  if (rows > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return fail(error, fmt::format("{}: grid of {} rows", name, rows));
  }
  if (rows == 0) return true;
  std::atomic<bool> failed{false};
  const CPUKernelInfo info{nullptr, &failed};
  kernel(args, 0, static_cast<int>(rows), {static_cast<std::uint32_t>(rows), width}, info);
  if (failed.load()) return fail(error, name + ": the kernel refused its arguments");
  return true;
}

}  // namespace

const void* metalLibraryBundle() { return &kBundleAnchor; }

void registerMetalLibrary() {
  static std::mutex mutex;
  static bool registered = false;
  std::lock_guard lock(mutex);
  if (registered) return;
  xCPUDevice::buildKernelMap();
  if (xCPUDevice::_kernels.empty()) return;  // try again once the registry fills
  try {
    mtl::FunctionTable table;
    for (const auto& [name, kinds] : xCPUDevice::_kernelSignatures) {
      const auto kernel = xCPUDevice::_kernels.find(name);
      if (kernel == xCPUDevice::_kernels.end()) continue;
      table.emplace(name,
                    [name = name, kinds = kinds, fn = kernel->second](const mtl::Dispatch& d, std::string& error) {
                      return runAsCPUKernel(fn, kinds, name, d, error);
                    });
    }
    mtl::RegisterLibrary(&kBundleAnchor, std::move(table));
    registered = true;
  } catch (...) {
    // Out of memory: the next device tries again.
  }
}

}  // namespace VT_PSDK_NS
