// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Geometry shared by the whole toolkit. Rects are in the content view of the
// dialog window, y growing downwards. The installer build keeps 16-bit
// coordinates (and its point holds the vertical coordinate first); build
// points and rects through their constructors, which take (x, y) and
// (top, left, bottom, right) in every build.

#include <cstdint>

#include "foundation/namespace.h"

VT_NAMESPACE_BEGIN

#if defined(VT_INSTALLER_BUILD)
using CDCoord = int16_t;
#else
using CDCoord = int32_t;
#endif

struct CDRect {
  CDCoord top = 0, left = 0, bottom = 0, right = 0;
  constexpr CDRect() = default;
  constexpr CDRect(int t, int l, int b, int r)
      : top(static_cast<CDCoord>(t)), left(static_cast<CDCoord>(l)), bottom(static_cast<CDCoord>(b)),
        right(static_cast<CDCoord>(r)) {}
  friend constexpr bool operator==(CDRect const&, CDRect const&) = default;
};

struct CDPoint {
#if defined(VT_INSTALLER_BUILD)
  CDCoord y = 0, x = 0;
  constexpr CDPoint() = default;
  constexpr CDPoint(int px, int py) : y(static_cast<CDCoord>(py)), x(static_cast<CDCoord>(px)) {}
#else
  CDCoord x = 0, y = 0;
  constexpr CDPoint() = default;
  constexpr CDPoint(int px, int py) : x(static_cast<CDCoord>(px)), y(static_cast<CDCoord>(py)) {}
#endif
  friend constexpr bool operator==(CDPoint const&, CDPoint const&) = default;
};

// How a control sits in the rect its container gives it, per axis.
enum ControlAlign : int32_t {
  AlignFill = 0,      // the rect less the padding on both sides
  AlignNear = 1,      // left or top, own size
  AlignFar = 2,       // right or bottom, own size
  AlignCenter = 3,    // centred, own size, no padding
  AlignFillSides = 4, // the rect less the padding and the side paddings
  AlignNone = 99,     // not laid out along this axis
};

// How a container stacks its children.
enum AlignDirection : int32_t {
  AlignColumn = 0,        // from the top
  AlignRow = 1,           // from the left
  AlignOverlay = 2,       // every child in the whole rect
  AlignColumnBottom = 3,  // from the bottom
  AlignRowRight = 4,      // from the right
};

VT_NAMESPACE_END
