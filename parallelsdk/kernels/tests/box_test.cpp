// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Running-sum box filters written transposed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using kt::Arg;

struct BoxRecord {
  float radius;
  std::int32_t length;
  float threshold;
};
struct ChannelRecord {
  float radius[4];
  std::int32_t length;
};

// The filter of one channel of one row of n values (already scaled): the
// window [j - k, j + k] clamped into the row, fraction f on the two pixels
// beyond it, divided by 2r + 1; results rounded, clamped and shifted.
std::vector<std::int32_t> boxRef(const std::vector<float>& v, float radius, float threshold, int shift) {
  const std::int64_t n = std::int64_t(v.size()), k = std::int64_t(radius);
  const float f = radius - float(k), d = 2.0f * f + float(2 * k + 1);
  auto at = [&](std::int64_t x) { return v[std::size_t(std::clamp<std::int64_t>(x, 0, n - 1))]; };
  // Initial sum: (k + 1) copies of the first value, the real neighbours, then
  // the copies of the last value that the clamped window holds.
  const std::int64_t real = std::min(k, n - 1);
  float s = float(k + 1) * v[0];
  for (std::int64_t x = 1; x <= real; ++x) s = s + v[std::size_t(x)];
  if (k > real) s = s + float(k - real) * v[std::size_t(n - 1)];
  std::vector<std::int32_t> out;
  for (std::int64_t j = 0; j < n; ++j) {
    float a = (s + f * (at(j + k + 1) + at(j - k - 1))) / d;
    if (threshold > 0) a = a >= threshold ? 65535.0f : 0.0f;
    out.push_back(std::clamp<std::int32_t>(kt::truncRef(a + 0.5f), 0, 65535) >> shift);
    s = (s + at(j + k + 1)) - at(j - k);
  }
  return out;
}

// Runs a box kernel over a source of w x rows pixels of inBytes per pixel into
// a transposed output; returns the output channels.
std::vector<std::uint32_t> runBox(const psdk::xDevice& device, const std::string& name, std::int32_t w, std::int32_t rows,
                                  int inBytes, int outBytes, const std::vector<std::uint8_t>& src,
                                  const std::vector<std::uint8_t>& record) {
  const auto in = kt::image(device, kt::dims(w, rows, inBytes), src);
  const auto out = kt::image(device, kt::dims(rows, w, outBytes));
  EXPECT_TRUE(kt::run(device, name, {Arg::in(in), Arg::out(out), Arg::bytes(record)}, {std::uint32_t(rows), 1}));
  const auto bytes = kt::bytesOf(*out);
  std::vector<std::uint32_t> channels;
  for (std::size_t i = 0; i < bytes.size(); i += outBytes / 4) {
    channels.push_back(outBytes == 4 ? bytes[i] : std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8);
  }
  return channels;
}

// Reference of a whole box kernel: channel c of source (i, x) scaled, filtered
// along the row, written at output (x, i).
std::vector<std::uint32_t> runRef(std::int32_t w, std::int32_t rows, int inBytes, int outBytes,
                                  const std::vector<std::uint8_t>& src, const std::array<float, 4>& radius, float threshold) {
  std::vector<std::uint32_t> out(std::size_t(w) * rows * 4);
  const float scale = inBytes == 4 && outBytes == 4 ? 256.0f : inBytes == 4 ? 256.0f : 1.0f;
  const int shift = outBytes == 4 ? 8 : 0;
  for (std::int32_t i = 0; i < rows; ++i) {
    for (int c = 0; c < 4; ++c) {
      std::vector<float> v(w);
      for (std::int32_t x = 0; x < w; ++x) {
        const std::size_t p = (std::size_t(i) * w + x) * 4 + c;
        v[x] = float(inBytes == 4 ? src[p] : std::uint32_t(src[2 * p]) | std::uint32_t(src[2 * p + 1]) << 8) * scale;
      }
      const auto r = boxRef(v, radius[c], threshold, shift);
      for (std::int32_t x = 0; x < w; ++x) out[(std::size_t(x) * rows + i) * 4 + c] = std::uint32_t(r[x]);
    }
  }
  return out;
}

TEST(BoxKernels, MatchReference) {
  struct Case {
    float radius, threshold;
    std::int32_t width, rows;
  };
  const Case cases[] = {{0.0f, 0, 9, 4},  {1.5f, 0, 17, 5}, {2.25f, 0, 1, 3},     {7.0f, 0, 40, 3},
                        {30.6f, 0, 11, 2}, {3.5f, 30000, 23, 4}, {400.0f, 0, 5, 2}};
  kt::forEachPath([&](const std::string& label, const psdk::xCPUDevice& device) {
    for (const Case& c : cases) {
      SCOPED_TRACE(label + " radius " + std::to_string(c.radius) + " width " + std::to_string(c.width));
      const auto src8 = kt::randomBytes(std::size_t(c.width) * c.rows * 4, 5);
      const auto src16 = kt::randomBytes(std::size_t(c.width) * c.rows * 8, 6);
      const auto rec = kt::recordOf(BoxRecord{c.radius, c.width, c.threshold});
      const std::array<float, 4> r = {c.radius, c.radius, c.radius, c.radius};
      EXPECT_EQ(runBox(device, "process_boxBlurHorTransposeMask8", c.width, c.rows, 4, 4, src8, rec),
                runRef(c.width, c.rows, 4, 4, src8, r, c.threshold));
      EXPECT_EQ(runBox(device, "process_boxBlurHorTransposeMask16", c.width, c.rows, 8, 8, src16, rec),
                runRef(c.width, c.rows, 8, 8, src16, r, c.threshold));
      const std::array<float, 4> radii = {c.radius, c.radius * 0.5f, c.radius + 1.25f, 0.0f};
      const auto crec = kt::recordOf(ChannelRecord{{radii[0], radii[1], radii[2], radii[3]}, c.width});
      EXPECT_EQ(runBox(device, "process_boxBlurChannelsHorTransposeMask16", c.width, c.rows, 8, 8, src16, crec),
                runRef(c.width, c.rows, 8, 8, src16, radii, 0));
      EXPECT_EQ(runBox(device, "process_boxBlurChannelsHorTransposeMask8to16", c.width, c.rows, 4, 8, src8, crec),
                runRef(c.width, c.rows, 4, 8, src8, radii, 0));
      EXPECT_EQ(runBox(device, "process_boxBlurChannelsHorTransposeMask16to8", c.width, c.rows, 8, 4, src16, crec),
                runRef(c.width, c.rows, 8, 4, src16, radii, 0));
    }
  });
}

// Worked rows of one channel (all four channels equal).
TEST(BoxKernels, WorkedRows) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  struct Case {
    const char* name;
    bool sixteenBit;
    std::vector<std::uint32_t> row;
    float radius, threshold;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"radius 0 transposes", false, {3, 200, 17, 255}, 0.0f, 0, {3, 200, 17, 255}},
      // Three pixels fully and the next on each side by half, over 4:
      // pixel 1: (0 + 40 + 80 + 0.5 (0 + 120)) / 4 = 45.
      {"radius 1.5", false, {0, 40, 80, 120, 160}, 1.5f, 0, {20, 45, 80, 115, 140}},
      // A radius beyond the row: the first sum holds the copies of the last
      // pixel that the clamped window covers, as every later sum does, so a
      // constant row stays constant and the first pixel is not darkened.
      {"radius beyond the row", false, {200, 200, 200}, 6.0f, 0, {200, 200, 200}},
      {"radius beyond a ramp", false, {0, 90, 180}, 4.0f, 0, {70, 90, 110}},
      // Averages of exactly 32767.5 (pixel 1, then pixels 0 and 2) reach the
      // threshold; 32767.25 and 32767 do not.
      {"threshold reached", true, {32768, 32767, 32768}, 0.5f, 32767.5f, {65535, 65535, 65535}},
      {"threshold missed", true, {32768, 32766, 32768}, 0.5f, 32767.5f, {65535, 0, 65535}},
      {"threshold just below", true, {32767, 32767, 32768}, 0.5f, 32767.5f, {0, 0, 65535}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t n = std::int32_t(c.row.size());
    std::vector<std::uint8_t> src;
    for (const auto v : c.row) {
      for (int ch = 0; ch < 4; ++ch) {
        src.push_back(static_cast<std::uint8_t>(v));
        if (c.sixteenBit) src.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    }
    const int bytes = c.sixteenBit ? 8 : 4;
    const auto got = runBox(device, c.sixteenBit ? "process_boxBlurHorTransposeMask16" : "process_boxBlurHorTransposeMask8",
                            n, 1, bytes, bytes, src, kt::recordOf(BoxRecord{c.radius, n, c.threshold}));
    std::vector<std::uint32_t> expected;
    for (const auto v : c.expected) expected.insert(expected.end(), 4, v);
    EXPECT_EQ(got, expected);
  }
}

TEST(BoxKernels, LengthZeroWritesNothing) {
  const auto shared = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  const psdk::xCPUDevice& device = *shared;
  const auto in = kt::image(device, kt::dims(4, 2, 4), kt::randomBytes(32, 1));
  const auto before = kt::randomBytes(32, 2);
  const auto out = kt::image(device, kt::dims(2, 4, 4), before);
  ASSERT_TRUE(kt::run(device, "process_boxBlurHorTransposeMask8",
                      {Arg::in(in), Arg::out(out), Arg::bytes(kt::recordOf(BoxRecord{2.0f, 0, 0}))}, {2, 1}));
  EXPECT_EQ(kt::bytesOf(*out), before);
}

// Two passes make the 2-D blur: the second one filters the columns back into
// the mask's own geometry.
TEST(BoxKernels, TwoPassBlurBackIntoTheMask) {
  const auto device = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionAllButOne, 5);
  const std::int32_t w = 19, rows = 7;
  const auto src = kt::randomBytes(std::size_t(w) * rows * 4, 8);
  const auto mask = kt::image(*device, kt::dims(w, rows, 4), src);
  const auto temp = kt::image(*device, kt::dims(rows, w, 4));
  auto queue = device->createKernel();
  queue->add("process_boxBlurHorTransposeMask8").param(mask, true).param(temp, false).param(kt::recordOf(BoxRecord{2.5f, w, 0}))
      .workSize = {std::uint32_t(rows), 1};
  queue->add("process_boxBlurHorTransposeMask8").param(temp, true).param(mask, false)
      .param(kt::recordOf(BoxRecord{1.0f, rows, 20000.0f})).workSize = {std::uint32_t(w), 1};
  ASSERT_TRUE(queue->run());
  const auto first = runRef(w, rows, 4, 4, src, {2.5f, 2.5f, 2.5f, 2.5f}, 0);
  std::vector<std::uint8_t> mid(first.begin(), first.end());
  const auto second = runRef(rows, w, 4, 4, mid, {1.0f, 1.0f, 1.0f, 1.0f}, 20000.0f);
  EXPECT_EQ(kt::bytesOf(*mask), std::vector<std::uint8_t>(second.begin(), second.end()));
}

}  // namespace
