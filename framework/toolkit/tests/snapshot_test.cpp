// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A window of drawn controls, text in every font number and a picture,
// painted through the views and compared with golden pictures kept beside
// the tests. VT_UPDATE_GOLDEN=1 writes the goldens instead.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/video_application.h"
#include "platform/appkit.h"
#include "golden_picture.h"
#include "platform/graphics.h"
#include "recording_dc.h"
#include "dialog_scenario.h"
#include "snapshot_window.h"
#include "toolkit/mac_dc.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;

namespace {

void compareOrUpdate(gfx::Image const& actual, std::string const& name) {
  fs::create_directories(VT_TOOLKIT_OUTPUT_DIR);
  ASSERT_TRUE(actual.writePng(fs::path(VT_TOOLKIT_OUTPUT_DIR) / name));
  const fs::path golden = fs::path(VT_TOOLKIT_GOLDEN_DIR) / name;
  EXPECT_TRUE(gfxtest::looksLike(actual, golden))
      << name << " (this run's picture: " << VT_TOOLKIT_OUTPUT_DIR << "/" << name << ")";
}

class ToolkitSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
    auto app = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
    app->InitAllParams();  // default preferences: Black theme, lightness 80
    CApplicationGlobalsInternal::app = std::move(app);
  }
  void TearDown() override { CApplicationGlobalsInternal::app.reset(); }
  void useScale(double scale) {
    ak::Screen s = backend->screens().front();
    s.backingScale = scale;
    backend->setScreens({s});
  }
  ak::HeadlessBackend* backend = nullptr;
};

}  // namespace

TEST_F(ToolkitSnapshot, WindowOfControlsTextAndAPicture) {
  useScale(1);
  SnapshotWindow w;
  auto image = gfx::Snapshot(w.window);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), SnapshotWindow::kWidth);
  // The picture's ring is the 1x picture's orange.
  EXPECT_EQ(image->pixel(w.pictureRingX(), w.pictureRingY()) & 0xFFFFFF, 0xF08C1Eu);
  compareOrUpdate(*image, "window.png");
}

TEST_F(ToolkitSnapshot, AtBackingScaleTwoTheDoublePicturesAreUsed) {
  useScale(2);
  SnapshotWindow w;
  ASSERT_EQ(w.window.backingScaleFactor(), 2);
  auto image = gfx::Snapshot(w.window);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 2 * SnapshotWindow::kWidth);
  EXPECT_EQ(image->pixel(2 * w.pictureRingX(), 2 * w.pictureRingY()) & 0xFFFFFF, 0x2878F0u);
  compareOrUpdate(*image, "window@2x.png");
}

TEST_F(ToolkitSnapshot, NeedsDisplayRepaintsOnlyTheMarkedControl) {
  useScale(1);
  SnapshotWindow w;
  w.window.displayIfNeeded();
  const int first = w.paints();
  EXPECT_EQ(first, static_cast<int>(w.controls.size()));
  w.window.displayIfNeeded();
  EXPECT_EQ(w.paints(), first);
  w.controls[2]->RedrawControl(true, true);  // draws at once
  EXPECT_EQ(w.paints(), first + 1);
  w.controls[2]->ShowControl(false);
  w.controls[2]->RedrawControl(true, true);  // hidden: not drawn
  EXPECT_EQ(w.paints(), first + 1);
}

// A modal dialog with every kind of button: push (default OK, Cancel,
// Apply), repeat, rounded (hovered), flat, round, image-only and a tab's
// close cross, with two edit fields; pictured while it runs.
TEST_F(ToolkitSnapshot, DialogWithEveryButtonKind) {
  useScale(1);
  struct Pictured : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    bool OnBeforeOK() override {
      picture = gfx::Snapshot(*GetWindowHandle());
      return ScenarioDialog::OnBeforeOK();
    }
    std::shared_ptr<gfx::Image> picture;
  };
  ScenarioLog log;
  log.clock = std::make_shared<vtplatform::runloop::ManualClock>();
  Pictured dialog(&log);
  backend->user().click({110, 31}).keyDown(0, U"Mosswick").keyUp(0);
  backend->user().mouseMove({270, 101});  // over "Rounded"
  backend->user().keyDown(ak::keys::kTab).keyUp(ak::keys::kTab);  // edit2 takes the keys
  backend->user().keyDown(ak::keys::kReturn).keyUp(ak::keys::kReturn);
  ASSERT_TRUE(dialog.DoModal(nullptr, L"Every Button", false));
  ASSERT_TRUE(dialog.picture);
  EXPECT_EQ(dialog.picture->width(), 400);
  EXPECT_EQ(dialog.picture->height(), 220);
  compareOrUpdate(*dialog.picture, "dialog_buttons.png");
}
