// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "toolkit/gradient_colours.h"

#if defined(VT_INSTALLER_BUILD)

#include <cstdint>

// Works out the first, middle and last colour for a hue, saturation or luminance slider, in the
// installer build. The slider's own component runs over its value's range while the other two stay
// at their current values; each set of three fractions then goes through an HSL to RGB conversion.
VT_NAMESPACE_BEGIN

namespace {

// One RGB channel from its place t on the hue circle, with t already wrapped into 0 to 1. For p
// 0.2, q 0.8 and t 0.1 the result is 0.2 + 0.6 * 0.6 = 0.56.
double channel(double p, double q, double t) {
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * 6.0 * (2.0 / 3.0 - t);
  return p;
}

// Clamps and cuts off decimals: 0.5 gives 32767.
uint32_t level(double fraction) {
  const double v = fraction * 65535.0;
  if (v < 1.0) return 0;
  if (v > 65535.0) return 65535;
  return static_cast<uint32_t>(v);
}

// The value's fraction of the 0..65535 range as a hue or a real value.
double fraction(CValueData const& data, CValue const& definition, bool asHue, long long faceId) {
  const int32_t v = asHue ? CValueConverter::GetHueValue(&data, &definition, true, false, faceId)
                          : CValueConverter::GetRealValue(&data, &definition, false, faceId);
  return v / 65535.0;
}

struct Stops {
  double first, middle, last;
};

Stops stopsOf(CValue const& definition, bool asHue, long long faceId) {
  const int32_t lo = definition.GetMinValue(), hi = definition.GetMaxValue();
  // A scratch value is converted, so the slider's real value is not touched.
  auto at = [&](int32_t x) {
    CValueData scratch;
    scratch.SetInt(x);
    return fraction(scratch, definition, asHue, faceId);
  };
  return {at(lo), at((lo + hi) / 2), at(hi)};
}

}  // namespace

// Zero saturation gives grey. For h 0, s 1, l 0.5, q is 1 and p is 0, which gives pure red,
// 0x0000FF, since red sits in the low byte.
CDColor GradientStopColor(double h, double s, double l) {
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    double tr = h + 1.0 / 3.0;
    if (tr > 1) tr -= 1;
    double tb = h - 1.0 / 3.0;
    if (tb < 0) tb += 1;
    r = channel(p, q, tr);
    g = channel(p, q, h);
    b = channel(p, q, tb);
  }
  return CDColor((level(r) >> 8) | ((level(g) >> 8) << 8) | ((level(b) >> 8) << 16));
}

// No stops unless all three values are given, as each colour needs all of them.
std::optional<GradientStops> GradientSliderStops(GradientSlider slider, CValue const* hue, CValue const* saturation,
                                                 CValue const* luminance, long long faceId) {
  if (!hue || !saturation || !luminance) return std::nullopt;
  Stops h{}, s{}, l{};
  const double hNow = fraction(*hue, *hue, true, faceId), sNow = fraction(*saturation, *saturation, false, faceId),
               lNow = fraction(*luminance, *luminance, false, faceId);
  h = slider == GradientSlider::Hue ? stopsOf(*hue, true, faceId) : Stops{hNow, hNow, hNow};
  s = slider == GradientSlider::Saturation ? stopsOf(*saturation, false, faceId) : Stops{sNow, sNow, sNow};
  l = slider == GradientSlider::Luminance ? stopsOf(*luminance, false, faceId) : Stops{lNow, lNow, lNow};
  return GradientStops{GradientStopColor(h.first, s.first, l.first), GradientStopColor(h.middle, s.middle, l.middle),
                       GradientStopColor(h.last, s.last, l.last)};
}

VT_NAMESPACE_END

#endif
