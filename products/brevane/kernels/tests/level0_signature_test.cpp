// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The level-0, preview and mask-doubling rows of the registry take their
// arguments in the order of the registry table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "retouch_support.h"

namespace {

namespace psdk = VT_PSDK_NS;

// Argument kinds: 0 image in, 1 image out, 2 buffer in, 4 record.
const std::vector<std::uint8_t> kLevel0 = {0, 0, 0, 0, 1, 0, 0, 0, 2, 2, 2, 2, 4};
const std::vector<std::uint8_t> kLevel0Mask = {0, 0, 1, 4};

TEST(Level0Registry, ArgumentKindsFollowTheTable) {
  psdk::xCPUDevice::buildKernelMap();
  struct Row {
    std::string name;
    std::size_t index;
    std::vector<std::uint8_t> kinds;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 12; ++i) {
    rows.push_back({std::string("process_bv_combineLevel0_") + rt::kLayouts[i].suffix, 6 + i, kLevel0});
    rows.push_back({std::string("process_bv_combineLevel0Mask_") + rt::kLayouts[i].suffix, 23 + i, kLevel0Mask});
  }
  rows.push_back({"process_bv_createPreviewMask", 18, {0, 0, 0, 1, 4}});
  rows.push_back({"process_scaleUp2BilinearMonoMask_stage1", 19, {0, 1, 1}});
  rows.push_back({"process_scaleUp2BilinearMonoMask_stage2", 20, {0, 1}});
  rows.push_back({"process_scaleUp2BilinearMultiMask_stage1", 21, {0, 1, 1}});
  rows.push_back({"process_scaleUp2BilinearMultiMask_stage2", 22, {0, 1}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto found = psdk::xKernel::_names.find(psdk::func::fnv1a64(r.name));
    ASSERT_NE(found, psdk::xKernel::_names.end());
    EXPECT_EQ(found->second, "func_" + std::to_string(r.index));
    EXPECT_EQ(psdk::xCPUDevice::_kernelSignatures[found->second], r.kinds);
  }
}

}  // namespace
