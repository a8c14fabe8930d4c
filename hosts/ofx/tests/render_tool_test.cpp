// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/render_tool.h"

#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <sstream>

#include "child_process.h"
#include "ofxhost/image_io.h"
#include "picture_fixtures.h"
#include "test_frames.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::HasSubstr;

namespace {

// What one call of the tool left behind: its exit status and the text of its two output streams,
// kept apart because messages for success and failure go to different ones.
struct ToolRun {
  int status;
  std::string out, err;
};

// Calls the tool's entry point inside the test process, with arguments that start after the
// program name. A crash or hang here would take the whole test binary along, so the damaged inputs
// go through a child process instead.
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
  // The last arguments repeat the options given above: gain 1.5, offset 10, and 2 for Green, its
  // position in the choices All, Red, Green, Blue counted from 0. All four channels are compared,
  // so a change to a channel that was not chosen shows up.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_FLOAT_EQ(out.sample(x, y, c), ofxtest::expectedSample({0}, x, y, c, 1.5, 10, 2, Depth::Byte));
}

TEST(RenderTool, RendersANumberedRangeInFloat) {
  testsupport::TempDir dir;
  for (int f = 1; f <= 3; ++f)
    writeImage(dir / ("in_0" + std::to_string(f) + ".exr"), *ofxtest::patternFrame(3, 2, Depth::Float, f));
  // The length of a '#' run sets the zero padding: frame 3 is read from in_03.exr and written to
  // out_003.exr.
  ToolRun r = run({"--bundle", bundle(), "--input", (dir / "in_##.exr").string(), "--output",
                   (dir / "out_###.exr").string(), "--frames", "1-3", "--set", "temporal=on"});
  ASSERT_EQ(r.status, 0) << r.err;
  ImageBuffer last = readImage(dir / "out_003.exr");
  // Frame 3 has no successor on disk, so the last frame stands in for it and the mean is taken
  // over 2, 3 and 3.
  EXPECT_FLOAT_EQ(last.sample(2, 1, 0), ofxtest::expectedSample({2, 3, 3}, 2, 1, 0, 1.0, 0, 0, Depth::Float));
  EXPECT_TRUE(std::filesystem::exists(dir / "out_001.exr"));
}

std::string bytesOf(std::filesystem::path const& p) { return ofxtest::slurp(p.string()); }

// The tool's bad and extreme inputs, each run as the real program in a child
// process with its memory, file sizes and time limited: a case that would
// allocate what a header claims, fault on a damaged plug-in or hang fails
// as that case.
TEST(RenderTool, BadInputsFailClearlyAndKeepTheOutput) {
  testsupport::TempDir dir;
  auto at = [&](std::string const& name) { return (dir / name).string(); };
  writeImage(dir / "in.png", *ofxtest::patternFrame(6, 4, Depth::Byte, 0));
  // A second name for the input: comparing the two paths as text would not notice that writing to
  // link.png reaches in.png.
  std::filesystem::create_symlink(dir / "in.png", dir / "link.png");
  dir.write("bad.png", "garbage");
  // At four bytes a pixel, 65536 x 23809 comes to 6,241,386,496 bytes, far more than the 54 bytes
  // of the file, so the reader has to compare the claim with the file size before it allocates.
  dir.write("huge.png", ofxtest::pngClaiming(65536, 23809));
  // 0x7FFFFFFF is 2147483647, the byte count that the expected message quotes.
  dir.write("attribute.exr", ofxtest::exrAttributeClaiming(0x7FFFFFFF));
  // In the OpenEXR version field 0x800 marks deep data and 0x1000, used for the next file, marks a
  // multi-part file; each has to be refused by name.
  dir.write("deep.exr", ofxtest::exrStart(0x800) + std::string(64, '\0'));
  dir.write("parts.exr", ofxtest::exrStart(0x1000) + std::string(64, '\0'));
  writeImage(dir / "seq_1.png", *ofxtest::patternFrame(6, 4, Depth::Byte, 1));
  writeImage(dir / "seq_2.png", *ofxtest::patternFrame(6, 4, Depth::Float, 2), 16);
  writeImage(dir / "seq_3.png", *ofxtest::patternFrame(3, 2, Depth::Byte, 3));
  writeImage(dir / "kept.png", *ofxtest::patternFrame(2, 2, Depth::Byte, 9));
  // Even at one byte a pixel, 256 x 256 of incompressible data is 65536 bytes, so writing this
  // picture is sure to run past the 16384-byte file limit set further down. The fixed seed gives
  // the same bytes on every run.
  ImageBuffer noise = ImageBuffer::make(256, 256, Depth::Byte);
  std::mt19937 random(3);  // does not compress
  for (auto& byte : noise.data) byte = static_cast<unsigned char>(random());
  writeImage(dir / "noise.png", noise);

  // Plug-in binaries cut short: inside the program headers, and just past the
  // start of the code segment (read from the program headers with <elf.h>).
  const std::string binary =
      bytesOf(ofxtest::bundlePath("VtTestEffect") / "Contents" / "Linux-x86-64" / "VtTestEffect.ofx");
  // The headers are copied out with memcpy because the bytes of a string carry no alignment
  // promise for these structs.
  Elf64_Ehdr eh;
  std::memcpy(&eh, binary.data(), sizeof eh);
  size_t codeStart = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, binary.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    // Selects the loadable segment that is executable. Zero doubles as "none found", which the
    // assertion after the loop turns into a failure before any cut file is made from it.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) codeStart = ph.p_offset;
  }
  ASSERT_GT(codeStart, 0u);
  // An ELF64 header takes 64 bytes and a program header 56, so with the table directly behind the
  // header 100 bytes end inside its first entry. The second cut keeps the headers up to the code
  // and 64 bytes of the code itself, so only a check of segment sizes against the file length can
  // notice it.
  for (auto [name, size] : {std::pair<std::string, size_t>{"Headers", 100}, {"Cut", codeStart + 64}})
    dir.write(name + ".ofx.bundle/Contents/Linux-x86-64/" + name + ".ofx", binary.substr(0, size));
  // A whole plug-in carrying a library of its own that is cut short.
  dir.write("Carries.ofx.bundle/Contents/Linux-x86-64/Carries.ofx", binary);
  // The plug-in itself is complete here, so the tool has to look at the libraries beside it too,
  // and its message must name the library.
  dir.write("Carries.ofx.bundle/Contents/Linux-x86-64/libcarried.so.1", binary.substr(0, codeStart + 64));

  // Outputs whose permissions a write keeps, or which it may not replace.
  writeImage(dir / "private.png", *ofxtest::patternFrame(2, 2, Depth::Byte, 9));
  // A replaced output must not become readable to others: the row for this file expects mode 0600
  // again after the write.
  std::filesystem::permissions(dir / "private.png", std::filesystem::perms(0600));
  writeImage(dir / "readonly.png", *ofxtest::patternFrame(2, 2, Depth::Byte, 9));
  // A process that may override permission bits, such as root's, could write this file anyway, so
  // its row runs with that ability turned off.
  std::filesystem::permissions(dir / "readonly.png", std::filesystem::perms(0444));
  // What a write killed midway left beside its output.
  dir.write(".stale.png.Xy12Ab", "half a picture");
  // Inputs that are not pictures at all, and a header whose display window
  // the file cannot back.
  for (const char* fifo : {"fifo.png", "fifo.exr"}) ASSERT_EQ(::mkfifo(at(fifo).c_str(), 0600), 0);
  // The extension says picture, so it takes a look at the file type to tell that this is a folder.
  std::filesystem::create_directory(dir / "folder.png");
  // 16384 x 16384 is 268,435,456 pixels, or 4 GiB at four floats each, while the data behind the
  // header is tiny.
  dir.write("display.exr", ofxtest::exrDataWindowClaiming(4, 4, 16384, 16384));
  // A picture within the reader's limits that needs more memory than there is.
  dir.write("big.png", ofxtest::png16Claiming(16384, 16384, size_t{2} << 20));
  // 255 bytes is the longest file name that common Linux file systems accept, so a temporary name
  // made by adding to the output's name would not fit.
  const std::string longName = at(std::string(251, 'n') + ".png");  // a file name of 255 bytes
  // Pictures damaged after their header: libpng gives up inside the reading.
  const std::string whole = bytesOf(dir / "noise.png");
  std::string flipped = whole;
  // XOR with a nonzero mask changes the byte whatever it was. The middle of this file lies in the
  // compressed pixels, so the header still reads well and the chunk's checksum fails later.
  flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x55);
  dir.write("damaged_chunk.png", flipped);
  dir.write("damaged_cut.png", whole.substr(0, whole.size() / 2));

  // Absent means no file may exist, Kept that the bytes equal those from before the run, and
  // Written that the file reads back as a picture of the input's width.
  enum class Output { Absent, Kept, Written };
  // Rows fill these members by position, so their order matters; the two with defaults come last
  // and most rows leave them off.
  struct Row {
    const char* name;
    std::vector<std::string> args;  // after the tool's path
    int exit;
    std::string message;  // on standard output when exit is 0, else on standard error
    std::string output;   // the file whose state is checked
    Output state;
    ofxtest::ChildLimits limits = {};
    int mode = -1;  // the output's permissions afterwards, when not -1
  };
  const std::string in = at("in.png"), out = at("out.png");
  // Extra options go after the standard ones. The rows that pass a second --bundle rely on the
  // later one taking effect.
  auto render = [&](std::string const& input, std::string const& output, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--bundle", bundle(), "--input", input, "--output", output};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ofxtest::ChildLimits smallFiles;
  // Less than the noise picture needs, so the write fails midway with EFBIG and the old kept.png
  // has to survive.
  smallFiles.fileSize = 16384;
  ofxtest::ChildLimits ordinaryUser;
  ordinaryUser.overridePermissions = false;
  ofxtest::ChildLimits briefly;
  // Opening a FIFO for reading normally waits until a writer appears, so a tool that opens before
  // checking the file type would hang; the time limit turns that into a failed row.
  briefly.seconds = 10;
  ofxtest::ChildLimits littleMemory;
  // 1 GiB leaves a 16384 x 16384 picture four bytes a pixel, half of what 16-bit RGBA takes, so
  // the allocation fails and must end in a message.
  littleMemory.memory = rlim_t{1} << 30;
  // Rows run in order in one folder. Exit 2 marks a command line that makes no sense, exit 1 a
  // failure while working. The frame rows sit at both ends of a 32-bit int:
  // "-2147483648--2147483647" is two frames, its middle minus the separator, and a range ending at
  // 2147483647 must stop without stepping past it. With temporal on, near_1.png is still written
  // because frame 1 needs no frame beyond 2; frame 2 then needs seq_3.png and fails.
  std::vector<Row> rows = {
      {"help", {"--help"}, 0, "usage: vt-ofx-render", out, Output::Absent},
      {"missing bundle", render(in, out, {"--bundle", at("No.ofx.bundle")}), 1, "error: no OpenFX bundle at", out,
       Output::Absent},
      {"unknown parameter", render(in, out, {"--set", "nope=1"}), 1, "error: the plug-in has no parameter named 'nope'",
       out, Output::Absent},
      {"unreadable picture", render(at("bad.png"), out), 1, "is not a PNG file", out, Output::Absent},
      {"missing picture", render(at("none.png"), out), 1, "cannot open", out, Output::Absent},
      {"failed render", render(in, out, {"--set", "fail=on"}), 1, "error: render at time 0 failed: kOfxStatFailed (1)",
       out, Output::Absent},
      {"failed render says why", render(in, out, {"--set", "fail=on"}), 1,
       "com.vantrel.test.Effect: asked to fail at time 0\n", out, Output::Absent},
      {"range without a frame run", render(in, out, {"--frames", "0-2"}), 2, "needs a '#' run", out, Output::Absent},
      {"unknown option", {"--bundle", bundle(), "--colour"}, 2, "unknown option '--colour'", out, Output::Absent},
      {"largest frame", render(in, out, {"--frame", "2147483647"}), 0, "wrote " + out, out, Output::Written},
      {"smallest frames", render(in, at("low_#.png"), {"--frames", "-2147483648--2147483647"}), 0,
       "wrote " + at("low_-2147483648.png") + "\nwrote " + at("low_-2147483647.png") + "\n", at("low_-2147483647.png"),
       Output::Written},
      {"largest frames", render(in, at("high_#.png"), {"--frames", "2147483646-2147483647"}), 0,
       "wrote " + at("high_2147483647.png"), at("high_2147483647.png"), Output::Written},
      {"missing output folder", render(in, at("none/out_#.png"), {"--frames", "1-2"}), 1,
       "error: the output folder '" + at("none") + "' does not exist", at("none/out_1.png"), Output::Absent},
      {"output is the input", render(in, in), 1, "error: the output '" + in + "' is the input", in, Output::Kept},
      {"output links to the input", render(in, at("link.png")), 1, "is the input", in, Output::Kept},
      {"PNG header claiming 6 GB", render(at("huge.png"), out), 1,
       at("huge.png") + "': the header claims 65536x23809 pixels, more than its 54 bytes can hold", out,
       Output::Absent},
      {"EXR attribute claiming 2 GB", render(at("attribute.exr"), out), 1,
       at("attribute.exr") + "': the header attribute 'comments' claims 2147483647 bytes", out, Output::Absent},
      {"deep EXR", render(at("deep.exr"), out), 1, "deep OpenEXR files are not supported", out, Output::Absent},
      {"multi-part EXR", render(at("parts.exr"), out), 1, "multi-part OpenEXR files are not supported", out,
       Output::Absent},
      {"plug-in cut in its headers", render(in, out, {"--bundle", at("Headers.ofx.bundle")}), 1,
       "Headers.ofx': the file is truncated", out, Output::Absent},
      {"plug-in cut in its segments", render(in, out, {"--bundle", at("Cut.ofx.bundle")}), 1,
       "Cut.ofx': the file is truncated", out, Output::Absent},
      {"write past the file-size limit", render(at("noise.png"), at("kept.png")), 1,
       "cannot write '" + at("kept.png") + "': " + std::strerror(EFBIG), at("kept.png"), Output::Kept, smallFiles},
      {"library of the bundle cut short", render(in, out, {"--bundle", at("Carries.ofx.bundle")}), 1,
       "libcarried.so.1': the file is truncated", out, Output::Absent},
      {"private output", render(in, at("private.png")), 0, "wrote", at("private.png"), Output::Written, {}, 0600},
      {"read-only output", render(in, at("readonly.png")), 1,
       "cannot write '" + at("readonly.png") + "': " + std::strerror(EACCES), at("readonly.png"), Output::Kept,
       ordinaryUser, 0444},
      {"output name of 255 bytes", render(in, longName), 0, "wrote " + longName, longName, Output::Written},
      {"stale temporary beside the output", render(in, at("stale.png")), 0, "wrote", at("stale.png"), Output::Written},
      {"FIFO as a PNG input", render(at("fifo.png"), out), 1, "'" + at("fifo.png") + "' is not a regular file", out,
       Output::Absent, briefly},
      {"FIFO as an EXR input", render(at("fifo.exr"), out), 1, "'" + at("fifo.exr") + "' is not a regular file", out,
       Output::Absent, briefly},
      {"folder as the input", render(at("folder.png"), out), 1, "'" + at("folder.png") + "' is a folder", out,
       Output::Absent},
      {"EXR display window claiming 4 GB", render(at("display.exr"), out), 1,
       "the header claims 16384x16384 pixels, more than its", out, Output::Absent},
      {"picture larger than the memory", render(at("big.png"), out), 1,
       "not enough memory to read '" + at("big.png") + "', a 16384x16384 picture", out, Output::Absent, littleMemory},
      {"PNG with a damaged chunk", render(at("damaged_chunk.png"), out), 1,
       "error: cannot read '" + at("damaged_chunk.png") + "': IDAT: CRC error", out, Output::Absent},
      {"PNG cut short", render(at("damaged_cut.png"), out), 1,
       "error: cannot read '" + at("damaged_cut.png") + "': Read Error", out, Output::Absent},
      {"button press out of memory", render(in, out, {"--press", "hoard"}), 1,
       "error: out of memory pressing 'hoard'\n", out, Output::Absent, littleMemory},
      // Frame 2 is 16-bit (converted), frame 3 another size (refused); the
      // frames before it are already written.
      {"frame of another size", render(at("seq_#.png"), at("seq_out_#.png"), {"--frames", "1-3"}), 1,
       at("seq_3.png") + "' is 3x2, the other frames of the sequence are 6x4", at("seq_out_2.png"), Output::Written},
      // The same frame fetched by the plug-in as a neighbour of frame 2.
      {"neighbour of another size",
       render(at("seq_#.png"), at("near_#.png"), {"--frames", "1-3", "--set", "temporal=on"}), 1,
       "error: '" + at("seq_3.png") + "' is 3x2", at("near_1.png"), Output::Written},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken before the run so that Kept has something to compare with; a missing file gives an
    // empty string, which suits outputs that do not exist yet.
    const std::string before = std::filesystem::exists(row.output) ? bytesOf(row.output) : "";
    std::vector<std::string> argv = {VT_RENDER_TOOL};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ofxtest::ChildResult r = ofxtest::runProgram(row.limits, argv);
    EXPECT_EQ(r.exitCode, row.exit) << r.describe();
    // Under the sanitizers, no case may leave an error report.
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      EXPECT_THAT(r.err, testing::Not(HasSubstr(report)));
    // A child ended by the time limit or a signal did not finish reporting, so its message and
    // output are not compared.
    if (r.timedOut || r.signal) continue;
    EXPECT_THAT(row.exit == 0 ? r.out : r.err, HasSubstr(row.message)) << r.describe();
    switch (row.state) {
      case Output::Absent:
        EXPECT_FALSE(std::filesystem::exists(row.output));
        break;
      case Output::Kept:
        // Compared inside EXPECT_TRUE so that a failure prints the path and not two binary
        // pictures.
        EXPECT_TRUE(bytesOf(row.output) == before) << "changed: " << row.output;
        break;
      case Output::Written:
        // Width 6 is that of the input and also tells a new private.png from the 2x2 picture that
        // was there before.
        if (std::filesystem::exists(row.output))
          EXPECT_EQ(readImage(row.output).width, 6);
        else
          ADD_FAILURE() << "not written: " << row.output;
        break;
    }
    if (row.mode >= 0) {
      // Checks the mode after the run, whether the file was replaced (0600) or refused (0444).
      EXPECT_EQ(static_cast<int>(std::filesystem::status(row.output).permissions()), row.mode) << row.output;
    }
    std::error_code ec;
    // Most rows share this output and expect it absent, so a successful row must not leave it for
    // the next. The error_code overload reports trouble without throwing.
    std::filesystem::remove(out, ec);
  }
  // Temporary files carry a leading dot, so none may remain after any row, failed writes included.
  // This also covers the stale one planted beside stale.png, which the write of that output has to
  // clear away.
  for (auto const& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// A temporal effect's frame sees the neighbours on disk, whatever range is
// rendered: each range's frame 2 is the mean of frames 1 to 3 (frame f
// holds the pattern of f * f, so that no mean of other frames matches).
TEST(RenderTool, AFrameRendersTheSameWhateverRangeIsAskedFor) {
  testsupport::TempDir dir;
  for (int f = 0; f <= 4; ++f)
    writeImage(dir / ("in_0" + std::to_string(f) + ".exr"), *ofxtest::patternFrame(3, 2, Depth::Float, f * f));
  // The ranges place frame 2's neighbours differently: both inside for 0-4, both outside for 2-2,
  // only frame 1 outside for 2-3 and only frame 3 outside for 1-2. A tool that fetched only frames
  // of the range would differ in the last three.
  for (auto [range, name] :
       {std::pair<const char*, const char*>{"0-4", "all"}, {"2-2", "one"}, {"2-3", "later"}, {"1-2", "earlier"}}) {
    SCOPED_TRACE(range);
    ToolRun r = run({"--bundle", bundle(), "--input", (dir / "in_##.exr").string(), "--output",
                     (dir / (std::string(name) + "_#.exr")).string(), "--frames", range, "--set", "temporal=on"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Frames 1, 2 and 3 hold the patterns of 1, 4 and 9, hence the {1, 4, 9} expected below for
    // each range.
    ImageBuffer second = readImage(dir / (std::string(name) + "_2.exr"));
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(second.sample(2, 1, c), ofxtest::expectedSample({1, 4, 9}, 2, 1, c, 1.0, 0, 0, Depth::Float));
  }
}

TEST(RenderTool, FramesOfAnotherDepthAreConvertedToTheSequences) {
  testsupport::TempDir dir;
  writeImage(dir / "in_1.png", *ofxtest::patternFrame(3, 2, Depth::Byte, 1));
  // Written with 16 bits while frame 1 has 8: the first frame fixes the depth of the sequence and
  // this one has to follow it.
  writeImage(dir / "in_2.png", *ofxtest::patternFrame(3, 2, Depth::Float, 2), 16);
  ToolRun r = run({"--bundle", bundle(), "--input", (dir / "in_#.png").string(), "--output",
                   (dir / "out_#.png").string(), "--frames", "1-2"});
  ASSERT_EQ(r.status, 0) << r.err;
  ImageBuffer second = readImage(dir / "out_2.png");
  EXPECT_EQ(second.depth, Depth::Byte) << "rendered at the sequence's depth, written as 8-bit";
  // With no options set, gain is 1 and offset 0, so the expected value is frame 2's own pattern
  // taken at byte depth.
  for (int c = 0; c < 4; ++c)
    EXPECT_FLOAT_EQ(second.sample(2, 1, c), ofxtest::expectedSample({2}, 2, 1, c, 1.0, 0, 0, Depth::Byte));
}

// Every parameter with what a user needs to find and set it; a button is
// pressed, never set.
TEST(RenderTool, ListsParametersAndPressesButtons) {
  // Listing needs the bundle alone, with neither input nor output.
  ToolRun r = run({"--bundle", bundle(), "--list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The newlines at both ends pin the whole line, so an extra or missing field fails too.
  EXPECT_THAT(r.out, HasSubstr("\ngain  Double  \"Gain\"  range 0 to 4  default 1  in \"Tone\"\n"));
  EXPECT_THAT(r.out,
              HasSubstr("\nchannel  Choice  \"Channel\"  default \"All\"  choices \"All\" | \"Red\" | \"Green\" | "
                        "\"Blue\"\n"));
  EXPECT_THAT(r.out, HasSubstr("\nextend  PushButton  \"Extend\"\n"));

  testsupport::TempDir dir;
  writeImage(dir / "in.png", *ofxtest::patternFrame(6, 4, Depth::Byte, 0));
  // Unlike the helper of the same name in the bad-input test, this one also runs the tool, in this
  // process, and returns its result.
  auto render = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {
        "--bundle", bundle(), "--input", (dir / "in.png").string(), "--output", (dir / "out.png").string()};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };
  EXPECT_EQ(render({"--press", "extend"}).status, 0);
  // Which parameters are buttons is known only from the plug-in, so this ends with status 1 like
  // other failures at work, and the message names the option to use instead.
  ToolRun set = render({"--set", "extend=0"});
  EXPECT_EQ(set.status, 1);
  EXPECT_THAT(set.err, HasSubstr("'extend' is a push button: press it with --press extend"));
  // The reverse mistake: gain is a Double, and pressing it must be refused and not silently
  // ignored.
  ToolRun press = render({"--press", "gain"});
  EXPECT_EQ(press.status, 1);
  EXPECT_THAT(press.err, HasSubstr("'gain' is not a push button"));
  // An option is found as --list quotes it too.
  EXPECT_EQ(render({"--set", "channel=\"Green\""}).status, 0);
}

}  // namespace
