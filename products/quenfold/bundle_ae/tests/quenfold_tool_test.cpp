// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The noise reduction through vt-ofx-render and vt-ae-render: a frame whose
// working images exceed the memory is refused in words with its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

namespace {

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Every log line under `folder` holding `text`.
int logLinesWith(const std::filesystem::path& folder, const std::string& text) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  }
  return count;
}

// A frame the picture readers hold easily (128 MiB) whose working images,
// 512 MiB scratch images among them, exceed a 2 GiB limit (under the
// sanitizers, a 384 MiB limit on one allocation): each tool says once, in
// the noise reduction's words, which frame it could not render and why,
// the log holds it once, and nothing is written.
TEST(QuenfoldTools, WorkingImagesBeyondTheMemoryAreRefusedWithTheFrameSize) {
  testsupport::TempDir dir;
  const std::string input = (dir / "large.png").string(), output = (dir / "out.png").string();
  ofxhost::writeImage(input, ofxhost::ImageBuffer::make(8192, 4096, ofxhost::Depth::Byte));
  ofxtest::ChildLimits limits;
  limits.memory = ofxtest::kSanitized ? rlim_t{384} << 20 : rlim_t{2} << 30;
  const std::string said =
      "Quenfold cannot render this 8192 x 4096 frame: there is not enough memory for its working images.";
  const std::vector<std::vector<std::string>> runs = {
      {VT_RENDER_TOOL, "--bundle", VT_QUENFOLD_OFX_BUNDLE},
      {VT_AE_RENDER_TOOL, "--bundle", VT_QUENFOLD_AE_BUNDLE, "--host", "aftereffects"},
      {VT_AE_RENDER_TOOL, "--bundle", VT_QUENFOLD_AE_BUNDLE, "--host", "premiere"},
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto argv = runs[i];
    SCOPED_TRACE(argv.back());
    const std::filesystem::path home = dir / ("home" + std::to_string(i));
    std::filesystem::create_directories(home);
    setenv("VT_FOLDERS_ROOT", home.c_str(), 1);
    argv.insert(argv.end(), {"--input", input, "--output", output});
    const ofxtest::ChildResult r = ofxtest::runProgram(limits, argv);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(occurrences(r.err, said), 1) << r.describe();
    EXPECT_EQ(logLinesWith(home, said), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  unsetenv("VT_FOLDERS_ROOT");
}

}  // namespace
