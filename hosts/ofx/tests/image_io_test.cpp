// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/image_io.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <random>

#include "child_process.h"
#include "picture_fixtures.h"
#include "test_frames.h"
#include "testsupport/temp_dir.h"

using namespace ofxhost;
using testing::HasSubstr;

namespace {

// The tolerance follows from the stored precision. 16-bit PNG has steps of 1/65535, so rounding to
// the nearest is off by at most half a step. Bytes in an 8-bit PNG and floats in an EXR must come
// back exactly; the `bits` of 8 in the EXR row does not reduce its precision.
TEST(ImageIo, RoundTripsEveryFormat) {
  struct Row {
    const char* file;
    Depth depth;
    int bits;
    Depth readBack;
    float tolerance;
  } rows[] = {
      {"a.png", Depth::Byte, 8, Depth::Byte, 0.0f},
      {"b.png", Depth::Float, 16, Depth::Float, 0.5f / 65535.0f},
      {"c.exr", Depth::Float, 8, Depth::Float, 0.0f},
  };
  testsupport::TempDir dir;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.file);
    auto img = ofxtest::patternFrame(7, 3, r.depth, 1);
    writeImage(dir / r.file, *img, r.bits);
    ImageBuffer back = readImage(dir / r.file);
    ASSERT_EQ(back.width, 7);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.depth, r.readBack);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(back.sample(x, y, c), img->sample(x, y, c), r.tolerance);
  }
}

// Reads the file with libpng instead of readImage: if both writing and reading had the rows the
// wrong way round, the two errors would cancel out in a round trip.
TEST(ImageIo, FilesRunTopDownWhileImagesRunBottomUp) {
  testsupport::TempDir dir;
  ImageBuffer img = ImageBuffer::make(1, 2, Depth::Byte);
  for (int c = 0; c < 4; ++c) img.setSample(0, 1, c, 1.0f);  // the top row is white
  writeImage(dir / "o.png", img);
  png_image raw{};
  raw.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&raw, (dir / "o.png").c_str()));
  // PNG_IMAGE_SIZE depends on the format, so it is set before the buffer is sized: 1 x 2 pixels of
  // 4 bytes make 8.
  raw.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(raw));
  // A row stride of 0 asks libpng for tightly packed rows, first file row first.
  ASSERT_TRUE(png_image_finish_read(&raw, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels[0], 255);  // first file row
  // Byte 4 is the red of the second file row, the image's bottom row, which was left as make()
  // created it.
  EXPECT_EQ(pixels[4], 0);
}

TEST(ImageIo, UnreadableFilesGiveClearErrors) {
  testsupport::TempDir dir;
  auto garbage = dir.write("bad.png", "not a picture");
  auto badExr = dir.write("bad.exr", "not a picture either");
  auto message = [](auto&& f) {
    try {
      f();
    } catch (ImageIoError const& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_THAT(message([&] { readImage(dir / "none.png"); }), HasSubstr("cannot open"));
  EXPECT_THAT(message([&] { readImage(garbage); }), HasSubstr("is not a PNG file"));
  EXPECT_THAT(message([&] { readImage(badExr); }), HasSubstr("cannot read"));
  // No such file exists, yet the complaint is about its type: the type is checked before the file
  // is opened.
  EXPECT_THAT(message([&] { readImage(dir / "x.tif"); }), HasSubstr("unknown picture type"));
  EXPECT_THAT(message([&] { writeImage(dir / "nofolder" / "x.png", ImageBuffer::make(1, 1, Depth::Byte)); }),
              HasSubstr("cannot create"));
}

// Only ImageIoError becomes text. Any other exception passes through, and in a child process
// runInChild turns it into exit code 125.
std::string messageOf(std::function<void()> const& f) {
  try {
    f();
  } catch (ImageIoError const& e) {
    return e.what();
  }
  return "no error";
}

std::string padded(std::string bytes, size_t size) {
  // The larger of the two sizes is taken, so bytes longer than `size` are never cut.
  bytes.resize(std::max(bytes.size(), size), '\0');
  return bytes;
}

// Fuzzed headers: each is refused, naming the file, before anything the size
// of its claim is allocated (the child's address space is limited).
TEST(ImageIo, HeadersAreBelievedOnlyAsFarAsTheFileBacksThem) {
  testsupport::TempDir dir;
  struct Row {
    const char* file;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"huge.png", ofxtest::pngClaiming(65536, 23809), "the header claims 65536x23809 pixels, more than its 54 bytes"},
      {"attribute.exr", ofxtest::exrAttributeClaiming(0x7FFFFFFF),
       "the header attribute 'comments' claims 2147483647 bytes, more than the file holds"},
      {"window.exr", ofxtest::exrDataWindowClaiming(16000, 16000), "the header claims 16000x16000 pixels, more than"},
      {"deep.exr", ofxtest::exrStart(0x800) + std::string(64, '\0'), "deep OpenEXR files are not supported"},
      {"parts.exr", ofxtest::exrStart(0x1000) + std::string(64, '\0'), "multi-part OpenEXR files are not supported"},
      {"cut.exr", ofxtest::exrDataWindowClaiming(4, 4).substr(0, 20), "the file ends inside its header"},
      // 16 KB claiming a display window of 1 GB around 16 pixels.
      {"display.exr", padded(ofxtest::exrDataWindowClaiming(4, 4, 8192, 8192), 16384),
       "the header claims 8192x8192 pixels, more than its 4x4 data window of 3 channels can fill"},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.file);
    auto path = dir.write(row.file, row.bytes);
    // The default limits give the child 2 GiB of address space. The first row claims 65536 x 23809
    // pixels, over 6 GB even at 4 bytes each, so allocating that would fail there with something
    // other than the expected message.
    auto r = ofxtest::runInChild({}, [&] {
      // The child has its own copy of memory, so its answer has to come back through the captured
      // stdout.
      std::fputs(messageOf([&] { readImage(path); }).c_str(), stdout);
      return 0;
    });
    // Checked first, as a crash or a stray exception leaves no useful message; describe() shows
    // how the child ended.
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_THAT(r.out, HasSubstr(row.message));
    EXPECT_THAT(r.out, HasSubstr("'" + path.string() + "'"));
  }
}

void writeExrFile(std::filesystem::path const& path, Imath::Box2i display, Imath::Box2i data,
                  std::vector<const char*> const& channels, std::function<float(int x, int y, int c)> value) {
  Imf::Header header(display, data);
  for (auto const* ch : channels) header.channels().insert(ch, Imf::Channel(Imf::FLOAT));
  // The bounds of an OpenEXR window are inclusive, hence the + 1: x from -3 to 0 is 4 pixels.
  const int w = data.max.x - data.min.x + 1, h = data.max.y - data.min.y + 1;
  const size_t n = channels.size();
  std::vector<float> pixels(static_cast<size_t>(w) * h * n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (size_t c = 0; c < n; ++c)
        pixels[(static_cast<size_t>(y) * w + x) * n + c] = value(x + data.min.x, y + data.min.y, static_cast<int>(c));
  Imf::OutputFile file(path.c_str(), header);
  Imf::FrameBuffer fb;
  // OpenEXR finds a pixel at base + x * xStride + y * yStride using the file's own coordinates, so
  // the base is moved back by the window's corner. For a corner at (-3, -2), width 4 and 4 float
  // channels, the shift is (-3 - 8) * 16 = -176 bytes; the base lies 176 bytes past the start, and
  // the corner pixel comes out at byte 0.
  char* base = reinterpret_cast<char*>(pixels.data()) -
               (static_cast<ptrdiff_t>(data.min.x) + static_cast<ptrdiff_t>(data.min.y) * w) * n * sizeof(float);
  for (size_t c = 0; c < n; ++c)
    fb.insert(channels[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), n * sizeof(float), w * n * sizeof(float)));
  file.setFrameBuffer(fb);
  file.writePixels(h);
}

// The picture is the display window: data-window pixels land where they
// are, negative coordinates included; uncovered pixels are transparent black.
TEST(ImageIo, ExrDataWindowKeepsItsPlace) {
  testsupport::TempDir dir;
  // The data window overhangs the display window on the left and at the bottom. They share x -2 to
  // 0 and y -2 to 0, so 9 of the 16 pixels are covered.
  const Imath::Box2i display({-2, -3}, {1, 0}), data({-3, -2}, {0, 1});
  // Colour values encode channel and position, so a shifted picture does not match: channel 1 at
  // (-2, -1) is 100 - 20 - 1 = 79. Alpha is 0.5 wherever there is data, which tells covered pixels
  // from transparent ones.
  auto value = [](int x, int y, int c) { return c == 3 ? 0.5f : static_cast<float>(100 * c + 10 * x + y); };
  writeExrFile(dir / "w.exr", display, data, {"R", "G", "B", "A"}, value);
  ImageBuffer img = readImage(dir / "w.exr");
  ASSERT_EQ(img.width, 4);
  ASSERT_EQ(img.height, 4);
  for (int fileY = -3; fileY <= 0; ++fileY)
    for (int fileX = -2; fileX <= 1; ++fileX) {
      const bool covered = fileX >= -3 && fileX <= 0 && fileY >= -2 && fileY <= 1;
      // The display window's corner (-2, -3) is taken off and the rows are turned over: file row
      // -3 becomes y 3, the top, and file row 0 becomes y 0.
      const int x = fileX + 2, y = 3 - (fileY + 3);  // rows run bottom-up
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(img.sample(x, y, c), covered ? value(fileX, fileY, c) : 0.0f)
            << "file pixel " << fileX << "," << fileY << " channel " << c;
    }
}

// A frame of a sequence whose data window shrank to one pixel (nothing in
// it but a speck) is read at its display window's size.
TEST(ImageIo, ExrDataWindowOfOnePixelInAWholeFrame) {
  testsupport::TempDir dir;
  // One stored pixel in a frame of 1920x1080 must be accepted, although the 8192x8192 claim around
  // 4x4 pixels in display.exr is refused. A check on the header's claims has to leave room for
  // this case.
  const Imath::Box2i display({0, 0}, {1919, 1079}), data({7, 5}, {7, 5});
  writeExrFile(dir / "speck.exr", display, data, {"R", "G", "B", "A"}, [](int, int, int c) { return 0.25f * c; });
  ImageBuffer img = readImage(dir / "speck.exr");
  ASSERT_EQ(img.width, 1920);
  ASSERT_EQ(img.height, 1080);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(img.sample(7, 1079 - 5, c), 0.25f * c);  // rows run bottom-up
    // The neighbour must stay empty: the single pixel is put in its place, not spread over the
    // frame.
    EXPECT_EQ(img.sample(8, 1079 - 5, c), 0.0f);
  }
}

TEST(ImageIo, ExrWithoutColourChannelsIsRefused) {
  testsupport::TempDir dir;
  const Imath::Box2i box({0, 0}, {1, 1});
  writeExrFile(dir / "y.exr", box, box, {"A", "Y"}, [](int, int, int) { return 0.25f; });
  // Y is not taken as grey; the message names the channels found so that the user can see why.
  EXPECT_THAT(messageOf([&] { readImage(dir / "y.exr"); }),
              HasSubstr("'" + (dir / "y.exr").string() + "': no R, G and B channels (the file holds A, Y)"));
}

TEST(ImageIo, WritingThroughALinkReplacesWhatItPointsAt) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  writeImage(dir / "real" / "p.png", ImageBuffer::make(1, 1, Depth::Byte));
  // The target is relative, so it is resolved from the link's folder and not from the working
  // directory.
  std::filesystem::create_symlink("real/p.png", dir / "link.png");
  writeImage(dir / "link.png", ImageBuffer::make(3, 1, Depth::Byte));
  // Replacing the link itself with a new file would fail here and leave the real picture 1 pixel
  // wide; the width of 3 below shows that the write reached it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
  EXPECT_EQ(readImage(dir / "real" / "p.png").width, 3);
}

// A write that fails midway (here: past the file-size limit) says why, keeps
// the previous file byte for byte and leaves nothing else behind.
TEST(ImageIo, AFailedWriteKeepsThePreviousFile) {
  // The fixed seed gives the same noise in each run.
  std::mt19937 random(7);
  ImageBuffer noise = ImageBuffer::make(256, 256, Depth::Float);  // does not compress
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int c = 0; c < 4; ++c) noise.setSample(x, y, c, std::uniform_real_distribution<float>(0, 1)(random));
  for (const char* name : {"out.png", "out.exr"}) {
    SCOPED_TRACE(name);
    testsupport::TempDir dir;
    auto path = dir / name;
    // Written by the parent, which has no file-size limit, so there is a good file to lose.
    writeImage(path, *ofxtest::patternFrame(2, 2, Depth::Float, 0));
    const std::string before = ofxtest::slurp(path);
    ofxtest::ChildLimits limits;
    // The noise holds 256 * 256 * 4 samples, 512 KB at 16 bits, so 16384 bytes run out midway.
    // runInChild ignores SIGXFSZ, which makes the write fail with EFBIG instead of ending the
    // child.
    limits.fileSize = 16384;
    auto r = ofxtest::runInChild(limits, [&] {
      std::fputs(messageOf([&] { writeImage(path, noise, 16); }).c_str(), stdout);
      return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_THAT(r.out, HasSubstr("cannot write '" + path.string() + "'"));
    EXPECT_THAT(r.out, HasSubstr(std::strerror(EFBIG)));
    // Compared inside EXPECT_TRUE so that a failure does not print the pictures' raw bytes.
    EXPECT_TRUE(ofxtest::slurp(path) == before) << "the previous file changed";
    // A partly written temporary file left in the folder would show up as a second entry.
    std::vector<std::string> left;
    for (auto const& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_THAT(left, testing::ElementsAre(name));
  }
}

}  // namespace
