// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The message dialog: titles and icons by type, the button sets clicked
// through the scripted user, the wrapped label and the dialog's size, the
// copy button and a snapshot.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../dialog_scenario.h"
#include "../dialog_snapshot.h"
#include "platform/graphics.h"
#include "toolkit/mac_dc.h"
#include "dialogs/message_dialog.h"
#include "toolkit/param_group.h"
#include "toolkit/services.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;

namespace {


// Declares a one-character message dialog without showing it and returns its label height, the
// height of one line. The tests below multiply this by their line counts, so their sizes and click
// positions follow the font metrics instead of fixed pixel values.
int oneLineHeight() {
  CMessageDialog probe(L"x", L"", 0, 0, nullptr, false);
  probe.DeclareDialog();
  return probe.GetMessageLabel()->GetHeight();
}

}  // namespace

// Each dialog is declared but never shown, which is enough for its title and icon to exist. Type 0
// makes no icon button. Type 7 still makes one, but with image 0, an empty tooltip and no prefix
// on the title.
TEST(MessageDialog, TitleAndIconFollowTheType) {
  struct Case {
    eMsgType type;
    const wchar_t* title;
    long long image;
    const wchar_t* tip;
    bool icon;
  };
  const Case cases[] = {{0, L"Export", 0, L"", false},
                        {1, L"Error: Export", 2108, L"Error", true},
                        {2, L"Warning: Export", 10023, L"Warning", true},
                        {3, L"Info: Export", 10003, L"Info", true},
                        {7, L"Export", 0, L"", true}};
  for (Case const& c : cases) {
    CMessageDialog dialog(L"Done.", L"Export", c.type, 0, nullptr, false);
    dialog.DeclareDialog();
    EXPECT_EQ(dialog.GetTitle(), c.title) << c.type;
    // An assertion that ends the test on a mismatch, because the checks below dereference the icon
    // button whenever the case expects one.
    ASSERT_EQ(dialog.GetIconButton() != nullptr, c.icon) << c.type;
    if (!c.icon) continue;
    EXPECT_EQ(dialog.GetIconButton()->GetImageID(), c.image) << c.type;
    EXPECT_EQ(std::wstring(dialog.GetIconButton()->GetToolTip(nullptr)), c.tip) << c.type;
    EXPECT_TRUE(dialog.GetIconButton()->IsHot());
    EXPECT_FALSE(dialog.GetIconButton()->IsPressed());
  }
}

// Checks both ways a label gains lines: a text wider than the label and explicit line feeds.
TEST(MessageDialog, LabelWrapsByWidthAndLineFeeds) {
  const int h = oneLineHeight();
  ASSERT_GT(h, 0);
  std::wstring wide;
  int width = 0, height = 0;
  CMessageDialog probe(L"", L"", 0, 0, nullptr, false);
  // Adds words until the measured text first passes 350, the label's width. The overshoot is at
  // most one word, so the text needs exactly two lines and not three.
  while (width <= 350) {
    wide += L"word ";
    MacControlDC::GetTextSize(&probe, wide.c_str(), 0, width, height, false);
  }
  struct Case {
    std::wstring message;
    int lines;
  };
  // An empty message still takes one line. The text with two line feeds must measure 3 * h.
  const Case cases[] = {{L"", 1}, {L"Short.", 1}, {wide, 2}, {L"one\ntwo\nthree", 3}};
  for (Case const& c : cases) {
    CMessageDialog dialog(c.message, L"", 0, 0, nullptr, false);
    dialog.DeclareDialog();
    EXPECT_EQ(dialog.GetMessageLabel()->GetHeight(), c.lines * h) << c.lines;
    EXPECT_EQ(dialog.GetMessageLabel()->IsMultiline(), c.lines >= 2) << c.lines;
    EXPECT_EQ(dialog.GetMessageLabel()->GetWidth(), 350);
  }
}

// Climbs from the label through its parents: text group, row, inner border, outer panel, main
// group. The cast yields null for a parent of another kind, so each step is asserted before the
// next one dereferences it.
TEST(MessageDialog, PanelsAreBorderedGroups) {
  auto group = [](CGenericControl* c) { return dynamic_cast<CFilterParamGroup*>(c); };
  // Type 0 has no icon and type 2 has one, which covers both layouts of the row.
  for (eMsgType type : {0, 2}) {
    CMessageDialog dialog(L"Replace the file?", L"Export", type, 2, nullptr, false);
    dialog.DeclareDialog();
    CFilterLabel* label = dialog.GetMessageLabel();
    ASSERT_TRUE(label);
    CFilterParamGroup* text = group(label->GetParentControl());
    ASSERT_TRUE(text) << type;
    CFilterParamGroup* row = group(text->GetParentControl());
    ASSERT_TRUE(row) << type;
    CFilterParamGroup* inner = group(row->GetParentControl());
    ASSERT_TRUE(inner) << type;
    CFilterParamGroup* panel = group(inner->GetParentControl());
    ASSERT_TRUE(panel) << type;
    ASSERT_TRUE(dialog.GetMainGroup());
    EXPECT_EQ(panel->GetParentControl(), dialog.GetMainGroup());

    EXPECT_EQ(panel->GetBorderStyle(), 4);
    EXPECT_EQ(panel->GetVAlign(), AlignFillSides);
    EXPECT_EQ(panel->GetHAlign(), AlignFill);
    EXPECT_EQ(panel->GetPadding(), 5);
    EXPECT_EQ(panel->GetTopPadding(), 0);
    EXPECT_EQ(panel->GetBottomPadding(), 50);
    // A 3 by 3 element comes first in the panel, and the bordered inner group must follow it
    // directly.
    auto* blank = panel->GetFirstElement();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->GetWidth(), 3);
    EXPECT_EQ(blank->GetHeight(), 3);
    EXPECT_EQ(blank->GetNextElement(), inner);

    EXPECT_EQ(inner->GetBorderStyle(), 5);
    EXPECT_TRUE(inner->HasBorder());
    EXPECT_EQ(inner->GetPadding(), 0);
    EXPECT_EQ(inner->GetBorderPadding(), 10);

    EXPECT_FALSE(row->HasBorder());
    // With an icon the row sets the icon group and the text group side by side; without one, the
    // text group is alone and overlay is expected.
    EXPECT_EQ(row->GetDirection(), type != 0 ? AlignRow : AlignOverlay) << type;
    EXPECT_FALSE(text->HasBorder());
    EXPECT_EQ(text->GetDirection(), AlignOverlay);
    // The text group grows with the message: a label of height h gives a group of h + 80.
    EXPECT_EQ(text->GetHeight(), label->GetHeight() + 80);

    if (type == 0) continue;
    ASSERT_TRUE(dialog.GetIconButton());
    CFilterParamGroup* icon = group(dialog.GetIconButton()->GetParentControl());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->GetParentControl(), row);
    EXPECT_FALSE(icon->HasBorder());
    EXPECT_EQ(icon->GetDirection(), AlignOverlay);
    EXPECT_EQ(icon->GetWidth(), 50);
  }
}

// Runs each button set modally and checks the result, which buttons exist and their captions.
TEST_F(DialogScenario, MessageDialogButtonSetsEndWithTheirResults) {
  // A one-line message makes the dialog oneLineHeight() + 160 high, so this y lies 21 above its
  // bottom edge.
  const int y = oneLineHeight() + 160 - 21;  // the middle of the button band
  const double right = 385, second = 290;    // the first and second action button from the right
  struct Case {
    mdType buttons;
    const wchar_t* ok;      // null: no OK button
    const wchar_t* cancel;  // null: no Cancel button
    double clickX;
    bool result;
  };
  // Set 2 appears twice: the click at 385 hits OK and gives true, the one at 290 hits Cancel and
  // gives false. Set 9 creates neither button, so its click ends nothing.
  const Case cases[] = {{0, L"OK", nullptr, right, true},       {1, nullptr, L"Cancel", right, false},
                        {2, L"OK", L"Cancel", right, true},     {2, L"OK", L"Cancel", second, false},
                        {3, nullptr, L"Close", right, false},   {4, L"Yes", L"No", right, true},
                        {4, L"Yes", L"No", second, false},      {9, nullptr, nullptr, right, false}};
  for (Case const& c : cases) {
    CMessageDialog dialog(L"Replace the file?", L"Export", 2, c.buttons, nullptr, false);
    // The input is scripted before DoModal, which does not return until the dialog has ended.
    clickAt({c.clickX, double(y)});
    // With no button to end the dialog, the close box has to, and the result is false.
    if (!c.ok && !c.cancel) user().closeBox();
    EXPECT_EQ(dialog.DoModal(nullptr, false), c.result) << c.buttons << " at " << c.clickX;
    // Drops whatever is left of the script so that it cannot play into the next case's dialog.
    user().clear();
    ASSERT_EQ(dialog.GetOKButton() != nullptr, c.ok != nullptr) << c.buttons;
    ASSERT_EQ(dialog.GetCancelButton() != nullptr, c.cancel != nullptr) << c.buttons;
    if (c.ok) EXPECT_EQ(std::wstring(dialog.GetOKButton()->GetText()), c.ok);
    if (c.cancel) EXPECT_EQ(std::wstring(dialog.GetCancelButton()->GetText()), c.cancel);
  }
}

TEST_F(DialogScenario, MessageDialogCaptionOverridesAndCopyButton) {
  CMessageDialog dialog(L"Line one\nLine two", L"Export", 3, 2, nullptr, true);
  dialog.SetOKCaption(L"Replace");
  dialog.SetCancelCaption(L"Keep");
  // Different text goes in first, so the final clipboard check can pass only if the copy button
  // replaced it.
  SetClipboardText(L"before");
  // The message has two lines, so the button band sits one line height lower than in the test
  // above.
  const int y = 2 * oneLineHeight() + 160 - 21;
  clickAt({90, double(y)});   // "Copy to Clipboard"
  // The copy click leaves the dialog open; this second click is what ends it with true.
  clickAt({385, double(y)});  // "Replace"
  EXPECT_TRUE(dialog.DoModal(nullptr, false));
  EXPECT_EQ(std::wstring(dialog.GetOKButton()->GetText()), L"Replace");
  EXPECT_EQ(std::wstring(dialog.GetOKButton()->GetToolTip(nullptr)), L"Replace");
  EXPECT_EQ(std::wstring(dialog.GetCancelButton()->GetText()), L"Keep");
  EXPECT_EQ(std::wstring(GetClipboardText().get()), L"Line one\nLine two");
  EXPECT_EQ(dialog.GetTitle(), L"Info: Export");
}

// Draws a two-line warning with a copy button and compares it with the stored image. The window is
// declared before the dialog and so outlives it.
TEST_F(DialogScenario, MessageDialogSnapshot) {
  const int h = oneLineHeight();
  ak::Window window{{100, 100, 450, double(2 * h + 160)}, ak::kTitled};
  CMessageDialog dialog(L"The preferences file could not be written.\nYour changes apply until the host quits.",
                        L"Preferences", 2, 2, nullptr, true);
  showInWindow(dialog, window);
  // Drawing is forced here so that the snapshot holds the finished dialog.
  window.displayIfNeeded();
  auto image = gfx::Snapshot(window);
  ASSERT_TRUE(image);
  compareWithGolden(*image, "message_dialog.png");
  dialog.DestroyControl();
}
