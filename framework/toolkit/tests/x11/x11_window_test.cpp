// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The toolkit's window of drawn controls on an X display of the test's own:
// the window the server shows has the toolkit window's title and size, and
// its pixels match the headless snapshot of the same window.

#include <gtest/gtest.h>

#include <filesystem>

#include "../snapshot_window.h"
#include "app/video_application.h"
#include "platform/appkit.h"
#include "platform/appkit_x11.h"
#include "golden_picture.h"
#include "platform/graphics.h"
#include "platform/runloop.h"
#include "xvfb.h"

using namespace tktest;
namespace ak = vtplatform::appkit;
namespace gfx = vtplatform::graphics;
namespace rl = vtplatform::runloop;

namespace {

// Pumps the backend's events (the server's map and expose) for a moment.
void pump(std::chrono::milliseconds span, ak::Window& window) {
  const auto id = rl::RunLoop::current()->add_timer(
      span, rl::Duration(0), [](rl::TimerId, void*) { ak::Application::shared().stopModal(); }, nullptr);
  ak::Application::shared().runModal(window);
  rl::remove_timer(id);
}

}  // namespace

TEST(ToolkitOnX11, AWindowOfDrawnControlsLooksAsItsHeadlessSnapshot) {
  vttest::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  vttest::XInput input(server.display());
  ASSERT_TRUE(input.ok());
  auto& app = ak::Application::shared();
  app.setBackend(std::make_unique<ak::HeadlessBackend>());
  auto application = std::make_unique<CVideoApplication>(VT_NS::dc::manager::Settings{});
  application->InitAllParams();
  CApplicationGlobalsInternal::app = std::move(application);

  std::shared_ptr<gfx::Image> headless;
  {
    SnapshotWindow w;
    headless = gfx::Snapshot(w.window);
  }
  ASSERT_TRUE(headless);

  auto* x11 = vttest::UseX11Backend(server.display());
  ASSERT_TRUE(x11);
  {
    SnapshotWindow w;
    w.window.setTitle("Drawn controls");
    pump(std::chrono::milliseconds(200), w.window);
    const auto id = x11->windowId(w.window);
    ASSERT_TRUE(input.waitViewable(id));
    const auto state = input.window(id);
    EXPECT_EQ(state.title, "Drawn controls");
    EXPECT_EQ(state.width, SnapshotWindow::kWidth);
    EXPECT_EQ(state.height, SnapshotWindow::kHeight);
    auto shown = input.capture(id);
    ASSERT_TRUE(shown);
    std::filesystem::create_directories(VT_TOOLKIT_OUTPUT_DIR);
    shown->writePng(std::filesystem::path(VT_TOOLKIT_OUTPUT_DIR) / "window_x11.png");
    ASSERT_EQ(shown->width(), headless->width());
    ASSERT_EQ(shown->height(), headless->height());
    const auto d = gfxtest::difference(*shown, *headless, 8);
    EXPECT_LE(d.far, shown->width() * shown->height() / 500) << "mean difference " << d.mean;
    EXPECT_LT(d.mean, 0.5);
    // The picture's ring, as in the headless snapshot.
    EXPECT_EQ(shown->pixel(w.pictureRingX(), w.pictureRingY()) & 0xFFFFFF, 0xF08C1Eu);

    // Covered and uncovered again, the window paints itself back.
    ak::Window cover({100, 100, 400, 300}, ak::kBorderless);
    cover.setBackgroundColor({1, 1, 1, 1});
    cover.orderFront();
    pump(std::chrono::milliseconds(100), w.window);
    cover.orderOut();
    pump(std::chrono::milliseconds(100), w.window);
    auto again = input.capture(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(gfxtest::difference(*again, *shown, 8).far, 0);
  }
  app.setBackend(std::make_unique<ak::HeadlessBackend>());
  CApplicationGlobalsInternal::app.reset();
}
