// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/image.h"

#include <limits>
#include <string_view>

#include "parallelsdk/report.h"

namespace VT_PSDK_NS {

namespace {

// Whether the buffer holds every byte of `rows` rows of the geometry.
bool holds(const xBuffer& buffer, const common::Dimensions& dims, std::int32_t rows) noexcept {
  // A negative row count is measured as zero rows, and a geometry that imageBytes answers with -1
  // fits no buffer.
  const std::int64_t bytes = common::imageBytes(dims, rows < 0 ? 0 : rows);
  return bytes >= 0 && static_cast<std::uint64_t>(bytes) <= buffer.size();
}

bool refuseSmallBuffer(const xBuffer& buffer, const common::Dimensions& dims, std::string_view function) noexcept {
  return !diag::check(holds(buffer, dims, dims.rows), {"parallelsdk2.base", function, "buffer->size() >= bytes",
                                                       "Buffer is smaller than the image", diag::Severity::refusal});
}

}  // namespace

xImage::xImage(const common::Dimensions& dims, std::unique_ptr<xBuffer>&& buffer) : _dims(dims) {
  // A missing or too small buffer leaves the image with its geometry but no memory. The move comes
  // after the check, so a refused buffer stays with the caller.
  if (buffer && !refuseSmallBuffer(*buffer, _dims, "xImage")) {
    _buffer = std::move(buffer);
    _allocatedRows = _dims.rows;
  }
}

// The shared_from_this base starts fresh, because shared ownership of the source object does not
// extend to this one.
xImage::xImage(xImage&& other) noexcept
    : std::enable_shared_from_this<xImage>(),
      _buffer(std::move(other._buffer)),
      _allocatedRows(other._allocatedRows),
      _dims(other._dims),
      _source(std::move(other._source)) {
  // Moving copies an integer and leaves a variant on its old alternative, so both are reset by
  // hand; the source then claims no rows and has no way to allocate.
  other._allocatedRows = 0;
  other._source = Factory{};
}

xImage& xImage::operator=(xImage&& other) noexcept {
  if (this != &other) {
    _buffer = std::move(other._buffer);
    _allocatedRows = other._allocatedRows;
    _dims = other._dims;
    _source = std::move(other._source);
    other._buffer.reset();
    other._allocatedRows = 0;
    other._source = Factory{};
  }
  return *this;
}

bool xImage::setup(Source source) {
  // The old memory goes before the new source is tried, so a failed setup leaves the image without
  // memory instead of with its earlier contents.
  _teardown();
  _source = std::move(source);
  return _setup();
}

bool xImage::setup(std::unique_ptr<xBuffer>&& buffer) {
  _teardown();
  if (!buffer || refuseSmallBuffer(*buffer, _dims, "setup")) return false;
  try {
    _buffer = std::move(buffer);
  } catch (...) {
    return false;
  }
  // The empty factory replaces any earlier source: _canCreateBuffer then answers false, so _setup
  // cannot allocate over the adopted buffer.
  _source = Factory{};
  _allocatedRows = _dims.rows;
  return true;
}

std::unique_ptr<xImage> xImage::_derived(std::unique_ptr<xBuffer> buffer) const {
  try {
    auto out = std::make_unique<xImage>(_dims);
    // A derived buffer without this image's bytes (a copy of GPU-only
    // memory) gives an image without memory.
    if (buffer && holds(*buffer, _dims, _allocatedRows)) {
      // The size is judged by the rows that really have memory here, and the new image takes over
      // that count together with the buffer.
      out->_allocatedRows = _allocatedRows;
      out->_buffer = std::move(buffer);
    }
    return out;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xImage> xImage::wrap() const { return _derived(_buffer ? _buffer->wrap() : nullptr); }

std::unique_ptr<xImage> xImage::_derivedCopy(std::unique_ptr<xBuffer> buffer) const {
  // Unlike wrap, which can give an image without memory, a copy that lacks the bytes is reported
  // as null.
  if (!buffer || !holds(*buffer, _dims, _allocatedRows)) return nullptr;
  return _derived(std::move(buffer));
}

std::unique_ptr<xImage> xImage::copy() const {
  if (!_buffer) return nullptr;
  return _derivedCopy(_buffer->copy());
}

std::unique_ptr<xImage> xImage::toHost() const {
  if (!_buffer) return nullptr;
  return _derivedCopy(_buffer->toHost());
}

std::unique_ptr<xImage> xImage::toDevice(std::weak_ptr<const xDevice> device) const {
  if (!_buffer) return nullptr;
  return _derivedCopy(_buffer->toDevice(std::move(device)));
}

void xImage::zero() const {
  if (_buffer) _buffer->zero();
}

void xImage::fillFrom(const void* src, std::size_t bytes) const {
  if (!_buffer) return;
  const std::size_t n = bytes < _buffer->size() ? bytes : _buffer->size();
  if (n > 0) _buffer->fillFrom(src, n);
}

xImage::Descr xImage::descr() const {
  // An image not held by a shared_ptr yields an expired handle: that is reported here, and the CPU
  // kernel refuses such a handle when it schedules the call.
  std::weak_ptr<xImage> self = std::const_pointer_cast<xImage>(weak_from_this().lock());
  diag::check(!self.expired(), {"parallelsdk2.base", "descr", "weak_from_this().expired() == false",
                                "Must be managed by std::shared_ptr"});
  return {std::move(self), _dims};
}

bool xImage::_canCreateBuffer() const {
  // A device source counts as usable even if the device has gone; _createBuffer finds that out
  // when it locks the pointer, and returns null.
  if (const auto* factory = std::get_if<Factory>(&_source)) return static_cast<bool>(*factory);
  return true;
}

std::unique_ptr<xBuffer> xImage::_createBuffer(std::size_t bytes) const {
  if (const auto* factory = std::get_if<Factory>(&_source)) return *factory ? (*factory)(bytes) : nullptr;
  if (const auto device = std::get<std::weak_ptr<const xDevice>>(_source).lock()) {
    return device->createBuffer(bytes, false);
  }
  return nullptr;
}

bool xImage::_setup() {
  if (!_canCreateBuffer()) return false;
  _allocatedRows = _dims.rows;
  // An image without rows needs no memory, so this succeeds with a null buffer and never calls the
  // source.
  if (_allocatedRows < 1) return true;
  // Formed in 64 bits: a geometry too large to address is refused, never
  // wrapped into a smaller allocation.
  const std::int64_t bytes = common::imageBytes(_dims, _allocatedRows);
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) {
    _allocatedRows = 0;
    return false;
  }
  try {
    _buffer = _createBuffer(static_cast<std::size_t>(bytes));
  } catch (...) {
    _buffer.reset();
  }
  // A factory may hand back fewer bytes than it was asked for. Such a buffer is dropped, and the
  // row count with it, so that _allocatedRows does not claim rows that have no memory.
  if (_buffer && refuseSmallBuffer(*_buffer, _dims, "_setup")) _buffer.reset();
  if (!_buffer) _allocatedRows = 0;
  return static_cast<bool>(_buffer);
}

void xImage::_teardown() {
  _buffer.reset();
  _allocatedRows = 0;
}

}  // namespace VT_PSDK_NS
