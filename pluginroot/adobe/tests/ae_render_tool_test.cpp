// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// vt-ae-render under the values a user types and the inputs that go wrong:
// in process with the test product's probe, and as the real program in
// child processes with their memory, file sizes and time limited.
#include <dlfcn.h>
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <sstream>

#include "ae_probe.h"
#include "aehost/host.h"
#include "aehost/render_tool.h"
#include "child_process.h"
#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Tests the command-line renderer in two ways. The fixture calls runRenderTool in process and
// looks up the bundle's probe with dlsym, so a test can see which settings reached the product and
// whether host handles were left over. The table test starts the real program once per row and
// checks its exit code, its message and the state of one file. Pictures and outputs lie in a
// temporary folder made for each test. The probe is shared by the whole process, so it is reset
// around each test and before each recorded run.
const fs::path kBundle = VT_ROOT_AE_BUNDLE;

aeprobe::Probe* probe() {
  // The static bundle lives until the process ends, so the pointer looked up once stays usable in
  // every later test.
  static aehost::Bundle bundle(kBundle);
  static auto* p = reinterpret_cast<aeprobe::Probe* (*)()>(dlsym(bundle.library, "vtAeProbe"))();
  return p;
}

struct ToolRun {
  int status;
  std::string out, err;
};

class AeRenderToolTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VT_FOLDERS_ROOT", dir.path().c_str(), 1);
    auto picture = ofxhost::ImageBuffer::make(8, 4, ofxhost::Depth::Byte);
    // The samples step through sixteenths of a cycle: channel 0 at x 3, y 2 is (3 + 16 + 0) % 16 =
    // 3, so 3 / 15 = 0.2. In bytes each step is 17, so the 8-bit file holds the values without
    // rounding.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 4; ++c) picture.setSample(x, y, c, static_cast<float>((x + y * 8 + c) % 16) / 15.0f);
    ofxhost::writeImage(input, picture);
    probe()->reset();
  }
  void TearDown() override {
    probe()->reset();
    unsetenv("VT_FOLDERS_ROOT");
  }
  ToolRun run(std::vector<std::string> more) {
    std::vector<std::string> args = {"--bundle", kBundle.string(), "--host",   "premiere",
                                     "--input",  input.string(),   "--output", (dir / "out.png").string()};
    // The extra arguments follow the standard ones, so a case may repeat an option; the
    // missing-picture case gives its own --input after the one above.
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    const int status = aehost::runRenderTool(args, out, err);
    return {status, out.str(), err.str()};
  }
  // The values the product rendered with, for a run that renders.
  aeprobe::Render rendered(std::vector<std::string> sets) {
    // Cleared first, so that the last entry belongs to this run and not to an earlier one.
    probe()->reset();
    ToolRun r = run(std::move(sets));
    EXPECT_EQ(r.status, 0) << r.err;
    std::lock_guard lock(probe()->mutex);
    // Without a render the caller gets a default Render, whose hasValues is false.
    if (probe()->renders.empty()) return {};
    return probe()->renders.back();
  }
  testsupport::TempDir dir;
  fs::path input = dir / "in.png";
};

// Values beyond a slider's range reach the effect as its nearest end, as a
// host clamps what the user types; a parameter is reached by name, group path
// or index alike.
TEST_F(AeRenderToolTest, ValuesAreClampedAndParametersReachedByPathOrIndex) {
  // The raw values at the slider ends are taken from a run instead of being written down, so the
  // comparisons do not depend on how the effect scales Gain.
  const aeprobe::Render top = rendered({"--set", "Gain=4", "--set", "Amount=100"});
  ASSERT_TRUE(top.hasValues);
  // 1e308 fits a double but not a float, and 2147483648 is one more than a 32-bit int holds. Both
  // must be clamped before they are narrowed, or they would not land on the slider's end.
  for (const char* gain : {"Gain=40000", "Gain=1e308"}) {
    SCOPED_TRACE(gain);
    const aeprobe::Render r = rendered({"--set", gain, "--set", "Amount=2147483648"});
    EXPECT_EQ(r.gain, top.gain);
    EXPECT_EQ(r.amount, top.amount);
  }
  EXPECT_EQ(rendered({"--set", "Amount=-5"}).amount, 0);
  const int split = rendered({"--set", "View=Split"}).view;
  // Shows first that Split differs from the default; otherwise the two checks below could pass
  // with the option ignored.
  EXPECT_NE(split, rendered({}).view);
  EXPECT_EQ(rendered({"--set", "Options/View=Split"}).view, split);
  // The index form counts items from 0: of Normal, Gray and Split, 2 is Split.
  EXPECT_EQ(rendered({"--set", "#8=2"}).view, split);
}

// A render that fails, or a value refused after set-up, still sets the
// sequence and the effect down: no handle of the host is left behind and the
// product shut down.
TEST_F(AeRenderToolTest, EveryWayOutSetsTheEffectDown) {
  // Compared with a count taken here instead of 0, so handles already alive before the test do not
  // matter.
  const std::size_t before = aehost::liveHandles();
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--set", "Fail=on"}, std::vector<std::string>{"--set", "Amount=abc"},
        std::vector<std::string>{"--input", (dir / "none.png").string()}}) {
    SCOPED_TRACE(args[1]);
    probe()->reset();
    ToolRun r = run(args);
    EXPECT_NE(r.status, 0);
    std::lock_guard lock(probe()->mutex);
    ASSERT_FALSE(probe()->events.empty());
    // Checks the last event, so a reset or a new start after the shutdown would fail too.
    EXPECT_EQ(probe()->events.back(), "shutdown");
    EXPECT_EQ(aehost::liveHandles(), before);
  }
}

std::string bytesOf(fs::path const& p) { return ofxtest::slurp(p.string()); }

TEST_F(AeRenderToolTest, BadInputsFailClearlyAndKeepTheOutput) {
  auto at = [&](std::string const& name) { return (dir / name).string(); };
  const std::string in = input.string(), out = at("out.png");
  // The same file under a second name: comparing path strings would miss it, and writing through
  // the link would destroy the input.
  fs::create_symlink(input, dir / "link.png");
  fs::create_directory(dir / "folder.png");
  // Nobody writes to this FIFO, so a plain open for reading would block. Its row therefore runs
  // with the 10-second limit set below.
  ASSERT_EQ(::mkfifo(at("fifo.png").c_str(), 0600), 0);
  ofxhost::writeImage(dir / "kept.png", ofxhost::ImageBuffer::make(2, 2, ofxhost::Depth::Byte));
  // 256 by 256 pixels with four one-byte channels are 262144 bytes. Noise stays near that size as
  // a PNG, far above the 16384-byte limit of the last row, so the write has to fail partway. The
  // fixed seed gives the same picture on every run.
  ofxhost::ImageBuffer noise = ofxhost::ImageBuffer::make(256, 256, ofxhost::Depth::Byte);
  std::mt19937 random(3);  // does not compress
  for (auto& byte : noise.data) byte = static_cast<unsigned char>(random());
  ofxhost::writeImage(dir / "noise.png", noise);
  // The bundle's binary cut short just past the start of its code.
  const std::string binary = bytesOf(kBundle / "Contents" / "Linux-x86-64" / (kBundle.stem().string() + ".so"));
  Elf64_Ehdr eh;
  // Copied out instead of cast, since the string's bytes need not be aligned for an ELF header.
  std::memcpy(&eh, binary.data(), sizeof eh);
  size_t codeStart = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, binary.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    // p_offset is the position in the file where the executable segment begins. If no such segment
    // is found, codeStart stays 0 and the assertion below stops the test.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) codeStart = ph.p_offset;
  }
  ASSERT_GT(codeStart, 0u);
  // Keeps the headers whole while the segments they describe reach past the end of the file. With
  // code starting at 4096, the cut file would be 4160 bytes long.
  dir.write("Cut.plugin/Contents/Linux-x86-64/Cut.so", binary.substr(0, codeStart + 64));

  // Absent means the file must not exist after the run, Kept that its bytes equal those read
  // before it, and Written that it can be read as a picture 8 pixels wide.
  enum class Output { Absent, Kept, Written };
  struct Row {
    const char* name;
    std::vector<std::string> args;  // after the tool's path
    int exit;
    std::string message;  // on standard output or standard error
    std::string output;   // the file whose state is checked
    Output state;
    ofxtest::ChildLimits limits = {};
  };
  auto render = [&](std::string const& from, std::string const& to, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--bundle", kBundle.string(), "--host", "premiere", "--input",
                                     from,       "--output",       to};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  auto set = [&](std::string const& value) { return render(in, out, {"--set", value}); };
  ofxtest::ChildLimits smallFiles;
  smallFiles.fileSize = 16384;
  ofxtest::ChildLimits briefly;
  briefly.seconds = 10;
  // The tails of the messages; each row puts the quoted text that was typed in front.
  const std::string gain = "is not a value of 'Gain' (a number from 0 to 4)";
  const std::string amount = "is not a value of 'Amount' (a whole number from 0 to 100)";
  // Exit code 2 goes with arguments that are refused, 1 with a run that fails over its files, the
  // plug-in or the render, and 0 with success. A value beyond a slider's range belongs to the last
  // group: it is clamped with a note.
  std::vector<Row> rows = {
      {"help", {"--help"}, 0, "usage: vt-ae-render", out, Output::Absent},
      {"renders", render(in, out), 0, "wrote " + out, out, Output::Written},
      {"output is the input", render(in, in), 1, "error: the output '" + in + "' is the input", in, Output::Kept},
      {"output links to the input", render(in, at("link.png")), 1, "is the input", in, Output::Kept},
      {"output spells the input otherwise", render(in, dir.path().string() + "/./in.png"), 1, "is the input", in,
       Output::Kept},
      {"value beyond the range", set("Gain=40000"), 0, "note: Gain=40000 is outside 0 to 4; set to 4", out,
       Output::Written},
      {"not a number", set("Gain=nan"), 2, "'nan' " + gain, out, Output::Absent},
      {"infinite", set("Gain=inf"), 2, "'inf' " + gain, out, Output::Absent},
      {"trailing letters", set("Amount=5abc"), 2, "'5abc' " + amount, out, Output::Absent},
      {"hexadecimal", set("Amount=0x10"), 2, "'0x10' " + amount, out, Output::Absent},
      {"two numbers", set("Amount=1,2"), 2, "'1,2' " + amount, out, Output::Absent},
      {"words", set("Amount=abc"), 2, "'abc' " + amount, out, Output::Absent},
      {"a fraction for a whole number", set("Amount=2.5"), 2, "'2.5' " + amount, out, Output::Absent},
      {"pop-up index past its items", set("View=2147483647"), 2,
       "'2147483647' is not a value of 'Options/View' (one of Normal, Gray, Split, or its index from 0)", out,
       Output::Absent},
      {"no name", set("=1"), 2, "--set takes <parameter>=<value>, not '=1'", out, Output::Absent},
      {"unknown name", set("nope=1"), 2, "the plug-in has no parameter named 'nope'", out, Output::Absent},
      {"unknown index", set("#99=1"), 2, "the plug-in has no parameter #99", out, Output::Absent},
      {"a value for a button", set("Reset=0"), 2, "'Reset' is a button: press it with --press", out, Output::Absent},
      {"pressing a slider", render(in, out, {"--press", "Amount"}), 2, "'Amount' is not a button", out, Output::Absent},
      {"pressing a button", render(in, out, {"--press", "Reset"}), 0, "wrote " + out, out, Output::Written},
      {"plug-in cut short",
       {"--bundle", at("Cut.plugin"), "--input", in, "--output", out},
       1,
       "Cut.so': the file is truncated",
       out,
       Output::Absent},
      {"folder as the input", render(at("folder.png"), out), 1, "'" + at("folder.png") + "' is a folder", out,
       Output::Absent},
      {"FIFO as the input", render(at("fifo.png"), out), 1, "'" + at("fifo.png") + "' is not a regular file", out,
       Output::Absent, briefly},
      {"format the host does not hand out",
       {"--bundle", kBundle.string(), "--host", "aftereffects", "--format", "bgra8", "--input", in, "--output", out},
       2,
       "After Effects does not hand effects bgra8 frames (it takes argb8, argb16 or argb32f)",
       out,
       Output::Absent},
      {"Metal outside Premiere",
       {"--bundle", kBundle.string(), "--metal", "--input", in, "--output", out},
       2,
       "--metal renders bgra32f frames in Premiere Pro or Media Encoder, not argb8 frames in After Effects",
       out,
       Output::Absent},
      {"failed render", set("Fail=on"), 1, "error: render of a 8x4 bgra8 frame in Premiere Pro failed with error", out,
       Output::Absent},
      {"failed GPU render", render(in, out, {"--format", "bgra32f", "--metal", "--set", "Fail=on"}), 1,
       "error: the GPU filter's Render failed: suiteError_Fail", out, Output::Absent},
      {"write past the file-size limit", render(at("noise.png"), at("kept.png")), 1,
       "cannot write '" + at("kept.png") + "': " + std::strerror(EFBIG), at("kept.png"), Output::Kept, smallFiles},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    // Read before the program starts; a file that does not exist yet counts as empty.
    const std::string before = fs::exists(row.output) ? bytesOf(row.output) : "";
    std::vector<std::string> argv = {VT_AE_RENDER_TOOL};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ofxtest::ChildResult r = ofxtest::runProgram(row.limits, argv);
    EXPECT_EQ(r.exitCode, row.exit) << r.describe();
    // Under the sanitizers, no case may leave an error report.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      EXPECT_THAT(r.err, testing::Not(HasSubstr(report)));
    if (r.timedOut || r.signal) continue;
    // The streams are joined because a row does not say which of them carries its message.
    EXPECT_THAT(r.out + r.err, HasSubstr(row.message)) << r.describe();
    switch (row.state) {
      case Output::Absent:
        EXPECT_FALSE(fs::exists(row.output));
        break;
      case Output::Kept:
        EXPECT_TRUE(bytesOf(row.output) == before) << "changed: " << row.output;
        break;
      case Output::Written:
        if (fs::exists(row.output))
          EXPECT_EQ(ofxhost::readImage(row.output).width, 8);
        else
          ADD_FAILURE() << "not written: " << row.output;
        break;
    }
    std::error_code ec;
    // The next row must start without an output. The error code keeps the removal from throwing,
    // whatever the row left there.
    fs::remove(out, ec);
  }
  // None of the files made above starts with a dot, so such a name can only come from a run,
  // including the one whose write failed.
  for (auto const& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

}  // namespace
