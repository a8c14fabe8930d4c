// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The kernel queue: one render's ordered list of named kernel calls.
//
// Calling order for one render: xDevice::createKernel, then for each step
// add(name), its param calls in the kernel's parameter order and the work
// size (rows, width), then run, then destruction of the queue. Images and
// buffers are referenced weakly, byte records are copied when queued. A queue
// belongs to the one thread that builds and runs it.
//
// Kernel names resolve through the process-wide registry of the product
// build: the 64-bit FNV-1a hash of a kernel name maps to its registered name
// "func_<k>", and the registered name to the device's kernel. A check that
// fails while queuing (an unknown name, a refused view) makes the next run
// fail without running anything. An image view is refused when any byte it
// addresses (offsets, rows, total rows, width, planes) lies outside the
// image's memory; the run checks again with the memory the image has then.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parallelsdk/buffer.h"
#include "parallelsdk/device.h"
#include "parallelsdk/image.h"

namespace VT_PSDK_NS {

namespace func {

// 64-bit FNV-1a over the name's bytes, each byte entering as a signed 8-bit
// value widened to 64 bits (the standard hash for ASCII names).
constexpr std::uint64_t fnv1a64(std::string_view name) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : name) {
    h ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace func

// Whether every byte the descriptor's view addresses lies inside its image's
// memory; a refusal "View reaches past the image's memory" is reported as
// found by source and function when not. True for an image that has gone or
// has no memory (its view has no rows to address), and with hostBytes for
// memory without a host address (GPU-only).
bool viewFitsImage(const xImage::Descr& descr, std::string_view source = "parallelsdk2.base",
                   std::string_view function = "param", bool hostBytes = false) noexcept;

class xKernel {
 public:
  using Value = std::variant<std::monostate, std::weak_ptr<xBuffer>, xImage::Descr, std::vector<std::uint8_t>,
                             std::int32_t, float>;
  // (read-only flag, value)
  using Argument = std::pair<bool, Value>;

  struct Entry {
    std::vector<Argument> arguments;
    std::string registeredName;
    std::string kernelName;
    std::pair<std::uint32_t, std::uint32_t> workSize{0, 0};  // (rows, width)
    xKernel* owner = nullptr;

    // A null image gives an empty reference and default geometry (planes 1).
    Entry& param(std::shared_ptr<xImage> image, bool readOnly);
    Entry& param(xImage::Descr descr, bool readOnly);
    Entry& param(std::weak_ptr<xBuffer> buffer, bool readOnly);
    Entry& param(const std::vector<std::uint8_t>& bytes);
  };

  virtual ~xKernel() = default;
  xKernel(const xKernel&) = delete;
  xKernel& operator=(const xKernel&) = delete;

  // Whether this queue's device can run the registered kernel.
  virtual bool verify(const std::string& registeredName) const = 0;
  // Runs and removes every queued entry; false when the run was cancelled or
  // a check refused it.
  virtual bool run() = 0;

  Entry& add(const std::string& name);

  // A new device buffer that the queue keeps alive; empty when the device has
  // gone or cannot make it.
  std::weak_ptr<xBuffer> buffer(std::size_t size);
  template <typename T>
  std::weak_ptr<xBuffer> buffer(const T* data, std::size_t size) {
    return _keepBuffer([&](const xDevice& d) { return d.createBuffer(data, size, false); });
  }
  template <typename T>
  std::weak_ptr<xBuffer> buffer(T* data, std::size_t size, bool flag) {
    return _keepBuffer([&](const xDevice& d) { return d.createBuffer(data, size, flag); });
  }

  // The queue's named image: the one kept under name, else a new one of dims
  // on the queue's device (cleared when zero is set), kept until the queue
  // is destroyed. Empty when the device has gone or creation failed.
  std::shared_ptr<xImage> _image(bool zero, const std::string& name, const common::Dimensions& dims);
  // The named image "temp_<key>".
  std::shared_ptr<xImage> makeTempImage(int key, const common::Dimensions& dims);
  // The placeholder "image_e" (default geometry) for an absent optional image.
  std::shared_ptr<xImage> makeImage();
  // Keeps an image alive with the queue, as "keep_<n>".
  std::shared_ptr<xImage> keep(std::shared_ptr<xImage> image);

  // Records the hash of a kernel name under its registered name.
  static std::string_view registerName(std::uint64_t hash, std::string_view registeredName);
  // Hash of a kernel name to its registered name; filled once by
  // xCPUDevice::buildKernelMap, then only read.
  static inline std::map<std::uint64_t, std::string> _names;

  const std::map<std::uint64_t, Entry>& entries() const { return _entries; }
  const std::weak_ptr<const xDevice>& device() const { return _device; }

 protected:
  explicit xKernel(std::weak_ptr<const xDevice> device) : _device(std::move(device)) {}

  // Whether a check failed while queuing; clears the mark.
  bool _takeFailure() {
    const bool failed = _failed;
    _failed = false;
    return failed;
  }
  void _clearEntries() noexcept { _entries.clear(); }

  std::map<std::uint64_t, Entry> _entries;

 private:
  template <typename Make>
  std::weak_ptr<xBuffer> _keepBuffer(Make make) noexcept {
    try {
      const auto device = _device.lock();
      if (!device) return {};
      std::shared_ptr<xBuffer> made(make(*device));
      _buffers.push_back(made);
      return made;
    } catch (...) {
      return {};
    }
  }

  std::map<std::string, std::shared_ptr<xImage>> _namedImages;
  std::vector<std::shared_ptr<xBuffer>> _buffers;
  std::weak_ptr<const xDevice> _device;
  bool _failed = false;
  Entry _sink;  // taken by add when an entry cannot be stored at all
};

}  // namespace VT_PSDK_NS
