// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The recursive Gaussian passes of the film-look registry, in registration
// order: downward (float plane, record); horizontal from 16-bit RGBA (image,
// plane, record); upward to 16-bit (unblurred image, plane, output, record);
// horizontal from float RGBA; upward to float. The 80-byte record holds per
// channel a1, a2, a3 and B (four floats each), the sharpening amount and the
// columns per vertical work row; the plane is float RGBA on the 16-bit scale.

#include <span>

#include "families.h"

namespace VT_PSDK_NS::mw {

std::span<const KernelRegistration> recursiveBlurKernels();

}  // namespace VT_PSDK_NS::mw
