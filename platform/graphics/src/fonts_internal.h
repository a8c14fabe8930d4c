// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include <pango/pangocairo.h>

#include <string_view>

#include "platform/graphics.h"

namespace vtplatform::graphics {

// The rendering options every layout uses (unhinted, grey anti-aliasing,
// 72 units per inch, so a point is one unit of user space).
void ApplyFontOptions(PangoContext* context);
// A layout of the text in the style's font, unwrapped, on the shared font
// map, for drawing into `cr` or, with null, for measuring; null when the
// fonts could not be loaded. The caller unrefs it.
PangoLayout* NewLayout(std::string_view utf8, TextStyle const& style, cairo_t* cr);

}  // namespace vtplatform::graphics
