// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "lut/color_tables.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// Turns a filter record into integer look-up tables for two banks: a tone curve, three curves over
// the hue circle and two toning curves. MWLUT owns the memory: CreateLUT allocates it, and Update
// or CalculateYContrastLUT passes the table views to PreCalculateYContrast. There each bank's
// controls are reduced to a few knots, spline finds the second derivatives at those knots, and
// splineAt is evaluated at each table index. Results are truncated to integers, and the tone curve
// is also limited towards both ends of its range.
VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {
namespace {

// Truncation toward zero that never leaves the int32 range; NaN gives 0 (a
// degenerate record must not turn into undefined conversions).
std::int32_t truncInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<std::int32_t>(v);
}

// trunc(clamp(y, -m, m)) with m = min(x, n - x).
std::int32_t limitToEnds(double y, std::int32_t x, std::int32_t n) {
  // Keeps x plus the result inside 0 ... n: with n = 1000, x = 100 and y = -250, m is 100 and the
  // result -100. x must itself lie in 0 ... n, else m is negative and the clamp bounds cross.
  const double m = static_cast<double>(std::min(x, n - x));
  return truncInt(std::clamp(y, -m, m));
}

// Hue wrap and saturation clamp of the HSL control values.
std::int32_t wrapHue(std::int32_t x) { return x > 360 ? x - 720 : (x < -360 ? x + 720 : x); }
std::int32_t clampSat(std::int32_t x) { return x < -127 ? -128 : (x >= 128 ? 128 : x); }

// The bank's HSL control values.
struct HslValues {
  std::int32_t hue[7];         // a ... g
  std::int32_t saturation[7];  // h, l, m, o, t, u, v
  std::int32_t luminance[6];   // r, y, gr, cy, bl, mg
};

// Reduces one bank's controls to knot heights. Slots 1 and 3 of the control arrays are not read;
// an in-between value comes from the mean of slots 0 and 2. skinProtect scales the controls down,
// most strongly for that mean, while the skinTint and skinWarmth offsets are added afterwards at
// full strength.
HslValues hslValues(const MWFILTER& f, int k) {
  const auto& H = f.hslHue[k];
  const auto& S = f.hslSaturation[k];
  const auto& L = f.hslLuminance[k];
  const std::int32_t G = truncInt(f.masterHue[k] * 360.0 * 0.0009765625);
  const std::int32_t V = f.masterSaturation[k];
  const float A = static_cast<float>(f.skinTint[k]) * 20.0f / 100.0f;
  const float P = static_cast<float>(f.skinProtect[k]) / 100.0f;
  const float W = static_cast<float>(f.skinWarmth[k]) * 20.0f / 100.0f * 128.0f;
  const auto t = [](float v) { return truncInt(v); };

  HslValues out{};
  const std::int32_t O = (H[0] + G + H[2] + G) / 2;
  // With P = 1, A = 0 and H[0] + G = 80 the factor is 1/8 and the result 10; the mean below drops
  // to 0 and slot 2 keeps a sixth.
  out.hue[0] = wrapHue(t(static_cast<float>(H[0] + G) * (1.0f - P * 7.0f * 0.125f) + (A + A) / 3.0f));
  out.hue[1] = wrapHue(t(static_cast<float>(O) * (1.0f - P) + A));
  out.hue[2] = wrapHue(t(static_cast<float>(H[2] + G) * (1.0f - P * 5.0f / 6.0f) + (A + A) / 3.0f));
  out.hue[3] = wrapHue(H[4] + G);
  out.hue[4] = wrapHue(H[5] + G);
  out.hue[5] = wrapHue(H[6] + G);
  out.hue[6] = wrapHue(t(static_cast<float>(H[7] + G) * (1.0f - P * 0.25f) + A * 0.5f));

  const std::int32_t Q = (S[0] + V + S[2] + V) / 2;
  out.saturation[0] = clampSat(t(static_cast<float>(S[0] + V) * (1.0f - (P + P) / 3.0f) + W / 60.0f));
  out.saturation[1] = clampSat(t(static_cast<float>(S[2] + V) * (1.0f - (P + P) / 3.0f) + W / 60.0f));
  out.saturation[2] = clampSat(t(static_cast<float>(Q) * (1.0f - P) + W / 40.0f));
  out.saturation[3] = clampSat(S[4] + V);
  out.saturation[4] = clampSat(S[5] + V);
  out.saturation[5] = clampSat(S[6] + V);
  out.saturation[6] = clampSat(t(static_cast<float>(S[7] + V) * (1.0f - P * 0.25f) + W / 80.0f));

  static constexpr int kSlots[6] = {0, 2, 4, 5, 6, 7};
  if (f.monochrome == 1) {
    const auto& X = f.bwColorBalance[k];
    const auto& Y = f.bwColorResponse[k];
    // Taking the mean away leaves only the differences between the six balances: 60, 0, 0, 0, 0, 0
    // has mean 10 and becomes 50 and five times -10, while six equal values cancel out.
    const std::int32_t mean = (X[0] + X[2] + X[4] + X[5] + X[6] + X[7]) / 6;
    for (int j = 0; j < 6; ++j) out.luminance[j] = Y[kSlots[j]] + X[kSlots[j]] - mean;
  } else {
    for (int j = 0; j < 6; ++j) out.luminance[j] = L[kSlots[j]];
  }
  return out;
}

// Chroma of a toning control: +-128 onto the kernel's range -22472 ... 22479.
std::int32_t toningChroma(std::int32_t x) { return x > 0 ? 22479 * x / 128 : -(22472 * (-x) / 128); }

// One toning table: a spline through (0, a), (M, m), (43983, c).
void toningTable(std::int32_t* table, std::int32_t a, std::int32_t c, std::int32_t M) {
  const std::int32_t m = (a + c) >> 1;
  const double x[3] = {0.0, static_cast<double>(M), static_cast<double>(kToneMax)};
  const double y[3] = {static_cast<double>(a), static_cast<double>(m), static_cast<double>(c)};
  const double yp1 = std::clamp(static_cast<double>(m - a) / M, -1.0, 1.0);
  const double ypn = std::clamp(-static_cast<double>(c - m) / (kToneMax - M), -1.0, 1.0);
  double y2[3];
  spline(x, y, 3, yp1, ypn, y2);
  for (std::int32_t i = 0; i <= kToneMax; ++i) table[i] = truncInt(splineAt(x, y, y2, 3, i));
}

void toningTables(const MWFILTER& f, int k, std::int32_t* red, std::int32_t* blue) {
  // The mid knot stays strictly inside the luma range.
  const std::int32_t M = std::clamp(truncInt((f.toningMidPoint[k] + 256) * kToneMax * 0.001953125), 1, kToneMax - 1);
  // Multiplying before the shift by 10 keeps precision: a chroma of 22479 at strength 100 gives
  // 2247900 >> 10 = 2195.
  toningTable(red, (toningChroma(f.shadowGreenRed[k]) * f.shadowStrength[k]) >> 10,
              (toningChroma(f.highlightGreenRed[k]) * f.highlightStrength[k]) >> 10, M);
  toningTable(blue, (f.shadowStrength[k] * toningChroma(-f.shadowBlueYellow[k])) >> 10,
              (f.highlightStrength[k] * toningChroma(-f.highlightBlueYellow[k])) >> 10, M);
}

}  // namespace

// Solves for the second derivatives y2 of a cubic spline with given end slopes: a forward sweep of
// the tridiagonal system, with u as scratch, then back substitution. x must rise strictly, as its
// differences are divisors. For x = 0, 1, 2, y = 0, 1, 0 and both slopes 0, y2 becomes 6, -6, 6.
void spline(const double* x, const double* y, std::int32_t n, double yp1, double ypn, double* y2) {
  // u holds 51 knots at most; any count outside 2 ... 51 returns with y2 untouched.
  if (n < 2 || n > 51) return;
  double u[51];
  // A slope above 0.99e30 stands for a natural end, whose second derivative is 0.
  if (yp1 > 0.99e30) {
    y2[0] = u[0] = 0.0;
  } else {
    y2[0] = -0.5;
    u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - yp1);
  }
  for (std::int32_t i = 1; i < n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  double qn = 0.0;
  double un = 0.0;
  if (!(ypn > 0.99e30)) {
    qn = 0.5;
    un = (3.0 / (x[n - 1] - x[n - 2])) * (ypn - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
  for (std::int32_t k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

// Bisects for the interval holding v, then adds the curvature term to the straight line between
// its two knots. y2 must come from spline over the same x and y. A v beyond the ends continues the
// nearest end cubic.
double splineAt(const double* x, const double* y, const double* y2, std::int32_t n, double v) {
  std::int32_t klo = 0;
  std::int32_t khi = n - 1;
  while (khi - klo > 1) {
    const std::int32_t k = (khi + klo) >> 1;
    if (x[k] > v) {
      khi = k;
    } else {
      klo = k;
    }
  }
  const double h = x[khi] - x[klo];
  const double a = (x[khi] - v) / h;
  const double b = (v - x[klo]) / h;
  return a * y[klo] + b * y[khi] + ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
}

std::int32_t CalcBrightness(std::int32_t x, std::int32_t lo, std::int32_t hi, std::int32_t mid, std::int32_t n,
                            double d0, double d1, double d2) {
  // Two knots share the height d0 one step either side of mid, which holds the curve near d0
  // there. The knots rise strictly only for mid from 2 to n - 2.
  const double xs[4] = {0.0, static_cast<double>(mid - 1), static_cast<double>(mid + 1), static_cast<double>(n)};
  const double ys[4] = {d1, d0, d0, d2};
  double y2[4];
  spline(xs, ys, 4, d0 / mid, -d0 / (n - mid), y2);
  return limitToEnds(splineAt(xs, ys, y2, 4, x), x, n);
}

// y2 is filled on the call with init set and only read on later ones, so a pass must start with
// init and keep every argument but x unchanged.
std::int32_t CalcBrightnessContrast(double* y2, bool init, std::int32_t x, std::int32_t lo, std::int32_t hi,
                                    std::int32_t mid, double d0, double d1, double d2, std::int32_t n, std::int32_t e,
                                    std::int32_t f) {
  const double xs[5] = {0.0, static_cast<double>(lo), static_cast<double>(mid), static_cast<double>(hi),
                        static_cast<double>(n)};
  const double ys[5] = {d1, static_cast<double>(e), d0, static_cast<double>(f), d2};
  if (init) {
    const double yp1 = std::clamp(static_cast<double>(e) / lo, -1.0, 1.0);
    const double ypn = std::clamp(-static_cast<double>(f) / (n - hi), -1.0, 1.0);
    spline(xs, ys, 5, yp1, ypn, y2);
  }
  return limitToEnds(splineAt(xs, ys, y2, 5, x), x, n);
}

void PreCalculateYContrastSub(std::int32_t* table, std::int32_t n, std::int32_t shadows, std::int32_t contrast,
                              std::int32_t highlights, std::int32_t blacks, std::int32_t brightness,
                              std::int32_t whites, std::int32_t midPoint, std::int32_t shadowPoint,
                              std::int32_t highlightPoint) {
  if (!table) return;
  // Neutral points put the knots at the quarters: with n = 1000 and all three points 0, mid is
  // 500, lo 250 and hi 750. A midPoint of 64 moves mid to 625.
  const std::int32_t mid = truncInt((n >> 1) * (midPoint * 0.5 + 128) * 0.0078125);
  const std::int32_t lo = truncInt(mid * (shadowPoint * 0.5 + 128) * 0.00390625);
  const std::int32_t hi = mid + truncInt((n - mid) * (highlightPoint * 0.5 + 128) * 0.00390625);
  const double d0 = static_cast<double>(brightness * n) / 144 * 0.5;
  const double d1 = static_cast<double>(blacks * n) / 300 * 0.5;
  const double d2 = static_cast<double>(whites * n) / 300 * 0.5;
  // Brightness is sampled at the two side knots first, so that shadows, highlights and contrast
  // act on top of it. Contrast pulls the knots apart: with n = 1000, a contrast of 64 lowers e by
  // 50 and raises f by 50.
  const std::int32_t rLo = CalcBrightness(lo, lo, hi, mid, n, d0, d1, d2);
  const std::int32_t rHi = CalcBrightness(hi, lo, hi, mid, n, d0, d1, d2);
  const std::int32_t e = rLo - truncInt((shadows + contrast) * n / 1280.0);
  const std::int32_t f = rHi + truncInt((highlights + contrast) * n / 1280.0);
  double y2[5];
  // x runs through n itself, so table needs n + 1 entries. The pass must begin at 0, where y2 is
  // built.
  for (std::int32_t x = 0; x <= n; ++x) {
    table[x] = CalcBrightnessContrast(y2, x == 0, x, lo, hi, mid, d0, d1, d2, n, e, f);
  }
}

std::int32_t CalcHSLValues(double* y2, bool init, std::int32_t n, std::int32_t x, std::int32_t red, std::int32_t orange,
                           std::int32_t yellow, std::int32_t green, std::int32_t cyan, std::int32_t blue,
                           std::int32_t magenta, bool doublePositive) {
  double xs[15];
  // Knots lie every 30 degrees from -30 to 390, scaled so that 360 is n. The ones past both ends
  // keep 0 and 360 in the interior, away from the end conditions. With n = 65536 green sits at 120
  // degrees, about 21845.
  for (int j = 1; j <= 15; ++j) xs[j - 1] = static_cast<double>(30 * j - 60) * n / 360.0;
  const std::int32_t heights[15] = {(magenta + red) / 2,
                                    red,
                                    orange,
                                    yellow,
                                    (yellow + green) / 2,
                                    green,
                                    (green + cyan) / 2,
                                    cyan,
                                    (cyan + blue) / 2,
                                    blue,
                                    (blue + magenta) / 2,
                                    magenta,
                                    (magenta + red) / 2,
                                    red,
                                    (red + yellow) / 2};
  double ys[15];
  for (int j = 0; j < 15; ++j) ys[j] = heights[j];
  if (init) spline(xs, ys, 15, 0.0, 0.0, y2);
  // A red of 10 gives 640 at x = 0, or 1280 with doublePositive; -10 gives -640 either way.
  const double y = 64.0 * splineAt(xs, ys, y2, 15, x);
  return truncInt(doublePositive && y > 0 ? 2.0 * y : y);
}

void PreCalcHSLSub(std::int32_t* hue, std::int32_t* saturation, std::int32_t* luminance,
                   const std::int32_t hueValues[7], const std::int32_t saturationValues[7],
                   const std::int32_t luminanceValues[6]) {
  constexpr std::int32_t n = 65536;
  double y2[25];
  if (hue) {
    const std::int32_t* v = hueValues;
    for (std::int32_t i = 0; i < n; ++i)
      hue[i] = CalcHSLValues(y2, i == 0, n, i, v[0], v[1], v[2], v[3], v[4], v[5], v[6], false);
  }
  if (saturation) {
    const std::int32_t* v = saturationValues;
    for (std::int32_t i = 0; i < n; ++i) {
      saturation[i] = CalcHSLValues(y2, i == 0, n, i, v[0], v[1], v[2], v[3], v[4], v[5], v[6], true);
    }
  }
  if (luminance) {
    const std::int32_t* v = luminanceValues;
    for (std::int32_t i = 0; i < n; ++i) {
      // Luminance has no orange value of its own, so the mean of red and yellow fills that knot.
      luminance[i] = CalcHSLValues(y2, i == 0, n, i, v[0], (v[0] + v[1]) / 2, v[1], v[2], v[3], v[4], v[5], false);
    }
  }
}

void PreCalculateYContrast(const MWFILTER* f, TableView yContrast, TableView hueShift, TableView saturation,
                           TableView luminance, TableView toningRed, TableView toningBlue, bool tone, bool toning,
                           bool hsl) {
  if (!f) return;
  // Every bank pointer must be set, even for a table group whose flag is off.
  for (const TableView* view : {&yContrast, &hueShift, &saturation, &luminance, &toningRed, &toningBlue}) {
    if (!(*view)[0] || !(*view)[1]) return;
  }
  if (tone) {
    for (int k = 0; k < 2; ++k) {
      PreCalculateYContrastSub(yContrast[k], kToneMax, f->shadows[k], f->contrast[k], f->highlights[k], f->blacks[k],
                               f->brightness[k], f->whites[k], f->midPoint[k], f->shadowPoint, f->highlightPoint);
    }
  }
  for (int k = 0; k < 2; ++k) {
    const HslValues values = hslValues(*f, k);
    if (hsl) PreCalcHSLSub(hueShift[k], saturation[k], luminance[k], values.hue, values.saturation, values.luminance);
  }
  if (toning) {
    for (int k = 0; k < 2; ++k) toningTables(*f, k, toningRed[k], toningBlue[k]);
  }
}

MWLUT::~MWLUT() { Destroy(); }

// Allocates zeroed tables and leaves _filter alone. CalculateYContrastLUT then fills them from
// _filter at once; Update fills them only for a filter that differs from it.
void MWLUT::CreateLUT(bool) {
  Destroy();
  for (auto& bank : _banks) bank.reset(new std::int32_t[kBankEntries]());
  // The views point into the banks and are valid until the next Destroy. kBankEntries must cover
  // six blocks, and one block both kToneMax + 1 and 65536 entries.
  auto at = [this](int block) {
    return TableView{_banks[0].get() + block * kBlockEntries, _banks[1].get() + block * kBlockEntries};
  };
  _yContrast = at(0);
  _toningRed = at(1);
  _toningBlue = at(2);
  _hueShift = at(3);
  _saturation = at(4);
  _luminance = at(5);
}

void MWLUT::Destroy() {
  for (auto& bank : _banks) bank.reset();
  // Cleared with the banks so that no view points at freed memory.
  _yContrast = _hueShift = _saturation = _luminance = _toningRed = _toningBlue = TableView{};
}

bool MWLUT::NeedCalcYConstrast(const MWFILTER& a, const MWFILTER& b) {
  MWFILTER x = a;
  MWFILTER y = b;
  // The two fields the tables never read.
  x.lumaColorBalance = y.lumaColorBalance = {};
  x.highlightsSameAsShadows = y.highlightsSameAsShadows = {};
  return !(x == y);
}

// _filter is replaced only after the tables are rebuilt, so it holds the record they were built
// from. A change in the ignored fields alone is not stored.
void MWLUT::Update(const MWFILTER& f) {
  if (!_banks[0] || !_banks[1] || !NeedCalcYConstrast(f, _filter)) return;
  PreCalculateYContrast(&f, _yContrast, _hueShift, _saturation, _luminance, _toningRed, _toningBlue, true, true, true);
  _filter = f;
}

bool MWLUT::CalculateYContrastLUT() {
  if (!_banks[0] || !_banks[1]) return false;
  PreCalculateYContrast(&_filter, _yContrast, _hueShift, _saturation, _luminance, _toningRed, _toningBlue, true, true,
                        true);
  return true;
}

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
