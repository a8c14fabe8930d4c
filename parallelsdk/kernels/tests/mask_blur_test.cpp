// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Mask blur stages, the face-mask maximum and the mask means.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using kt::Arg;

// Handed to the kernels as raw bytes, so field order and size are part of the contract: four
// groups of four floats and four 32-bit integers, 80 bytes in all. Each float group holds one
// coefficient for the four channels, not the four coefficients of one channel.
struct Rec4 {
  float b1[4], b2[4], b3[4], B[4];
  std::int32_t amount, columnBlock, zero[2];
};

// One step of the recursive filter: p1 is the nearest earlier result, p3 the farthest. The
// grouping matters, because the results are compared for exact float equality and another order of
// additions could round differently.
float stepRef(const Rec4& k, int l, float p3, float p2, float p1, float x) {
  return ((k.b3[l] * p3 + k.b2[l] * p2) + k.b1[l] * p1) + k.B[l] * x;
}

Rec4 recordOf(std::int32_t amount, std::int32_t block) {
  // One strength per channel (coefficients of sigma 1, 4, 9 and 20).
  const float k[4][4] = {{0.1253f, -0.0023f, 0.0001f, 0.8769f},
                         {1.4501f, -0.6312f, 0.0990f, 0.0821f},
                         {2.0510f, -1.3988f, 0.3180f, 0.0298f},
                         {2.4883f, -2.0558f, 0.5634f, 0.0041f}};
  // Value initialization also clears the two trailing integers, which nothing below sets.
  Rec4 r{};
  for (int l = 0; l < 4; ++l) {
    r.b1[l] = k[l][0];
    r.b2[l] = k[l][1];
    r.b3[l] = k[l][2];
    r.B[l] = k[l][3];
  }
  r.amount = amount;
  r.columnBlock = block;
  return r;
}

// The three stages by the formulas: the plane and the 16-bit output.
struct BlurRef {
  std::vector<float> plane;
  std::vector<std::uint16_t> out;
};
// Computes the expected result of all three stages in one go: rows first, then columns in place in
// the plane, then the optional sharpening and the 16-bit store. x is the normalized input of stage
// 1, while src8 is the 8-bit source that only the last step reads, and only with a positive
// amount.
BlurRef blurRef(const std::vector<float>& x, const std::vector<std::uint8_t>& src8, std::int32_t w, std::int32_t rows,
                const Rec4& k) {
  BlurRef ref{x, std::vector<std::uint16_t>(std::size_t(w) * rows * 4)};
  auto p = [&](std::int32_t r, std::int32_t c, int l) -> float& { return ref.plane[(std::size_t(r) * w + c) * 4 + l]; };
  for (std::int32_t r = 0; r < rows; ++r) {
    for (int l = 0; l < 4; ++l) {
      // Separate buffers keep the unfiltered row and the forward result intact while the next pass
      // runs; both are still needed for the edge values.
      std::vector<float> in(w), c(w), y(w);
      for (std::int32_t i = 0; i < w; ++i) in[i] = p(r, i, l);
      // All positions left of the row take the unfiltered first input, even after c[0] has been
      // computed. At i = 1 the three earlier values are therefore c[0], in[0] and in[0].
      auto cAt = [&](std::int32_t i) { return i < 0 ? in[0] : c[i]; };
      for (std::int32_t i = 0; i < w; ++i) c[i] = stepRef(k, l, cAt(i - 3), cAt(i - 2), cAt(i - 1), in[i]);
      // The mirror rule on the right: positions past the end take the last forward value c[w - 1],
      // not the backward result y[w - 1].
      auto yAt = [&](std::int32_t i) { return i >= w ? c[w - 1] : y[i]; };
      for (std::int32_t i = w - 1; i >= 0; --i) y[i] = stepRef(k, l, yAt(i + 3), yAt(i + 2), yAt(i + 1), c[i]);
      for (std::int32_t i = 0; i < w; ++i) p(r, i, l) = y[i];
    }
  }
  for (std::int32_t c = 0; c < w; ++c) {
    for (int l = 0; l < 4; ++l) {
      // The column edges differ from the row edges. Clamping reads the plane as it is being
      // overwritten, so at row 1 all three earlier values are the already filtered row 0, while at
      // row 0 they are its unfiltered value. The upward pass does the same at the last row.
      auto at = [&](std::int32_t r) { return p(std::clamp(r, 0, rows - 1), c, l); };
      for (std::int32_t r = 0; r < rows; ++r) p(r, c, l) = stepRef(k, l, at(r - 3), at(r - 2), at(r - 1), p(r, c, l));
      for (std::int32_t r = rows - 1; r >= 0; --r) p(r, c, l) = stepRef(k, l, at(r + 3), at(r + 2), at(r + 1), p(r, c, l));
    }
  }
  for (std::size_t i = 0; i < ref.out.size(); ++i) {
    float z = ref.plane[i];
    if (k.amount > 0) {
      const float s = static_cast<float>(src8[i]) / 255.0f;
      // Pushes the source away from the blur. With s = 0.5 and z = 0.4 an amount of 192 gives 0.6,
      // and 300 gives 0.65625. Only the local z changes, so the reference plane keeps the plain
      // blurred values.
      z = ((s - z) * static_cast<float>(k.amount)) / 192.0f + s;
    }
    const float scaled = z * 32768.0f;
    // NaN is tested first because it fails both comparisons and would reach the integer cast.
    // Large values are limited before the cast for the same reason; the fraction is then cut off,
    // not rounded.
    const std::int32_t q = std::isnan(scaled) ? 0 : scaled >= 65535.0f ? 65535 : scaled <= 0.0f ? 0 : std::int32_t(scaled);
    // Full scale is 32768, so 1.5, scaled to 49152, is stored as 32768.
    ref.out[i] = static_cast<std::uint16_t>(std::min(q, 32768));
  }
  return ref;
}

TEST(MaskBlurKernels, ThreeStagesMatchReference) {
  struct Case {
    bool sixteenBit;
    std::int32_t width, rows, block, amount;
  };
  // Width 1 has fewer columns than the filter has earlier values, and 37 by 8 and 21 by 5 leave a
  // narrower last block. The last two cases turn the sharpening on, one for each mask depth.
  const Case cases[] = {{false, 1, 4, 16, 0}, {false, 37, 11, 8, 0}, {true, 29, 6, 16, 0}, {false, 21, 9, 5, 300},
                        {true, 64, 3, 64, 192}};
  kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const Case& c : cases) {
      SCOPED_TRACE(label + (c.sixteenBit ? " mask16 " : " mask8 ") + std::to_string(c.width));
      const std::size_t n = std::size_t(c.width) * c.rows * 4;
      const auto src8 = kt::randomBytes(n, 41);
      const auto raw16 = kt::randomBytes(n * 2, 42);
      const auto mask8 = kt::image(device, kt::dims(c.width, c.rows, 4), src8);
      const auto mask16 = kt::image(device, kt::dims(c.width, c.rows, 8), raw16);
      const auto plane = kt::image(device, kt::dims(c.width, c.rows, 16));
      const auto out = kt::image(device, kt::dims(c.width, c.rows, 8));
      const Rec4 k = recordOf(c.amount, c.block);
      const auto rec = kt::recordOf(k);
      // Rounds up so that a partial block is still processed: 21 columns in blocks of 5 give 5
      // blocks, the last with a single column.
      const auto blocks = std::uint32_t((c.width + c.block - 1) / c.block);
      ASSERT_TRUE(kt::run(device, c.sixteenBit ? "process_guassianBlurMaskMask_stage1" : "process_guassianBlurMask8_stage1",
                          {Arg::in(c.sixteenBit ? mask16 : mask8), Arg::out(plane), Arg::bytes(rec)},
                          {std::uint32_t(c.rows), 1}));
      // The plane is both input and output here, so the stages must run in this order. Stage 1 is
      // dispatched per row, stages 2 and 3 per block of columns.
      ASSERT_TRUE(kt::run(device, "process_guassianBlurMask_stage2", {Arg::out(plane), Arg::bytes(rec)}, {blocks, 1}));
      // The source is the 8-bit mask even when stage 1 read the 16-bit one, which is why the
      // reference always takes src8.
      ASSERT_TRUE(kt::run(device, "process_guassianBlurMask_stage3",
                          {Arg::in(mask8), Arg::out(plane), Arg::out(out), Arg::bytes(rec)}, {blocks, 1}));
      std::vector<float> x(n);
      const auto v16 = kt::asValues<std::uint16_t>(raw16);
      // Both depths are normalized to 0 to 1, so the same reference serves them.
      for (std::size_t i = 0; i < n; ++i) x[i] = c.sixteenBit ? float(v16[i]) / 65535.0f : float(src8[i]) / 255.0f;
      const BlurRef ref = blurRef(x, src8, c.width, c.rows, k);
      // Exact equality, on every path: a kernel that fuses or regroups the filter arithmetic can
      // fail here. The plane is checked as well as the output, after stage 3 has finished its
      // upward pass.
      EXPECT_EQ(kt::asValues<float>(kt::bytesOf(*plane)), ref.plane);
      EXPECT_EQ(kt::asValues<std::uint16_t>(kt::bytesOf(*out)), ref.out);
    }
  });
}

// Stage 3 with identity coefficients stores the plane's values; the source
// is not read without an amount (here it has no memory at all).
TEST(MaskBlurKernels, StageThreeStoresWorkedValues) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Two pixels of four channels. Times 32768, 0.5 gives 16384, both 1.5 and 1e9 stop at 32768, and
  // negative values and NaN give 0.
  const std::vector<float> values = {1.0f, 1.5f, -0.2f, 0.5f, nan, 1e9f, -1e9f, 0.0f};
  const std::vector<std::uint16_t> expected = {32768, 32768, 0, 16384, 0, 32768, 0, 0};
  const auto plane = kt::image(device, kt::dims(2, 1, 16), kt::asBytes(values));
  const auto out = kt::image(device, kt::dims(2, 1, 8));
  const auto none = std::make_shared<psdk::xImage>();
  Rec4 k{};
  // With B at 1 and the other coefficients at 0 each filter step returns its own input, so only
  // the conversion to 16 bits is left to check.
  for (int l = 0; l < 4; ++l) k.B[l] = 1.0f;
  k.columnBlock = 16;
  ASSERT_TRUE(kt::run(device, "process_guassianBlurMask_stage3",
                      {Arg::in(none, kt::dims(2, 1, 4)), Arg::out(plane), Arg::out(out), Arg::bytes(kt::recordOf(k))},
                      {1, 1}));
  EXPECT_EQ(kt::asValues<std::uint16_t>(kt::bytesOf(*out)), expected);
}

TEST(MaskBlurKernels, RecordOfWrongSizeWritesZeroPlaneAndNoOutput) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  const auto src = kt::image(device, kt::dims(6, 3, 4), kt::randomBytes(72, 1));
  // The plane starts at 2.0 and the output with random bytes, so the checks at the end can tell a
  // plane that was cleared from one left alone, and an untouched output from a cleared one.
  const auto plane = kt::image(device, kt::dims(6, 3, 16), kt::asBytes(std::vector<float>(72, 2.0f)));
  const auto outBytes = kt::randomBytes(144, 2);
  const auto out = kt::image(device, kt::dims(6, 3, 8), outBytes);
  // 72 bytes instead of the 80 of Rec4. The calls are still expected to succeed.
  const std::vector<std::uint8_t> rec(72, 0x40);
  ASSERT_TRUE(kt::run(device, "process_guassianBlurMask8_stage1", {Arg::in(src), Arg::out(plane), Arg::bytes(rec)}, {3, 1}));
  ASSERT_TRUE(kt::run(device, "process_guassianBlurMask_stage2", {Arg::out(plane), Arg::bytes(rec)}, {6, 1}));
  ASSERT_TRUE(kt::run(device, "process_guassianBlurMask_stage3",
                      {Arg::in(src), Arg::out(plane), Arg::out(out), Arg::bytes(rec)}, {6, 1}));
  EXPECT_EQ(kt::asValues<float>(kt::bytesOf(*plane)), std::vector<float>(72, 0.0f));
  EXPECT_EQ(kt::bytesOf(*out), outBytes);
}

TEST(MaskCombining, FaceMasksMaximumOfTheCountedMasks) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  const psdk::xCPUDevice& device = *shared;
  const std::int32_t w = 5, rows = 3, pad = 8;  // the stride's spare pixel is combined too
  // Counts the spare pixel of each row: 3 rows of 5 + 1 pixels are 18. The dispatch is one flat
  // run over them, not rows by columns.
  const std::size_t pixels = std::size_t(rows) * (w + 1);
  std::vector<std::vector<std::uint8_t>> masks;
  std::vector<std::shared_ptr<psdk::xImage>> images;
  for (std::uint32_t m = 0; m < 5; ++m) {
    masks.push_back(kt::randomBytes(pixels * 8, 60 + m));
    images.push_back(kt::image(device, kt::dims(w, rows, 8, pad), masks.back()));
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
    int used;
  };
  // The count is held between 1 and the 5 masks given, so 0 and -3 use one mask and 7 uses all
  // five. The 8-byte record counts as 1 too, although its first four bytes read as an integer
  // would be far above 5.
  const Case cases[] = {{"count 1", kt::recordOf(std::int32_t{1}), 1},   {"count 0", kt::recordOf(std::int32_t{0}), 1},
                        {"count -3", kt::recordOf(std::int32_t{-3}), 1}, {"8-byte record", std::vector<std::uint8_t>(8, 3), 1},
                        {"count 3", kt::recordOf(std::int32_t{3}), 3},   {"count 7", kt::recordOf(std::int32_t{7}), 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = kt::image(device, kt::dims(w, rows, 8, pad));
    std::vector<Arg> args;
    for (const auto& img : images) args.push_back(Arg::in(img));
    args.push_back(Arg::out(out));
    args.push_back(Arg::bytes(c.record));
    ASSERT_TRUE(kt::run(device, "process_faceMasksCombine", args, {std::uint32_t(pixels), 1}));
    // Zero is the smallest 16-bit value, so the first mask passes through the maximum unchanged.
    std::vector<std::uint16_t> expected(pixels * 4, 0);
    for (int m = 0; m < c.used; ++m) {
      const auto v = kt::asValues<std::uint16_t>(masks[m]);
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::max(expected[i], v[i]);
    }
    EXPECT_EQ(kt::asValues<std::uint16_t>(kt::bytesOf(*out)), expected);
  }
}

TEST(MaskCombining, MeansOfThreeAndFiveMasks) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 4);
  const psdk::xCPUDevice& device = *shared;
  const std::size_t pixels = 7 * 3;
  for (const int count : {3, 5}) {
    SCOPED_TRACE(count);
    std::vector<std::vector<std::uint8_t>> masks;
    std::vector<Arg> args;
    for (int m = 0; m < count; ++m) {
      masks.push_back(kt::randomBytes(pixels * 4, 80 + m));
      // Fixes the first pixel so that the sum is 4 and the mean of three shows truncation: 4 / 3
      // is 1.
      if (m < 3) std::fill(masks.back().begin(), masks.back().begin() + 4, m == 2 ? 2 : 1);  // 1, 1, 2 gives 1
      args.push_back(Arg::in(kt::image(device, kt::dims(7, 3, 4), masks.back())));
    }
    // The output is the first mask itself: each pixel reads all inputs first.
    args.push_back(Arg::out(args.front().image));
    args.push_back(Arg::bytes(kt::recordOf(std::array<float, 4>{1, 1, 1, 1})));
    ASSERT_TRUE(kt::run(device, count == 3 ? "process_combineMasks3" : "process_combineMasks5", args,
                        {std::uint32_t(pixels), 1}));
    // Worked out from the host vectors, as the first image holds the result by now. The sum is
    // kept in an unsigned int, since five bytes can reach 1275.
    std::vector<std::uint8_t> expected(pixels * 4);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      unsigned sum = 0;
      for (const auto& m : masks) sum += m[i];
      expected[i] = static_cast<std::uint8_t>(sum / count);
    }
    const auto got = kt::bytesOf(*args.front().image);
    EXPECT_EQ(got, expected);
    if (count == 3) {
      EXPECT_EQ(got[0], 1);
    }
  }
}

TEST(MaskCombining, MeanOfThreeFloatImages) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  std::vector<std::vector<float>> v;
  std::vector<Arg> args;
  for (std::uint32_t m = 0; m < 3; ++m) {
    // The edge values make some sums NaN, for example an infinity plus its negative, and others
    // infinite.
    v.push_back(kt::edgeFloats(4 * 6, 90 + m));
    args.push_back(Arg::in(kt::image(device, kt::dims(3, 2, 16), kt::asBytes(v.back()))));
  }
  const auto out = kt::image(device, kt::dims(3, 2, 16));
  args.push_back(Arg::out(out));
  ASSERT_TRUE(kt::run(device, "process_meanOfThreeFloat", args, {6, 1}));
  const auto got = kt::asValues<float>(kt::bytesOf(*out));
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Add in this order and divide at the end; multiplying by a rounded third could change the
    // last bit.
    const float e = (v[0][i] + v[1][i] + v[2][i]) / 3.0f;
    // The byte comparison tells -0.0 from 0.0, which == would not. NaN results match whatever
    // their payload.
    EXPECT_TRUE(std::memcmp(&e, &got[i], 4) == 0 || (std::isnan(e) && std::isnan(got[i]))) << i;
  }
}

}  // namespace
