// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A grid of tiles over an image, for measuring it on one thread per tile.
//
// The view refers to its image weakly. Tiles are numbered row by row: worker
// k takes column k mod columns and row k div columns. A remainder of up to
// half a tile joins the last column (or row), a larger one gets a column of
// its own, and an image smaller than a tile is one tile. A tile copies the
// image's kernel-side view (data pointer, allocated rows, geometry) and keeps
// no reference: its data pointer is valid only while the caller holds the
// image. count and tile may be called from any number of threads at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "parallelsdk/image.h"
#include "parallelsdk/kernel_views.h"

namespace VT_PSDK_NS {

class xImageTileView {
 public:
  struct Tile {
    std::size_t width = 0;   // pixels
    std::size_t height = 0;  // pixels
    std::size_t x = 0;       // top-left corner in the image
    std::size_t y = 0;
    common::TImageInfo<1, unsigned char*> image;  // the whole image (planes 1 when empty)

    Tile() = default;
    Tile(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height, std::shared_ptr<xImage> image);
  };

  xImageTileView(std::size_t tileWidth, std::size_t tileHeight, std::weak_ptr<xImage> image)
      : _tileWidth(tileWidth), _tileHeight(tileHeight), _image(std::move(image)) {}

  // (tile columns, tile rows); (0, 0) for a zero tile size or a released image.
  std::pair<std::uint64_t, std::uint64_t> _count() const;
  // The tile at a grid position; an empty tile outside the grid, for a zero
  // tile size or a released image.
  Tile _tile(std::size_t column, std::size_t row) const;

 private:
  std::size_t _tileWidth;
  std::size_t _tileHeight;
  std::weak_ptr<xImage> _image;
};

}  // namespace VT_PSDK_NS
