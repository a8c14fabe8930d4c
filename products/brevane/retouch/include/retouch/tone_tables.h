// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The lookup tables of Fill Light and Tone & Color, built on the CPU and read
// by the level-0 kernels, and the records that carry them from frame to frame
// while their inputs do not change.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "retouch/filter_params.h"

VT_PLUGINROOT_NAMESPACE_BEGIN
namespace filter::bv {

// Fill-light table: entry k is the curve at input x = k - kExposureOrigin.
inline constexpr std::uint64_t kExposureLUTCount = 114686;
inline constexpr std::int32_t kExposureOrigin = 49151;
// Tone, tint and warmth tables: one entry per 16-bit value.
inline constexpr std::uint64_t kEnhancementLUTCount = 65536;

using LUT = std::shared_ptr<std::int32_t[]>;

struct CalcColors {
  std::int32_t fillIntensity = 0;  // the intensity the table was built for
  std::uint64_t count = 0;
  LUT lut;
};

struct CalcEnhancements {
  struct Color {
    std::int32_t warmth = 0;
    std::int32_t tint = 0;
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    friend bool operator==(const Color&, const Color&) = default;
  };
  Color color;
  LUT tintLUT;
  LUT warmthLUT;
  LUT toneLUT;
};

// The fill-light curve 43983 tanh(-c x / 87966), c from factor and strength.
// Strength 0 (Fill Light at intensity 0) gives the identity curve, entry k =
// k - kExposureOrigin, as does a strength that is not finite.
LUT CreateExposureLUT(float factor, float strength);

// The tone (Brightness, Contrast), tint and warmth tables, in that order.
std::array<std::unique_ptr<std::int32_t[]>, 3> CreateEnhancementLUTs(const CalcEnhancements::Color& color);

// The fill-light record for params' intensity: previous's table when it was
// built for the same intensity, else a new one.
CalcColors calcColors(const std::optional<CalcColors>& previous, const FilterParams& params);

// The enhancement record for params' four Tone & Color values: previous's
// tables when they were built for the same values, else new ones.
CalcEnhancements calcEnhancements(const FilterParams& params, const std::optional<CalcEnhancements>& previous);

namespace calculator {

// Second derivatives y2[1..n] of the cubic spline through (x[k], y[k]),
// k = 1..n, with end slopes yp1 and ypn (above 9.9e29: natural end).
void spline(const double* x, const double* y, int n, double yp1, double ypn, double* y2);
// The spline of spline() at X.
double splineValue(const double* x, const double* y, const double* y2, int n, double X);

// The brightness lift at position 0..65535, limited so that position plus
// the result stays inside 0..65535.
std::int32_t calcBrightness(std::int32_t position, double lift);

// The hue curve through the amounts h1..h7 at position (range = a full turn);
// work holds the spline of the curve: computed when first is set, reused
// otherwise (at least 26 doubles).
std::int32_t calcHSLValues(double* work, bool first, std::int32_t range, std::int32_t position, std::int32_t h1,
                           std::int32_t h2, std::int32_t h3, std::int32_t h4, std::int32_t h5, std::int32_t h6,
                           std::int32_t h7, bool doublePositive, bool shifted);

}  // namespace calculator
}  // namespace filter::bv
VT_PLUGINROOT_NAMESPACE_END
