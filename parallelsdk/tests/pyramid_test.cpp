// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Image pyramids.
#include "test_kernels.h"

using namespace psdk;
using common::Dimensions;

namespace {

// Rows are packed without padding, width * 8 bytes for four 16-bit words per pixel.
// RefilledLevelsReadCompletedLevels depends on this when it fills level 0 as one run of words.
Dimensions yccImage(std::int32_t width, std::int32_t rows) {
  Dimensions d;
  d.width = width;
  d.rows = rows;
  d.pixelBytes = 8;
  d.rowBytes = width * 8;
  d.pixelType = common::kPixelYCC;
  return d;
}

std::shared_ptr<xImage> base(const xDevice& device, std::int32_t width, std::int32_t rows) {
  return std::shared_ptr<xImage>(device.createImage(yccImage(width, rows)));
}

}  // namespace

// The table pins three roundings. The width is halved upwards (5 gives 3), the row count becomes
// rows / 2 + 1 (1080 gives 541, 1 gives 1), and rowBytes is the new width times pixelBytes rounded
// up to a multiple of 16: 15 * 8 = 120 gives 128, 4 * 3 = 12 gives 16.
TEST(Pyramid, NextLevelGeometry) {
  const struct {
    std::int32_t width, rows, pixelBytes;
    std::int32_t nextWidth, nextRows, nextRowBytes;
  } rows[] = {
      {1920, 1080, 8, 960, 541, 7680}, {960, 541, 8, 480, 271, 3840}, {30, 18, 8, 15, 10, 128},
      {3840, 2160, 8, 1920, 1081, 15360}, {1, 1, 8, 1, 1, 16}, {5, 2, 8, 3, 2, 32}, {7, 3, 3, 4, 2, 16},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.rows);
    Dimensions d = yccImage(row.width, row.rows);
    d.pixelBytes = row.pixelBytes;
    // Values unlike the expected ones, so that the checks below can tell a reset from a copy.
    // Offset, flip, total rows and planes describe one view and must not carry over to the next
    // level.
    d.xOffset = 3;
    d.flip = 1;
    d.totalRows = 99;
    d.planes = 2;
    const Dimensions n = xPyramid::nextDims(d);
    EXPECT_EQ(n.width, row.nextWidth);
    EXPECT_EQ(n.rows, row.nextRows);
    EXPECT_EQ(n.rowBytes, row.nextRowBytes);
    EXPECT_EQ(n.pixelBytes, row.pixelBytes);
    EXPECT_EQ(n.pixelType, common::kPixelYCC);
    EXPECT_EQ(n.planes, 1);
    EXPECT_EQ(n.xOffset, 0);
    EXPECT_EQ(n.flip, 0);
    EXPECT_EQ(n.totalRows, 0);
  }
}

TEST(Pyramid, BuildsItsLevelsOnTheDevice) {
  const auto device = cpuDevice(kExecutionInline);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, base(*device, 1920, 1080), 8, 0));
  const std::vector<std::pair<int, int>> expected = {{1920, 1080}, {960, 541}, {480, 271}, {240, 136},
                                                     {120, 69},    {60, 35},   {30, 18},   {15, 10}};
  ASSERT_EQ(pyramid.levels().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& level = *pyramid.levels()[i];
    EXPECT_EQ(std::make_pair(level.dims().width, level.dims().rows), expected[i]);
    ASSERT_NE(level.buffer(), nullptr);
    EXPECT_EQ(level.buffer()->size(), static_cast<std::size_t>(level.dims().rowBytes) * level.dims().rows);
  }
  EXPECT_EQ(pyramid.levels()[1]->dims().rowBytes, 7680);
  EXPECT_EQ(pyramid.levels()[7]->dims().rowBytes, 128);

  // A requested count of 0 is taken as 1, since the base is a level by itself.
  for (const std::size_t levels : {0u, 1u}) {
    xPyramid single;
    EXPECT_TRUE(single.build(device, base(*device, 64, 32), levels, 0));
    EXPECT_EQ(single.levels().size(), 1u);
  }
}

TEST(Pyramid, RefusedBuildsKeepThePyramid) {
  auto device = cpuDevice(kExecutionInline);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, base(*device, 64, 32), 3, 0));
  // Held to show by identity that the refused builds below leave the old levels in place.
  const auto first = pyramid.levels()[0];

  auto unallocated = std::make_shared<xImage>(yccImage(64, 32));
  EXPECT_FALSE(pyramid.build(device, std::move(unallocated), 3, 0));
  EXPECT_FALSE(pyramid.build(device, nullptr, 3, 0));
  std::weak_ptr<const xDevice> gone;
  {
    // The test's reference to this device ends with the block, which leaves gone expired. The base
    // passed with it comes from the live device, so the dead device is what the refusal is about.
    auto other = cpuDevice(kExecutionInline);
    gone = other;
  }
  EXPECT_FALSE(pyramid.build(gone, base(*device, 64, 32), 3, 0));
  ASSERT_EQ(pyramid.levels().size(), 3u);
  EXPECT_EQ(pyramid.levels()[0], first);
}

// The count includes the base, which is read and not written, so 3 queues 2 steps. 0 and counts
// above the 8 levels mean the whole pyramid, 7 steps. 1 leaves nothing to do and still succeeds.
TEST(Pyramid, RefillQueuesOneStepPerLevel) {
  const auto device = cpuDevice(kExecutionInline);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, base(*device, 1920, 1080), 8, 0));
  const struct {
    std::size_t count;
    std::size_t calls;
  } rows[] = {{3, 2}, {0, 7}, {20, 7}, {8, 7}, {1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    auto kernel = device->createKernel();
    ASSERT_TRUE(pyramid.refill(kernel.get(), row.count));
    ASSERT_EQ(kernel->entries().size(), row.calls);
    // Keys count from 0, so key i is also the level read and i + 1 the level written. Queue order
    // is thus level order, which the chain needs because a step reads what the step before it
    // wrote.
    for (const auto& [i, entry] : kernel->entries()) {
      EXPECT_EQ(entry.kernelName, "process_scaleDown2Average2x_2YCC");
      ASSERT_EQ(entry.arguments.size(), 2u);
      EXPECT_TRUE(entry.arguments[0].first);
      EXPECT_FALSE(entry.arguments[1].first);
      EXPECT_EQ(std::get<xImage::Descr>(entry.arguments[0].second).image.lock(), pyramid.levels()[i]);
      EXPECT_EQ(std::get<xImage::Descr>(entry.arguments[1].second).image.lock(), pyramid.levels()[i + 1]);
      const auto& d = pyramid.levels()[i + 1]->dims();
      EXPECT_EQ(entry.workSize, std::make_pair(static_cast<std::uint32_t>(d.rows), static_cast<std::uint32_t>(d.width)));
    }
  }
  EXPECT_FALSE(pyramid.refill(nullptr));
  xPyramid empty;
  auto kernel = device->createKernel();
  EXPECT_FALSE(empty.refill(kernel.get()));
  xPyramid single;
  ASSERT_TRUE(single.build(device, base(*device, 8, 8), 1, 0));
  EXPECT_TRUE(single.refill(kernel.get()));
  // Covers both calls above: the refused refill of the empty pyramid left nothing in the queue,
  // and a single level needs no step.
  EXPECT_TRUE(kernel->entries().empty());
}

TEST(Pyramid, RefilledLevelsReadCompletedLevels) {
  // Each level must be complete before the next step reads it; the expected
  // levels are built here level by level with the step's 3 x 3 average of
  // the YCC lanes (signed luma, 16-bit alpha, Cr, Cb).
  const auto device = cpuDevice(kExecutionAllButOne);
  // The levels come out as 37 x 29, 19 x 15, 10 x 8, 5 x 5 and 3 x 3, so both odd and even sources
  // are averaged.
  auto level0 = base(*device, 37, 29);
  // The pointer stays in use after the image is moved into the pyramid, which must keep this
  // memory as level 0.
  auto* words = reinterpret_cast<std::uint16_t*>(level0->buffer()->data());
  for (std::size_t i = 0; i < 37u * 29u * 4u; ++i) words[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, std::move(level0), 5, 0));
  auto kernel = device->createKernel();
  ASSERT_TRUE(pyramid.refill(kernel.get()));
  ASSERT_TRUE(kernel->run());

  // Word 0 is the luma magnitude, with its sign in the top bit of word 1. The other 15 bits of
  // word 1 are alpha, widened to 16 by repeating the lowest bit: 0x7fff gives 65535 and 1 gives 3.
  auto lane = [](const std::uint16_t* px, int w) -> std::int32_t {
    const std::int32_t a15 = px[1] & 0x7fff;
    switch (w) {
      case 0: return (px[1] & 0x8000) ? -std::int32_t{px[0]} : px[0];
      case 1: return 2 * a15 + (a15 & 1);
      default: return static_cast<std::int16_t>(px[w]);
    }
  };
  std::vector<std::uint16_t> previous(words, words + 37 * 29 * 4);
  Dimensions pd = pyramid.levels()[0]->dims();
  for (std::size_t l = 1; l < 5; ++l) {
    SCOPED_TRACE(l);
    const Dimensions d = pyramid.levels()[l]->dims();
    const auto* got = pyramid.levels()[l]->buffer()->data();
    std::vector<std::uint16_t> expected(static_cast<std::size_t>(d.width) * d.rows * 4);
    for (int y = 0; y < d.rows; ++y) {
      // With an even source height the last row would centre past the end: 8 rows make 5, and y =
      // 4 gives 8, clamped to 7. Columns need no such clamp, because 2 * x stays below the source
      // width.
      const int m = std::min(2 * y, pd.rows - 1);
      for (int x = 0; x < d.width; ++x) {
        std::int32_t v[4];
        for (int w = 0; w < 4; ++w) {
          std::int32_t sum = 0;
          // Neighbours past an edge repeat the edge, so the sum has nine terms everywhere and the
          // fixed factor holds.
          for (const int sy : {std::max(m - 1, 0), m, std::min(m + 1, pd.rows - 1)}) {
            for (const int sx : {std::max(2 * x - 1, 0), 2 * x, std::min(2 * x + 1, pd.width - 1)}) {
              sum += lane(&previous[(static_cast<std::size_t>(sy) * pd.width + sx) * 4], w);
            }
          }
          // The cast cuts towards zero after 0.5 is added: a sum of 9 gives 1.5 and so 1, a sum of
          // -18 gives -1.5 and so -1. The levels are compared exactly, so a different rounding
          // here would fail the test.
          v[w] = static_cast<std::int32_t>(static_cast<float>(sum) * 0.11111111f + 0.5f);
        }
        std::uint16_t* e = &expected[(static_cast<std::size_t>(y) * d.width + x) * 4];
        e[0] = static_cast<std::uint16_t>(v[0] < 0 ? -v[0] : v[0]);
        // Alpha drops back to 15 bits and shares its word with the luma sign. A luma average of 0
        // leaves the sign bit clear.
        e[1] = static_cast<std::uint16_t>(((v[1] >> 1) & 0x7fff) | (v[0] < 0 ? 0x8000 : 0));
        e[2] = static_cast<std::uint16_t>(v[2]);
        e[3] = static_cast<std::uint16_t>(v[3]);
        for (int w = 0; w < 4; ++w) {
          std::uint16_t stored;
          // The level is addressed by its stride because its rows may be padded (19 pixels are 152
          // bytes in a row of 160), while expected is packed.
          std::memcpy(&stored, got + static_cast<std::size_t>(y) * d.rowBytes + (x * 4 + w) * 2, 2);
          ASSERT_EQ(stored, e[w]) << "level " << l << " x " << x << " y " << y << " word " << w;
        }
      }
    }
    previous = std::move(expected);
    pd = d;
  }
}

// The last build argument is the global index of the base. Three levels from 2 answer to 2, 3 and
// 4, and the indexes on either side give null. levelCount includes the skipped indexes, 2 + 3 = 5.
TEST(Pyramid, LevelsAreLookedUpByGlobalIndex) {
  const auto device = cpuDevice(kExecutionInline);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, base(*device, 64, 64), 3, 2));
  EXPECT_EQ(pyramid.level(1), nullptr);
  EXPECT_EQ(pyramid.level(2), pyramid.levels()[0]);
  EXPECT_EQ(pyramid.level(4), pyramid.levels()[2]);
  EXPECT_EQ(pyramid.level(5), nullptr);
  EXPECT_EQ(pyramid.levelCount(), 5u);
}

TEST(Pyramid, ConversionsKeepTheLevelOffset) {
  const auto device = cpuDevice(kExecutionInline);
  xPyramid pyramid;
  ASSERT_TRUE(pyramid.build(device, base(*device, 64, 64), 3, 2));
  // Written before the conversions, so that shared and copied levels alike must show it.
  pyramid.levels()[0]->buffer()->data()[0] = 42;
  const std::unique_ptr<xPyramid> converted[] = {pyramid.wrap(), pyramid.copy(), pyramid.toHost(),
                                                 pyramid.toDevice(device)};
  for (const auto& p : converted) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->levelOffset(), 2u);
    EXPECT_EQ(p->level(0), nullptr);
    ASSERT_NE(p->level(2), nullptr);
    EXPECT_EQ(p->level(2)->buffer()->data()[0], 42);
    EXPECT_EQ(p->level(3)->dims(), pyramid.level(3)->dims());
  }
  // wrap shares the memory of its source, while copy has memory of its own.
  EXPECT_EQ(converted[0]->level(2)->buffer()->data(), pyramid.level(2)->buffer()->data());
  EXPECT_NE(converted[1]->level(2)->buffer()->data(), pyramid.level(2)->buffer()->data());
}

TEST(Pyramid, ConversionsOfUnallocatedLevels) {
  xPyramid pyramid;  // levels without memory, through a factory that gives none
  const auto device = cpuDevice(kExecutionInline);
  ASSERT_TRUE(pyramid.build(device, base(*device, 8, 8), 1, 0));
  // The factory yields no memory, so setup fails and leaves the level without a buffer. copy and
  // toHost then give null, while wrap passes the empty level on.
  ASSERT_FALSE(pyramid.levels()[0]->setup(xImage::Source(xImage::Factory([](std::size_t) { return nullptr; }))));
  EXPECT_EQ(pyramid.copy(), nullptr);
  EXPECT_EQ(pyramid.toHost(), nullptr);
  const auto wrapped = pyramid.wrap();
  ASSERT_NE(wrapped, nullptr);
  ASSERT_EQ(wrapped->levels().size(), 1u);
  EXPECT_EQ(wrapped->levels()[0]->buffer(), nullptr);
  // A pyramid without levels wraps to an empty one, not to null.
  EXPECT_EQ(xPyramid().wrap()->levels().size(), 0u);
}
