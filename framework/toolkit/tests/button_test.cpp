// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Buttons: clicks by where the release lands, redraws only on a state
// change, focus-frame colours, corner radii and caption colours.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/appkit.h"
#include "recording_dc.h"
#include "toolkit/button.h"
#include "toolkit/mac_dc.h"

using namespace tktest;
namespace ak = vtplatform::appkit;

namespace {

// The drawing context of the toolkit, with the calls the tests look at
// recorded (no window: nothing is painted).
class RecordingMacDC final : public MacControlDC {
 public:
  using MacControlDC::MacControlDC;
  // The overrides only log and do not call the base class. Radius, style and colour go into one
  // string, so a test can search for a part such as " r9 s7 ".
  void DrawRoundedCornerRect(CDRect* r, CDColor c, int radius, CDRoundedStyle s) override {
    calls.push_back(fmt::format("edge {} r{} s{} {:06X}", rectText(*r), radius, s, c.rgb));
  }
  void DrawTextAlign(const wchar_t* text, CDFont, CDRect*, CDColor color, CDTextAlign, bool, CDColor, bool,
                     int) override {
    std::string t;
    // Narrows character by character, which is enough for the ASCII captions used here; a null
    // text logs as empty.
    for (const wchar_t* p = text; p && *p; ++p) t += char(*p);
    calls.push_back(fmt::format("text {} {:06X}", t, color.rgb));
  }
  void DrawImage(CDRect*, int id, int) override { calls.push_back(fmt::format("image {}", id)); }
  std::vector<std::string> calls;
};

struct Clicks : CPushButton {
  using CPushButton::CPushButton;
  bool OnAction(CGenericControl*, CDPoint*, int id) override {
    actions.push_back(id);
    return true;
  }
  std::vector<int> actions;
};

struct Checked : CPushButton {
  using CPushButton::CPushButton;
  bool IsChecked() override { return true; }
};

// Keeps the calls that start with the prefix, in their order, so a test can look at texts or
// images without depending on what else was drawn.
std::vector<std::string> only(std::vector<std::string> const& calls, std::string const& prefix) {
  std::vector<std::string> out;
  for (auto const& c : calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace

TEST(ToolkitButton, AReleaseInsideTheDrawRectEdgesIncludedFiresTheActionId) {
  TestDialog dialog;
  auto* b = static_cast<Clicks*>(dialog.AddElementSafe(new Clicks(&dialog, L"Go")));
  // The order is top, left, bottom, right, so the button is 90 wide and 22 high. That is why (90,
  // 22) still fires below, while x = 91 and y = 23 miss.
  CDRect r(0, 0, 22, 90);
  b->SetRect(&r);
  struct Case {
    int x, y;
    bool fires;
  };
  // Checked first with a point that is surely inside, so the empty list can only come from the id.
  b->SetActionID(0);
  CDPoint inside(45, 11);
  b->OnMouseUp(&inside);
  EXPECT_TRUE(b->actions.empty()) << "action id 0 fires nothing";
  b->SetActionID(7);
  for (const Case& c : {Case{45, 11, true}, Case{90, 22, true}, Case{0, 0, true}, Case{91, 10, false},
                        Case{10, 23, false}, Case{-1, 5, false}}) {
    b->actions.clear();
    CDPoint p(c.x, c.y);
    b->OnMouseUp(&p);
    EXPECT_EQ(b->actions.size(), c.fires ? 1u : 0u) << c.x << "," << c.y;
  }
  EXPECT_STREQ(b->GetToolTip(nullptr), L"Go");
  EXPECT_EQ(b->GetTextAlign(), 1);
  EXPECT_EQ(b->GetButtonState(), 1);
}

TEST(ToolkitButton, MovesRedrawOnlyWhenTheStateChanges) {
  // Redraws are observed through the view's needsDisplay flag, which needs a real window and view;
  // the headless backend supplies them without a screen.
  ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
  ak::Window window({100, 100, 200, 100}, ak::kTitled);
  TestDialog dialog;
  dialog.SetWindowHandle(&window);
  auto* b = static_cast<CPushButton*>(dialog.AddElementSafe(new CPushButton(&dialog, L"Go")));
  CDRect r(10, 10, 32, 100);
  b->SetRect(&r);
  dialog.CreateControl(true);
  window.makeKeyAndOrderFront();
  // Displaying clears the flag left by creating and showing the window. Without this the first
  // check after a move would pass whatever the button did.
  window.displayIfNeeded();
  ak::View* view = b->GetControlHandle();
  ASSERT_FALSE(view->needsDisplay());
  CDPoint p(5, 5);
  b->OnMouseMove(&p);
  EXPECT_TRUE(view->needsDisplay()) << "the first move always redraws";
  window.displayIfNeeded();
  // The same point again with no change of state: the flag cleared just before must stay clear.
  b->OnMouseMove(&p);
  EXPECT_FALSE(view->needsDisplay());
  // Changes the hot state between two identical moves, so the redraw that follows comes from the
  // state and not from the position. The state then reads 17, against 1 for the untouched button
  // in the test above.
  b->SetMouseOver(true, false);  // hot now
  b->OnMouseMove(&p);
  EXPECT_TRUE(view->needsDisplay());
  EXPECT_EQ(b->GetButtonState(), 17);
}

TEST(ToolkitButton, ADefaultButtonFramesItsFocusInLighterFaceUntilItHasTheFocus) {
  TestDialog dialog;
  auto* b = static_cast<CPushButton*>(dialog.AddElementSafe(new CPushButton(&dialog, L"OK")));
  MacControlDC dc(b);
  EXPECT_FALSE(b->HasFocusFrame());
  b->SetDefault(true);
  EXPECT_TRUE(b->HasFocusFrame());
  // The expected colour is computed from the same context, so the test holds for any theme: the
  // light face colour lightened twice, then the text colour once the button has the focus.
  EXPECT_EQ(b->GetFocusFrameColor(&dc).rgb, dc.Lighten3DColor(dc.Lighten3DColor(dc.Get3DLightFaceColor())).rgb);
  b->SetFocus();
  EXPECT_EQ(b->GetFocusFrameColor(&dc).rgb, dc.GetTextColor().rgb);
}

TEST(ToolkitButton, RoundedCornersAndCaptions) {
  TestDialog dialog;
  auto* b = static_cast<CPushButton*>(dialog.AddElementSafe(new CPushButton(&dialog, L"ok")));
  b->SetStyle(4);
  CDRect r(0, 0, 20, 80);
  {
    RecordingMacDC dc(b);
    b->DrawButtonBackground(&dc, &r, false, nullptr);
    b->DrawButtonForeground(&dc, &r);
    EXPECT_EQ(only(dc.calls, "edge").size(), 1u);
    // Style 4 draws with radius 9 and rounded style 7 until SetRoundedStyle(0) below brings radius
    // 2 and style 0.
    EXPECT_NE(dc.calls[0].find(" r9 s7 "), std::string::npos) << dc.calls[0];
    // The first 8 characters are just "text OK ", which leaves the colour out of the comparison
    // and shows that "ok" was capitalised.
    EXPECT_EQ(only(dc.calls, "text").at(0).substr(0, 8), "text OK ");
  }
  {
    b->SetRoundedStyle(0);
    RecordingMacDC dc(b);
    b->DrawButtonBackground(&dc, &r, false, nullptr);
    EXPECT_NE(dc.calls.at(0).find(" r2 s0 "), std::string::npos) << dc.calls[0];
  }
  {
    b->SetStyle(0);
    b->SetImageID(901);
    RecordingMacDC dc(b);
    b->DrawButtonForeground(&dc, &r);
    EXPECT_EQ(only(dc.calls, "image"), std::vector<std::string>{"image 901"});
    EXPECT_EQ(only(dc.calls, "text").at(0).substr(0, 8), "text ok ") << "with an image only style 4 capitalises";
  }
  {
    auto* c = static_cast<Checked*>(dialog.AddElementSafe(new Checked(&dialog, L"Tint")));
    c->SetBgCustomColor(0x00336699);
    RecordingMacDC dc(c);
    c->DrawButtonForeground(&dc, &r);
    // The caption takes the inverse of the custom background, channel by channel: FF - 33 = CC, FF
    // - 66 = 99, FF - 99 = 66. It is capitalised too, as this button has no image.
    EXPECT_EQ(only(dc.calls, "text"), std::vector<std::string>{"text TINT CC9966"});
  }
}

TEST(ToolkitButton, TheTabCloseCrossFollowsItsStripAndOnlyNotesTheClick) {
  TestDialog dialog;
  auto* strip = dialog.AddElementSafe(new CGenericContainer(&dialog, nullptr));
  auto* x = static_cast<CTabCloseButton*>(strip->AddElementSafe(new CTabCloseButton(strip, nullptr)));
  EXPECT_STREQ(x->GetText(), L"x");
  EXPECT_TRUE(x->IsEnabled());
  // Only the strip is disabled; the cross has to follow without a call of its own.
  strip->EnableControl(false);
  EXPECT_FALSE(x->IsEnabled());
  CDPoint p(1, 1);
  x->OnClicked(&p);
  EXPECT_TRUE(x->IsClicked());
  auto* image = static_cast<CImagePushButton*>(dialog.AddElementSafe(new CImagePushButton(&dialog)));
  EXPECT_EQ(image->GetHeight(), 25);
  EXPECT_STREQ(image->GetText(), L"");
}
