// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Tile grids over images, and the kernel queue's named images.
#include "brevane/image_tile_view.h"

#include <thread>

#include "bv_test_support.h"

namespace {

namespace psdk = VT_PSDK_NS;
using Tile = psdk::xImageTileView::Tile;

// Describes the answer for a tile that does not exist: zero size, zero position and no data. The
// dimensions are those of a default object, whose plane count is 1 and not 0.
void expectEmpty(const Tile& t) {
  EXPECT_EQ(t.width, 0u);
  EXPECT_EQ(t.height, 0u);
  EXPECT_EQ(t.x, 0u);
  EXPECT_EQ(t.y, 0u);
  EXPECT_EQ(t.image.data, nullptr);
  EXPECT_EQ(t.image.allocatedRows, 0);
  EXPECT_EQ(t.image.dims, psdk::common::Dimensions{});
  EXPECT_EQ(t.image.dims.planes, 1);
}

TEST(ImageTileView, TilesOfTheWorkedSizes) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  struct Case {
    int w, h;
    std::uint64_t columns, rows;
    std::vector<std::array<std::size_t, 4>> tiles;  // (x, y, width, height), row by row
  };
  // What is left after the full tiles either becomes a tile or joins the last one. Remainders of
  // 896 and 768 get a tile of their own, while 476 and 512 are joined: 2560 becomes 1024 + 1536,
  // and 1500 stays one tile.
  const Case cases[] = {
      {1920, 1080, 2, 1, {{0, 0, 1024, 1080}, {1024, 0, 896, 1080}}},
      {1500, 1500, 1, 1, {{0, 0, 1500, 1500}}},
      {2560, 1024, 2, 1, {{0, 0, 1024, 1024}, {1024, 0, 1536, 1024}}},
      {800, 600, 1, 1, {{0, 0, 800, 600}}},
      {3840,
       2160,
       4,
       2,
       {{0, 0, 1024, 1024},
        {1024, 0, 1024, 1024},
        {2048, 0, 1024, 1024},
        {3072, 0, 768, 1024},
        {0, 1024, 1024, 1136},
        {1024, 1024, 1024, 1136},
        {2048, 1024, 1024, 1136},
        {3072, 1024, 768, 1136}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto image = bt::image<std::uint32_t>(*dev, c.w, c.h);
    const psdk::xImageTileView view(1024, 1024, image);
    EXPECT_EQ(view._count(), std::make_pair(c.columns, c.rows));
    for (std::size_t k = 0; k < c.tiles.size(); ++k) {
      // Tiles are listed row by row, so the remainder of k is the column and the quotient the row.
      const Tile t = view._tile(k % c.columns, k / c.columns);
      EXPECT_EQ((std::array<std::size_t, 4>{t.x, t.y, t.width, t.height}), c.tiles[k]) << k;
      // A tile does not point at its own first pixel. Each one carries the data pointer and
      // dimensions of the whole image, and a reader has to apply x and y itself.
      EXPECT_EQ(t.image.data, image->buffer()->data());
      EXPECT_EQ(t.image.allocatedRows, c.h);
      EXPECT_EQ(t.image.dims, image->dims());
    }
    // The first index past the end on either axis already gives the empty tile.
    expectEmpty(view._tile(c.columns, 0));
    expectEmpty(view._tile(0, c.rows));
  }
}

TEST(ImageTileView, ReleasedImagesAndZeroTilesGiveNothing) {
  const auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  auto image = bt::image<std::uint32_t>(*dev, 64, 64);
  const psdk::xImageTileView zero(0, 16, image);
  // One tile side of 0 is enough to make both counts 0, even though the other side is 16.
  EXPECT_EQ(zero._count(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  expectEmpty(zero._tile(0, 0));
  const psdk::xImageTileView view(16, 16, image);
  // Several threads read one view at once.
  std::vector<std::thread> workers;
  std::vector<Tile> tiles(16);
  // Each thread writes only its own element of a vector sized beforehand, so no lock is needed,
  // and all are joined before the results are read.
  for (int k = 0; k < 16; ++k) workers.emplace_back([&, k] { tiles[k] = view._tile(k % 4, k / 4); });
  for (auto& w : workers) w.join();
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(tiles[k].x + tiles[k].y * 64, std::size_t(k % 4) * 16 + std::size_t(k / 4) * 16 * 64);
  // The view does not keep its image alive. Once this last owner lets go, the same view reports no
  // tiles.
  image.reset();
  EXPECT_EQ(view._count(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  expectEmpty(view._tile(0, 0));
  // An image without memory gives its geometry and no data.
  const auto bare = std::make_shared<psdk::xImage>(bt::dims(10, 10, 4));
  const Tile t = psdk::xImageTileView(8, 8, bare)._tile(0, 0);
  // The tile side is 8, but the remaining 2 columns join the only tile, which makes it 10 wide.
  EXPECT_EQ(t.width, 10u);
  EXPECT_EQ(t.image.data, nullptr);
  EXPECT_EQ(t.image.dims, bare->dims());
}

TEST(NamedKernelImages, FirstRequestDecidesAndFailuresStay) {
  auto dev = std::make_shared<psdk::xCPUDevice>(psdk::kExecutionInline);
  auto kernel = dev->createKernel();
  const auto first = kernel->_image(false, "mask", bt::dims(8, 4, 8));
  ASSERT_NE(first, nullptr);
  // The name alone decides: the second request asks for 2 x 2 and still receives the 8 x 4 image
  // made first.
  EXPECT_EQ(kernel->_image(true, "mask", bt::dims(2, 2, 8)), first);
  EXPECT_EQ(first->dims(), bt::dims(8, 4, 8));
  // A geometry that cannot be made leaves an empty entry under its name.
  psdk::common::Dimensions bad = bt::dims(4, 4, 4);
  bad.rowBytes = -16;
  EXPECT_EQ(kernel->_image(false, "bad", bad), nullptr);
  // The geometry is valid this time, but the earlier failure is remembered under the name, so the
  // request still gives null.
  EXPECT_EQ(kernel->_image(false, "bad", bt::dims(4, 4, 4)), nullptr);
  // Without a device nothing is made or kept.
  dev.reset();
  EXPECT_EQ(kernel->_image(false, "late", bt::dims(4, 4, 4)), nullptr);
  // Images made earlier stay available by name after the device is gone.
  EXPECT_EQ(kernel->_image(false, "mask", bt::dims(4, 4, 4)), first);
}

}  // namespace
