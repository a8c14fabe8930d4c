// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cstring>

#include "platform/appkit.h"
#include "platform/graphics.h"
#include "recording_dc.h"
#include "toolkit/mac_dc.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;

namespace {

// A surface with a black background that a MacControlDC paints into.
struct Canvas {
  // Declaration order matters here: the surface is built first, then made current, then the
  // MacControlDC is built. Destruction runs backwards, so the surface outlives both members that
  // use it.
  gfx::Surface surface;
  gfx::CurrentContextScope current;
  MacControlDC dc;
  // BeginDraw stays in the body because by then the surface's context is current, and that is the
  // context it takes.
  explicit Canvas(int w = 40, int h = 40, CGenericControl* control = nullptr, double scale = 1)
      : surface(w, h, scale), current(&surface.context()), dc(control) {
    dc.BeginDraw();
  }
  // EndDraw runs before any member is destroyed, so it still finds the same context current as
  // BeginDraw did.
  ~Canvas() { dc.EndDraw(); }
  // Drops the top byte and leaves red, green and blue from high to low. A CDColor holds red in its
  // low byte, so red is 0x0000FF when passed to a draw call and 0xFF0000 when read back here.
  std::uint32_t at(int x, int y) { return surface.image()->pixel(x, y) & 0xFFFFFF; }
  int red(int x, int y) { return static_cast<int>((surface.image()->pixel(x, y) >> 16) & 0xFF); }
  bool blank() {
    auto image = surface.image();
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < image->width(); ++x)
        if (image->pixel(x, y) & 0xFFFFFF) return false;
    return true;
  }
};

}  // namespace

TEST(ToolkitMacDC, ColoursFromSixteenBitComponentsAndFixedColours) {
  MacControlDC dc(nullptr);
  // The high byte of each component is kept and red goes lowest: 0x12, 0x56 and 0x9A become
  // 0x9A5612.
  EXPECT_EQ(dc.GetRGBColor(0x1234, 0x5678, 0x9ABC).rgb, 0x9A5612u);
  EXPECT_EQ(dc.GetRGBColor(0xFF00, 0, 0).rgb, 0x0000FFu);
  EXPECT_EQ(dc.GetBackgroundColor().rgb, 1u);
  EXPECT_EQ(dc.GetLightColor().rgb, 0xCFCFCFu);
  EXPECT_EQ(dc.GetShadowColor().rgb, 0x8F8F8Fu);
  EXPECT_EQ(dc.GetRedColor().rgb, 0x0000FFu);
}

TEST(ToolkitMacDC, FontTable) {
  struct Case {
    CDFont code;
    float points;
    bool bold, small;
  };
  // Codes 3 to 9 have rows of their own. The codes 0, 1, 2, 10 and -3 get the same 12-point
  // regular font as code 5, so an unknown code gives a usable font.
  const Case cases[] = {{3, 12, true, false},  {4, 13, false, false}, {5, 12, false, false}, {6, 13, true, false},
                        {7, 11, false, true},  {8, 11, false, true},  {9, 11, true, true},   {0, 12, false, false},
                        {1, 12, false, false}, {2, 12, false, false}, {10, 12, false, false}, {-3, 12, false, false}};
  for (Case const& c : cases) {
    const CDFontSpec spec = GetFontSpec(c.code);
    EXPECT_STREQ(spec.family, "TrebuchetMS") << c.code;
    EXPECT_EQ(spec.points, c.points) << c.code;
    EXPECT_EQ(spec.bold, c.bold) << c.code;
    EXPECT_EQ(spec.small, c.small) << c.code;
  }
}

TEST(ToolkitMacDC, TextMeasuresByFontAndWraps) {
  int w5 = 0, h5 = 0, w4 = 0, h4 = 0, w3 = 0, h3 = 0, w0 = 0, h0 = 0;
  MacControlDC::GetTextSize(nullptr, L"Black-theme lightness", 5, w5, h5, false);
  MacControlDC::GetTextSize(nullptr, L"Black-theme lightness", 4, w4, h4, false);
  MacControlDC::GetTextSize(nullptr, L"Black-theme lightness", 3, w3, h3, false);
  MacControlDC::GetTextSize(nullptr, L"Black-theme lightness", 0, w0, h0, false);
  EXPECT_GT(w5, 80);
  // Fonts 4 and 5 differ only in size, 13 against 12 points, so the widths should differ by about
  // 1.083. The tolerance covers rounding to whole pixels.
  EXPECT_NEAR(double(w4) / w5, 13.0 / 12.0, 0.03);
  EXPECT_GT(w3, w5);
  EXPECT_EQ(w0, w5);
  EXPECT_EQ(h0, h5);

  int w = 60, h = 0;
  MacControlDC::GetTextSize(nullptr, L"Help us improve your experience", 5, w, h, true);
  EXPECT_EQ(w, 60);  // the wrapping width stays
  // The text is wider than 60, so it must break into at least two lines of the height measured for
  // one line above.
  EXPECT_GE(h, 2 * h5);
  // 0x110000 is one past the last Unicode code point, so this text has no valid encoding. The
  // height then becomes 0 and does not keep the 9 it came in with.
  const wchar_t broken[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  w = 60, h = 9;
  MacControlDC::GetTextSize(nullptr, broken, 5, w, h, true);
  EXPECT_EQ(h, 0);
  // The 9s show that null text sets both results to zero and does not leave them as they were.
  w = h = 9;
  MacControlDC::GetTextSize(nullptr, nullptr, 5, w, h, false);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(ToolkitMacDC, OneLineTextIsCentredVerticallyRoundingTowardZero) {
  // The reference: the same text set by the graphics layer in 12-point
  // regular at top + (height - text height) / 2.
  gfx::TextStyle style{"TrebuchetMS", 12, false};
  const int h = static_cast<int>(gfx::MeasureText("Agpq", style).height);
  // The lower box is for text taller than its rect, where the spare height is negative. With -3 to
  // share out, integer division gives a top of -1, while rounding down would give -2.
  for (int height : {20, 11}) {
    Canvas c(60, 30);
    CDRect r(0, 0, height, 60);
    c.dc.DrawTextAlign(L"Agpq", 5, &r, 0xFFFFFF, 0, false, 0, false, 0);
    gfx::Surface reference(60, 30);
    const int top = (height - h) / 2;  // toward zero
    // The comparison is exact, so the reference needs the same white as the control's. A component
    // of 255 becomes 255 * 256 = 65280 of 65535, about 0.996, and not a full 1.
    reference.context().drawText("Agpq", style, {0, double(top), 60, double(h)}, {255 * 256 / 65535.0, 255 * 256 / 65535.0, 255 * 256 / 65535.0, 1});
    auto a = c.surface.image(), b = reference.image();
    // The ink count guards the comparison: two blank pictures would also have no differing pixels.
    int differing = 0, ink = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) {
        differing += (a->pixel(x, y) != b->pixel(x, y));
        ink += (a->pixel(x, y) & 0xFF) != 0;
      }
    EXPECT_GT(ink, 20) << height;
    EXPECT_EQ(differing, 0) << height;
  }
}

TEST(ToolkitMacDC, BeginAndEndDrawNestAndOnlyTheOutermostTakesTheContext) {
  gfx::Surface surface(10, 10);
  MacControlDC dc(nullptr);
  {
    // This scope ends before the later checks, so they run with no surface made current by this
    // test.
    gfx::CurrentContextScope current(&surface.context());
    dc.BeginDraw();
    EXPECT_EQ(dc.GetHandle(), &surface.context());
    dc.BeginDraw();
    EXPECT_EQ(dc.GetDrawDepth(), 2);
    // The inner EndDraw only lowers the depth from 2 to 1. The handle must survive it, or the rest
    // of the outer drawing would have no target.
    dc.EndDraw();
    EXPECT_EQ(dc.GetHandle(), &surface.context());
    dc.EndDraw();
  }
  EXPECT_EQ(dc.GetHandle(), nullptr);
  dc.EndDraw();  // unbalanced: nothing
  EXPECT_EQ(dc.GetDrawDepth(), 0);
  // Measurement contexts draw nothing.
  CDRect r(0, 0, 10, 10);
  dc.FillRect(&r, 0xFFFFFF);
  dc.DrawTextAlign(L"x", 0, &r, 0xFFFFFF, 0, false, 0, false, 0);
}

TEST(ToolkitMacDC, LinesAreMovedDownOneAndDrawnWithoutAntialiasing) {
  Canvas c(20, 5);
  // The line must fill row 0 completely and leave row 1 black. Antialiasing could spread it over
  // two rows in grey, which the exact white would catch.
  CDPoint a(0, 0), b(10, 0);
  c.dc.DrawLine(&a, &b, 0xFFFFFF);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(c.at(x, 0), 0xFFFFFFu) << x;
  EXPECT_EQ(c.at(5, 1), 0u);
  EXPECT_EQ(c.at(12, 0), 0u);
}

TEST(ToolkitMacDC, FillsFramesAndDashes) {
  {
    Canvas c;
    CDRect r(2, 2, 12, 22);
    // An alpha of 128 out of 255 turns white over black into about 128. Right and bottom are
    // exclusive, so the fill covers columns 2 to 21 and column 22 stays black.
    c.dc.FillRect(&r, 0xFFFFFF, 128);
    EXPECT_NEAR(c.red(5, 5), 128, 1);
    EXPECT_EQ(c.at(1, 5), 0u);
    EXPECT_EQ(c.at(22, 5), 0u);
  }
  {
    Canvas c;
    CDRect r(0, 0, 10, 30);
    c.dc.DrawSelectRect(&r, 0x0000FF);  // the colour is ignored
    // Dashes repeat every 7 pixels, so 30 columns hold four whole periods: at least 12 white and
    // 16 black wherever the pattern starts. A count in other would mean blurred dash ends.
    int white = 0, black = 0, other = 0;
    for (int x = 0; x < 30; ++x) {
      const auto p = c.at(x, 0);
      (p == 0xFFFFFF ? white : p == 0 ? black : other)++;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GE(white, 12);  // 3 on, 4 off
    EXPECT_GE(black, 12);
  }
  {
    Canvas c;
    CDRect r(0, 0, 20, 40);
    // A radius of -1 means half the shorter side, here 20 / 2. Pixel (1, 1) lies about 12 from the
    // corner's centre at (10, 10), so it stays black, while (20, 1) is on the straight top edge.
    c.dc.FillRoundRect(&r, 0xFFFFFF, -1, false);  // a pill of radius 10
    EXPECT_EQ(c.at(0, 0), 0u);
    EXPECT_EQ(c.at(1, 1), 0u);
    EXPECT_EQ(c.at(20, 1), 0xFFFFFFu);
    EXPECT_EQ(c.at(10, 10), 0xFFFFFFu);
  }
  {
    Canvas c;
    CDRect r(0, 0, 40, 40);
    c.dc.FillHSLColorBedMask(&r, 0xFFFFFF);
    EXPECT_TRUE(c.blank());
  }
}

TEST(ToolkitMacDC, TwoPointCurvesAreStraightInTwentieths) {
  Canvas c;
  // Coordinates are divided by 20, so 200 means pixel 10 and the line ends at (10, 10). Read as
  // pixels, the diagonal would also cross (13, 13), which must stay black.
  CDPoint points[2] = {CDPoint(0, 0), CDPoint(200, 200)};
  c.dc.DrawCurve(points, 2, 0xFFFFFF);
  EXPECT_GT(c.red(5, 5), 100);
  EXPECT_EQ(c.at(13, 13), 0u);
  EXPECT_EQ(c.at(5, 12), 0u);
}

TEST(ToolkitMacDC, PicturesByThemeAndNothingForIdZeroOrAMissingFile) {
  {
    Canvas c;
    CDRect r(0, 0, 20, 20);
    c.dc.DrawImage(&r, 0, 0);
    c.dc.DrawImage(&r, 4321, 0);
    EXPECT_TRUE(c.blank());
  }
  for (int theme : {0, 1}) {
    Canvas c;
    c.dc.SetColorTheme(theme);
    CDRect r(0, 0, 20, 20);
    // The offset is (20 - 12) / 2 = 4, so the picture covers 4 to 15 both ways, and 3 and 16 are
    // just outside.
    c.dc.DrawImage(&r, 11003, 0);  // 12 x 12, centred at 4
    EXPECT_EQ(c.at(4, 4), theme ? 0x282828u : 0xC8C8C8u) << theme;
    EXPECT_EQ(c.at(3, 3), 0u);
    EXPECT_EQ(c.at(16, 16), 0u);
  }
  {
    Canvas c;
    CDRect r(0, 0, 30, 30);
    c.dc.DrawImage(&r, 901, 10);  // 20 x 20 less a margin of 10: 10 x 10 at (10, 10)
    EXPECT_EQ(c.at(15, 15), 0xFFFFFFu);  // the white centre dot
    EXPECT_EQ(c.at(9, 15), 0u);
    EXPECT_EQ(c.at(20, 15), 0u);
  }
}

TEST(ToolkitMacDC, BitmapsGoAtTheirPointFromPaddedRows) {
  Canvas c;
  // Each row has 3 * 3 = 9 bytes, padded to 12, so the second row starts at byte 12 with 9, 9, 9.
  // Its middle pixel is 20, 30, 40, or 0x141E28. Without the padding, (5, 6) would read 9, 9, 9.
  unsigned char rgb[24] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 9, 9, 9, 20, 30, 40, 50, 60, 70, 0, 0, 0};
  CDPoint at(4, 5);
  c.dc.DrawBitmap(rgb, 3, 2, &at, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(c.at(4, 5), 0xFF0000u);
  EXPECT_EQ(c.at(6, 5), 0x0000FFu);
  EXPECT_EQ(c.at(5, 6), 0x141E28u);
  EXPECT_EQ(c.at(3, 5), 0u);
  EXPECT_GE(ControlDraw::ICCTransformBufferSize(), 24);
  c.dc.DrawBitmap(nullptr, 3, 2, &at, nullptr, nullptr, nullptr, 0);  // nothing, no crash
}

TEST(ToolkitMacDC, BitmapColourSpaceComesFromTheRightParameter) {
  // The smallest header that passes as an RGB profile: 128 header bytes and a tag count of zero.
  // The size is big-endian, so 132 goes in byte 3.
  std::vector<unsigned char> icc(132, 0);
  icc[3] = 132;
  std::memcpy(&icc[16], "RGB ", 4);
  std::memcpy(&icc[36], "acsp", 4);
  const auto device = CDColorSpace::DeviceRGB();
  const auto srgb = CDColorSpace::SRGB();
  using K = CDColorSpace::Kind;
  const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    CDColorSpace const* space;
    void const* profile;
    int length;
    CDColorSpace const* context;
    K expected;
  };
  // The order of choice is a readable profile with a positive length, then the space handle, then
  // the context's space, then sRGB. With a length of 0 or -5 the profile pointer is ignored, even
  // when it points at a good profile.
  const Case cases[] = {
      {"profile bytes win", device.get(), icc.data(), 132, device.get(), K::Profile},
      {"profile pointer with length 0 is not a colour space", nullptr, junk, 0, nullptr, K::SRGB},
      {"the handle", device.get(), junk, 0, nullptr, K::DeviceRGB},
      {"the context's", nullptr, nullptr, 0, device.get(), K::DeviceRGB},
      {"a damaged profile falls back", nullptr, junk, 8, device.get(), K::DeviceRGB},
      {"nothing given", nullptr, nullptr, 0, nullptr, K::SRGB},
      {"negative length", srgb.get(), icc.data(), -5, device.get(), K::SRGB},
  };
  for (Case const& c : cases) {
    auto chosen = MacControlDC::BitmapColorSpace(c.space, c.profile, c.length, c.context);
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(chosen->kind(), c.expected) << c.name;
  }
}

TEST(ToolkitMacDC, MemoryContextsLandTheirSourceRectOnTheDestination) {
  Canvas c;
  CDRect area(0, 0, 10, 10);
  CDMemoryContext* memory = c.dc.CreateMemoryContext(&area);
  ASSERT_NE(memory, nullptr);
  // From here until EndMemoryContext both the control's handle and the current context are the
  // memory context, so the fill below does not touch the canvas.
  c.dc.BeginMemoryContext(memory);
  EXPECT_EQ(vtplatform::graphics::CurrentContext(), c.dc.GetHandle());
  CDRect left(0, 0, 10, 5);
  c.dc.FillRect(&left, 0x0000FF);  // red left half
  CDRectF dst(10, 10, 30, 30);
  // The 10 x 10 area is stretched onto 20 x 20 pixels from (10, 10). Source columns 0 to 4 land on
  // 10 to 19, and the unpainted right half leaves the canvas black.
  c.dc.EndMemoryContext(&area, &dst, nullptr, 0);
  EXPECT_EQ(c.dc.GetHandle(), &c.surface.context());
  EXPECT_EQ(c.at(11, 11), 0xFF0000u);
  EXPECT_EQ(c.at(19, 29), 0xFF0000u);  // twice the size
  EXPECT_EQ(c.at(21, 15), 0u);
  EXPECT_EQ(c.at(9, 9), 0u);
  EXPECT_EQ(c.at(31, 31), 0u);
  c.dc.DestroyMemoryContext(memory);
  // Top and bottom are both 0, so this rect has no height. The answer is null, which callers have
  // to check before they begin the context.
  CDRect empty(0, 0, 0, 10);
  EXPECT_EQ(c.dc.CreateMemoryContext(&empty), nullptr);
}

TEST(ToolkitMacDC, RectOutlinesAreOnePixelWideJustInsideTheRect) {
  Canvas c;
  CDRect r(2, 2, 12, 22);  // rows 2..11, columns 2..21
  c.dc.DrawRect(&r, 0xFFFFFF);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 24; ++x) {
      // The loops run two pixels past the rect on each side, so the test checks the outline, the
      // hollow inside and the untouched border.
      const bool edge = (x == 2 || x == 21) && y >= 2 && y <= 11;
      const bool rim = (y == 2 || y == 11) && x >= 2 && x <= 21;
      EXPECT_EQ(c.at(x, y), edge || rim ? 0xFFFFFFu : 0u) << x << "," << y;
    }
}
