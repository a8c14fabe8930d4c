// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "brevane/image_tile_view.h"

#include <algorithm>

namespace VT_PSDK_NS {
namespace {

// Tiles along one side of n pixels.
std::uint64_t tilesAlong(std::uint64_t n, std::uint64_t tile) {
  // A remainder above half a tile gets a tile of its own, a smaller one is joined to the last full
  // tile. With tile = 64, n = 100 gives two tiles and n = 90 gives one. An n below the tile size,
  // zero included, counts as one. The tile size must not be zero.
  return n / tile + ((n < tile || n % tile > tile / 2) ? 1 : 0);
}

std::uint64_t sizeOf(std::int32_t v) { return static_cast<std::uint64_t>(std::max(v, 0)); }

}  // namespace

xImageTileView::Tile::Tile(std::uint64_t x_, std::uint64_t y_, std::uint64_t width_, std::uint64_t height_,
                           std::shared_ptr<xImage> img)
    : width(width_), height(height_), x(x_), y(y_) {
  if (!img) return;
  image.allocatedRows = img->allocatedRows();
  image.dims = img->dims();
  if (const auto& buffer = img->buffer()) {
    if (const auto wrapper = buffer->wrap()) image.data = wrapper->data();
  }
}

std::pair<std::uint64_t, std::uint64_t> xImageTileView::_count() const {
  if (_tileWidth == 0 || _tileHeight == 0) return {0, 0};
  const auto image = _image.lock();
  if (!image) return {0, 0};
  return {tilesAlong(sizeOf(image->dims().width), _tileWidth), tilesAlong(sizeOf(image->dims().rows), _tileHeight)};
}

xImageTileView::Tile xImageTileView::_tile(std::size_t column, std::size_t row) const {
  if (_tileWidth == 0 || _tileHeight == 0) return {};
  const auto image = _image.lock();
  if (!image) return {};
  const auto [columns, rows] = _count();
  if (column >= columns || row >= rows) return {};
  const std::uint64_t w = sizeOf(image->dims().width), h = sizeOf(image->dims().rows);
  // The last column takes all pixels that are left, so it may be narrower or wider than
  // _tileWidth: 36 wide for 100 pixels in tiles of 64, and 90 wide for 90 pixels.
  const std::uint64_t width = column + 1 < columns ? _tileWidth : w - column * _tileWidth;
  const std::uint64_t height = row + 1 < rows ? _tileHeight : h - row * _tileHeight;
  return Tile(column * _tileWidth, row * _tileHeight, width, height, image);
}

}  // namespace VT_PSDK_NS
