// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>
#include "ofxhost/host.h"
TEST(Placeholder, Builds) { EXPECT_TRUE(true); }
