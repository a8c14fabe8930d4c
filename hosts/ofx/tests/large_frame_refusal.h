// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// An effect's bundles through vt-ofx-render and vt-ae-render: a frame whose
// working images exceed the memory is refused in words with its size.
// The including test defines VT_RENDER_TOOL and VT_AE_RENDER_TOOL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "ofxhost/image_io.h"
#include "testsupport/log_lines.h"
#include "testsupport/temp_dir.h"

namespace ofxtest {

// A frame the picture readers hold easily (128 MiB) whose working images,
// 512 MiB scratch images among them, exceed a 2 GiB limit (under the
// sanitizers, a 384 MiB limit on one allocation): each tool says once, in
// the effect's words (`product` names it), which frame it could not render
// and why, the log holds it once, and nothing is written.
inline void expectLargeFrameRefused(const std::string& product, const std::string& ofxBundle,
                                    const std::string& aeBundle) {
  testsupport::TempDir dir;
  const std::string input = (dir / "large.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(8192, 4096, ofxhost::Depth::Byte));
  ChildLimits limits;
  limits.memory = kSanitized ? rlim_t{384} << 20 : rlim_t{2} << 30;
  // The debug builds of the sanitizers fill and free the 128 MiB picture
  // byte by byte; on a busy machine that alone can take a minute.
  if (kSanitized) limits.seconds = 300;
  const std::string said =
      product + " cannot render this 8192 x 4096 frame: there is not enough memory for its working images.";
  const std::vector<std::vector<std::string>> runs = {
      {VT_RENDER_TOOL, "--bundle", ofxBundle},
      {VT_AE_RENDER_TOOL, "--bundle", aeBundle, "--host", "aftereffects"},
      {VT_AE_RENDER_TOOL, "--bundle", aeBundle, "--host", "premiere"},
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto argv = runs[i];
    SCOPED_TRACE(argv.back());
    const std::filesystem::path home = dir / ("home" + std::to_string(i));
    std::filesystem::create_directories(home);
    setenv("VT_FOLDERS_ROOT", home.c_str(), 1);
    argv.insert(argv.end(), {"--input", input, "--output", output});
    const ChildResult r = runProgram(limits, argv);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(testsupport::occurrences(r.err, said), 1) << r.describe();
    EXPECT_EQ(testsupport::logLinesWith(home, said), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace ofxtest
