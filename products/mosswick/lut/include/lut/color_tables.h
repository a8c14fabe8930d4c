// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The colour curve tables: six integer lookup tables per bank (bank 0 the
// look's grading, bank 1 the user's), computed on the CPU from one record of
// grading values and read by the colour-lattice kernel.
//
// A bank is 393,216 int32 in six blocks of 65,536, at byte 262,144 x k:
//   0 tone offsets      index 0 ... 43983 (16-bit value scaled to 43983)
//   1 red toning        index luma 0 ... 43983, chroma offset
//   2 blue toning       index luma 0 ... 43983, chroma offset
//   3 hue shift         index hue 0 ... 65535 (65536 a turn), 46080 a turn
//   4 saturation        index hue, change x 64 (positive values x 128)
//   5 luminance         index hue, change x 64
// Entries 43984 ... 65535 of blocks 0 ... 2 stay 0.
//
// Tables are computed once, then only read: an MWLUT may be shared by any
// number of renders once Update has returned.

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/namespace.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::mw {

// The complete input of the tables. Pairs and band rows are indexed by bank
// first; band slots as in the parameter record (0 reds, 2 yellows, 4 greens,
// 5 cyans, 6 blues, 7 magentas are read).
struct MWFILTER {
  using Pair = std::array<std::int32_t, 2>;
  using Bands = std::array<std::array<std::int32_t, 9>, 2>;

  Pair contrast{};
  Pair brightness{};
  Pair blacks{};
  Pair shadows{};
  Pair whites{};
  Pair highlights{};
  Pair lumaColorBalance{};  // passed to the colour kernel; not used here
  Pair midPoint{};          // -256 at black, 0 halfway, 256 at white
  std::int32_t shadowPoint = 0;
  std::int32_t highlightPoint = 0;
  Bands hslHue{};         // half degrees
  Bands hslSaturation{};  // -128 ... 128
  Bands hslLuminance{};   // -128 ... 128
  Pair masterHue{};       // 1024 = half a turn
  Pair masterSaturation{};
  Pair skinProtect{};  // 0 ... 100
  Pair skinWarmth{};
  Pair skinTint{};
  Bands bwColorBalance{};
  Bands bwColorResponse{};
  Pair shadowBlueYellow{};
  Pair shadowGreenRed{};
  Pair shadowStrength{};  // 1024 = full
  Pair highlightBlueYellow{};
  Pair highlightGreenRed{};
  Pair highlightStrength{};
  Pair toningMidPoint{};           // -256 at black, 256 at white
  Pair highlightsSameAsShadows{};  // not used here
  std::int32_t monochrome = 0;

  // Every field, lumaColorBalance and highlightsSameAsShadows included.
  friend bool operator==(const MWFILTER&, const MWFILTER&) = default;
};

using TableView = std::array<std::int32_t*, 2>;  // bank 0, bank 1

inline constexpr std::int32_t kToneMax = 43983;
inline constexpr std::size_t kBlockEntries = 65536;
inline constexpr std::size_t kBankEntries = 6 * kBlockEntries;

class MWLUT {
 public:
  MWLUT() = default;
  virtual ~MWLUT();
  MWLUT(const MWLUT&) = delete;
  MWLUT& operator=(const MWLUT&) = delete;

  // Allocates both banks zero-filled (replacing earlier ones) and points the
  // views at them. An allocation failure propagates as std::bad_alloc. The
  // argument has no effect.
  void CreateLUT(bool);
  // Computes every table of both banks from f when the banks exist and f
  // differs from the last record in a field the tables read.
  void Update(const MWFILTER& f);
  // Recomputes every table from the last record; false without banks.
  bool CalculateYContrastLUT();
  void Destroy();

  // True when a and b differ in a field the tables read (lumaColorBalance
  // and highlightsSameAsShadows do not count).
  static bool NeedCalcYConstrast(const MWFILTER& a, const MWFILTER& b);

  const std::int32_t* bank(int k) const { return _banks[k].get(); }

  MWFILTER _filter{};
  std::array<std::unique_ptr<std::int32_t[]>, 2> _banks;
  TableView _yContrast{};
  TableView _hueShift{};
  TableView _saturation{};
  TableView _luminance{};
  TableView _toningRed{};
  TableView _toningBlue{};
};

// Fills the selected table groups of both banks; nothing when the record or
// any of the twelve table pointers is null.
void PreCalculateYContrast(const MWFILTER* f, TableView yContrast, TableView hueShift, TableView saturation,
                           TableView luminance, TableView toningRed, TableView toningBlue, bool tone, bool toning,
                           bool hsl);

// One tone table of n + 1 entries; nothing for a null table.
void PreCalculateYContrastSub(std::int32_t* table, std::int32_t n, std::int32_t shadows, std::int32_t contrast,
                              std::int32_t highlights, std::int32_t blacks, std::int32_t brightness,
                              std::int32_t whites, std::int32_t midPoint, std::int32_t shadowPoint,
                              std::int32_t highlightPoint);

// The brightness-only curve at x, limited to min(x, n - x) (lo, hi unused).
std::int32_t CalcBrightness(std::int32_t x, std::int32_t lo, std::int32_t hi, std::int32_t mid, std::int32_t n,
                            double d0, double d1, double d2);

// The tone curve at x, limited to min(x, n - x); solves into y2 (5 entries)
// when init is set, else reuses it.
std::int32_t CalcBrightnessContrast(double* y2, bool init, std::int32_t x, std::int32_t lo, std::int32_t hi,
                                    std::int32_t mid, double d0, double d1, double d2, std::int32_t n, std::int32_t e,
                                    std::int32_t f);

// The three HSL tables of one bank; nothing for a null table. Values in
// order: hue a ... g, saturation h, l, m, o, t, u, v, luminance r, y, gr, cy,
// bl, mg.
void PreCalcHSLSub(std::int32_t* hue, std::int32_t* saturation, std::int32_t* luminance,
                   const std::int32_t hueValues[7], const std::int32_t saturationValues[7],
                   const std::int32_t luminanceValues[6]);

// One HSL curve at x over 15 knots from -30 to 390 degrees (n a turn);
// solves into y2 (at least 15 entries) when init is set.
std::int32_t CalcHSLValues(double* y2, bool init, std::int32_t n, std::int32_t x, std::int32_t red, std::int32_t orange,
                           std::int32_t yellow, std::int32_t green, std::int32_t cyan, std::int32_t blue,
                           std::int32_t magenta, bool doublePositive);

// Second derivatives y2[0 ... n-1] of the cubic spline through the n knots
// (x strictly increasing, 2 <= n <= 51) with end slopes yp1 and ypn; an end
// slope above 9.9e29 gives a natural end.
void spline(const double* x, const double* y, std::int32_t n, double yp1, double ypn, double* y2);

// The spline's value at v (outside the knots, the end segment's cubic).
double splineAt(const double* x, const double* y, const double* y2, std::int32_t n, double v);

}  // namespace filter::mw
VT_PLUGINROOT_NAMESPACE_END
