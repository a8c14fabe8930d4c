// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include "foundation/container.h"
#include "testsupport/scoped_env.h"

// Presence of the variable decides, not its text, so an empty value still gives true. The nullopt
// row stands for a variable absent from the environment.
TEST(InstallerSandbox, DecidedByEnvironmentAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool sandboxed;
  } const cases[] = {{"unset", std::nullopt, false}, {"set", "id", true}, {"empty", "", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedEnv env("APP_SANDBOX_CONTAINER_ID", c.variable);
    EXPECT_EQ(util::container::IsSandboxMode(), c.sandboxed);
  }
}
