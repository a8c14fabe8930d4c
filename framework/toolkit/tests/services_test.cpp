// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The platform services answered by the scripted user: choosers, message
// and question boxes, key state and translation, edit-field order and the
// clipboard; the dialog's URL opening; views and child windows that go.

#include <gtest/gtest.h>

#include "dialog_scenario.h"
#include "testsupport/temp_dir.h"
#include "toolkit/bridge.h"
#include "toolkit/services.h"

using namespace tktest;
namespace fs = std::filesystem;

TEST_F(DialogScenario, ChoosersAskTheBackendAndReturnItsAnswer) {
  testsupport::TempDir home;
  const fs::path folder = home.path() / "picked";
  fs::create_directories(folder);

  // Answers are queued before the calls and used up in order: the first save panel gets a path,
  // the second is cancelled.
  user().choosePath(ak::PanelKind::Save, home.path() / "out.cube").cancelPanel(ak::PanelKind::Save);
  EXPECT_EQ(ui::BrowseForFileSave(nullptr, L"Mosswick", {{L"LUT Files", L"cube"}, {L"Odd", L"zzq"}}, L"Save LUT"),
            home.path() / "out.cube");
  EXPECT_EQ(ui::BrowseForFileSave(nullptr, L"Mosswick", {}, L"Save LUT"), std::nullopt);
  // The requests are read by index below, so the count is asserted first. Later panels are added
  // to the same list, which is why the open panel is number 2 and the folder panels are 3 and 4.
  ASSERT_EQ(backend->panels().size(), 2u);
  const ak::PanelRequest& save = backend->panels()[0];
  EXPECT_EQ(save.kind, ak::PanelKind::Save);
  EXPECT_EQ(save.title, "Save LUT");
  EXPECT_EQ(save.fileName, "Mosswick");
  EXPECT_EQ(save.allowedExtensions, std::vector<std::string>{"cube"}) << "unknown extensions are dropped";
  EXPECT_TRUE(save.canCreateFolders);
  EXPECT_TRUE(backend->panels()[1].allowedExtensions.empty()) << "no known type: every file";

  // No answer left: cancelled.
  EXPECT_EQ(ui::BrowseForFileOpen(nullptr, {{L"Pictures", L"png"}}, L"Open"), std::nullopt);
  EXPECT_EQ(backend->panels()[2].kind, ak::PanelKind::OpenFile);

  // The folder chooser starts where the earlier choice's bookmark leads and
  // answers the folder with a bookmark of its own; a bookmark that does not
  // resolve still opens the panel, at its default place.
  user().choosePath(ak::PanelKind::OpenFolder, folder);
  // The earlier choice carries a path and a bookmark made from the same folder, and the panel must
  // start in that folder.
  const ui::PathRepresentation earlier(home.path().string(), ui::CreateFolderBookmark(home.path()));
  const auto chosen = ui::BrowseForFolderOpen(nullptr, L"Select LUT Folder", earlier);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, folder.string());
  EXPECT_EQ(ui::ResolveFolderBookmark(chosen->bookmark), folder);
  EXPECT_EQ(backend->panels()[3].directory, home.path());
  EXPECT_EQ(ui::BrowseForFolderOpen(nullptr, L"Select LUT Folder", ui::PathRepresentation("/x", "Zm9v")), std::nullopt);
  EXPECT_EQ(backend->panels()[4].directory, std::nullopt);
}

TEST_F(DialogScenario, MessageAndQuestionBoxes) {
  MessageBox(L"LUT export successful.", false);
  // The message box above has already run, so both answers are left for the questions: OK gives
  // true, Cancel gives false and the third question finds none.
  user().pressAlertButton("OK").pressAlertButton("Cancel");
  EXPECT_TRUE(QuestionBox(L"Replace it?"));
  EXPECT_FALSE(QuestionBox(L"Replace it?"));
  EXPECT_FALSE(QuestionBox(L"Unanswered")) << "an unanswered question is cancelled";
  ASSERT_EQ(backend->alerts().size(), 4u);
  EXPECT_EQ(backend->alerts()[0].message, "LUT export successful.");
  EXPECT_EQ(backend->alerts()[0].informativeText, "");
  EXPECT_EQ(backend->alerts()[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(backend->alerts()[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
}

TEST(ToolkitServices, KeyCodesTranslateToUpperCaseCharacters) {
  struct Case {
    int code, character;
  };
  // Codes 27 and 78 both give a minus sign, which is character 45. Codes with no character to
  // give, here 36 and 10, come back unchanged.
  for (const Case& c : {Case{0, 'A'}, Case{5, 'G'}, Case{34, 'I'}, Case{38, 'J'}, Case{32, 'U'}, Case{16, 'Y'},
                        Case{22, '6'}, Case{23, '5'}, Case{24, '='}, Case{27, '-'}, Case{78, 45}, Case{43, ','},
                        Case{47, '.'}, Case{49, ' '}, Case{67, '*'}, Case{69, '+'}, Case{36, 36}, Case{10, 10}})
    EXPECT_EQ(GetCharByKeyCode(c.code), c.character) << c.code;
}

TEST_F(DialogScenario, KeyStateFollowsTheDeliveredEvents) {
  struct Probe : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    // Keeps the arguments exactly as the dialog delivers them, so the modifiers and the translated
    // character can be compared together.
    bool ProcessKeyDown(bool command, bool shift, bool option, int character) override {
      seen.push_back({command, shift, option, character});
      return true;
    }
    struct Seen {
      bool command, shift, option;
      int character;
      bool operator==(Seen const&) const = default;
    };
    std::vector<Seen> seen;
  } probe(&log);
  // The lower-case f must arrive as 'F', because shortcuts are matched in upper case. Key releases
  // add no entry, so four key events give two.
  user().keyDown(3, U"f", ak::kCommandKey).keyUp(3, U"f", ak::kCommandKey);
  user().keyDown(1, U"S", ak::kShiftKey | ak::kOptionKey).keyUp(1);
  // The whole script is queued before DoModal, which does not return until the dialog ends.
  // Closing the box is what ends it.
  user().closeBox();
  probe.DoModal(nullptr, L"Keys", false);
  EXPECT_EQ(probe.seen, (std::vector<Probe::Seen>{{true, false, false, 'F'}, {false, true, true, 'S'}}));
  EXPECT_FALSE(IsKeyPressed(56));
}

TEST_F(DialogScenario, EditFieldOrderWrapsAndASingleFieldHasNoNeighbour) {
  struct One : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void DeclareDialog() override {
      // The base declaration has to run first, because edit2 is used right after it.
      ScenarioDialog::DeclareDialog();
      edit2->ShowControl(false);
    }
  } one(&log);
  user().closeBox();
  one.DoModal(nullptr, L"One", false);
  // With edit2 hidden, edit1 is the only candidate, and the answer is null and not edit1 itself.
  EXPECT_EQ(GetNextVisibleEditBox(one.edit1), nullptr);
  EXPECT_EQ(GetPrevVisibleEditBox(one.edit1), nullptr);
  // Visibility is looked up at each call, so showing the field again is enough to bring it back
  // into the order.
  one.edit2->ShowControl(true);
  EXPECT_EQ(GetNextVisibleEditBox(one.edit1), one.edit2);
  EXPECT_EQ(GetNextVisibleEditBox(one.edit2), one.edit1) << "wraps round";
  EXPECT_EQ(GetPrevVisibleEditBox(one.edit1), one.edit2);
  // This control has no parent and so no fields around it. The search must answer null.
  CBlankControl stranger(nullptr, nullptr);
  EXPECT_EQ(GetNextVisibleEditBox(&stranger), nullptr);
}

TEST_F(DialogScenario, TheClipboardKeepsTextAndCapsWhatItHandsBack) {
  EXPECT_EQ(GetClipboardText(), nullptr);
  // Empty text is refused, so a false result does not always mean that the clipboard failed.
  EXPECT_FALSE(SetClipboardText(L""));
  // The text mixes accented letters with a character beyond 16 bits, so a conversion that loses or
  // splits characters fails the comparison below.
  ASSERT_TRUE(SetClipboardText(L"Gr\u00f6\u00dfe \U0001F600 1,5"));
  auto text = GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text.get(), L"Gr\u00f6\u00dfe \U0001F600 1,5");
  // The limit applies to reading, not writing: the longer text is accepted, and exactly
  // kMaxClipboardChars characters come back, with a terminator after them.
  ASSERT_TRUE(SetClipboardText(std::wstring(kMaxClipboardChars + 100, L'7')));
  text = GetClipboardText();
  EXPECT_EQ(std::wcslen(text.get()), kMaxClipboardChars);
}

TEST_F(DialogScenario, OpenURLTakesWebAddressesOnlyAndRevealsPaths) {
  // The dialog is never run, so opening addresses does not depend on having a window.
  ScenarioDialog dialog(&log);
  dialog.OpenURL("https://vantrel.com/help");
  dialog.OpenURL(L"HTTP://vantrel.com/");
  dialog.OpenURL("file:///etc/passwd");
  dialog.OpenURL("/Applications/Calculator.app");
  dialog.OpenURL(L"javascript:alert(1)");
  dialog.OpenURL("https://vantrel.com/a b");
  // The path overload shows the file in its folder and opens nothing. The string overload does not
  // do this: the plain path given to it above is dropped.
  dialog.OpenURL(fs::path("/tmp/Mosswick.cube"));
  // Only the two web addresses get through, and the scheme may be in upper case. They are passed
  // on as written, while the address with a space is dropped.
  EXPECT_EQ(backend->openedURLs(), (std::vector<std::string>{"https://vantrel.com/help", "HTTP://vantrel.com/"}));
  EXPECT_EQ(backend->revealedPaths(), std::vector<fs::path>{"/tmp/Mosswick.cube"});
}

// A destroyed control's view leaves the window and drops later events; a
// closed child window leaves its parent's list.
TEST_F(DialogScenario, GoneViewsAndClosedChildWindowsAreForgotten) {
  struct Keeper : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    void OnShowDialog() override {
      // Kept before the control is destroyed. Afterwards the pointer is only compared with the
      // remaining views and never followed.
      ak::View* view = push->GetControlHandle();
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->superview(), GetWindowHandle()->contentView());
      push->DestroyControl();
      for (ak::View* v : GetWindowHandle()->contentView()->subviews()) EXPECT_NE(v, view);
      // A floating child, closed before the run ends.
      struct Empty : CGenericDialog {
        Empty() : CGenericDialog(nullptr) {}
        void DeclareDialog() override {}
      };
      list = std::make_unique<Empty>();
      list->DoModeless(this, nullptr, false, false);
      auto* mine = static_cast<MacCocoaWindow*>(GetWindowHandle());
      EXPECT_EQ(mine->sheets().size(), 1u);
      // Closing the window takes it off the parent's list although the dialog object still exists,
      // so the same object can be shown again below.
      list->GetWindowHandle()->close();
      EXPECT_TRUE(mine->sheets().empty());
      list->DoModeless(this, nullptr, false, false);
      EXPECT_EQ(mine->sheets().size(), 1u);
      // Destroying the dialog while its window is open must also remove it, or the parent would
      // keep a pointer to a window that is gone.
      list.reset();
      EXPECT_TRUE(mine->sheets().empty());
    }
    // Owned by the outer dialog because DoModeless returns at once, and the child has to live on
    // after that.
    std::unique_ptr<CGenericDialog> list;
  } keeper(&log);
  clickAt({65, 101});  // where the destroyed button was: no action
  user().closeBox();
  keeper.DoModal(nullptr, L"Gone", false);
  // The click on the empty place logs nothing, so closing the box is the only action left.
  EXPECT_EQ(log.lines, std::vector<std::string>{"0 OnCancel"});
}
