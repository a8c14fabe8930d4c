// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include "ofxhost/image_io.h"
#include "testsupport/temp_dir.h"
#include "test_frames.h"

using namespace ofxhost;
using testing::HasSubstr;

namespace {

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

TEST(ImageIo, FilesRunTopDownWhileImagesRunBottomUp) {
  testsupport::TempDir dir;
  ImageBuffer img = ImageBuffer::make(1, 2, Depth::Byte);
  for (int c = 0; c < 4; ++c) img.setSample(0, 1, c, 1.0f);  // the top row is white
  writeImage(dir / "o.png", img);
  png_image raw{};
  raw.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&raw, (dir / "o.png").c_str()));
  raw.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(raw));
  ASSERT_TRUE(png_image_finish_read(&raw, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels[0], 255);  // first file row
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
  EXPECT_THAT(message([&] { readImage(dir / "x.tif"); }), HasSubstr("unknown picture type"));
  EXPECT_THAT(message([&] { writeImage(dir / "nofolder" / "x.png", ImageBuffer::make(1, 1, Depth::Byte)); }),
              HasSubstr("cannot create"));
}

}  // namespace
