// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The luma blur's horizontal pass that is the same both ways along a row: its
// plane is the mean of the common pass on the row and of the common pass on
// the mirrored row, mirrored back (the common pass runs the two recursions
// in one order; mirrored, in the other), bit for bit on every path and worker
// count; a mirrored image gives the mirrored plane exactly, where the common
// pass differs near the row's ends.
#include <algorithm>
#include <cstdint>

#include "kernels/gaussian.h"
#include "qf_test_support.h"

namespace {

using qt::Ycc;

std::vector<float> pass(const qt::psdk::xDevice& d, const char* name, const std::vector<Ycc>& src, int w, int h,
                        double sigma) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(src));
  const auto plane = qt::image(d, qt::dims(w, h, 4));
  const auto rec = qt::psdk::kernels::gaussianRecord(qt::psdk::kernels::gaussianCoefficients(sigma), 0, 16);
  EXPECT_TRUE(qt::run(d, name, {qt::Arg::in(in), qt::Arg::out(plane), qt::Arg::bytes(rec)},
                      {std::uint32_t(h), std::uint32_t(1)}));
  return qt::asValues<float>(qt::bytesOf(*plane));
}

template <typename T>
std::vector<T> mirrored(const std::vector<T>& v, int w, int h) {
  std::vector<T> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = v[std::size_t(y) * w + (w - 1 - x)];
  return out;
}

constexpr const char* kSymmetric = "process_qf_gaussianPixelYccY_HSymmetric";
constexpr const char* kCommon = "process_gaussianPixelYccY_H";

TEST(SymmetricLumaBlur, MeanOfTheCommonPassBothWaysOnEveryPath) {
  const struct {
    int w, h;
    double sigma;
  } cases[] = {{64, 3, 3.0}, {37, 4, 5.4}, {5, 2, 3.0}, {2, 2, 12.0}, {1, 3, 3.0}, {4100, 2, 5.4}};
  std::uint32_t seed = 21;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", sigma " << c.sigma);
    const auto src = qt::randomYcc(std::size_t(c.w) * c.h, ++seed, false);
    const auto d0 = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
    const auto there = pass(*d0, kCommon, src, c.w, c.h, c.sigma);
    const auto back = mirrored(pass(*d0, kCommon, mirrored(src, c.w, c.h), c.w, c.h, c.sigma), c.w, c.h);
    std::vector<float> want(there.size());
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = (there[i] + back[i]) * 0.5f;
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      const auto got = pass(d, kSymmetric, src, c.w, c.h, c.sigma);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
    });
  }
}

// A ramp that ends in a step near the right end: the common pass gives the
// mirrored ramp a plane that is not the mirror image of the ramp's; this
// pass gives exactly the mirror image.
TEST(SymmetricLumaBlur, AMirroredRowGivesTheMirroredPlane) {
  const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
  const int w = 48;
  std::vector<Ycc> row;
  for (int x = 0; x < w; ++x) row.push_back(qt::ycc(x < w - 6 ? 300 * x : 30000));
  const auto flip = mirrored(row, w, 1);
  EXPECT_NE(pass(*d, kCommon, flip, w, 1, 5.4), mirrored(pass(*d, kCommon, row, w, 1, 5.4), w, 1));
  EXPECT_EQ(pass(*d, kSymmetric, flip, w, 1, 5.4), mirrored(pass(*d, kSymmetric, row, w, 1, 5.4), w, 1));
}

}  // namespace
