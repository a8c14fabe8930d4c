// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "bv_test_support.h"

#include <random>

namespace bt {

Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes;
  d.totalRows = rows;
  return d;
}

std::vector<Ycc> randomPixels(std::size_t n, std::uint32_t seed, std::int32_t lumaLo, std::int32_t lumaHi,
                              std::int32_t chroma) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::int32_t> luma(lumaLo, lumaHi), c(-chroma, chroma), a(0, 0x7fff);
  std::vector<Ycc> v(n);
  for (auto& p : v) p = ycc(luma(gen), c(gen), c(gen), static_cast<std::uint16_t>(a(gen)));
  return v;
}

std::vector<Entry> table(int levels, const std::function<Entry(int level, int band)>& f) {
  std::vector<Entry> t;
  for (int l = 0; l < levels; ++l) {
    for (int b = 0; b < 23; ++b) t.push_back(f(l, b));
  }
  return t;
}

void queue(psdk::xKernel& kernel, const std::string& name, const std::vector<Arg>& args,
           std::pair<std::uint32_t, std::uint32_t> work) {
  auto& entry = kernel.add(name);
  for (const Arg& a : args) {
    if (a.image) {
      entry.param(a.image, a.readOnly);
    } else if (a.record) {
      entry.param(*a.record);
    } else if (a.buffer) {
      entry.param(kernel.buffer(a.buffer->data(), a.buffer->size()), a.readOnly);
    }
  }
  entry.workSize = work;
}

bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work) {
  auto kernel = device.createKernel();
  queue(*kernel, name, args, work);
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

}  // namespace bt
