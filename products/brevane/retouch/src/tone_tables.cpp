// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "retouch/tone_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Builds the integer lookup tables for fill light, tone, tint and warmth, and decides when earlier
// tables can be reused. calcColors and calcEnhancements compare the new settings with the previous
// result and build tables when a setting differs or a table is absent. The enhancement tables come
// from cubic splines: spline solves the second derivatives once, then splineValue evaluates single
// positions from them. Spline arrays are 1-based, so element 0 is filler and a curve of n knots
// needs n + 1 elements.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

namespace {

// Limits v so that p + v stays inside 0..65535.
double symmetricClamp(double v, double p) {
  // The bound is the smaller of p and 65535 - p, for both signs: at p = 100 v is held to
  // -100..100, at p = 65000 to -535..535, and at either end of the range it becomes 0.
  v = std::min(v, p);
  if (v < -p) v = -p;
  v = std::min(v, 65535.0 - p);
  if (v < -(65535.0 - p)) v = -(65535.0 - p);
  return v;
}

std::unique_ptr<std::int32_t[]> hueTable(double* work, std::int32_t k1, std::int32_t k2, std::int32_t k4,
                                         bool doublePositive) {
  auto t = std::make_unique<std::int32_t[]>(kEnhancementLUTCount);
  auto at = [&](std::int32_t j, bool first) {
    return calculator::calcHSLValues(work, first, 65536, j, k1, k2, k1, k4, 0, 0, k4, doublePositive, true);
  };
  // Position 0 has to be evaluated first: this call solves the spline into work, and the calls in
  // the loop read it from there.
  t[0] = at(0, true);
  for (std::int32_t j = 4; j <= 65532; j += 4) {
    t[j] = at(j, false);
    const std::int32_t mid = (t[j] + t[j - 4]) >> 1;
    // The three entries between two computed ones share their mean, rounded down, so entries 1 to
    // 3 depend on entries 0 and 4.
    t[j - 1] = t[j - 2] = t[j - 3] = mid;
  }
  t[65533] = t[65534] = t[65535] = t[65532];
  return t;
}

}  // namespace

namespace calculator {

// Solves a tridiagonal system for y2[1..n]: a forward sweep keeps its right-hand sides in u, then
// a pass from n - 1 down substitutes back. An end slope above 9.9e29 asks for zero curvature at
// that end. The knots x must rise strictly, because their gaps are divisors.
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2) {
  if (n < 2) {
    if (n == 1) y2[1] = 0.0;
    return;
  }
  std::vector<double> u(static_cast<std::size_t>(n) + 1, 0.0);
  if (yp1 > 9.9e29) {
    y2[1] = u[1] = 0.0;
  } else {
    y2[1] = -0.5;
    u[1] = (3.0 / (x[2] - x[1])) * ((y[2] - y[1]) / (x[2] - x[1]) - yp1);
  }
  for (int i = 2; i <= n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  double qn = 0.0, un = 0.0;
  if (!(ypn > 9.9e29)) {
    qn = 0.5;
    un = (3.0 / (x[n] - x[n - 1])) * (ypn - (y[n] - y[n - 1]) / (x[n] - x[n - 1]));
  }
  y2[n] = (un - qn * u[n - 1]) / (qn * y2[n - 1] + 1.0);
  for (int k = n - 1; k >= 1; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Bisects for the two knots around X and needs the y2 that spline made from the same knots. An X
// outside them is extrapolated from the end segment.
double splineValue(const double* x, const double* y, const double* y2, int n, double X) {
  int lo = 1, hi = n;
  while (hi - lo > 1) {
    const int k = (hi + lo) >> 1;
    if (x[k] > X)
      hi = k;
    else
      lo = k;
  }
  const double h = x[hi] - x[lo];
  if (h == 0.0) return y[lo];
  const double a = (x[hi] - X) / h, b = (X - x[lo]) / h;
  return a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

// The offset is 0 at both ends and equals lift at two knots 2 apart in the middle, which keeps the
// top of the curve level there.
std::int32_t calcBrightness(std::int32_t position, double lift) {
  const double x[5] = {0, 0, 32766, 32768, 65535};
  const double y[5] = {0, 0, lift, lift, 0};
  double y2[5] = {};
  spline(x, y, 4, lift / 32767.0, -lift / 32768.0, y2);
  const double v = splineValue(x, y, y2, 4, position);
  return static_cast<std::int32_t>(symmetricClamp(v, position));
}

std::int32_t calcHSLValues(double* work, bool first, std::int32_t range, std::int32_t position, std::int32_t h1,
                           std::int32_t h2, std::int32_t h3, std::int32_t h4, std::int32_t h5, std::int32_t h6,
                           std::int32_t h7, bool doublePositive, bool shifted) {
  // Knots 0.2 degrees apart share a value, which flattens the curve around each main angle. The
  // list runs past both ends of the circle, so positions near 0 and near range still have knots on
  // either side.
  static constexpr double kAngles[26] = {-60,   -60,   -30, -0.1,  0.1,   30,  59.9,  60.1,  90,
                                         119.9, 120.1, 150, 179.9, 180.1, 210, 239.9, 240.1, 270,
                                         299.9, 300.1, 330, 359.9, 360.1, 390, 419.9, 420.1};
  auto avg = [](std::int32_t a, std::int32_t b) { return (a + b) >> 1; };
  const std::int32_t values[26] = {h7, h7, avg(h7, h1), h1, h1, h2,          h3, h3, avg(h3, h4),
                                   h4, h4, avg(h4, h5), h5, h5, avg(h5, h6), h6, h6, avg(h7, h6),
                                   h7, h7, avg(h7, h1), h1, h1, avg(h3, h1), h3, h3};
  double x[26], y[26];
  for (int k = 0; k < 26; ++k) {
    // The shift changes from 20 to 30 degrees after knot 14, yet the knots keep rising: 210
    // becomes 230 and 239.9 becomes 269.9.
    const double shift = !shifted ? 0.0 : k <= 14 ? 20.0 : k <= 24 ? 30.0 : 0.0;
    x[k] = (kAngles[k] + shift) * range / 360.0;
    y[k] = values[k];
  }
  if (first) spline(x, y, 24, 0.0, 0.0, work);
  double v = splineValue(x, y, work, 24, position) * 64.0;
  if (doublePositive && v > 0.0) v *= 2.0;
  return static_cast<std::int32_t>(v);
}

}  // namespace calculator

LUT CreateExposureLUT(float factor, float strength) {
  LUT lut(new std::int32_t[kExposureLUTCount]);
  if (strength == 0.0f || !std::isfinite(strength)) {
    // The identity: a kernel reading entry origin + x gets x back.
    for (std::uint64_t k = 0; k < kExposureLUTCount; ++k) lut[k] = static_cast<std::int32_t>(k) - kExposureOrigin;
    return lut;
  }
  // A factor below 2.5 counts as 2.5. Strength 64 then gives (128 - 32 + 80) / 128 x -2 = -2.75, a
  // curve with slope 1.375 at 0 that levels off towards 43983 on both sides; x = 43983 yields
  // about 38697.
  const float cf = (128.0f - strength * 0.5f + std::max(factor, 2.5f) * strength * 0.5f) * 0.0078125f * -2.0f;
  const double c = cf;
  for (std::uint64_t k = 0; k < kExposureLUTCount; ++k) {
    const double x = static_cast<double>(static_cast<std::int64_t>(k) - kExposureOrigin);
    lut[k] = static_cast<std::int32_t>((2.0 / (std::exp(c * x / 43983.0) + 1.0) - 1.0) * 43983.0);
  }
  return lut;
}

std::array<std::unique_ptr<std::int32_t[]>, 3> CreateEnhancementLUTs(const CalcEnhancements::Color& color) {
  std::array<std::unique_ptr<std::int32_t[]>, 3> out;

  // Tone: a lift curve for Brightness, bent around the quarter points by
  // Contrast.
  {
    float cv = static_cast<float>(color.contrast) * 240.0f / 100.0f;
    if (cv < 0.0f) cv *= 0.5f;
    const float bv = static_cast<float>(color.brightness) * 80.0f / 100.0f;
    const double lift = static_cast<float>(static_cast<std::int32_t>(bv) * 65535) / 144.0f * 0.5f;
    const std::int32_t g = calculator::calcBrightness(16383, lift);
    const std::int32_t t = calculator::calcBrightness(49151, lift);
    const auto l = static_cast<std::int32_t>((static_cast<std::int32_t>(cv) * 65535) / 1280.0);
    // Contrast pushes the quarter points apart: at 100 l is 12287, lowering the dark one and
    // raising the bright one by that much. Negative contrast acts at half strength and pulls them
    // together.
    const std::int32_t m = g - l, u = t + l;
    const double x[6] = {0, 0, 16383, 32767, 49151, 65535};
    const double y[6] = {0, 0, static_cast<double>(m), lift, static_cast<double>(u), 0};
    double y2[6] = {};
    // End slopes stay within -1..1 because an offset may not change faster than the position
    // itself near the ends.
    calculator::spline(x, y, 5, std::clamp(m / 16383.0, -1.0, 1.0), std::clamp(-u / 16384.0, -1.0, 1.0), y2);
    auto tone = std::make_unique<std::int32_t[]>(kEnhancementLUTCount);
    for (std::int32_t i = 0; i <= 65534; i += 2) {
      tone[i] = static_cast<std::int32_t>(symmetricClamp(calculator::splineValue(x, y, y2, 5, i), i));
      if (i >= 2) tone[i - 1] = (tone[i] + tone[i - 2]) >> 1;
    }
    tone[65534] = tone[65535] = tone[65533];
    out[0] = std::move(tone);
  }

  // Both hue tables use this buffer in turn; each one solves its own spline into it before
  // reading.
  double work[50] = {};
  {
    const float s = static_cast<float>(color.tint) * 20.0f / 100.0f;
    out[1] = hueTable(work, static_cast<std::int32_t>((s + s) / 3.0f), static_cast<std::int32_t>(s),
                      static_cast<std::int32_t>(s * 0.5f), false);
  }
  {
    // Warmth 100 makes s 2560 and the knot values 42, 64 and 32; positive results are doubled as
    // well, unlike those for tint.
    const float s = static_cast<float>(color.warmth) * 20.0f / 100.0f * 128.0f;
    out[2] = hueTable(work, static_cast<std::int32_t>(s / 60.0f), static_cast<std::int32_t>(s / 40.0f),
                      static_cast<std::int32_t>(s / 80.0f), true);
  }
  return out;
}

CalcColors calcColors(const std::optional<CalcColors>& previous, const FilterParams& params) {
  // An equal intensity alone is not enough: a previous result without a table or with a zero count
  // is rebuilt.
  if (previous && previous->fillIntensity == params.fillIntensity && previous->lut && previous->count != 0) {
    return *previous;
  }
  CalcColors made;
  made.fillIntensity = params.fillIntensity;
  made.count = kExposureLUTCount;
  made.lut = CreateExposureLUT(2.0f, static_cast<float>(params.fillIntensity));
  return made;
}

CalcEnhancements calcEnhancements(const FilterParams& params, const std::optional<CalcEnhancements>& previous) {
  CalcEnhancements made;
  // The initializer is positional, so this order has to match the members of Color.
  made.color = {params.warmth, params.tint, params.brightness, params.contrast};
  if (previous && previous->color == made.color && previous->toneLUT && previous->tintLUT && previous->warmthLUT) {
    made.toneLUT = previous->toneLUT;
    made.tintLUT = previous->tintLUT;
    made.warmthLUT = previous->warmthLUT;
    return made;
  }
  auto tables = CreateEnhancementLUTs(made.color);
  made.toneLUT = std::move(tables[0]);
  made.tintLUT = std::move(tables[1]);
  made.warmthLUT = std::move(tables[2]);
  return made;
}

}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
