// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "parallelsdk/pyramid.h"

#include <cstdint>
#include <limits>

namespace VT_PSDK_NS {

// Holds a chain of images, each about half the size of the one before, and queues the kernel steps
// that fill them. Building takes over the base image and allocates the smaller levels on the
// device; refilling only adds entries, so the caller still has to run the kernel. If an allocation
// fails, build returns false but the levels made so far stay in place.
bool xPyramid::build(std::weak_ptr<const xDevice> device, std::shared_ptr<xImage>&& base, std::size_t levels,
                     std::size_t levelOffset) {
  if (!base || base->allocatedRows() < 1) return false;
  if (device.expired()) return false;
  try {
    _levels.clear();
    _levels.push_back(std::move(base));
  } catch (...) {
    return false;
  }
  _levelOffset = levelOffset;
  return _recreate(std::move(device), levels);
}

bool xPyramid::_recreate(std::weak_ptr<const xDevice> device, std::size_t n) {
  const auto target = device.lock();
  if (_levels.size() != 1 || !target) return false;
  try {
    for (std::size_t i = 1; i < n; ++i) {
      std::shared_ptr<xImage> next(target->createImage(nextDims(_levels[i - 1]->dims())));
      if (!next) return false;
      _levels.push_back(std::move(next));
    }
  } catch (...) {
    return false;
  }
  return true;
}

common::Dimensions xPyramid::nextDims(const common::Dimensions& d) {
  common::Dimensions n;
  // Both sizes are halved in float and truncated, with different addends: width 5 gives 2.5 + 0.5
  // = 3, and 1080 rows give 540 + 1 = 541.
  n.width = static_cast<std::int32_t>(static_cast<float>(d.width) * 512.0f * (1.0f / 1024.0f) + 0.5f);
  n.rows = static_cast<std::int32_t>(static_cast<float>(d.rows) * 512.0f * (1.0f / 1024.0f) + 1.0f);
  // Pads the row to a multiple of 16 bytes, in 64 bits so the product cannot wrap: 3 pixels of 4
  // bytes are 12, stored as 16.
  const std::int64_t rowBytes = (std::int64_t{d.pixelBytes} * n.width + 15) & ~std::int64_t{15};
  // A row that int32 cannot hold gets an invalid stride, so that no image of
  // this geometry is ever allocated.
  n.rowBytes = rowBytes <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(rowBytes) : -1;
  n.pixelBytes = d.pixelBytes;
  n.pixelType = d.pixelType;
  n.planes = 1;
  return n;
}

bool xPyramid::refill(xKernel* kernel, std::size_t count) {
  if (kernel == nullptr || _levels.empty()) return false;
  if (_levels.size() == 1 || kernel->device().expired()) return true;
  // The count includes the base level: 3 of 5 levels queue the steps into levels 1 and 2. Zero, or
  // a count past the end, means all levels.
  const std::size_t m = count > 0 && count < _levels.size() ? count : _levels.size();
  for (std::size_t i = 1; i < m; ++i) {
    const common::Dimensions& d = _levels[i]->dims();
    auto& entry = kernel->add(kStepKernel).param(_levels[i - 1], true).param(_levels[i], false);
    entry.workSize = {static_cast<std::uint32_t>(d.rows), static_cast<std::uint32_t>(d.width)};
  }
  return true;
}

template <typename Op>
std::unique_ptr<xPyramid> xPyramid::_convert(Op op, bool mayFail) const {
  try {
    auto out = std::make_unique<xPyramid>();
    out->_levelOffset = _levelOffset;
    for (const auto& level : _levels) {
      std::shared_ptr<xImage> converted(level ? op(*level) : nullptr);
      // With mayFail set, one null result discards the whole pyramid; without it, the null is
      // stored so later levels keep their index.
      if (!converted && mayFail) return nullptr;
      out->_levels.push_back(std::move(converted));
    }
    return out;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<xPyramid> xPyramid::wrap() const {
  return _convert([](const xImage& i) { return i.wrap(); }, false);
}

std::unique_ptr<xPyramid> xPyramid::copy() const {
  return _convert([](const xImage& i) { return i.copy(); }, true);
}

std::unique_ptr<xPyramid> xPyramid::toHost() const {
  return _convert([](const xImage& i) { return i.toHost(); }, true);
}

std::unique_ptr<xPyramid> xPyramid::toDevice(std::weak_ptr<const xDevice> device) const {
  return _convert([&](const xImage& i) { return i.toDevice(device); }, true);
}

std::shared_ptr<xImage> xPyramid::level(std::size_t k) const {
  // Levels are numbered from the offset: with offset 2 and three levels, 2 to 4 are valid. Testing
  // k against the offset first keeps the unsigned subtraction from wrapping.
  if (k < _levelOffset || k - _levelOffset >= _levels.size()) return nullptr;
  return _levels[k - _levelOffset];
}

}  // namespace VT_PSDK_NS
