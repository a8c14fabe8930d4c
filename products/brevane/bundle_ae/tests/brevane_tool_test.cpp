// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The skin retouch through vt-ofx-render and vt-ae-render: a frame whose
// working images exceed the memory is refused in words with its size.
#include <gtest/gtest.h>

#include "large_frame_refusal.h"

namespace {

TEST(BrevaneTools, WorkingImagesBeyondTheMemoryAreRefusedWithTheFrameSize) {
  ofxtest::expectLargeFrameRefused("Brevane", VT_BREVANE_OFX_BUNDLE, VT_BREVANE_AE_BUNDLE);
}

}  // namespace
