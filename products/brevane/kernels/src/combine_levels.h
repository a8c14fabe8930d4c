// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The level combination: a level's detail band put back on the next coarser
// result and pulled towards a smoothed base by the threshold table.

#include "bv_pixel.h"
#include "parallelsdk/kernel_views.h"

namespace VT_PSDK_NS::bv::combine {

// One row of "process_bv_combineLevels": source level S, the coarser source
// up-scaled Su, the smoothed level R, the coarser result up-scaled C, the
// output (R's image in place), the blend weights W and the threshold table T.
void combineLevels(ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                   const CombineLevelsParams& p, Range range);
// One row of "process_bv_combineLevel1": the same at pyramid index 1
// (level - baseLevel = 1); C unchanged at any other level.
void combineLevel1(ImageIn s, ImageIn su, ImageIn r, ImageIn c, ImageOut out, ImageIn w, BufferIn t,
                   const CombineLevelsParams& p, Range range);

}  // namespace VT_PSDK_NS::bv::combine
