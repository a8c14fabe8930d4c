// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "look_test_support.h"

#include <algorithm>
#include <random>

#include "kernels/simd.h"

namespace lt {

Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes + padBytes;
  d.totalRows = rows;
  return d;
}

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

std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<psdk::xImage> img(device.createImage<true>(d));
  if (img && !bytes.empty()) img->fillFrom(bytes.data(), std::min(bytes.size(), img->buffer()->size()));
  return img;
}

std::vector<std::uint8_t> bytesOf(const psdk::xImage& image) {
  const auto host = image.toHost();
  const auto& b = host ? host->buffer() : image.buffer();
  return b ? std::vector<std::uint8_t>(b->data(), b->data() + b->size()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen() >> 24);
  return v;
}

void add(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work) {
  auto& entry = kernel.add(name);
  for (const Arg& a : args) {
    if (a.image) {
      auto d = a.image->descr();
      if (a.view) d.dims = *a.view;
      entry.param(d, a.readOnly);
    } else if (a.record) {
      entry.param(*a.record);
    } else {
      entry.param(std::weak_ptr<psdk::xBuffer>(a.buffer), a.readOnly);
    }
  }
  entry.workSize = work;
}

bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work) {
  auto kernel = device.createKernel();
  add(*kernel, name, args, work);
  return kernel->run();
}

std::shared_ptr<psdk::xBuffer> buffer(const psdk::xDevice& device, const std::vector<std::uint8_t>& bytes) {
  return std::shared_ptr<psdk::xBuffer>(device.createBuffer(bytes.data(), bytes.size(), false));
}

std::vector<std::uint8_t> bytesOf(const psdk::xBuffer& buffer) {
  const auto host = buffer.toHost();
  const std::uint8_t* p = host ? host->data() : nullptr;
  return p == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(p, p + host->size());
}

std::vector<std::shared_ptr<psdk::xDevice>> everyDevice() {
  return {std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline),
          std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 5),
          std::make_shared<psdk::xMetalDevice>(psdk::kMemoryMetal),
          std::make_shared<psdk::xMetalDevice>(psdk::kMemoryHost)};
}

void forEachPath(const PathBody& body) {
  using psdk::kernels::SimdLevel;
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  const char* names[] = {"scalar", "sse", "avx2"};
  for (int level = 0; level <= static_cast<int>(psdk::kernels::supportedSimdLevel()); ++level) {
    psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
    body(std::string(names[level]) + " 1 worker", *one);
    body(std::string(names[level]) + " 7 workers", *many);
  }
  psdk::kernels::limitSimdLevel(SimdLevel::avx2);
}

}  // namespace lt
