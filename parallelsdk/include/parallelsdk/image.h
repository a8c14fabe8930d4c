// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Images: a geometry plus one shared buffer on a device.
//
// An image is unallocated (no buffer, 0 allocated rows) or allocated (its
// buffer holds allocatedRows x rowBytes x planes bytes, allocatedRows equal to
// rows). Sizes are formed in 64 bits; a geometry whose size cannot be
// addressed is refused rather than wrapped, and so is a buffer smaller than
// the geometry. Images used as kernel arguments are owned by shared
// pointers. Images are not synchronised: one render owns the images it works
// on. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "parallelsdk/buffer.h"
#include "parallelsdk/device.h"
#include "parallelsdk/dimensions.h"

namespace VT_PSDK_NS {

class xImage : public std::enable_shared_from_this<xImage> {
 public:
  // Where an image takes its memory from: a factory (byte count to a new
  // buffer, possibly empty) or a device.
  using Factory = std::function<std::unique_ptr<xBuffer>(std::size_t)>;
  using Source = std::variant<Factory, std::weak_ptr<const xDevice>>;

  // What a kernel argument stores for an image: a weak reference and the
  // geometry the kernel addresses the bytes by (normally the image's own).
  struct Descr {
    std::weak_ptr<xImage> image;
    common::Dimensions dims;
  };

  // An image over an existing buffer (none, or one smaller than the
  // geometry: unallocated).
  explicit xImage(const common::Dimensions& dims = {}, std::unique_ptr<xBuffer>&& buffer = nullptr);
  xImage(xImage&& other) noexcept;
  xImage& operator=(xImage&& other) noexcept;
  xImage(const xImage&) = delete;
  xImage& operator=(const xImage&) = delete;
  ~xImage() = default;

  // Drops the buffer, takes the source and allocates from it.
  bool setup(Source source);
  // Drops the buffer and attaches the given one; false for an empty one or
  // one smaller than rows x rowBytes x planes.
  bool setup(std::unique_ptr<xBuffer>&& buffer);

  // A view of the same bytes; never empty.
  std::unique_ptr<xImage> wrap() const;
  // Copies through the buffer's copy / toHost / toDevice; empty without a
  // buffer or when the buffer operation gives none or fewer bytes than the
  // image holds (a copy of GPU-only memory).
  std::unique_ptr<xImage> copy() const;
  std::unique_ptr<xImage> toHost() const;
  std::unique_ptr<xImage> toDevice(std::weak_ptr<const xDevice> device) const;

  void zero() const;
  void fillFrom(const void* src, std::size_t bytes) const;

  // This image as a kernel argument; the image must be owned by a shared
  // pointer ("Must be managed by std::shared_ptr").
  Descr descr() const;

  const common::Dimensions& dims() const { return _dims; }
  std::int32_t allocatedRows() const { return _allocatedRows; }
  const std::shared_ptr<xBuffer>& buffer() const { return _buffer; }

 private:
  bool _canCreateBuffer() const;
  std::unique_ptr<xBuffer> _createBuffer(std::size_t bytes) const;
  bool _setup();
  void _teardown();
  std::unique_ptr<xImage> _derived(std::unique_ptr<xBuffer> buffer) const;
  std::unique_ptr<xImage> _derivedCopy(std::unique_ptr<xBuffer> buffer) const;

  std::shared_ptr<xBuffer> _buffer;
  std::int32_t _allocatedRows = 0;
  common::Dimensions _dims;
  Source _source;
};

template <bool Zero, typename D>
std::unique_ptr<xImage> xDevice::createImage(D&& dims) const {
  try {
    auto image = std::make_unique<xImage>(static_cast<const common::Dimensions&>(dims));
    if (!image->setup(xImage::Source(weak_from_this()))) return nullptr;
    if constexpr (Zero) image->zero();
    return image;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace VT_PSDK_NS
