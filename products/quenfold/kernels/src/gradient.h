// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Direction maps: the direction of least change among eight, per channel,
// and its correction by a circular vote of the 3 x 3 neighbourhood.
//
// Directions 1 to 8 name a pair of samples on a line through the centre, as
// (column, row) offsets: 1 (-2, 0) (+2, 0); 2 (-2, -1) (+2, +1); 3 (-2, -2)
// (+2, +2); 4 (-1, -2) (+1, +2); 5 (0, -2) (0, +2); 6 (+1, -2) (-1, +2);
// 7 (+2, -2) (-2, +2); 8 (+2, -1) (-2, +1). 0 is none.

#include <cstdint>

#include "gradient_window.h"
#include "records.h"

namespace VT_PSDK_NS::qf::grad {

// Corrected direction of byte `channel` (0..2) of the pixel at `column` of
// the raw direction row `centre`, from its 3 x 3 neighbourhood in the rows
// above, centre and below. The last argument is not used.
std::int32_t _gradientCorrector(std::int32_t channel, const MapPixel* above, const MapPixel* centre,
                                const MapPixel* below, std::int32_t column, std::int32_t flag) noexcept;

}  // namespace VT_PSDK_NS::qf::grad
