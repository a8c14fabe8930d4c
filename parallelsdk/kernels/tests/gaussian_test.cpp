// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Recursive Gaussian kernels against a per-pixel reference of the recursion,
// on every vector path and worker count, plus the queuing helpers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_test_support.h"
#include "kernels/gaussian.h"

namespace {

namespace psdk = VT_PSDK_NS;
namespace pk = psdk::kernels;
using kt::Arg;

// One-lane parameter record, handed to the kernels as raw bytes, so field order and the 32-byte
// size are part of the contract. RecordOfWrongSizeLeavesImageAndZeroesPlane passes 16 bytes
// instead to exercise the mismatch.
struct Rec1 {
  float b1, b2, b3, B;
  std::int32_t amount, columnBlock, zero[2];
};
// Four-lane counterpart, 80 bytes. Each coefficient is stored as an array over the lanes, so
// recordFor has to transpose its per-lane Lane values into it.
struct Rec4 {
  float b1[4], b2[4], b3[4], B[4];
  std::int32_t amount, columnBlock, zero[2];
};

// One recursion step; p1 is the nearest already filtered neighbour and p3 the farthest. The
// grouping of the sums matters because float addition is not associative and the tests compare
// results bit for bit, so reordering the terms would change low bits.
float stepRef(float b1, float b2, float b3, float B, float p3, float p2, float p1, float x) {
  return ((b3 * p3 + b2 * p2) + b1 * p1) + B * x;
}

// Plane of rows x width x lanes floats, index (r, c, l).
struct PlaneRef {
  std::int32_t width, rows, lanes;
  std::vector<float> v;
  // Lanes are interleaved within a pixel: with width 7 and 4 lanes, (2, 3, 1) is element (2 * 7 +
  // 3) * 4 + 1 = 69. Indices are not checked, so callers clamp them first.
  float& at(std::int32_t r, std::int32_t c, std::int32_t l) { return v[(std::size_t(r) * width + c) * lanes + l]; }
};

// Lane l's coefficients.
struct Lane {
  float b1, b2, b3, B;
};

// Filters each row and lane left to right into w, then right to left from w into y, and writes y
// back. k needs one entry per lane.
void horizontalRef(PlaneRef& p, const std::vector<Lane>& k) {
  for (std::int32_t r = 0; r < p.rows; ++r) {
    for (std::int32_t l = 0; l < p.lanes; ++l) {
      const Lane& c = k[l];
      const std::int32_t n = p.width;
      std::vector<float> x(n), w(n);
      for (std::int32_t i = 0; i < n; ++i) x[i] = p.at(r, i, l);
      // Positions left of the row repeat the raw first sample x[0], even after w[0] exists. Step 1
      // therefore reads w[0], x[0], x[0], which may differ from w[0] three times by rounding.
      auto wAt = [&](std::int32_t i) { return i < 0 ? x[0] : w[i]; };
      for (std::int32_t i = 0; i < n; ++i) w[i] = stepRef(c.b1, c.b2, c.b3, c.B, wAt(i - 3), wAt(i - 2), wAt(i - 1), x[i]);
      std::vector<float> y(n);
      // The backward run mirrors this: positions past the end take the last forward result w[n -
      // 1], not y[n - 1].
      auto yAt = [&](std::int32_t i) { return i >= n ? w[n - 1] : y[i]; };
      for (std::int32_t i = n - 1; i >= 0; --i) y[i] = stepRef(c.b1, c.b2, c.b3, c.B, yAt(i + 3), yAt(i + 2), yAt(i + 1), w[i]);
      for (std::int32_t i = 0; i < n; ++i) p.at(r, i, l) = y[i];
    }
  }
}

// Runs one direction in place, so a full vertical blur is a call with down true followed by one
// with down false. Unlike horizontalRef, positions outside the plane clamp to the edge row as it
// currently stands: raw while that row itself is computed, already filtered for the rows after it.
void verticalRef(PlaneRef& p, const std::vector<Lane>& k, bool down) {
  const std::int32_t last = p.rows - 1;
  for (std::int32_t c = 0; c < p.width; ++c) {
    for (std::int32_t l = 0; l < p.lanes; ++l) {
      const Lane& q = k[l];
      for (std::int32_t s = 0; s < p.rows; ++s) {
        const std::int32_t r = down ? s : last - s;
        auto at = [&](std::int32_t i) { return p.at(std::clamp(i, 0, last), c, l); };
        // d points back to the rows visited earlier. With 5 rows going up, the first step has r =
        // 4 and reads rows 7, 6 and 5, which all clamp to 4.
        const int d = down ? -1 : 1;
        p.at(r, c, l) = stepRef(q.b1, q.b2, q.b3, q.B, at(r + 3 * d), at(r + 2 * d), at(r + d), p.at(r, c, l));
      }
    }
  }
}

// YCC pixel words.
struct Ycc {
  // Luma is stored as sign and magnitude: y holds the magnitude and the top bit of a holds its
  // sign, leaving 15 bits for alpha. Pixels are copied to and from bytes with memcpy, so field
  // order and the 8-byte size must stay.
  std::uint16_t y, a;
  std::int16_t cr, cb;
};
std::int32_t luma(const Ycc& p) { return (p.a & 0x8000) ? -std::int32_t{p.y} : p.y; }
// Widens 15-bit alpha to 16 bits by doubling it and adding its low bit: 0x7fff gives 65535 and 1
// gives 3. Shifting right by one recovers the original value, which is how blurRef stores it.
std::int32_t a16(const Ycc& p) { return 2 * (p.a & 0x7fff) + (p.a & 1); }
// Replaces magnitude and sign but keeps the 15 alpha bits already in p.a. Magnitudes over 65535
// wrap to their low 16 bits, and the unsigned negation stays defined even for the smallest int32.
void putLuma(Ycc& p, std::int32_t v) {
  p.y = static_cast<std::uint16_t>(v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v));
  p.a = static_cast<std::uint16_t>((p.a & 0x7fff) | (v < 0 ? 0x8000 : 0));
}

enum class Family { YccY, Ycc, Rgba8, Rgba8R };
struct FamilyInfo {
  Family family;
  const char* name;
  std::int32_t pixelBytes, lanes;
};
// The name completes the kernel name in runBlur, and lanes is the number of floats per plane
// pixel. VerticalPassesOverEdgeValues picks entries 0 and 1 by position and relies on both having
// 8-byte pixels.
const FamilyInfo kFamilies[] = {{Family::YccY, "YccY", 8, 1},
                                {Family::Ycc, "Ycc", 8, 4},
                                {Family::Rgba8, "Rgba8", 4, 4},
                                {Family::Rgba8R, "Rgba8R", 4, 1}};

// Moves the original o away from the blurred v, with 192 meaning the whole difference: o = 1000, v
// = 1200 gives -200 + 1000 = 800. Multiplying before dividing is part of the exact result.
float sharpenRef(float o, float v, std::int32_t amount) {
  return ((o - v) * static_cast<float>(amount)) / 192.0f + o;
}

// The whole blur of a packed image (bytes) by the formulas.
std::vector<std::uint8_t> blurRef(const FamilyInfo& f, std::vector<std::uint8_t> img, std::int32_t width,
                                  std::int32_t rows, const std::vector<Lane>& k, std::int32_t amount,
                                  PlaneRef* planeOut = nullptr) {
  PlaneRef p{width, rows, f.lanes, std::vector<float>(std::size_t(width) * rows * f.lanes)};
  auto pixel = [&](std::int32_t r, std::int32_t c) { return img.data() + (std::size_t(r) * width + c) * f.pixelBytes; };
  // Reads the source pixel from img, which is also the output buffer. That works for sharpening
  // because the last loop computes all lanes of a pixel into q before it overwrites that pixel.
  auto input = [&](std::int32_t r, std::int32_t c, std::int32_t l) -> float {
    const std::uint8_t* px = pixel(r, c);
    if (f.pixelBytes == 4) return px[f.family == Family::Rgba8R ? 0 : l];
    Ycc y;
    std::memcpy(&y, px, 8);
    // This order defines the plane lanes: luma, cr, cb, alpha. The one-lane YccY family uses just
    // the first.
    const std::int32_t lanesV[4] = {luma(y), y.cr, y.cb, a16(y)};
    return static_cast<float>(lanesV[l]);
  };
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < width; ++c)
      for (std::int32_t l = 0; l < f.lanes; ++l) p.at(r, c, l) = input(r, c, l);
  horizontalRef(p, k);
  verticalRef(p, k, true);
  verticalRef(p, k, false);
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < width; ++c) {
      std::int32_t q[4];
      for (std::int32_t l = 0; l < f.lanes; ++l) {
        float v = p.at(r, c, l);
        // Amounts below 1 skip the mask and store the plain blur.
        if (amount >= 1) v = sharpenRef(input(r, c, l), v, amount);
        q[l] = kt::truncRef(v);
      }
      std::uint8_t* px = pixel(r, c);
      if (f.family == Family::Rgba8) {
        // The cast keeps the low 8 bits, so out-of-range results wrap instead of saturating: 256
        // becomes 0 and -1 becomes 255.
        for (int l = 0; l < 4; ++l) px[l] = static_cast<std::uint8_t>(q[l]);
      } else if (f.family == Family::Rgba8R) {
        // The other three bytes of the pixel keep their source values.
        px[0] = static_cast<std::uint8_t>(q[0]);
      } else {
        // Reloading the source pixel lets YccY keep its chroma and alpha bits, since only luma is
        // replaced for that family.
        Ycc y;
        std::memcpy(&y, px, 8);
        if (f.family == Family::Ycc) {
          // Must come before putLuma: this assignment clears the top bit of a, where putLuma then
          // records the luma sign.
          y.a = static_cast<std::uint16_t>((q[3] >> 1) & 0x7fff);
          y.cr = static_cast<std::int16_t>(q[1]);
          y.cb = static_cast<std::int16_t>(q[2]);
        }
        putLuma(y, q[0]);
        std::memcpy(px, &y, 8);
      }
    }
  }
  // The plane holds the blur before sharpening and before conversion to integers.
  if (planeOut != nullptr) *planeOut = p;
  return img;
}

// Picks the record type by lane count. For four-lane families k must hold at least four entries;
// the reserved words are zero.
std::vector<std::uint8_t> recordFor(const FamilyInfo& f, const std::vector<Lane>& k, std::int32_t amount,
                                    std::int32_t block) {
  if (f.lanes == 1) return kt::recordOf(Rec1{k[0].b1, k[0].b2, k[0].b3, k[0].B, amount, block, {0, 0}});
  Rec4 r{};
  for (int l = 0; l < 4; ++l) {
    r.b1[l] = k[l].b1;
    r.b2[l] = k[l].b2;
    r.b3[l] = k[l].b3;
    r.B[l] = k[l].B;
  }
  r.amount = amount;
  r.columnBlock = block;
  return kt::recordOf(r);
}

std::vector<Lane> lanesOf(const pk::GaussianCoefficients& c, std::int32_t lanes) {
  return std::vector<Lane>(lanes, Lane{c.b1, c.b2, c.b3, c.B});
}

// Runs the three passes on (view of) image with a plane of the view's size.
bool runBlur(const psdk::xCPUDevice& device, const FamilyInfo& f, const std::shared_ptr<psdk::xImage>& image,
             const psdk::common::Dimensions& view, const std::vector<std::uint8_t>& record, std::int32_t block,
             std::shared_ptr<psdk::xImage>* planeOut = nullptr) {
  // A fresh plane for each call, sized to the view rather than to the whole image.
  const auto plane = kt::image(device, kt::dims(view.width, view.rows, 4 * f.lanes));
  const std::string base = std::string("process_gaussianPixel") + f.name;
  // Rounds up so a partial last block gets its own work item: width 37 with block 16 gives (37 +
  // 15) / 16 = 3. A block of 0 or less means one item per column.
  const auto blocks = static_cast<std::uint32_t>(block > 0 ? (view.width + block - 1) / block : view.width);
  // The horizontal pass takes one work item per row, while the vertical passes take one per column
  // block. Each pass reads what the previous one left in the plane, so the order is fixed.
  bool ok = kt::run(device, base + "_H", {Arg::in(image, view), Arg::out(plane), Arg::bytes(record)},
                    {std::uint32_t(view.rows), 1});
  // With ok on the right of &&, this pass runs even after a failure, and the result is true only
  // if all three succeed.
  ok = kt::run(device, base + "_V_down", {Arg::out(plane), Arg::bytes(record)}, {blocks, 1}) && ok;
  // The image is bound both as input and output because sharpening needs the original pixels that
  // this pass replaces.
  ok = kt::run(device, base + "_V_up", {Arg::in(image, view), Arg::out(plane), Arg::out(image, view), Arg::bytes(record)},
               {blocks, 1}) && ok;
  if (planeOut != nullptr) *planeOut = plane;
  return ok;
}

TEST(GaussianKernels, MatchReferenceOnEveryPath) {
  struct Size {
    std::int32_t width, rows, block;
  };
  // Width 1 is shorter than the three-step history, and the others leave a partial last block: 7 =
  // 4 + 3, 37 = 2 * 16 + 5, 67 = 2 * 32 + 3.
  const Size sizes[] = {{1, 3, 16}, {7, 5, 4}, {37, 19, 16}, {67, 9, 32}};
  const pk::GaussianCoefficients narrow = pk::gaussianCoefficients(1.0), wide = pk::gaussianCoefficients(14.0);
  kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const FamilyInfo& f : kFamilies) {
      for (const Size& s : sizes) {
        for (const std::int32_t amount : {0, 192, 500}) {
          SCOPED_TRACE(label + " " + f.name + " width " + std::to_string(s.width) + " amount " + std::to_string(amount));
          std::vector<Lane> k = lanesOf(amount == 0 ? wide : narrow, f.lanes);
          // Differs from the other lanes only at amount 0, where they use the wide coefficients.
          if (f.lanes == 4) k[2] = lanesOf(narrow, 1)[0];  // lanes keep their own coefficients
          const auto dims = kt::dims(s.width, s.rows, f.pixelBytes);
          const auto bytes = kt::randomBytes(std::size_t(s.width) * s.rows * f.pixelBytes, 7u + s.width);
          const auto image = kt::image(device, dims, bytes);
          std::shared_ptr<psdk::xImage> plane;
          ASSERT_TRUE(runBlur(device, f, image, dims, recordFor(f, k, amount, s.block), s.block, &plane));
          PlaneRef ref;
          // This call also fills ref, so it has to precede the plane comparison.
          EXPECT_EQ(kt::bytesOf(*image), blurRef(f, bytes, s.width, s.rows, k, amount, &ref));
          EXPECT_EQ(kt::bytesOf(*plane), kt::asBytes(ref.v)) << "the plane keeps the blurred values";
        }
      }
    }
  });
}

// A flipped view with offsets into a larger image: only the view's pixels
// change, each as the packed blur of the view's pixels would.
TEST(GaussianKernels, BlurThroughFlippedOffsetView) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  const psdk::xCPUDevice& device = *shared;
  for (const FamilyInfo& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::int32_t W = 23, R = 11, vw = 13, vr = 7, x0 = 5, y0 = 2;
    const auto full = kt::dims(W, R, f.pixelBytes, 8);
    const auto bytes = kt::randomBytes(std::size_t(full.rowBytes) * R, 99);
    const auto image = kt::image(device, full, bytes);
    auto view = full;
    view.width = vw;
    view.rows = vr;
    view.xOffset = x0;
    view.yOffset = y0;
    view.flip = 1;
    // Stored row of view row r: R - 1 - (r + y0).
    std::vector<std::uint8_t> packed(std::size_t(vw) * vr * f.pixelBytes);
    // With these numbers view row 0 is stored in row 8 and view row 6 in row 2.
    auto stored = [&](std::int32_t r) { return std::size_t(R - 1 - (r + y0)) * full.rowBytes + std::size_t(x0) * f.pixelBytes; };
    for (std::int32_t r = 0; r < vr; ++r)
      std::memcpy(&packed[std::size_t(r) * vw * f.pixelBytes], &bytes[stored(r)], std::size_t(vw) * f.pixelBytes);
    const auto k = lanesOf(pk::gaussianCoefficients(6.0), f.lanes);
    ASSERT_TRUE(runBlur(device, f, image, view, recordFor(f, k, 192, 4), 4));
    const auto expectedView = blurRef(f, packed, vw, vr, k, 192);
    // Starting from the original bytes makes the comparison also catch writes outside the view.
    auto expected = bytes;
    for (std::int32_t r = 0; r < vr; ++r)
      std::memcpy(&expected[stored(r)], &expectedView[std::size_t(r) * vw * f.pixelBytes], std::size_t(vw) * f.pixelBytes);
    EXPECT_EQ(kt::bytesOf(*image), expected);
  }
}

// The vertical passes over planes holding NaN, infinities, negative and
// large values: the grouped paths give exactly the per-column results.
TEST(GaussianKernels, VerticalPassesOverEdgeValues) {
  const std::int32_t width = 29, rows = 13;
  for (const FamilyInfo& f : {kFamilies[0], kFamilies[1]}) {
    const auto planeValues = kt::edgeFloats(std::size_t(width) * rows * f.lanes, 5);
    const auto k = lanesOf(pk::gaussianCoefficients(9.0), f.lanes);
    PlaneRef ref{width, rows, f.lanes, planeValues};
    verticalRef(ref, k, true);
    verticalRef(ref, k, false);
    kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
      SCOPED_TRACE(label + " " + f.name);
      const auto plane = kt::image(device, kt::dims(width, rows, 4 * f.lanes), kt::asBytes(planeValues));
      const auto image = kt::image(device, kt::dims(width, rows, 8));
      // Block 8 over 29 columns needs 4 work items, which is the grid passed to both passes below.
      const auto record = recordFor(f, k, 0, 8);
      const std::string base = std::string("process_gaussianPixel") + f.name;
      ASSERT_TRUE(kt::run(device, base + "_V_down", {Arg::out(plane), Arg::bytes(record)}, {4, 1}));
      ASSERT_TRUE(kt::run(device, base + "_V_up", {Arg::in(image), Arg::out(plane), Arg::out(image), Arg::bytes(record)},
                          {4, 1}));
      const auto got = kt::asValues<float>(kt::bytesOf(*plane));
      ASSERT_EQ(got.size(), ref.v.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Bits are compared, so 0.0 and -0.0 count as different, but two NaNs match whatever their
        // sign and payload.
        const bool same = std::memcmp(&got[i], &ref.v[i], 4) == 0 || (std::isnan(got[i]) && std::isnan(ref.v[i]));
        EXPECT_TRUE(same) << "value " << i << ": " << got[i] << " vs " << ref.v[i];
      }
    });
  }
}

// Worked examples of the upward pass with a plane that already holds the
// blurred values (identity coefficients keep them).
TEST(GaussianKernels, UnsharpMaskWorkedExamples) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  struct Case {
    float blurred;
    std::int32_t amount;
    std::uint16_t y, alphaWord;
  };
  // Source luma is 1000. Blurred 2500 at 192 gives (1000 - 2500) + 1000 = -500, stored as
  // magnitude 500 with the sign bit turning 0x1234 into 0x9234. Amount 0 stores the blurred 1200
  // itself.
  const Case cases[] = {{1200.0f, 192, 800, 0x1234}, {2500.0f, 192, 500, 0x9234}, {1200.0f, 0, 1200, 0x1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blurred);
    const Ycc src{1000, 0x1234, -77, 55};
    std::vector<Ycc> pixels(3, src);
    const auto image = kt::image(device, kt::dims(3, 1, 8), kt::asBytes(pixels));
    const auto plane = kt::image(device, kt::dims(3, 1, 4), kt::asBytes(std::vector<float>(3, c.blurred)));
    const auto record = kt::recordOf(Rec1{0, 0, 0, 1, c.amount, 16, {0, 0}});
    ASSERT_TRUE(kt::run(device, "process_gaussianPixelYccY_V_up",
                        {Arg::in(image), Arg::out(plane), Arg::out(image), Arg::bytes(record)}, {1, 1}));
    for (const Ycc& p : kt::asValues<Ycc>(kt::bytesOf(*image))) {
      EXPECT_EQ(p.y, c.y);
      EXPECT_EQ(p.a, c.alphaWord);
      EXPECT_EQ(p.cr, -77);
      EXPECT_EQ(p.cb, 55);
    }
  }
}

TEST(GaussianKernels, RecordOfWrongSizeLeavesImageAndZeroesPlane) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  const auto bytes = kt::randomBytes(9 * 4 * 8, 3);
  const auto image = kt::image(device, kt::dims(9, 4, 8), bytes);
  // A nonzero start value shows that the zeros expected at the end were written by the kernels.
  const auto plane = kt::image(device, kt::dims(9, 4, 4), kt::asBytes(std::vector<float>(36, 5.0f)));
  const std::vector<std::uint8_t> record(16, 0x3f);
  // A record of the wrong size is not reported as an error: the runs still have to return true.
  ASSERT_TRUE(kt::run(device, "process_gaussianPixelYccY_H", {Arg::in(image), Arg::out(plane), Arg::bytes(record)}, {4, 1}));
  ASSERT_TRUE(kt::run(device, "process_gaussianPixelYccY_V_down", {Arg::out(plane), Arg::bytes(record)}, {9, 1}));
  ASSERT_TRUE(kt::run(device, "process_gaussianPixelYccY_V_up",
                      {Arg::in(image), Arg::out(plane), Arg::out(image), Arg::bytes(record)}, {9, 1}));
  EXPECT_EQ(kt::bytesOf(*image), bytes);
  EXPECT_EQ(kt::asValues<float>(kt::bytesOf(*plane)), std::vector<float>(36, 0.0f));
}

TEST(GaussianQueueing, Coefficients) {
  struct Case {
    double sigma, q;
  };
  // Sigmas 1 and 2 expect practically the same q, while 12 enters its formula as a quarter, 3.0.
  const Case cases[] = {{1.0, static_cast<double>(0.1147705f)},
                        {2.0, 0.11477050162639557},
                        {3.0, 3.97156 - 4.14554 * std::sqrt(0.7983175)},
                        {12.0, 0.98711 * 3.0 - 0.9633}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    const double q = c.q, b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
    const double c1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
    const double c2 = -(1.4281 * q * q + 1.26661 * q * q * q), c3 = 0.422205 * q * q * q;
    const pk::GaussianCoefficients k = pk::gaussianCoefficients(c.sigma);
    EXPECT_NEAR(k.b1, c1 / b0, 1e-7);
    EXPECT_NEAR(k.b2, c2 / b0, 1e-7);
    EXPECT_NEAR(k.b3, c3 / b0, 1e-7);
    EXPECT_NEAR(k.B, 1.0 - (c1 + c2 + c3) / b0, 1e-7);
    // Coefficients summing to 1 keep a constant area at its value through each pass, up to
    // rounding.
    EXPECT_NEAR(double(k.b1) + k.b2 + k.b3 + k.B, 1.0, 1e-6);
  }
}

// The expected block comes from m = width / (32 * threads) in integer division, rounded to a power
// of two through log2, with 16 as the minimum. The 2880 and 3072 cases sit on either side of a
// rounding step.
TEST(GaussianQueueing, ColumnBlock) {
  struct Case {
    bool cpu;
    std::int32_t threads, width, block;
  };
  const Case cases[] = {
      {true, 8, 1920, 16},   // 1920 / 256 = 7: 2^3 = 8, raised to 16
      {true, 2, 8192, 128},  // 8192 / 64 = 128
      {true, 1, 8192, 128},  // fewer than 3 threads count as 2
      {true, 2, 2880, 32},   // m = 45: log2 45 + 0.5 truncates to 5
      {true, 2, 3072, 64},   // m = 48: to 6
      {true, 8, 100, 16},    // m = 0
      {false, 8, 1920, 1},   // any other device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(pk::gaussianColumnBlock(c.cpu, c.threads, c.width), c.block);
  }
  // The second overload gets the device and thread count from the kernel object. Width 1920 gives
  // 16 here for 8 threads as well as for 9.
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 9);
  EXPECT_EQ(pk::gaussianColumnBlock(*device->createKernel(), 1920), 16);
}

// The queuing helper's blur equals the reference with its own coefficients
// and column block, for 1 and for several workers.
TEST(GaussianQueueing, QueuedBlurMatchesReference) {
  for (const auto& [mode, hw] : {std::pair{psdk::kExecutionInline, 1u}, std::pair{psdk::kExecutionAllButOne, 5u}}) {
    const auto device = std::make_shared<psdk::xCPUDevice>(mode, hw);
    for (const FamilyInfo& f : kFamilies) {
      SCOPED_TRACE(std::string(f.name) + " workers " + std::to_string(device->threads()));
      const std::int32_t width = 45, rows = 17;
      const auto bytes = kt::randomBytes(std::size_t(width) * rows * f.pixelBytes, 11);
      const auto image = kt::image(*device, kt::dims(width, rows, f.pixelBytes), bytes);
      auto queue = device->createKernel();
      // This only queues the work; the pixels are compared after run(). Amount 64 adds a third of
      // the difference between original and blur.
      ASSERT_TRUE(pk::queueGaussianBlur(*queue, f.family == Family::YccY    ? pk::GaussianFamily::YccY
                                                : f.family == Family::Ycc   ? pk::GaussianFamily::Ycc
                                                : f.family == Family::Rgba8 ? pk::GaussianFamily::Rgba8
                                                                            : pk::GaussianFamily::Rgba8R,
                                        image, 3.0, 64));
      ASSERT_TRUE(queue->run());
      // blurRef takes no column block, so whichever block the helper picks must not change a
      // single byte.
      EXPECT_EQ(kt::bytesOf(*image), blurRef(f, bytes, width, rows, lanesOf(pk::gaussianCoefficients(3.0), f.lanes), 64));
    }
  }
}

}  // namespace
