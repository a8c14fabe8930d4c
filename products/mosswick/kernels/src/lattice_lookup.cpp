// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lattice_lookup.h"

#include <cstdint>

namespace VT_PSDK_NS::mw {
namespace {

// Interpolates one colour in a cubic lattice from four of its entries. axisOf turns each channel
// into an Axis, two neighbouring indices and the fraction between them; calcRGBLUT3DTetrahedral
// then ranks the three fractions to choose a path along cube edges from the lower corner to the
// upper one. Nothing is kept between calls, and the lattice stays the caller's.
struct Axis {
  std::int64_t lo, hi;
  float f;
};

Axis axisOf(float c, float scale, float min, int size) {
  float t = (c - min) * scale;
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN becomes 0
  const float u = t * static_cast<float>(size - 1);
  const auto lo = static_cast<std::int64_t>(u);
  // At full scale both indices meet: with size 33, t = 1 gives u = 32, lo = hi = 32 and fraction
  // 0, so no index passes the last entry.
  const std::int64_t hi = lo + 1 < size ? lo + 1 : size - 1;
  return {lo, hi, u - static_cast<float>(lo)};
}

}  // namespace

num::numeric3<float> calcRGBLUT3DTetrahedral(num::numeric3<float> rgb, int size, num::numeric3<float> scale,
                                             num::numeric3<float> min, const num::numeric3<float>* rows) {
  if (size < 1 || rows == nullptr) return {};
  const Axis r = axisOf(rgb.x, scale.x, min.x, size);
  const Axis g = axisOf(rgb.y, scale.y, min.y, size);
  const Axis b = axisOf(rgb.z, scale.z, min.z, size);
  const std::int64_t n = size;
  auto at = [&](std::int64_t i, std::int64_t j, std::int64_t k) { return rows[i + n * j + n * n * k]; };
  const auto c000 = at(r.lo, g.lo, b.lo), c111 = at(r.hi, g.hi, b.hi);
  // Corners passed on the way from c000 to c111, in the order of the fractions.
  num::numeric3<float> c1, c2;
  float f1, f2, f3;
  // The axis with the largest fraction is walked first. Fractions 0.2, 0.7, 0.5 walk g, b, r, and
  // the corners c000, c1, c2, c111 weigh 0.3, 0.2, 0.3, 0.2.
  if (r.f > g.f) {
    if (g.f > b.f) {
      c1 = at(r.hi, g.lo, b.lo), c2 = at(r.hi, g.hi, b.lo), f1 = r.f, f2 = g.f, f3 = b.f;
    } else if (r.f > b.f) {
      c1 = at(r.hi, g.lo, b.lo), c2 = at(r.hi, g.lo, b.hi), f1 = r.f, f2 = b.f, f3 = g.f;
    } else {
      c1 = at(r.lo, g.lo, b.hi), c2 = at(r.hi, g.lo, b.hi), f1 = b.f, f2 = r.f, f3 = g.f;
    }
  } else {
    if (b.f > g.f) {
      c1 = at(r.lo, g.lo, b.hi), c2 = at(r.lo, g.hi, b.hi), f1 = b.f, f2 = g.f, f3 = r.f;
    } else if (b.f > r.f) {
      c1 = at(r.lo, g.hi, b.lo), c2 = at(r.lo, g.hi, b.hi), f1 = g.f, f2 = b.f, f3 = r.f;
    } else {
      c1 = at(r.lo, g.hi, b.lo), c2 = at(r.hi, g.hi, b.lo), f1 = g.f, f2 = r.f, f3 = b.f;
    }
  }
  auto mix = [&](float a0, float a1, float a2, float a3) {
    return a0 + f1 * (a1 - a0) + f2 * (a2 - a1) + f3 * (a3 - a2);
  };
  return {mix(c000.x, c1.x, c2.x, c111.x), mix(c000.y, c1.y, c2.y, c111.y), mix(c000.z, c1.z, c2.z, c111.z)};
}

}  // namespace VT_PSDK_NS::mw
