// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Runs one render on the CPU and on the Metal device and compares the
// outputs byte for byte.
//
// A render builder makes its images on the device it is given (outputs
// cleared, since their row padding is compared too), fills its inputs
// (fillFrom), queues its calls and returns the images to compare:
//
//   expectSameOnEveryDevice([](const psdk::xDevice& d, psdk::xKernel& k) {
//     auto out = std::shared_ptr<psdk::xImage>(d.createImage(dims));
//     k.add("some_kernel").param(out, false).workSize = {rows, width};
//     return std::vector<std::shared_ptr<psdk::xImage>>{out};
//   });
//
// The reference is the inline CPU device; the others are a parallel CPU
// device and Metal devices under both memory sources.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace metaltest {

namespace psdk = VT_PSDK_NS;

using RenderBuilder =
    std::function<std::vector<std::shared_ptr<psdk::xImage>>(const psdk::xDevice& device, psdk::xKernel& kernel)>;

struct RenderResult {
  bool ran = false;
  std::vector<std::vector<std::uint8_t>> outputs;  // host bytes of each returned image
};

// Builds and runs the render on the device; the images and the queue are
// gone before this returns, so the caller's device outlives them.
inline RenderResult renderOn(const psdk::xDevice& device, const RenderBuilder& build) {
  RenderResult result;
  auto kernel = device.createKernel();
  if (!kernel) return result;
  const auto images = build(device, *kernel);
  result.ran = kernel->run();
  for (const auto& image : images) {
    const auto host = image ? image->toHost() : nullptr;
    const std::uint8_t* p = host && host->buffer() ? host->buffer()->data() : nullptr;
    result.outputs.emplace_back(p, p == nullptr ? p : p + host->buffer()->size());
  }
  return result;
}

inline void expectSameOnEveryDevice(const RenderBuilder& build) {
  psdk::diag::clearReportedFailures();
  const auto reference = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const RenderResult expected = renderOn(*reference, build);
  ASSERT_TRUE(expected.ran) << testing::PrintToString(psdk::diag::reportedFailures());
  const std::pair<const char*, std::shared_ptr<psdk::xDevice>> devices[] = {
      {"parallel CPU", std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 5)},
      {"Metal, Metal memory", std::make_shared<psdk::xMetalDevice>(psdk::kMemoryMetal)},
      {"Metal, host memory", std::make_shared<psdk::xMetalDevice>(psdk::kMemoryHost)},
  };
  for (const auto& [name, device] : devices) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(device->isValid());
    psdk::diag::clearReportedFailures();
    const RenderResult got = renderOn(*device, build);
    EXPECT_TRUE(got.ran) << testing::PrintToString(psdk::diag::reportedFailures());
    ASSERT_EQ(got.outputs.size(), expected.outputs.size());
    for (std::size_t k = 0; k < got.outputs.size(); ++k) {
      EXPECT_FALSE(got.outputs[k].empty()) << "output " << k;
      EXPECT_TRUE(got.outputs[k] == expected.outputs[k]) << "output " << k << " differs";
    }
  }
}

}  // namespace metaltest
