// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Helpers of the output and temporal kernel tests: a kernel call described
// as data (its images, buffers and record), run on any device, and a loop
// over the vector paths and worker counts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel_support.h"
#include "kernels/simd.h"
#include "metal_compare.h"
#include "parallelsdk/parallelsdk.h"

namespace qo {

namespace psdk = VT_PSDK_NS;
using psdk::common::Dimensions;

using namespace kt;

// A packed geometry with padBytes more bytes per row.
inline Dimensions dims(std::int32_t width, std::int32_t rows, std::int32_t pixelBytes, std::int32_t padBytes = 0,
                       std::int32_t type = 0) {
  return kt::dims(width, rows, pixelBytes, padBytes, static_cast<psdk::common::ImagePixelType>(type));
}

// A working pixel of signed luma, 15-bit alpha and chroma.
inline Ycc ycc(std::int32_t luma, std::int32_t a15, std::int32_t cr, std::int32_t cb) {
  return kt::ycc(luma, cr, cb, a15);
}

// An image of a call: its geometry and first contents (zero when empty).
struct Image {
  Dimensions dims;
  std::vector<std::uint8_t> bytes;
};

// One argument: image k (read-only or writable, optionally through a view
// of other geometry), a read-only buffer of bytes, or a byte record.
struct Arg {
  enum Kind { in, out, buffer, record } kind;
  int image = -1;
  std::optional<Dimensions> view;
  std::vector<std::uint8_t> bytes;

  static Arg In(int k, std::optional<Dimensions> v = {}) { return {in, k, v, {}}; }
  static Arg Out(int k, std::optional<Dimensions> v = {}) { return {out, k, v, {}}; }
  static Arg Buffer(std::vector<std::uint8_t> b) { return {buffer, -1, {}, std::move(b)}; }
  static Arg Record(std::vector<std::uint8_t> b) { return {record, -1, {}, std::move(b)}; }
};

struct Call {
  std::string name;
  std::vector<Image> images;
  std::vector<Arg> args;
  std::pair<std::uint32_t, std::uint32_t> work;
};

// Makes the call's images on the device and queues the call; returns every
// image, for metaltest::expectSameOnEveryDevice or run below.
inline std::vector<std::shared_ptr<psdk::xImage>> build(const Call& call, const psdk::xDevice& device,
                                                        psdk::xKernel& kernel) {
  std::vector<std::shared_ptr<psdk::xImage>> images;
  for (const Image& im : call.images) {
    std::shared_ptr<psdk::xImage> img(device.createImage<true>(im.dims));
    if (img && !im.bytes.empty()) img->fillFrom(im.bytes.data(), std::min(im.bytes.size(), img->buffer()->size()));
    images.push_back(img);
  }
  auto& entry = kernel.add(call.name);
  for (const Arg& a : call.args) {
    if (a.kind == Arg::in || a.kind == Arg::out) {
      auto d = images[static_cast<std::size_t>(a.image)]->descr();
      if (a.view) d.dims = *a.view;
      entry.param(d, a.kind == Arg::in);
    } else if (a.kind == Arg::buffer) {
      entry.param(kernel.buffer(a.bytes.data(), a.bytes.size()), true);
    } else {
      entry.param(a.bytes);
    }
  }
  entry.workSize = call.work;
  return images;
}

struct Result {
  bool ran = false;
  std::vector<std::vector<std::uint8_t>> images;  // every image after the run
};

inline Result run(const psdk::xDevice& device, const Call& call, const std::atomic<bool>* abort = nullptr) {
  Result result;
  auto kernel = device.createKernel();
  if (abort != nullptr) {
    if (auto* cpu = dynamic_cast<psdk::xCPUKernel*>(kernel.get())) cpu->setAbortFlag(abort);
  }
  const auto images = build(call, device, *kernel);
  result.ran = kernel->run();
  for (const auto& image : images) {
    const auto host = image ? image->toHost() : nullptr;
    const std::uint8_t* p = host && host->buffer() ? host->buffer()->data() : nullptr;
    result.images.emplace_back(p, p == nullptr ? p : p + host->buffer()->size());
  }
  return result;
}

inline Result runInline(const Call& call) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  return run(*device, call);
}

// The call on the inline CPU device, a parallel CPU device and both Metal
// memory sources: byte-identical images.
inline void expectSameEverywhere(const Call& call) {
  metaltest::expectSameOnEveryDevice(
      [&](const psdk::xDevice& device, psdk::xKernel& kernel) { return build(call, device, kernel); });
}

// The call with every vector path and with 1 and 7 workers gives the images
// of the scalar path on one worker.
inline void expectSameOnEveryPath(const Call& call) {
  using psdk::kernels::SimdLevel;
  const auto one = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const auto many = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 8);
  psdk::kernels::limitSimdLevel(SimdLevel::scalar);
  const Result reference = run(*one, call);
  ASSERT_TRUE(reference.ran);
  const char* names[] = {"scalar", "sse", "avx2"};
  for (int level = 0; level <= static_cast<int>(psdk::kernels::supportedSimdLevel()); ++level) {
    psdk::kernels::limitSimdLevel(static_cast<SimdLevel>(level));
    for (const auto& device : {one, many}) {
      SCOPED_TRACE(std::string(names[level]) + (device == one ? " 1 worker" : " 7 workers"));
      const Result got = run(*device, call);
      EXPECT_TRUE(got.ran);
      EXPECT_TRUE(got.images == reference.images) << call.name;
    }
  }
  psdk::kernels::limitSimdLevel(SimdLevel::avx2);
}

}  // namespace qo
