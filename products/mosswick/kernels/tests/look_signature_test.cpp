// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Rows 27 to 83 of the film-look registry hold kernels taking the
// arguments of their table rows, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parallelsdk/parallelsdk.h"

namespace {

namespace psdk = VT_PSDK_NS;

// Argument kinds: 0 read-only image, 1 writable image, 2 read-only buffer,
// 3 writable buffer, 4 byte record.
struct Row {
  int first, last;
  std::vector<std::uint8_t> kinds;
};
const Row kRows[] = {
    {27, 29, {0, 0, 1, 0, 0, 0, 4}},  // ARGB grain application
    {30, 42, {0, 1, 4}},              // highlight masks
    {43, 54, {0, 1}},                 // host writers
    {55, 55, {0, 1}},                 // halation input
    {56, 57, {0, 0, 1, 4}},           // halation and bloom colour
    {58, 58, {0, 0, 0, 0, 1, 4}},     // composite
    {59, 70, {0, 0, 0, 0, 1, 4}},     // mask display
    {71, 71, {0, 1, 4}},              // RGB scale
    {72, 72, {1, 4}},                 // downward pass
    {73, 73, {0, 1, 4}},              // horizontal pass from 16-bit
    {74, 74, {0, 1, 1, 4}},           // upward pass to 16-bit
    {75, 75, {0, 1, 4}},              // horizontal pass from float
    {76, 76, {0, 1, 1, 4}},           // upward pass to float
    {77, 82, {0, 1, 4}},              // box blurs with transpose
    {83, 83, {4, 2, 2, 2, 3}},        // colour lattice
};

TEST(FilmLookRegistry, LookKernelsTakeTheirRowsArguments) {
  psdk::xCPUDevice::buildKernelMap();
  for (const Row& row : kRows) {
    for (int k = row.first; k <= row.last; ++k) {
      const std::string name = "func_" + std::to_string(k);
      SCOPED_TRACE(name);
      ASSERT_TRUE(psdk::xCPUDevice::containsFunction(name));
      const auto found = psdk::xCPUDevice::_kernelSignatures.find(name);
      ASSERT_NE(found, psdk::xCPUDevice::_kernelSignatures.end());
      EXPECT_EQ(found->second, row.kinds);
    }
  }
}

}  // namespace
