// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// Clip images lent with their rows stored top down (HostIdentity::
// topDownRows): negative row bytes, the data pointer at the bottom-left row,
// which is the last one in memory. The host's pictures stay bottom up; the
// lent images are top-down copies, and the rendered output is turned back.

#include "objects.h"

namespace ofxhost {

// Re-describes a described image of `e` as top down: a Source frame is
// copied top down (into host memory, or a new device buffer on a GPU
// render); the Output is the render's top-down output. kOfxStatErrMemory
// when the GPU has no memory for the copy.
OfxStatus lendTopDown(ImageObject& img, EffectObject& e);
// Before a render: the top-down output the plug-in writes into (host memory;
// a GPU render's output buffer starts zeroed either way).
void prepareTopDownOutput(EffectObject& e, ImageBuffer const& out, bool metal);
// After a render: `out` (the rendered picture as the plug-in left it in the
// top-down output, or as read back from the GPU) turned bottom up.
void takeTopDownOutput(EffectObject& e, ImageBuffer& out);

}  // namespace ofxhost
