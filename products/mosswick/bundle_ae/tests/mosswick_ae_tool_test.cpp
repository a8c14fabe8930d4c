// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look's repeated control names through vt-ae-render: each control
// is still reached, by its index where its name and group path repeat.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "aehost/render_tool.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

namespace {

// Runs the render tool in process and keeps its exit status and both output streams for each call.
// The test first reads the indices of the repeated "Reds" controls from the tool's own listing. It
// then checks that the bare name is refused with those indices in the error text, and that each
// index is accepted by itself.
struct ToolRun {
  int status;
  std::string out, err;
};

TEST(MosswickAdobeTool, RepeatedNamesAreRefusedAndEachControlReachedByItsIndex) {
  testsupport::TempDir dir;
  setenv("VT_FOLDERS_ROOT", dir.path().c_str(), 1);
  auto tool = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"--bundle", VT_MW_AE_BUNDLE};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    const int status = aehost::runRenderTool(args, out, err);
    return ToolRun{status, out.str(), err.str()};
  };
  // The "Reds" sliders of the colour controls, by their indices.
  const ToolRun list = tool({"--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> reds;
  std::istringstream lines(list.out);
  // A line counts when "/Reds" is directly followed by a tab, so the name must close its column
  // and have a group before it. The text before the first tab is the index.
  for (std::string line; std::getline(lines, line);)
    if (line.find("/Reds\t") != std::string::npos) reds.push_back(line.substr(0, line.find('\t')));
  // With fewer than two matches the name would not be ambiguous, and the refusal expected below
  // would have no ground.
  ASSERT_GE(reds.size(), 2u) << list.out;

  const std::string input = (dir / "in.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(4, 4, ofxhost::Depth::Byte));
  const ToolRun byName = tool({"--input", input, "--output", output, "--set", "Reds=10"});
  EXPECT_EQ(byName.status, 2);
  EXPECT_NE(byName.err.find("'Reds' names several parameters: "), std::string::npos) << byName.err;
  // The parentheses make the match whole: "(3)" is not found inside "(13)".
  for (const auto& index : reds) EXPECT_NE(byName.err.find("(" + index + ")"), std::string::npos) << index;
  for (const auto& index : reds) {
    const ToolRun byIndex = tool({"--input", input, "--output", output, "--set", index + "=10"});
    EXPECT_EQ(byIndex.status, 0) << index << ": " << byIndex.err;
  }
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace
