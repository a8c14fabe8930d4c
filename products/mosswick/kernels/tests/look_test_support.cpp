// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "look_test_support.h"

namespace lt {

// Supplies the views, buffers and devices that the kernel tests run on; a view is a copy of the
// image's Dimensions with only offsets, flip, width and rows replaced, so the other fields still
// describe the whole image.
Dimensions view(const Dimensions& d, std::int32_t dx, std::int32_t dy, bool flip, std::int32_t width,
                std::int32_t rows) {
  Dimensions v = d;
  v.xOffset = dx;
  v.yOffset = dy;
  v.flip = flip ? 1 : 0;
  v.width = width;
  v.rows = rows;
  return v;
}

std::shared_ptr<psdk::xBuffer> buffer(const psdk::xDevice& device, const std::vector<std::uint8_t>& bytes) {
  return std::shared_ptr<psdk::xBuffer>(device.createBuffer(bytes.data(), bytes.size(), false));
}

std::vector<std::uint8_t> bytesOf(const psdk::xBuffer& buffer) {
  const auto host = buffer.toHost();
  // A missing host copy or a null data pointer gives an empty vector, so a failed read shows up as
  // a size mismatch in a comparison.
  const std::uint8_t* p = host ? host->data() : nullptr;
  return p == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(p, p + host->size());
}

std::vector<std::shared_ptr<psdk::xDevice>> everyDevice() {
  return {std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline),
          std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 5),
          std::make_shared<psdk::xMetalDevice>(psdk::kMemoryMetal),
          std::make_shared<psdk::xMetalDevice>(psdk::kMemoryHost)};
}

}  // namespace lt
