// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Colour, font, alignment and rectangle types that cross the toolkit, and
// the rectangle functions CDRects.

#include <cstdint>

#include "foundation/namespace.h"
#include "toolkit/geometry.h"

VT_NAMESPACE_BEGIN

// 0x00BBGGRR: red in the low byte; no alpha.
struct CDColor {
  uint32_t rgb = 0;
  constexpr CDColor() = default;
  constexpr CDColor(uint32_t value) : rgb(value) {}
  constexpr operator uint32_t() const { return rgb; }
  constexpr int Red() const { return rgb & 0xFF; }
  constexpr int Green() const { return (rgb >> 8) & 0xFF; }
  constexpr int Blue() const { return (rgb >> 16) & 0xFF; }
};

using CDFont = int32_t;       // font code (sizes and weights: MacControlDC)
using CDTextAlign = int32_t;  // 0 left, 1 centred, 2 right
using CDThemeColor = int32_t; // 0..12
// Round corners: 0 and 7 all, 1 top-left, 2 top-right, 3 bottom-left,
// 4 bottom-right, 5 both left, 6 both right.
using CDRoundedStyle = int32_t;

// Note the order: left, top, right, bottom.
struct CDRectF {
  float left = 0, top = 0, right = 0, bottom = 0;
  constexpr CDRectF() = default;
  constexpr CDRectF(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  explicit constexpr CDRectF(CDRect const& r)
      : left(float(r.left)), top(float(r.top)), right(float(r.right)), bottom(float(r.bottom)) {}
};

namespace CDRects {

inline void Set(CDRect& r, int left, int top, int right, int bottom) { r = CDRect(top, left, bottom, right); }
inline int Width(CDRect const& r) { return r.right - r.left; }
inline int Height(CDRect const& r) { return r.bottom - r.top; }
inline CDPoint TopLeft(CDRect const& r) { return {r.left, r.top}; }
inline CDPoint TopRight(CDRect const& r) { return {r.right, r.top}; }
inline CDPoint BottomLeft(CDRect const& r) { return {r.left, r.bottom}; }
inline CDPoint BottomRight(CDRect const& r) { return {r.right, r.bottom}; }
inline CDPoint Size(CDRect const& r) { return {Width(r), Height(r)}; }
inline void Offset(CDRect& r, CDPoint const& p, bool add) {
  const int dx = add ? p.x : -p.x, dy = add ? p.y : -p.y;
  r = CDRect(r.top + dy, r.left + dx, r.bottom + dy, r.right + dx);
}
inline void Grow(CDRect& r, CDPoint const& p) { r = CDRect(r.top, r.left, r.bottom + p.y, r.right + p.x); }
inline void Expand(CDRect& r, int n) { r = CDRect(r.top - n, r.left - n, r.bottom + n, r.right + n); }
// Right and bottom edges excluded.
inline bool Contains(CDRect const& r, CDPoint const& p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}
// All edges inclusive.
inline bool Contains(CDRect const& r, CDRect const& inner) {
  return r.left <= inner.left && inner.right <= r.right && r.top <= inner.top && inner.bottom <= r.bottom;
}
// Rectangles that only touch intersect.
inline bool Intersects(CDRect const& a, CDRect const& b) {
  const int minBottom = a.bottom < b.bottom ? a.bottom : b.bottom, maxTop = a.top > b.top ? a.top : b.top;
  const int minRight = a.right < b.right ? a.right : b.right, maxLeft = a.left > b.left ? a.left : b.left;
  return minBottom >= maxTop && minRight >= maxLeft;
}
// An empty result is not corrected.
inline void Common(CDRect& a, CDRect const& b) {
  a = CDRect(a.top > b.top ? a.top : b.top, a.left > b.left ? a.left : b.left,
             a.bottom < b.bottom ? a.bottom : b.bottom, a.right < b.right ? a.right : b.right);
}
inline void Union(CDRect& a, CDRect const& b) {
  a = CDRect(a.top < b.top ? a.top : b.top, a.left < b.left ? a.left : b.left,
             a.bottom > b.bottom ? a.bottom : b.bottom, a.right > b.right ? a.right : b.right);
}

}  // namespace CDRects

VT_NAMESPACE_END
