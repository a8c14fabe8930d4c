// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The film look through vt-ae-render and vt-ofx-render: each control is
// reached, by its index where its name and group path repeat; the pop-up
// items it fills are listed; a frame whose working images exceed the memory
// is refused in words with its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aehost/render_tool.h"
#include "app/video_application.h"
#include "child_process.h"
#include "lut/lut_folders.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"
#include "toolkit/folder_access.h"

namespace {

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
  for (std::string line; std::getline(lines, line);)
    if (line.find("/Reds\t") != std::string::npos) reds.push_back(line.substr(0, line.find('\t')));
  ASSERT_GE(reds.size(), 2u) << list.out;

  const std::string input = (dir / "in.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(4, 4, ofxhost::Depth::Byte));
  const ToolRun byName = tool({"--input", input, "--output", output, "--set", "Reds=10"});
  EXPECT_EQ(byName.status, 2);
  EXPECT_NE(byName.err.find("'Reds' names several parameters: "), std::string::npos) << byName.err;
  for (const auto& index : reds) EXPECT_NE(byName.err.find("(" + index + ")"), std::string::npos) << index;
  for (const auto& index : reds) {
    const ToolRun byIndex = tool({"--input", input, "--output", output, "--set", index + "=10"});
    EXPECT_EQ(byIndex.status, 0) << index << ": " << byIndex.err;
  }
  unsetenv("VT_FOLDERS_ROOT");
}

// By the time a user picks from "Input LUT" the effect has filled it with
// the LUTs of its folder: --list shows them and --set takes one by name.
TEST(MosswickAdobeTool, ListsAndTakesTheInputLutItemsTheEffectFills) {
  testsupport::TempDir dir;
  setenv("VT_FOLDERS_ROOT", dir.path().c_str(), 1);
  const std::filesystem::path luts = dir / "luts";
  std::filesystem::create_directories(luts);
  for (const char* name : {"a_one.cube", "b_two.cube"})
    std::ofstream(luts / name, std::ios::binary)
        << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  // The folder saved as After Effects' LUT folder, as the film look keeps it.
  const int oldHost = VT_NS::CVideoApplication::_host.exchange(0);
  std::ofstream(VT_NS::LUTFolderListPath(), std::ios::binary)
      << "{\"files\":[{\"path\":\"" << luts.string() << "\",\"base\":\"" << VT_NS::ui::CreateFolderBookmark(luts)
      << "\"}]}";
  VT_NS::CVideoApplication::_host = oldHost;

  auto tool = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"--bundle", VT_MW_AE_BUNDLE};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    const int status = aehost::runRenderTool(args, out, err);
    return ToolRun{status, out.str(), err.str()};
  };
  const ToolRun list = tool({"--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::string index;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("\tpop-up\tInput/Input LUT\t") != std::string::npos) {
      EXPECT_THAT(line, testing::EndsWith("\tNone  [None, a_one, b_two]  default None"));
      index = line.substr(0, line.find('\t'));
    }
  ASSERT_FALSE(index.empty()) << list.out;

  const std::string input = (dir / "in.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(4, 4, ofxhost::Depth::Byte));
  const ToolRun chosen = tool({"--input", input, "--output", output, "--set", index + "=b_two"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  unsetenv("VT_FOLDERS_ROOT");
}

// A strip the picture readers hold easily (16 MiB) whose working images,
// a square scratch image of its longer side among them, exceed a 2 GiB
// limit: each tool says, in the film look's words, which frame it could not
// render and why, and writes nothing.
TEST(MosswickTools, WorkingImagesBeyondTheMemoryAreRefusedWithTheFrameSize) {
  testsupport::TempDir dir;
  setenv("VT_FOLDERS_ROOT", dir.path().c_str(), 1);
  const std::string input = (dir / "strip.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(16384, 256, ofxhost::Depth::Byte));
  ofxtest::ChildLimits limits;
  limits.memory = rlim_t{2} << 30;
  const std::string said =
      "Mosswick cannot render this 16384 x 256 frame: there is not enough memory for its working images.";
  const std::vector<std::vector<std::string>> runs = {
      {VT_RENDER_TOOL, "--bundle", VT_MW_OFX_BUNDLE},
      {VT_AE_RENDER_TOOL, "--bundle", VT_MW_AE_BUNDLE, "--host", "aftereffects"},
      {VT_AE_RENDER_TOOL, "--bundle", VT_MW_AE_BUNDLE, "--host", "premiere"},
  };
  for (auto argv : runs) {
    SCOPED_TRACE(argv.back());
    argv.insert(argv.end(), {"--input", input, "--output", output});
    const ofxtest::ChildResult r = ofxtest::runProgram(limits, argv);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_THAT(r.err, testing::HasSubstr(said)) << r.describe();
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace
