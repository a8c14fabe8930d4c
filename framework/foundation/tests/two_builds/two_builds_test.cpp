// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Two product builds of the same framework sources in one program keep
// separate symbols and separate state.
#include <gtest/gtest.h>

namespace mwv_vt::probe {
void setTraceDebug(bool on);
bool traceDebug();
int buildNumber();
}  // namespace mwv_vt::probe

namespace bvv_vt::probe {
void setTraceDebug(bool on);
bool traceDebug();
int buildNumber();
}  // namespace bvv_vt::probe

TEST(TwoProductBuilds, KeepSeparateState) {
  mwv_vt::probe::setTraceDebug(false);
  bvv_vt::probe::setTraceDebug(true);
  EXPECT_FALSE(mwv_vt::probe::traceDebug());
  EXPECT_TRUE(bvv_vt::probe::traceDebug());

  mwv_vt::probe::setTraceDebug(true);
  bvv_vt::probe::setTraceDebug(false);
  EXPECT_TRUE(mwv_vt::probe::traceDebug());
  EXPECT_FALSE(bvv_vt::probe::traceDebug());
}

TEST(TwoProductBuilds, EachCarriesItsOwnIdentity) {
  EXPECT_EQ(mwv_vt::probe::buildNumber(), 3071);
  EXPECT_EQ(bvv_vt::probe::buildNumber(), 5071);
}
