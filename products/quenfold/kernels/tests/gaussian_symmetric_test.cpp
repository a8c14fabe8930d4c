// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The luma blur's horizontal pass that is the same both ways along a row: its
// plane is the mean of the common pass on the row and of the common pass on
// the mirrored row, mirrored back (the common pass runs the two recursions
// in one order; mirrored, in the other), bit for bit on every path and worker
// count; a mirrored image gives the mirrored plane exactly, where the common
// pass differs near the row's ends. The vertical pass likewise down the
// plane's columns, into the image's luma (sharpened at an amount of 1 or
// more): a reference written from the recursion, and an upside-down plane
// giving the upside-down image.
#include <algorithm>
#include <cstdint>
#include <string>

#include "kernels/gaussian.h"
#include "qf_test_support.h"

namespace {

using qt::Ycc;

constexpr const char* kSymmetric = "process_qf_gaussianPixelYccY_HSymmetric";
constexpr const char* kCommon = "process_gaussianPixelYccY_H";

std::vector<float> pass(const qt::psdk::xDevice& d, const char* name, const std::vector<Ycc>& src, int w, int h,
                        double sigma) {
  const auto in = qt::image(d, qt::dims(w, h, 8), qt::asBytes(src));
  const auto plane = qt::image(d, qt::dims(w, h, 4));
  const auto rec = qt::psdk::kernels::gaussianRecord(qt::psdk::kernels::gaussianCoefficients(sigma), 0, 16);
  // The symmetric pass takes eight rows per work row, the common one one.
  const int rowsPerWork = std::string(name) == kSymmetric ? 8 : 1;
  EXPECT_TRUE(qt::run(d, name, {qt::Arg::in(in), qt::Arg::out(plane), qt::Arg::bytes(rec)},
                      {std::uint32_t((h + rowsPerWork - 1) / rowsPerWork), std::uint32_t(1)}));
  return qt::asValues<float>(qt::bytesOf(*plane));
}

template <typename T>
std::vector<T> mirrored(const std::vector<T>& v, int w, int h) {
  std::vector<T> out(v.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[std::size_t(y) * w + x] = v[std::size_t(y) * w + (w - 1 - x)];
  return out;
}

TEST(SymmetricLumaBlur, MeanOfTheCommonPassBothWaysOnEveryPath) {
  const struct {
    int w, h;
    double sigma;
  } cases[] = {{64, 3, 3.0}, {37, 4, 5.4}, {5, 2, 3.0}, {2, 2, 12.0}, {1, 3, 3.0}, {4100, 2, 5.4}, {29, 19, 5.4}, {7, 14, 3.0}};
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

// The vertical pass over a w x h plane into the luma of an image (strips of
// 16 columns, one work row each).
std::vector<Ycc> vertical(const qt::psdk::xDevice& d, const std::vector<Ycc>& image, const std::vector<float>& plane,
                          int w, int h, double sigma, int amount) {
  const auto img = qt::image(d, qt::dims(w, h, 8), qt::asBytes(image));
  const auto pl = qt::image(d, qt::dims(w, h, 4), qt::asBytes(plane));
  const auto rec = qt::psdk::kernels::gaussianRecord(qt::psdk::kernels::gaussianCoefficients(sigma), amount, 16);
  EXPECT_TRUE(qt::run(d, "process_qf_gaussianPixelYccY_VSymmetric",
                      {qt::Arg::in(img), qt::Arg::in(pl), qt::Arg::out(img), qt::Arg::bytes(rec)},
                      {std::uint32_t((w + 15) / 16), std::uint32_t(1)}));
  return qt::asValues<Ycc>(qt::bytesOf(*img));
}

// Column x of the plane run down then up and up then down, each recursion's
// history its first value; the mean, sharpened against the image's luma as
// ((o - v) amount) / 192 + o, truncated into the luma and its sign bit.
std::vector<Ycc> verticalRef(const std::vector<Ycc>& image, const std::vector<float>& plane, int w, int h, double sigma,
                             int amount) {
  const auto k = qt::psdk::kernels::gaussianCoefficients(sigma);
  const auto recurse = [&](std::vector<float>& v, bool down) {
    const int first = down ? 0 : h - 1, step = down ? 1 : -1;
    float p1 = v[std::size_t(first)], p2 = p1, p3 = p1;
    for (int y = first, n = 0; n < h; ++n, y += step) {
      const float r = ((k.b3 * p3 + k.b2 * p2) + k.b1 * p1) + k.B * v[std::size_t(y)];
      v[std::size_t(y)] = r;
      p3 = p2;
      p2 = p1;
      p1 = r;
    }
  };
  std::vector<Ycc> out = image;
  for (int x = 0; x < w; ++x) {
    std::vector<float> a(static_cast<std::size_t>(h)), b;
    for (int y = 0; y < h; ++y) a[std::size_t(y)] = plane[std::size_t(y) * w + x];
    b = a;
    recurse(a, true);
    recurse(a, false);
    recurse(b, false);
    recurse(b, true);
    for (int y = 0; y < h; ++y) {
      Ycc& p = out[std::size_t(y) * w + x];
      float v = (a[std::size_t(y)] + b[std::size_t(y)]) * 0.5f;
      if (amount >= 1) {
        const auto o = static_cast<float>(qt::lumaOf(p));
        v = ((o - v) * static_cast<float>(amount)) / 192.0f + o;
      }
      const auto luma = static_cast<std::int32_t>(v);
      p = qt::ycc(luma, p.cr, p.cb, p.a & 0x7fff);
    }
  }
  return out;
}

TEST(SymmetricLumaBlur, VerticalPassMatchesTheReferenceAndTurnsUpsideDownOnEveryPath) {
  const struct {
    int w, h;
    double sigma;
    int amount;
  } cases[] = {{40, 37, 3.0, 0}, {17, 64, 5.4, 51}, {3, 2, 3.0, 0}, {1, 1, 12.0, 100}, {33, 9, 5.4, 1}, {29, 100, 3.0, 30}};
  std::uint32_t seed = 31;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", sigma " << c.sigma << ", amount " << c.amount);
    const auto image = qt::randomYcc(std::size_t(c.w) * c.h, ++seed, false);
    std::vector<float> plane(image.size());
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>(qt::lumaOf(image[i])) * 0.75f + 11.5f;
    const auto want = verticalRef(image, plane, c.w, c.h, c.sigma, c.amount);
    qt::forEachPath([&](const std::string& label, const qt::psdk::xCPUDevice& d) {
      SCOPED_TRACE(label);
      EXPECT_EQ(vertical(d, image, plane, c.w, c.h, c.sigma, c.amount), want);
    });
    const auto d = std::make_shared<qt::psdk::xCPUDevice>(qt::psdk::kExecutionInline);
    const auto flip = [&](const auto& v) {
      std::remove_cvref_t<decltype(v)> out(v.size());
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) out[std::size_t(y) * c.w + x] = v[std::size_t(c.h - 1 - y) * c.w + x];
      return out;
    };
    EXPECT_EQ(vertical(*d, flip(image), flip(plane), c.w, c.h, c.sigma, c.amount), flip(want));
  }
}

}  // namespace
