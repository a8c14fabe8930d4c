// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The panels: the default cancels, a script file answers from outside.
#include "controls/panels.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/lut_export.h"
#include "controls/param_buttons.h"
#include "controls/value_mapping.h"
#include "controls_test_support.h"
#include "foundation/file.h"

namespace {

namespace root = VT_PLUGINROOT_NS;

// Runs with no panels installed, so that each answer comes either from the script named by
// VT_PANEL_SCRIPT or from the cancelling default.
class PanelScript : public ct::Home {
 protected:
  void SetUp() override {
    ct::Home::SetUp();
    // Has to follow the base set-up, which provides the scripted panels the other tests use;
    // clearing them earlier would be undone.
    ct::ui::SetPanels(nullptr);
  }
  void TearDown() override {
    ::unsetenv("VT_PANEL_SCRIPT");
    // The variable belongs to the whole process, so it is removed here; otherwise later tests
    // would take their answers from this script.
    ct::Home::TearDown();
  }
};

TEST_F(PanelScript, WithoutPanelsOrScriptEveryPanelIsCancelled) {
  auto panels = ct::ui::CurrentPanels();
  EXPECT_EQ(panels->BrowseForFolderOpen(L"Select LUT Folder", std::nullopt), std::nullopt);
  EXPECT_EQ(panels->BrowseForFileSave(L"Mosswick", {{L"LUT Files", L"cube"}}, L"Save LUT"), std::nullopt);
  EXPECT_FALSE(VT_NS::LUTDialogs::BrowseLUTFolder());
}

TEST_F(PanelScript, AScriptFileAnswersInOrderAndKeepsATranscript) {
  const ct::fs::path folder = lutFolder("picked", {{"one.cube", ct::cube1D(0.5f)}});
  const ct::fs::path script = home / "panels.txt";
  ASSERT_TRUE(VT_NS::util::file::WriteText(
      script, "folder " + folder.string() + "\ncancel save\nsave " + (home / "saved.cube").string() + "\n"));
  ::setenv("VT_PANEL_SCRIPT", script.c_str(), 1);
  ASSERT_TRUE(startStore());

  root::mw::MWParamBlock b{};
  root::mw::controls::ResetBlock(b);
  // Each panel uses up the next line of the script: this call takes the folder, the first save the
  // cancel, and the second save the path.
  EXPECT_TRUE(root::mw::controls::HandleParam(8, &b, {}));
  const auto saved = VT_NS::LUTFolderRepresentations();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, folder.string());
  EXPECT_FALSE(root::mw::controls::HandleParam(154, &b, {})) << "cancelled";
  EXPECT_TRUE(root::mw::controls::HandleParam(154, &b, {}));
  EXPECT_TRUE(ct::fs::exists(home / "saved.cube"));
  EXPECT_FALSE(root::mw::controls::HandleParam(154, &b, {})) << "no answer left";
  // Each request is logged whether or not it is answered, hence three saves, but only the one that
  // succeeded adds a message. The log sits beside the script, with ".log" added to its name.
  EXPECT_EQ(VT_NS::util::file::ReadText(script.string() + ".log", 1 << 16),
            "folder Select LUT Folder\nsave Save LUT\nsave Save LUT\nmessage LUT export successful.\nsave Save "
            "LUT\n");
}

}  // namespace
