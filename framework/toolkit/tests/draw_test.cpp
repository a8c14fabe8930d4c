// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>

#include <cstring>

#include "app/preferences.h"
#include "app/video_application.h"
#include "platform/graphics.h"
#include "recording_dc.h"
#include "toolkit/mac_dc.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;

namespace {

// A recording DC with no control, whose theme and lightness are set by hand because it has no
// preferences to read. The expected text colour DB in the tests below depends on the default
// lightness of 80.
RecordingDC blackDC(int lightness = 80) {
  RecordingDC dc;
  dc.SetColorTheme(0);
  dc.SetPrefBlackThemeLight(lightness);
  return dc;
}

}  // namespace

// ---- colours ----

TEST(ToolkitColors, ThemeTableForBothThemes) {
  const unsigned black[13] = {0, 231, 0, 144, 224, 135, 80, 48, 96, 64, 128, 16, 71};
  const unsigned silver[13] = {231, 0, 224, 103, 240, 240, 208, 192, 224, 160, 224, 48, 71};
  RecordingDC dc;
  for (int theme : {0, 1})
    for (int i = 0; i < 13; ++i) {
      dc.SetColorTheme(theme);
      // The table holds one byte per grey, which is repeated in all three colour bytes: 231 is E7
      // and becomes E7E7E7.
      const unsigned g = theme ? silver[i] : black[i];
      EXPECT_EQ(dc.GetThemeColor(i).rgb, g | g << 8 | g << 16) << "theme " << theme << " index " << i;
    }
  dc.SetColorTheme(1);
  // An index just outside either end of the 13 entries gives black instead of reading beyond the
  // table.
  EXPECT_EQ(dc.GetThemeColor(13).rgb, 0u);
  EXPECT_EQ(dc.GetThemeColor(-1).rgb, 0u);
  dc.SetColorTheme(7);  // not a theme: read as Black
  EXPECT_EQ(dc.GetDialogColor().rgb, 0u);
  // The named accessors read their rows.
  dc.SetColorTheme(1);
  // These are greys of the Silver row written in hex: 208 is D0, 48 is 30, 240 is F0 and 103 is
  // 67.
  EXPECT_EQ(dc.Get3DFaceColor().rgb, 0xD0D0D0u);
  EXPECT_EQ(dc.Get3DDarkBorderColor().rgb, 0x303030u);
  EXPECT_EQ(dc.GetScrollBgColor().rgb, 0xF0F0F0u);
  EXPECT_EQ(dc.GetInactiveTextColor().rgb, 0x676767u);
}

TEST(ToolkitColors, WhiteTextAndBackgroundGreysFromThePreferences) {
  // Preview and thumb are percentages turned into a grey from 0 to 255 with the fraction dropped:
  // 50 gives 127.5, so 7F, and 20 gives 51, so 33. Out-of-range values end at 00 or FF, so 150
  // gives FF and -20 gives 00.
  struct Case {
    int theme, lightness, preview, thumb;
    uint32_t white, text, previewGrey, thumbGrey;
  };
  const Case cases[] = {
      {0, 80, 50, 20, 0xF3F3F3, 0xDBDBDB, 0x7F7F7F, 0x333333},
      {0, 100, 0, 100, 0xFFFFFF, 0xE7E7E7, 0x000000, 0xFFFFFF},
      {0, 0, 100, 0, 0xBFBFBF, 0xADADAD, 0xFFFFFF, 0x000000},
      {1, 80, 50, 20, 0xFFFFFF, 0x000000, 0x7F7F7F, 0x333333},
      // Out of range: clamped, never spilling into the next colour byte.
      {0, 300, 150, 1000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
      {0, -400, -20, -1, 0x000000, 0x000000, 0x000000, 0x000000},
  };
  for (Case const& c : cases) {
    RecordingDC dc;
    dc.SetColorTheme(c.theme);
    dc.SetPrefBlackThemeLight(c.lightness);
    dc.SetPrefPreviewBgColor(c.preview);
    dc.SetPrefThumbBgColor(c.thumb);
    // Names the settings of the failing row, since several rows expect the same colours.
    const std::string at = fmt::format("theme {} light {} preview {} thumb {}", c.theme, c.lightness, c.preview, c.thumb);
    EXPECT_EQ(dc.GetWhiteColor().rgb, c.white) << at;
    EXPECT_EQ(dc.GetTextColor().rgb, c.text) << at;
    EXPECT_EQ(dc.GetPreviewBgColor().rgb, c.previewGrey) << at;
    EXPECT_EQ(dc.GetThumbBgColor().rgb, c.thumbGrey) << at;
    // Unlike GetWhiteColor, this one stays FFFFFF for every theme and lightness in the table, even
    // where the other goes down to black.
    EXPECT_EQ(dc.GetRealWhiteColor().rgb, 0xFFFFFFu);
  }
}

TEST(ToolkitColors, ShadingRules) {
  RecordingDC dc;
  EXPECT_EQ(dc.Darken3DColor(0x101010).rgb, 0u);
  // FF is 255, and 7 * 255 / 8 is 223, less 14 is 209, or D1. The 10 above comes to 14 - 14 = 0.
  EXPECT_EQ(dc.Darken3DColor(0xFFFFFF).rgb, 0xD1D1D1u);
  EXPECT_EQ(dc.Lighten3DColor(0xD8D8D8).rgb, 0xFFFFFFu);
  // Lightening fits c + c / 8 + 14 for each component: 50 is 80, and 80 + 10 + 14 = 104, or 68.
  // For D8 the sum is 216 + 27 + 14 = 257, which stops at FF.
  EXPECT_EQ(dc.Lighten3DColor(0x505050).rgb, 0x686868u);
  // Three different components show that each is worked out alone: FF gives D1, 80 gives 112 - 14
  // = 98, or 62, and 10 gives 0 without borrowing from its neighbour.
  EXPECT_EQ(dc.Darken3DColor(0x00FF8010).rgb, 0x00D16200u);  // per component: 7c/8 - 14
  // The last argument is the share of the first colour: 1 gives only the first, 0 only the second,
  // and 0.5 of 80 over black gives 40.
  EXPECT_EQ(dc.Combine3DColors(0x0000FF, 0xFF0000, 1.0f).rgb, 0x0000FFu);
  EXPECT_EQ(dc.Combine3DColors(0x0000FF, 0xFF0000, 0.0f).rgb, 0xFF0000u);
  EXPECT_EQ(dc.Combine3DColors(0x000080, 0x000000, 0.5f).rgb, 0x000040u);
  EXPECT_EQ(dc.Combine3DColors(0xFFFFFF, 0xFFFFFF, 2.0f).rgb, 0xFFFFFFu);  // clamped
}

TEST(ToolkitColors, PreferencesComeFromTheApplicationWhenAControlIsGiven) {
  auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  app->InitAllParams();
  CPreferences prefs = app->GetPreferences();
  const std::pair<const char*, int> values[] = {{"prTm", 1}, {"prBl", 60}, {"prPb", 40}, {"prTb", 70}};
  for (auto [code, v] : values) {
    // MakePrefId takes a reference to an array of five characters, but the loop only has a pointer
    // to each code. The four letters are copied into a zeroed buffer of that size, which keeps the
    // closing zero.
    char id[5] = {};
    std::memcpy(id, code, 4);
    ASSERT_NE(prefs.FindValue(MakePrefId(reinterpret_cast<const char(&)[5]>(id))), nullptr) << code;
    prefs.FindValue(MakePrefId(reinterpret_cast<const char(&)[5]>(id)))->SetInt(v);
  }
  // The values were changed in a local object, so they have to be handed back before the
  // application is moved into the global slot.
  app->SetPreferences(prefs);
  CApplicationGlobalsInternal::app = std::move(app);
  CGenericControl control(nullptr, nullptr);
  // Without a control the DC looks nothing up and its settings stay at 0, even though an
  // application with other values is installed.
  RecordingDC none;
  EXPECT_EQ(none.GetColorTheme(), 0);  // no control: nothing read
  EXPECT_EQ(none.GetPrefPreviewBgColor(), 0);
  RecordingDC dc(&control);
  EXPECT_EQ(dc.GetColorTheme(), 1);
  EXPECT_EQ(dc.GetPrefBlackThemeLight(), 60);
  EXPECT_EQ(dc.GetPrefPreviewBgColor(), 40);
  EXPECT_EQ(dc.GetPrefThumbBgColor(), 70);
  // Attaching a control later reads the preferences at that point, just as passing it to the
  // constructor does.
  none.SetControl(&control);
  EXPECT_EQ(none.GetPrefThumbBgColor(), 70);
  // The control stays alive while the application goes, which separates the case of no application
  // from the earlier case of no control.
  CApplicationGlobalsInternal::app.reset();
  RecordingDC orphan(&control);  // no application object: read as absent
  EXPECT_EQ(orphan.GetColorTheme(), 0);
  EXPECT_EQ(orphan.GetPrefBlackThemeLight(), 0);
}

TEST(ToolkitColors, ThemeImages) {
  struct Case {
    int id, black, silver;
  };
  // Some ids form pairs, one for each theme: 10003 and 11003 both give 10003 in Black and 11003 in
  // Silver. 10008, 12345 and 0 come back unchanged in both themes, while 15003 gives 11003 in
  // either.
  const Case cases[] = {{11003, 10003, 11003}, {10003, 10003, 11003}, {10008, 10008, 10008}, {15003, 11003, 11003},
                        {12345, 12345, 12345}, {203, 203, 10203},     {2208, 2108, 2208},    {0, 0, 0}};
  RecordingDC dc;
  for (Case const& c : cases) {
    dc.SetColorTheme(0);
    EXPECT_EQ(dc.GetThemeImageResourceID(c.id), c.black) << c.id;
    dc.SetColorTheme(1);
    EXPECT_EQ(dc.GetThemeImageResourceID(c.id), c.silver) << c.id;
  }
}

// ---- composites ----

TEST(ToolkitButtons, DrawButtonStates) {
  // One button state and the exact drawing calls it should make, in order. Rectangles are written
  // top, left, bottom, right, so 0,0,20,60 is a button 20 high and 60 wide.
  struct Case {
    const char* name;
    bool enabled, hot, pressed, checked, focus;
    int style;
    std::vector<std::string> calls;
  };
  // Black theme, lightness 80: face 50, dark face 30, light face 60, 3-D
  // light 80, dark border 10, text DB; Lighten(60) = 7A, Lighten(7A) = 97,
  // Lighten(97) = B7, Lighten(50) = 68, Lighten(68) = 83.
  const std::vector<std::string> frame = {"DrawRect 0,0,20,60 808080", "DrawRect 0,0,19,59 101010"};
  // Puts the two frame lines in front of a state's own calls. The unpressed flat rows do not use
  // it, because they fill the face and draw a single outline instead.
  auto with = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = frame;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // Pressed or checked adds a line in the face colour 50 and moves the inner area from 1,1 to 2,2.
  // Checked uses 97, which is 60 lightened twice (60, 7A, 97), and hot adds a third step to B7. A
  // focus outline comes last, so the face cannot cover it.
  const Case cases[] = {
      {"normal", true, false, false, false, false, 0,
       with({"FillRectGradient 1,1,18,58 606060>303030 v", "DrawRect 1,1,18,58 606060"})},
      {"hot", true, true, false, false, false, 0,
       with({"FillRectGradient 1,1,18,58 7A7A7A>303030 v", "DrawRect 1,1,18,58 7A7A7A"})},
      {"focus", true, false, false, false, true, 0,
       with({"FillRectGradient 1,1,18,58 606060>303030 v", "DrawRect 1,1,18,58 606060",
             "DrawRect 1,1,18,58 DBDBDB"})},
      {"pressed (focus ignored)", true, false, true, false, true, 0,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 505050>505050 v", "DrawRect 2,2,18,58 505050"})},
      {"checked", true, false, false, true, false, 0,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 979797>B7B7B7 v", "DrawRect 2,2,18,58 979797"})},
      {"checked and hot", true, true, false, true, false, 0,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 B7B7B7>B7B7B7 v", "DrawRect 2,2,18,58 B7B7B7"})},
      {"pressed and checked", true, false, true, true, false, 0,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 606060>606060 v", "DrawRect 2,2,18,58 606060"})},
      {"disabled (hot ignored)", false, true, false, false, true, 0,
       with({"FillRectGradient 1,1,18,58 505050>505050 v", "DrawRect 1,1,18,58 505050"})},
      {"disabled and checked", false, false, false, true, false, 0,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 808080>808080 v", "DrawRect 2,2,18,58 808080"})},
      {"flat", true, false, false, false, false, 2,
       {"FillRect 0,0,20,60 505050", "FillRectGradient 1,1,19,59 686868>505050 v", "DrawRect 0,0,20,60 686868"}},
      {"flat hot", true, true, false, false, false, 2,
       {"FillRect 0,0,20,60 505050", "FillRectGradient 1,1,19,59 686868>505050 v", "DrawRect 0,0,20,60 838383"}},
      {"flat pressed: framed", true, false, true, false, false, 2,
       with({"DrawRect 1,1,18,58 505050", "FillRectGradient 2,2,18,58 505050>505050 v", "DrawRect 2,2,18,58 505050"})},
  };
  for (Case const& c : cases) {
    // A new DC for each row, since calls keeps growing with every drawing.
    RecordingDC dc = blackDC();
    CDRect r(0, 0, 20, 60);
    dc.DrawButton(&r, c.enabled, c.hot, c.pressed, c.checked, c.focus, nullptr, c.style, nullptr);
    EXPECT_EQ(dc.calls, c.calls) << c.name;
    EXPECT_EQ(rectText(r), "0,0,20,60") << c.name;  // the caller's rect is kept
  }
  RecordingDC dc = blackDC();
  CDRect r(0, 0, 20, 60);
  CDColor focusColor = 0x0000FF, face = 0x505050;
  dc.DrawButton(&r, true, false, false, false, true, &face, 0, &focusColor);
  // With its own face colour the button no longer takes its edge from the theme's 80. It uses 50
  // lightened once: 80 + 10 + 14 = 104, or 68.
  EXPECT_EQ(dc.calls.front(), "DrawRect 0,0,20,60 686868");  // the face's light frame
  EXPECT_EQ(dc.calls.back(), "DrawRect 1,1,18,58 0000FF");
}

TEST(ToolkitButtons, Draw3DFrameOutlinesAndShrinksTheRect) {
  // One kind of frame with its expected lines. A given face colour replaces the theme's light and
  // dark edges with shades derived from it.
  struct Case {
    const char* name;
    bool raised, light, withFace, withControl;
    std::vector<std::string> calls;
  };
  // For the light frame with face 50, the outer line is 50 lightened to 68 and the inner one is 50
  // darkened twice: 80 to 56 (38), then 49 - 14 = 35 (23). The last row draws a single line, but
  // its rectangle shrinks all the same.
  const Case cases[] = {
      {"raised light", true, true, false, false, {"DrawRect 0,0,10,10 808080", "DrawRect 0,0,9,9 101010"}},
      {"raised dark", true, false, false, false, {"DrawRect 0,0,10,10 474747", "DrawRect 0,0,9,9 101010"}},
      {"raised light, face", true, true, true, false, {"DrawRect 0,0,10,10 686868", "DrawRect 0,0,9,9 232323"}},
      {"raised dark, face", true, false, true, false, {"DrawRect 0,0,10,10 383838", "DrawRect 0,0,9,9 101010"}},
      {"sunken light", false, true, false, true, {"DrawRect 0,0,10,10 000001", "DrawRect 0,0,9,9 101010"}},
      {"sunken dark, no control", false, false, false, false, {"DrawRect 0,0,9,9 202020"}},
  };
  CGenericControl control(nullptr, nullptr);
  for (Case const& c : cases) {
    // Only the sunken light row passes a control, and the others pass null, so the frame must be
    // drawable without one.
    RecordingDC dc(c.withControl ? &control : nullptr);
    dc.SetColorTheme(0);
    CDRect r(0, 0, 10, 10);
    CDColor face = 0x505050;
    dc.Draw3DFrame(&r, c.raised, c.light, c.withFace ? &face : nullptr);
    EXPECT_EQ(dc.calls, c.calls) << c.name;
    // In contrast to DrawButton, the caller's rectangle is changed: bottom and right move in by
    // one, so a second call would draw inside the first frame.
    EXPECT_EQ(rectText(r), "0,0,9,9") << c.name;
  }
}

TEST(ToolkitButtons, RoundedButtonColours) {
  // A style and state with the two colours expected for them. Nothing is drawn here; the colours
  // come back through the first two arguments of GetRoundedButtonColors.
  struct Case {
    int style;
    bool enabled, hot, pressed, checked, focus, accentFace;
    uint32_t face, outline;
  };
  // Black theme: L = 60, base = 50, A = text DB; Lighten(DB) = FF,
  // Darken(DB) = B1, Lighten(B1) = D5, Darken(Darken(DB)) = 8C.
  const Case cases[] = {
      {0, true, true, true, true, true, true, 0x505050, 0x7A7A7A},  // other styles: defaults
      {3, true, false, false, false, false, false, 0x505050, 0x7A7A7A},
      {3, true, true, false, false, false, false, 0x505050, 0xFFFFFF},
      {3, true, false, true, true, false, false, 0xB1B1B1, 0xD5D5D5},
      {3, true, false, false, true, false, false, 0xDBDBDB, 0x8C8C8C},
      {3, true, false, true, false, false, false, 0x686868, 0x838383},
      {3, true, false, false, false, true, false, 0xDBDBDB, 0x7A7A7A},
      {4, true, true, false, false, false, true, 0xDBDBDB, 0xFFFFFF},
      {4, true, true, false, false, false, false, 0x505050, 0xFFFFFF},
      {4, true, false, true, true, false, false, 0x505050, 0x606060},
      {4, true, false, false, true, false, false, 0x505050, 0x979797},
      {4, true, false, true, false, false, false, 0x505050, 0x686868},
      {4, true, false, false, false, true, false, 0x505050, 0xDBDBDB},
      {4, false, true, false, true, false, false, 0x626262, 0x808080},
      {3, false, false, false, false, false, false, 0x383838, 0x505050},
  };
  for (Case const& c : cases) {
    RecordingDC dc = blackDC();
    // Both are output arguments, so what they hold before the call does not matter.
    CDColor face, outline;
    dc.GetRoundedButtonColors(face, outline, c.enabled, c.hot, c.pressed, c.checked, c.focus, c.accentFace, nullptr,
                              c.style, nullptr);
    const std::string at = fmt::format("style {} e{} h{} p{} c{} f{}", c.style, c.enabled, c.hot, c.pressed, c.checked, c.focus);
    EXPECT_EQ(face.rgb, c.face) << at;
    EXPECT_EQ(outline.rgb, c.outline) << at;
  }
}

TEST(ToolkitButtons, SeparatedRoundedButtonDrawsItsShapeAndSeparators) {
  RecordingDC dc = blackDC();
  CDRect r(0, 10, 20, 110);
  // Separators are fractions of the width, measured from the left edge: the rectangle runs from 10
  // to 110, so 0.25 falls at 10 + 25 = 35 and 0.5 at 60. The lines end at 19, one short of the
  // bottom edge at 20.
  dc.DrawSeparatedRoundedButton(&r, {0.25f, 0.5f}, false, true, false, false, false, true, 4, 0, nullptr, nullptr);
  EXPECT_EQ(dc.calls, (std::vector<std::string>{"FillRoundRect 0,10,20,110 r2 505050", "DrawRoundRect 0,10,20,110 r2 7A7A7A",
                                                "DrawRoundRect 0,10,20,110 r2 DBDBDB", "DrawLine 35,0-35,19 DBDBDB",
                                                "DrawLine 60,0-60,19 DBDBDB"}));
  dc.calls.clear();
  // With 6 in place of 0 before the two null pointers, a single rounded-corner outline is drawn
  // and no fill. Its 97 is the checked outline of style 4 from the table above, and the separator
  // takes the same colour.
  dc.DrawSeparatedRoundedButton(&r, {0.5f}, false, true, false, false, true, false, 4, 6, nullptr, nullptr);
  EXPECT_EQ(dc.calls, (std::vector<std::string>{"DrawRoundedCornerRect 0,10,20,110 r-1 s6 979797",
                                                "DrawLine 60,0-60,19 979797"}));
  dc.calls.clear();
  // An empty list draws no separator lines, and the flag after it selects ellipses in place of
  // rounded rectangles.
  dc.DrawSeparatedRoundedButton(&r, {}, true, true, false, false, false, false, 3, 0, nullptr, nullptr);
  EXPECT_EQ(dc.calls, (std::vector<std::string>{"FillEllipse 0,10,20,110 505050", "DrawEllipse 0,10,20,110 7A7A7A",
                                                "DrawEllipse 0,10,20,110 DBDBDB"}));
}

// ---- rectangles and the shared buffer ----

TEST(ToolkitRects, RectangleFunctions) {
  CDRect r;
  // Set takes left first, but a CDRect is built and printed with top first, so 10, 20, 110, 70
  // reads back as 20,10,70,110.
  CDRects::Set(r, 10, 20, 110, 70);  // left, top, right, bottom
  EXPECT_EQ(rectText(r), "20,10,70,110");
  EXPECT_EQ(CDRects::Width(r), 100);
  EXPECT_EQ(CDRects::Height(r), 50);
  EXPECT_EQ(CDRects::TopRight(r), CDPoint(110, 20));
  EXPECT_EQ(CDRects::BottomLeft(r), CDPoint(10, 70));
  EXPECT_EQ(CDRects::Size(r), CDPoint(100, 50));
  // For points the right and bottom edges lie outside, so three of the four corners are not
  // contained. For rectangles shared edges count as inside, which is why a rectangle contains
  // itself.
  EXPECT_FALSE(CDRects::Contains(r, CDRects::TopRight(r)));
  EXPECT_FALSE(CDRects::Contains(r, CDRects::BottomLeft(r)));
  EXPECT_TRUE(CDRects::Contains(r, CDRects::TopLeft(r)));
  EXPECT_TRUE(CDRects::Contains(r, r));
  EXPECT_FALSE(CDRects::Contains(r, CDRect(19, 10, 70, 110)));
  EXPECT_TRUE(CDRects::Intersects(r, CDRect(70, 110, 80, 120)));  // one shared corner
  EXPECT_FALSE(CDRects::Intersects(r, CDRect(71, 0, 80, 120)));
  CDRect a = r;
  // Common changes its first argument, keeping the larger top and left and the smaller bottom and
  // right: 20 and 50, then 30 and 110.
  CDRects::Common(a, CDRect(0, 50, 30, 200));
  EXPECT_EQ(rectText(a), "20,50,30,110");
  // With no overlap the result has its bottom above its top (30 against 40) and its right before
  // its left. Callers have to test for that themselves.
  CDRects::Common(a, CDRect(40, 0, 50, 10));  // empty, not corrected
  EXPECT_EQ(rectText(a), "40,50,30,10");
  a = r;
  CDRects::Union(a, CDRect(0, 50, 30, 200));
  EXPECT_EQ(rectText(a), "0,10,70,200");
  // The flag gives the direction: true adds x = 5 and y = 6, while the false below subtracts them
  // and brings back 0,10,70,200.
  CDRects::Offset(a, CDPoint(5, 6), true);
  EXPECT_EQ(rectText(a), "6,15,76,205");
  CDRects::Offset(a, CDPoint(5, 6), false);
  // Grow moves only the right and bottom edges, by 1 and 2 here. Expand below moves all four edges
  // outwards by the same amount.
  CDRects::Grow(a, CDPoint(1, 2));
  EXPECT_EQ(rectText(a), "0,10,72,201");
  CDRects::Expand(a, 3);
  EXPECT_EQ(rectText(a), "-3,7,75,204");
  const CDRectF f(r);
  EXPECT_EQ(f.left, 10);
  EXPECT_EQ(f.top, 20);
  EXPECT_EQ(f.right, 110);
}

TEST(ToolkitRects, TheTransformBufferOnlyGrows) {
  // The buffer is shared by the whole process, so the test starts by dropping whatever earlier
  // drawing left in it.
  ControlDraw::DeleteICCTransformBuffer();
  unsigned char* a = ControlDraw::GetICCTransformBuffer(100, 10);
  EXPECT_EQ(ControlDraw::ICCTransformBufferSize(), 1000);
  // A request for 100 bytes fits into the 1000 already there, so the same pointer comes back and
  // the size does not shrink.
  EXPECT_EQ(ControlDraw::GetICCTransformBuffer(10, 10), a);
  EXPECT_EQ(ControlDraw::ICCTransformBufferSize(), 1000);
  // 100 * 20 needs 2000 bytes, so the buffer is enlarged. The pointer from the first request is
  // not used after this, because growing may move the buffer.
  ControlDraw::GetICCTransformBuffer(100, 20);
  EXPECT_EQ(ControlDraw::ICCTransformBufferSize(), 2000);
  ControlDraw::DeleteICCTransformBuffer();
  EXPECT_EQ(ControlDraw::ICCTransformBufferSize(), 0);
  EXPECT_EQ(ControlDraw::_iccTransformBuffer, nullptr);
}
