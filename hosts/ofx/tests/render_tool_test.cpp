// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ofxhost/image_io.h"
#include "ofxhost/render_tool.h"
#include "testsupport/temp_dir.h"
#include "test_frames.h"

using namespace ofxhost;
using testing::HasSubstr;

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = runRenderTool(args, out, err);
  return {status, out.str(), err.str()};
}

std::string bundle() { return ofxtest::bundlePath("VtTestEffect").string(); }

TEST(RenderTool, RendersAPngThroughTheBundle) {
  testsupport::TempDir dir;
  writeImage(dir / "in.png", *ofxtest::patternFrame(6, 4, Depth::Byte, 0));
  ToolRun r = run({"--bundle", bundle(), "--input", (dir / "in.png").string(), "--output", (dir / "out.png").string(),
               "--set", "gain=1.5", "--set", "offset=10", "--set", "channel=Green"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("wrote"));
  ImageBuffer out = readImage(dir / "out.png");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_FLOAT_EQ(out.sample(x, y, c), ofxtest::expectedSample({0}, x, y, c, 1.5, 10, 2, Depth::Byte));
}

TEST(RenderTool, RendersANumberedRangeInFloat) {
  testsupport::TempDir dir;
  for (int f = 1; f <= 3; ++f) writeImage(dir / ("in_0" + std::to_string(f) + ".exr"), *ofxtest::patternFrame(3, 2, Depth::Float, f));
  ToolRun r = run({"--bundle", bundle(), "--input", (dir / "in_##.exr").string(), "--output", (dir / "out_###.exr").string(),
               "--frames", "1-3", "--set", "temporal=on"});
  ASSERT_EQ(r.status, 0) << r.err;
  ImageBuffer last = readImage(dir / "out_003.exr");
  EXPECT_FLOAT_EQ(last.sample(2, 1, 0), ofxtest::expectedSample({2, 3, 3}, 2, 1, 0, 1.0, 0, 0, Depth::Float));
  EXPECT_TRUE(std::filesystem::exists(dir / "out_001.exr"));
}

TEST(RenderTool, FailuresPrintAClearErrorAndExitNonZero) {
  testsupport::TempDir dir;
  writeImage(dir / "in.png", *ofxtest::patternFrame(2, 2, Depth::Byte, 0));
  auto bad = dir.write("bad.png", "garbage").string();
  std::string in = (dir / "in.png").string(), out = (dir / "out.png").string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* error;
  } rows[] = {
      {"missing bundle", {"--bundle", (dir / "No.ofx.bundle").string(), "--input", in, "--output", out}, 1,
       "error: no OpenFX bundle at"},
      {"unknown parameter", {"--bundle", bundle(), "--input", in, "--output", out, "--set", "nope=1"}, 1,
       "error: the plug-in has no parameter named 'nope'"},
      {"unreadable image", {"--bundle", bundle(), "--input", bad, "--output", out}, 1, "is not a PNG file"},
      {"missing image", {"--bundle", bundle(), "--input", (dir / "none.png").string(), "--output", out}, 1,
       "cannot open"},
      {"failed render", {"--bundle", bundle(), "--input", in, "--output", out, "--set", "fail=on"}, 1,
       "error: render at time 0 failed: kOfxStatFailed (1)"},
      {"range without a frame run", {"--bundle", bundle(), "--input", in, "--output", out, "--frames", "0-2"}, 2,
       "needs a '#' run"},
      {"unknown option", {"--bundle", bundle(), "--colour"}, 2, "unknown option '--colour'"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun res = run(r.args);
    EXPECT_EQ(res.status, r.status);
    EXPECT_THAT(res.err, HasSubstr(r.error));
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RenderTool, ListsParameters) {
  ToolRun r = run({"--bundle", bundle(), "--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("gain  OfxParamTypeDouble  1"));
  EXPECT_THAT(r.out, HasSubstr("channel  OfxParamTypeChoice  0  [All, Red, Green, Blue]"));
}

}  // namespace
