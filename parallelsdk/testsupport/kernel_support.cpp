// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "kernel_support.h"

#include <algorithm>
#include <random>

#include "kernels/simd.h"

namespace kt {

// Builds inputs for kernel tests, runs one kernel at a time and copies the results back as bytes.
// run creates a kernel, lets queue turn each Arg into a parameter, executes it and then reads the
// writable buffers that queue made. forEachPath repeats a test body per vector path on two devices
// by changing limits in psdk::kernels. Row padding is part of rowBytes: width 5 with 4-byte pixels
// and 12 bytes of padding gives 32.
Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes,
                psdk::common::ImagePixelType type) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = pixelBytes;
  d.rowBytes = width * pixelBytes + padBytes;
  d.totalRows = rows;
  d.pixelType = type;
  return d;
}

std::shared_ptr<psdk::xImage> image(const psdk::xDevice& device, const Dimensions& d,
                                    const std::vector<std::uint8_t>& bytes) {
  std::shared_ptr<psdk::xImage> img(device.createImage<true>(d));
  // Copies no more than the smaller of the two sizes, so a short input fills only the start of the
  // image.
  if (img && !bytes.empty()) img->fillFrom(bytes.data(), std::min(bytes.size(), img->buffer()->size()));
  return img;
}

std::vector<std::uint8_t> bytesOf(const psdk::xImage& image) {
  // Held in a local so the host image stays alive while its bytes are copied.
  const auto host = image.toHost();
  const auto& b = host ? host->buffer() : nullptr;
  return b ? std::vector<std::uint8_t>(b->data(), b->data() + b->size()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  // The standard fixes the mt19937 sequence, so a seed gives the same bytes on every platform.
  for (auto& b : v) b = static_cast<std::uint8_t>(gen() >> 24);
  return v;
}

std::vector<std::weak_ptr<psdk::xBuffer>> queue(psdk::xKernel& kernel, const std::string& name,
                                                const std::vector<Arg>& args,
                                                std::pair<std::uint32_t, std::uint32_t> work) {
  std::vector<std::weak_ptr<psdk::xBuffer>> made;
  auto& entry = kernel.add(name);
  for (const Arg& a : args) {
    // The first member set, in this order, decides the parameter; an Arg with none set adds
    // nothing, which moves later arguments up one position.
    if (a.image) {
      kernel.keep(a.image);
      auto d = a.image->descr();
      // The view replaces the geometry in this copy of the descriptor only; the image keeps its
      // own.
      if (a.view) d.dims = *a.view;
      entry.param(d, a.readOnly);
    } else if (a.record) {
      entry.param(*a.record);
    } else if (a.bufferBytes) {
      entry.param(kernel.buffer(a.bufferBytes->data(), a.bufferBytes->size()), a.readOnly);
    } else if (a.deviceBuffer) {
      entry.param(std::weak_ptr<psdk::xBuffer>(a.deviceBuffer), a.readOnly);
    } else if (a.writableSize) {
      // The caller gets only weak pointers, so the contents must be read while the buffer still
      // has an owner.
      made.push_back(kernel.buffer(*a.writableSize));
      entry.param(made.back(), false);
    }
  }
  entry.workSize = work;
  return made;
}

bool run(const psdk::xDevice& device, const std::string& name, const std::vector<Arg>& args,
         std::pair<std::uint32_t, std::uint32_t> work, std::vector<std::vector<std::uint8_t>>* buffers) {
  auto kernel = device.createKernel();
  const auto made = queue(*kernel, name, args, work);
  const bool ok = kernel->run();
  if (buffers != nullptr) {
    buffers->clear();
    // Reads happen while the local kernel still exists, and even after a failed run. An expired
    // buffer yields an empty entry, so positions still match the order of the Arg::buffer
    // arguments.
    for (const auto& w : made) {
      const auto b = w.lock();
      buffers->push_back(b ? std::vector<std::uint8_t>(b->data(), b->data() + b->size()) : std::vector<std::uint8_t>{});
    }
  }
  return ok;
}

void forEachPath(const PathBody& body) {
  using psdk::kernels::SimdLevel;
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  // Eight threads, all but one used, give the 7 workers named in the labels.
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  const char* names[] = {"scalar", "sse", "avx2"};
  psdk::kernels::allowAvx512Paths(false);
  // The level also indexes names, so a level above 2 needs a new entry there. With a highest level
  // of 1, body runs four times here: scalar and sse, on both devices.
  for (int level = 0; level <= static_cast<int>(psdk::kernels::supportedSimdLevel()); ++level) {
    psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
    body(std::string(names[level]) + " 1 worker", *one);
    body(std::string(names[level]) + " 7 workers", *many);
  }
  // Lifts the limits before the AVX-512 runs, and leaves them lifted for later tests even when
  // those runs are skipped.
  psdk::kernels::limitSimdLevel(SimdLevel::avx2);
  psdk::kernels::allowAvx512Paths(true);
  if (psdk::kernels::avx512Supported()) {
    body("avx512 1 worker", *one);
    body("avx512 7 workers", *many);
  }
}

}  // namespace kt
