// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise reduction through vt-ofx-render and vt-ae-render: a frame whose
// working images exceed the memory is refused in words with its size.
#include <gtest/gtest.h>

#include "large_frame_refusal.h"

namespace {

TEST(QuenfoldTools, WorkingImagesBeyondTheMemoryAreRefusedWithTheFrameSize) {
  ofxtest::expectLargeFrameRefused("Quenfold", VT_QUENFOLD_OFX_BUNDLE, VT_QUENFOLD_AE_BUNDLE);
}

}  // namespace
