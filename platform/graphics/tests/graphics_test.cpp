// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/graphics.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "testsupport/temp_dir.h"

namespace g = vtplatform::graphics;

namespace {

// Checks the drawing layer by painting on small memory surfaces and reading single pixels back
// from the copied image. The text tests compare measured sizes, or look for ink and match whole
// pictures, so they depend on the fonts that are loaded. Most geometric tests switch anti-aliasing
// off before painting, which makes shape edges fall on exact pixels. The rest feed good and
// damaged bytes to the image and colour space factories and expect null for the damaged ones.
constexpr g::Color kBlack{0, 0, 0, 1};
constexpr g::Color kWhite{1, 1, 1, 1};

// Drops the alpha byte, so that a comparison concerns colour alone.
std::uint32_t rgb(g::Image const& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

}  // namespace

TEST(GraphicsFonts, EveryFamilyNameLaysOutInTheOneTypefaceNarrowOnesCondensed) {
  // Fatal on purpose: without the fonts the widths below would say nothing.
  ASSERT_TRUE(g::UseFonts()) << g::FontFile(false);
  g::TextStyle lucida{"LucidaGrande", 12, false}, unknown{"NoSuchFamily", 12, false},
      trebuchet{"TrebuchetMS", 12, false}, spaced{"Trebuchet MS", 12, false};
  const double wide = g::MeasureText("Preview Background", lucida).width;
  EXPECT_GT(wide, 50);
  EXPECT_EQ(wide, g::MeasureText("Preview Background", unknown).width);
  // The condensed width sets the same letters about a tenth narrower.
  const double narrow = g::MeasureText("Preview Background", trebuchet).width;
  EXPECT_NEAR(narrow / wide, 0.9, 0.03);
  EXPECT_EQ(narrow, g::MeasureText("Preview Background", spaced).width);
  // Both styles turn bold only now, after the regular widths have been compared.
  trebuchet.bold = lucida.bold = true;
  EXPECT_LT(g::MeasureText("Preview Background", trebuchet).width, g::MeasureText("Preview Background", lucida).width);
}

TEST(GraphicsFonts, MetricsScaleLinearlyAndBoldIsWider) {
  g::TextStyle regular{"TrebuchetMS", 12, false}, large{"TrebuchetMS", 24, false}, bold{"TrebuchetMS", 12, true};
  const g::Size r = g::MeasureText("Quillmere 3.0", regular);
  const g::Size l = g::MeasureText("Quillmere 3.0", large);
  EXPECT_NEAR(l.width, 2 * r.width, 0.05);  // unhinted metrics
  EXPECT_NEAR(l.height, 2 * r.height, 0.05);
  EXPECT_GT(g::MeasureText("Quillmere 3.0", bold).width, r.width);
  EXPECT_GE(r.height, 12);
  EXPECT_LE(r.height, 18);
}

TEST(GraphicsFonts, WrappingKeepsTheWidthAndAddsLines) {
  g::TextStyle s{"TrebuchetMS", 12, false};
  const std::string text = "Help us improve your experience by allowing automatic sharing of anonymous data.";
  const g::Size line = g::MeasureText(text, s);
  const g::Size wrapped = g::MeasureText(text, s, 120.0);
  // Exact equality holds because MeasureText returns the wrap width it was given instead of the
  // longest line's.
  EXPECT_EQ(wrapped.width, 120.0);
  EXPECT_GE(wrapped.height, 3 * line.height - 0.5);
}

TEST(GraphicsSurface, BackingScaleTwoDoublesThePixels) {
  g::Surface one(30, 20, 1.0), two(30, 20, 2.0);
  EXPECT_EQ(one.pixelWidth(), 30);
  EXPECT_EQ(two.pixelWidth(), 60);
  EXPECT_EQ(two.pixelHeight(), 40);
  EXPECT_EQ(two.context().backingScale(), 2.0);
  two.context().setAntialias(false);
  // Points 10 to 20 by 5 to 10 become pixels 20 to 39 by 10 to 19. The checks below take two
  // opposite corners inside and the pixels just right and left of the shape.
  two.context().addRect({10, 5, 10, 5});
  two.context().fill(kWhite);
  auto image = two.image();
  EXPECT_EQ(rgb(*image, 20, 10), 0xFFFFFFu);  // (10, 5) in points
  EXPECT_EQ(rgb(*image, 39, 19), 0xFFFFFFu);
  EXPECT_EQ(rgb(*image, 40, 10), 0u);
  EXPECT_EQ(rgb(*image, 19, 10), 0u);
}

TEST(GraphicsContext, SaveAndRestoreBracketClipAntialiasAndShadow) {
  g::Surface s(20, 20);
  g::Context& c = s.context();
  c.setAntialias(true);
  c.save();
  c.setAntialias(false);
  c.clip({0, 0, 5, 5});
  c.setShadow(2, 2, 0, {1, 0, 0, 1});
  c.restore();
  EXPECT_TRUE(c.antialias());
  c.addRect({0, 0, 20, 20});
  c.fill(kWhite);
  auto image = s.image();
  // Pixel (15, 15) lies outside the 5 × 5 clip, so it turns white only if restore undid that clip.
  EXPECT_EQ(rgb(*image, 15, 15), 0xFFFFFFu);  // clip gone
  c.restore();                                // unbalanced: ignored
}

TEST(GraphicsContext, ShadowFallsAtItsOffsetInPoints) {
  g::Surface s(40, 40, 2.0);
  g::Context& c = s.context();
  c.addRect({0, 0, 40, 40});
  c.fill(kWhite);
  c.setAntialias(false);
  // Set after the white background is filled, so that the background casts no shadow. Blur 0 skips
  // the blurring and leaves hard edges.
  c.setShadow(4, 6, 0, {0, 0, 0, 1});
  c.addRect({10, 10, 10, 10});
  c.fill({1, 0, 0, 1});
  auto image = s.image();
  EXPECT_EQ(rgb(*image, 30, 30), 0xFF0000u);  // the shape (15, 15)
  EXPECT_EQ(rgb(*image, 46, 50), 0x000000u);  // (23, 25): shadow only
  EXPECT_EQ(rgb(*image, 24, 50), 0xFFFFFFu);  // (12, 25): below the shape, left of the shadow
}

TEST(GraphicsContext, ABlurredShadowSpreadsEvenlyAroundItsShape) {
  g::Surface s(60, 40);
  g::Context& c = s.context();
  c.addRect({0, 0, 60, 40});
  c.fill(kWhite);
  c.setAntialias(false);
  // At scale 1, blur 4 gives radius 2, and three passes reach 6 pixels. The shadow covers columns
  // 35 to 44 and fades out over 29 to 50, well clear of the red shape, which ends at column 14.
  c.setShadow(30, 0, 4, {0, 0, 0, 1});
  c.addRect({5, 10, 10, 20});  // shadow centred on x = 40
  c.fill({1, 0, 0, 1});
  auto image = s.image();
  // Reads the blue byte, which equals the other two wherever black is blended over white.
  auto grey = [&](int x, int y) { return int(image->pixel(x, y) & 0xFF); };
  EXPECT_LT(grey(40, 20), 40);       // dark inside
  // The shape starts at row 10 and the blur reaches 6 rows up, to row 4, so row 2 stays white.
  EXPECT_EQ(grey(40, 2), 255);       // untouched far away
  // Columns 35 and 44 are the first and last under the unblurred shadow, so 35 - d and 44 + d
  // mirror each other about x = 40.
  for (int d = 0; d < 8; ++d) EXPECT_NEAR(grey(35 - d, 20), grey(44 + d, 20), 2) << d;  // symmetric
  for (int x = 32; x < 37; ++x) EXPECT_LE(grey(x + 1, 20), grey(x, 20)) << x;           // darkening inwards
  EXPECT_GT(grey(34, 20), grey(40, 20));  // soft edge
  EXPECT_LT(grey(34, 20), 255);
}

TEST(GraphicsContext, TangentArcRoundsACornerOfTheGivenRadius) {
  g::Surface s(20, 20);
  g::Context& c = s.context();
  c.moveTo({10, 0});
  c.arcTangent({0, 0}, {0, 10}, 4);  // corner at the origin, legs along both axes
  auto end = c.currentPoint();
  ASSERT_TRUE(end);
  EXPECT_NEAR(end->x, 0, 1e-9);  // the arc ends on the second leg, 4 from the corner
  EXPECT_NEAR(end->y, 4, 1e-9);
  // Drops the first arc, so the second case starts from its own point.
  c.beginPath();
  c.moveTo({0, 0});
  // The cross product of the legs is 0, so the path ends at the corner (5, 0) and not at (10, 0).
  c.arcTangent({5, 0}, {10, 0}, 3);  // collinear: a straight line
  end = c.currentPoint();
  EXPECT_NEAR(end->x, 5, 1e-9);
  EXPECT_NEAR(end->y, 0, 1e-9);
}

TEST(GraphicsContext, GradientRunsFromTheFirstStopToTheLast) {
  g::Surface s(10, 100);
  g::Context& c = s.context();
  c.addRect({0, 0, 10, 100});
  c.fillGradient({{0.0, kWhite}, {1.0, kBlack}}, {0, 0}, {0, 100});
  auto image = s.image();
  EXPECT_GE(image->pixel(5, 0) & 0xFF, 250u);
  EXPECT_LE(image->pixel(5, 99) & 0xFF, 5u);
  // Sampled at the pixel's centre, 50.5 of 100: 255 × (1 - 0.505) ≈ 126, inside the tolerance.
  EXPECT_NEAR(double(image->pixel(5, 50) & 0xFF), 127, 4);
}

TEST(GraphicsText, AlignmentPlacesTheInkWithinTheRect) {
  // Returns the first and last column with clear ink, or -1 for both if there is none. The
  // threshold of 64 leaves out faint anti-aliased edges.
  auto inkColumns = [](g::TextAlign align) {
    g::Surface s(200, 20);
    s.context().drawText("Ok", {"TrebuchetMS", 12, false, align}, {0, 0, 200, 20}, kWhite);
    auto image = s.image();
    int first = -1, last = -1;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 20; ++y)
        if ((image->pixel(x, y) & 0xFF) > 64) {
          if (first < 0) first = x;
          last = x;
        }
    return std::pair{first, last};
  };
  auto [l0, l1] = inkColumns(g::TextAlign::Left);
  auto [c0, c1] = inkColumns(g::TextAlign::Center);
  auto [r0, r1] = inkColumns(g::TextAlign::Right);
  ASSERT_GE(l0, 0);
  EXPECT_LT(l0, 3);
  EXPECT_NEAR((c0 + c1) / 2.0, 100, 3);
  EXPECT_GT(r1, 195);
  // The same word keeps its ink width; one column of slack allows for a start at a fraction of a
  // pixel.
  EXPECT_NEAR(r1 - r0, l1 - l0, 1);
}

TEST(GraphicsText, WrappedTextIsTruncatedOnItsLastVisibleLine) {
  g::TextStyle style{"TrebuchetMS", 12, false, g::TextAlign::Left, true};
  const double line = g::MeasureText("x", style).height;
  g::Surface s(100, 60);
  // Room for two lines but not three. The whole number puts the clip's lower edge on a pixel
  // boundary, so the rows below can be required to hold no ink at all.
  const g::Rect box{0, 0, 100, std::ceil(2 * line) + 1};
  s.context().drawText("one two three four five six seven eight nine ten eleven twelve", style, box, kWhite);
  auto image = s.image();
  bool inkBelow = false, inkOnSecondLine = false;
  for (int x = 0; x < 100; ++x) {
    for (int y = int(box.height); y < 60; ++y) inkBelow |= (image->pixel(x, y) & 0xFF) != 0;
    for (int y = int(line) + 1; y < int(box.height); ++y) inkOnSecondLine |= (image->pixel(x, y) & 0xFF) > 64;
  }
  EXPECT_TRUE(inkOnSecondLine);
  EXPECT_FALSE(inkBelow);
}

namespace {

// The text drawn at the top left of a 200 × 40 surface, in `box`.
std::shared_ptr<g::Image> textIn(std::string const& text, g::Rect box) {
  g::Surface s(200, 40);
  s.context().drawText(text, {"TrebuchetMS", 12, false, g::TextAlign::Left}, box, kWhite);
  return s.image();
}

// Compares the full height but only the first `width` columns, alpha included. Both images must
// have the same height and be at least that wide.
bool samePixels(g::Image const& a, g::Image const& b, int width) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

}  // namespace

// A box as high as the line's whole pixels (what the toolkit measures)
// loses no ink: the underscore and the descenders show.
TEST(GraphicsText, OneLineInABoxOfItsWholePixelHeightKeepsDescendersAndUnderscores) {
  // Dropping the fraction makes the box no higher than the line itself, the case where a clip at
  // the box could cut descenders.
  const double line = std::floor(g::MeasureText("x", {"TrebuchetMS", 12}).height);
  for (std::string text : {"hx_Mosswick3OFX", "gjpqy_"}) {
    auto boxed = textIn(text, {0, 0, 200, line});
    auto free = textIn(text, {0, 0, 200, 40});
    EXPECT_TRUE(samePixels(*boxed, *free, 200)) << text;
  }
  EXPECT_FALSE(samePixels(*textIn("hx_Mosswick3OFX", {0, 0, 200, line}), *textIn("hx Mosswick3OFX", {0, 0, 200, line}), 200));
}

TEST(GraphicsText, ALineTooLongForItsBoxEndsInAnEllipsis) {
  const std::string text = "Mosswick Video Plugin";
  auto narrow = textIn(text, {0, 0, 70, 20});
  bool matched = false;
  // Tries each proper prefix with an ellipsis in a box wide enough to need no shortening. One must
  // match the narrow drawing pixel for pixel; where the cut falls depends on the font, so it is
  // not fixed here.
  for (std::size_t k = 0; k < text.size() && !matched; ++k)
    matched = samePixels(*narrow, *textIn(text.substr(0, k) + "\u2026", {0, 0, 200, 20}), 200);
  EXPECT_TRUE(matched) << "not a prefix and an ellipsis";
  // Plain clipping would leave the first 70 columns equal to those of the full text.
  EXPECT_FALSE(samePixels(*narrow, *textIn(text, {0, 0, 200, 20}), 70)) << "the letters are cut at the edge";
}

TEST(GraphicsImage, PackedRgbRowsWithPaddingReadBackExactly) {
  // 3 × 2 pixels, rows of 9 bytes padded to 12.
  const std::uint8_t rgbData[24] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9,
                                    10, 20, 30, 40, 50, 60, 70, 80, 90, 7, 7, 7};
  auto image = g::Image::FromRGB(rgbData, 3, 2, 12, g::ColorSpace::DeviceRGB());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->pixel(2, 0), 0xFF0000FFu);
  // Row 1 starts at byte 12 and its second pixel at byte 15: 40, 50, 60, or 28 32 3C in hex.
  // Reading the padding as pixels would shift this.
  EXPECT_EQ(image->pixel(1, 1), 0xFF28323Cu);
  EXPECT_EQ(image->colorSpace()->kind(), g::ColorSpace::Kind::DeviceRGB);
  EXPECT_FALSE(g::Image::FromRGB(rgbData, 3, 2, 8, nullptr));  // rows shorter than the pixels
  EXPECT_FALSE(g::Image::FromRGB(nullptr, 3, 2, 12, nullptr));
  EXPECT_FALSE(g::Image::FromRGB(rgbData, 0, 2, 12, nullptr));
}

TEST(GraphicsImage, PngFilesRoundTripAndBadFilesGiveNull) {
  testsupport::TempDir dir;
  g::Surface s(4, 3, 1.0, true);
  s.context().addRect({1, 1, 2, 1});
  s.context().setAntialias(false);
  s.context().fill({0, 1, 0, 0.5});
  ASSERT_TRUE(s.image()->writePng(dir.path() / "a.png"));
  auto back = g::Image::FromPngFile(dir.path() / "a.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 4);
  EXPECT_EQ(back->pixel(0, 0), 0u);
  EXPECT_NEAR(double(back->pixel(1, 1) >> 24), 128, 1);
  // Stored green is multiplied by alpha, about 128 here; dividing it out again gives full 255.
  EXPECT_EQ((back->pixel(1, 1) >> 8) & 0xFF, 255u);
  EXPECT_FALSE(g::Image::FromPngFile(dir.path() / "missing.png"));
  EXPECT_FALSE(g::Image::FromPngFile(dir.write("bad.png", "not a png")));
  // A directory exists but is not a regular file, so it is refused before cairo opens it.
  EXPECT_FALSE(g::Image::FromPngFile(dir.path()));
}

TEST(GraphicsColorSpace, OnlyWellFormedRgbProfilesAreAccepted) {
  // Just above the 128-byte minimum, so that length 131 below passes the length check and fails on
  // the size field alone.
  std::vector<std::uint8_t> icc(132, 0);
  icc[2] = 0, icc[3] = 132;  // size field, big-endian
  std::memcpy(&icc[16], "RGB ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  auto space = g::ColorSpace::FromICC(icc.data(), icc.size());
  ASSERT_TRUE(space);
  EXPECT_EQ(space->kind(), g::ColorSpace::Kind::Profile);
  EXPECT_EQ(space->icc().size(), 132u);
  EXPECT_FALSE(g::ColorSpace::FromICC(icc.data(), 131));  // size field disagrees
  EXPECT_FALSE(g::ColorSpace::FromICC(icc.data(), 0));
  EXPECT_FALSE(g::ColorSpace::FromICC(nullptr, 132));
  icc[36] = 'x';
  EXPECT_FALSE(g::ColorSpace::FromICC(icc.data(), icc.size()));
  // Repairs the signature, so that the last check fails on the colour space alone.
  icc[36] = 'a';
  std::memcpy(&icc[16], "CMYK", 4);
  EXPECT_FALSE(g::ColorSpace::FromICC(icc.data(), icc.size()));
}

TEST(GraphicsSnapshot, ADrawablePaintsAtItsOwnScale) {
  struct Square : g::Drawable {
    g::Size drawableSize() const override { return {10, 10}; }
    double drawableScale() const override { return 2; }
    void render(g::Context& c) const override {
      c.setAntialias(false);
      // The left half, 5 points wide, covers pixel columns 0 to 9 at scale 2; column 10 has to
      // stay unpainted.
      c.addRect({0, 0, 5, 10});
      c.fill(kWhite);
    }
  } square;
  auto image = g::Snapshot(square);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 20);
  EXPECT_EQ(rgb(*image, 9, 19), 0xFFFFFFu);
  EXPECT_EQ(rgb(*image, 10, 0), 0u);
}
