// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "registry_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace kt {

namespace psdk = VT_PSDK_NS;

// Rebuilds the kernel registry and checks it against a table of names, where a row's index k
// becomes the string "func_<k>" that the registry stores under the hash of that name. The checks
// share the static maps of xKernel and xCPUDevice, so each one calls buildKernelMap() first and
// can run in any order.
std::string registeredName(std::size_t k) { return "func_" + std::to_string(k); }

void expectEveryNameAtItsRow(std::span<const char* const> golden) {
  psdk::xCPUDevice::buildKernelMap();
  std::vector<std::uint64_t> hashes;
  for (std::size_t k = 0; k < golden.size(); ++k) {
    SCOPED_TRACE(golden[k]);
    const std::uint64_t h = psdk::func::fnv1a64(golden[k]);
    hashes.push_back(h);
    const auto found = psdk::xKernel::_names.find(h);
    // A fatal assert, because the next line dereferences the iterator; it leaves the function at
    // the first missing name.
    ASSERT_NE(found, psdk::xKernel::_names.end());
    EXPECT_EQ(found->second, registeredName(k));
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
  // One name per row, and no other.
  EXPECT_EQ(psdk::xKernel::_names.size(), golden.size());
}

void expectBodiesFrom(std::span<const char* const> golden, std::size_t first,
                      std::optional<std::pair<std::size_t, std::size_t>> freeRows) {
  psdk::xCPUDevice::buildKernelMap();
  for (std::size_t k = first; k < golden.size(); ++k) {
    SCOPED_TRACE(golden[k]);
    // Both ends count: {3, 5} frees rows 3, 4 and 5.
    const bool free = freeRows && k >= freeRows->first && k <= freeRows->second;
    EXPECT_EQ(psdk::xCPUDevice::containsFunction(registeredName(k)), !free);
  }
}

void expectRefillChangesNothing() {
  psdk::xCPUDevice::buildKernelMap();
  // A copy, not a reference, or the second fill would be compared with itself.
  const auto names = psdk::xKernel::_names;
  const auto count = psdk::xCPUDevice::_kernels.size();
  psdk::xCPUDevice::buildKernelMap();
  EXPECT_EQ(psdk::xKernel::_names, names);
  EXPECT_EQ(psdk::xCPUDevice::_kernels.size(), count);
}

}  // namespace kt
