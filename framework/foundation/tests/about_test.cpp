// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "foundation/about.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using VT_NS::About;

// Pins the identity of the build with letter V. The version parts 3, 0, 7 and 1 also appear run
// together as build number 3071, which joins the letter and code base number 153 to form
// 3071.V153.
TEST(About, FilmLookOpenFXIdentity) {
  EXPECT_EQ(About::VtProductName(), L"Mosswick Video Plugin");
  EXPECT_EQ(About::ProductEditionName(), About::VtProductName());
  EXPECT_EQ(fmt::format("{}.{}.{}.{}", About::ProductVersionMajor(), About::ProductVersionMinor(),
                        About::ProductVersionBug(), About::ProductVersionBuild()),
            "3.0.7.1");
  EXPECT_EQ(About::CodeBaseProduct(), L"V");
  EXPECT_EQ(About::CodeBaseProductA(), "V");
  // The build text written into logs and shown in the About box.
  EXPECT_EQ(fmt::format("{}.{}{}", About::ProductBuildNumber(), About::CodeBaseProductA(),
                        About::CodeBaseNumber()),
            "3071.V153");
}
