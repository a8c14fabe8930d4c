// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The colours the installer build's hue, saturation and luminance sliders
// paint their bars with: the slider's own parameter over its minimum,
// midpoint and maximum, the other two at their current values, each stop
// turned from hue, saturation and lightness into a colour. Installer build
// only.

#include "foundation/namespace.h"

#if defined(VT_INSTALLER_BUILD)

#include <optional>

#include "foundation/value.h"
#include "toolkit/draw_types.h"

VT_NAMESPACE_BEGIN

// Fractions of 0..1 to 0x00BBGGRR (the usual conversion; S of 0 is grey).
CDColor GradientStopColor(double hue, double saturation, double lightness);

struct GradientStops {
  CDColor first = 0, middle = 0, last = 0;
};
enum class GradientSlider { Hue, Saturation, Luminance };

// Values are read for the slider's face id; nothing while a parameter the
// slider needs is missing.
std::optional<GradientStops> GradientSliderStops(GradientSlider slider, CValue const* hue, CValue const* saturation,
                                                 CValue const* luminance, long long faceId);

VT_NAMESPACE_END

#endif
