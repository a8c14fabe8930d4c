// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "mw_test_support.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "kernels/simd.h"

namespace mwt {

Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes + padBytes;
  d.totalRows = rows;
  return d;
}

std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<psdk::xImage> img(device.createImage<true>(d));
  if (img && !bytes.empty()) img->fillFrom(bytes.data(), std::min(bytes.size(), img->buffer()->size()));
  return img;
}

std::vector<std::uint8_t> bytesOf(const psdk::xImage& image) {
  const auto host = image.toHost();
  const auto& b = host ? host->buffer() : nullptr;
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
      entry.param(kernel.buffer(a.buffer->data(), a.buffer->size()), true);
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

float halfNumber(std::uint16_t h) {
  const int sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
  const double v =
      exponent == 0 ? std::ldexp(double(mantissa), -24) : std::ldexp(1.0 + double(mantissa) / 1024.0, exponent - 15);
  return static_cast<float>(sign ? -v : v);
}

}  // namespace mwt
