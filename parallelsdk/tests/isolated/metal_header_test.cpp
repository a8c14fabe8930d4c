// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The Metal device as a plug-in sees it: this file is compiled with the SDK's
// and the foundation's headers only, so it builds only while the public
// header keeps the GPU layer to itself. Buffers travel as opaque handles.
#include <gtest/gtest.h>

#include "parallelsdk/metal_device.h"

namespace psdk = VT_PSDK_NS;

TEST(MetalHeader, HostBuffersAreAdoptedByHandleWithinTheirSize) {
  const auto device = std::make_shared<psdk::xMetalDevice>(psdk::kMemoryMetal);
  ASSERT_TRUE(device->isValid());
  EXPECT_GT(device->coreCount(), 0);
  const auto made = device->createBuffer(64, false);
  const auto* metal = dynamic_cast<const psdk::xMetalBuffer*>(made.get());
  ASSERT_NE(metal, nullptr);
  void* handle = metal->handle();
  ASSERT_NE(handle, nullptr);

  const auto adopted = device->useBuffer(handle, 64);
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->data(), made->data());
  EXPECT_EQ(device->useBuffer(handle, 65), nullptr);
}
