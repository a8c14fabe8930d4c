// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include "foundation/json.h"

// The installer reaches the reader as util::json and reads manifests through
// the const lookups only.
TEST(InstallerJson, ReadsAManifestThroughUtilJson) {
  std::string const text = R"({"products":[{"name":"Caf\u00e9","hosts":["ofx","ae"]},{"name":"B"}]} # notes)";
  util::json::basic_json<char> const reader(20);
  char const* cursor = text.data();
  auto const result = reader._parse_top(cursor, text.data() + text.size());
  ASSERT_EQ(result.error, 0);
  auto const& products = result.value["products"].values();
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0]["name"].to_string(), "Caf\xC3\xA9");
  EXPECT_EQ(products[0]["hosts"][1ul].to_string(), "ae");
  EXPECT_EQ(products[1]["hosts"].values().size(), 0u);
}
