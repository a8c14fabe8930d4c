// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Tetrahedral interpolation in an n x n x n colour lattice of float RGB
// entries, entry (ir, ig, ib) at ir + ig n + ib n^2.

#include "foundation/namespace.h"
#include "parallelsdk/numeric.h"

namespace VT_PSDK_NS::mw {

// The lattice colour at `colour`, each channel first mapped as
// (colour - offset) * scale and limited to 0..1 (not-a-number counts as 0,
// so no input indexes outside the lattice). n >= 1; the lattice holds n^3
// entries. All arithmetic is float32 in the order of the lookup's
// definition, so every caller gets the same bits.
num::numeric3<float> calcRGBLUT3DTetrahedral(num::numeric3<float> colour, int n, num::numeric3<float> scale,
                                             num::numeric3<float> offset, const num::numeric3<float>* lattice);

}  // namespace VT_PSDK_NS::mw
