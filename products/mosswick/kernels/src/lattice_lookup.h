// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Tetrahedral lookup in a 3D lattice of float RGB triples in .cube order
// (entry red + size * green + size^2 * blue).

#include "foundation/namespace.h"
#include "parallelsdk/numeric.h"

namespace VT_PSDK_NS::mw {

// Per channel u = ((c - min) * scale) limited to [0, 1] (NaN taken as 0, so
// no input indexes outside the lattice) times size - 1; the lower index is
// trunc(u), the upper one at most size - 1; the result interpolates the
// tetrahedron chosen by the order of the three fractions. rows holds size^3
// entries; size >= 1.
num::numeric3<float> calcRGBLUT3DTetrahedral(num::numeric3<float> rgb, int size, num::numeric3<float> scale,
                                             num::numeric3<float> min, const num::numeric3<float>* rows);

}  // namespace VT_PSDK_NS::mw
