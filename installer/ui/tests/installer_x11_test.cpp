// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The installation wizard on an X display of the test's own: a titled
// window of the wizard's fixed size, looking as its
// headless picture, whose licence question is answered with a real click
// on "Disagree", which closes it.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "golden_picture.h"
#include "installer/startup.h"
#include "installer/wizards.h"
#include "platform/alert_panel.h"
#include "platform/appkit_x11.h"
#include "platform/folders.h"
#include "ui_fixture.h"
#include "xvfb.h"

namespace {

using namespace uitest;

TEST(InstallationWizardOnX11, ShowsAsHeadlessAndARealClickAnswersTheLicenceQuestion) {
  vttest::Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  vttest::XInput input(server.display());
  ASSERT_TRUE(input.ok());
  auto* x11 = vttest::UseX11Backend(server.display());
  ASSERT_TRUE(x11);
  auto& app = ak::Application::shared();
  vtplatform::folders::SetRoot(Machine().root);

  CHarvelleApplication application;
  auto wizard = std::make_shared<ux2::InstallationWizardDialog>(
      &application, 1, std::map<product::PluginKind, std::vector<product::PluginName>>{});
  ak::Window* window = nullptr;
  vttest::WindowState state;
  std::shared_ptr<vtplatform::graphics::Image> shown;
  // The licence question as the X backend lays it out.
  ak::AlertRequest request;
  request.buttons = {"Agree", "Disagree", "Read License"};
  request.message = "To continue using the software you must agree to the terms of the software license agreement.";
  request.informativeText = "Click Agree to continue or Disagree to cancel and quit the installer.";
  ak::AlertPanel layout(request);
  auto alertShown = [&] {
    ak::Window* w = app.keyWindow();
    return w && w != window && input.window(x11->windowId(*w)).viewable;
  };
  vttest::Steps user(
      {{[&] {  // shown and drawn: the white Agree button on the black window
          window = wizard->backer() ? wizard->backer()->GetWindowHandle() : nullptr;
          if (!window || app.keyWindow() != window || !input.window(x11->windowId(*window)).viewable) return false;
          x11->sync();
          shown = input.capture(x11->windowId(*window));
          return shown && shown->width() == 770 && shown->pixel(740, 516) != shown->pixel(5, 5);
        },
        [&] {
          state = input.window(x11->windowId(*window));
          input.click(state.x + 710, state.y + 516);  // "Agree"
        }},
       {alertShown,
        [&] {
          // The button row sits at the bottom of the window as shown.
          const ak::Rect b = layout.buttonFrames()[1];
          const double fromBottom = layout.window().contentSize().height - (b.y + b.height / 2);
          const auto alert = input.window(x11->windowId(*app.keyWindow()));
          input.click(alert.x + int(b.x + b.width / 2), alert.y + alert.height - int(fromBottom));
        }}},
      [&] {  // ends the question (by its last button) and the wizard
        input.key(XKB_KEY_Escape, true);
        input.key(XKB_KEY_Escape, false);
        app.abortModal();
      });
  EXPECT_FALSE(wizard->doModal(nullptr, installer::WizardTitle(), true));
  EXPECT_TRUE(user.done());
  app.setBackend(std::make_unique<ak::HeadlessBackend>());

  EXPECT_EQ(state.title, "Welcome to Vantrel plugin installation Wizard");
  EXPECT_EQ(state.width, 770);
  EXPECT_EQ(state.height, 550);
  // A fixed-size window: the server is told it can be neither larger nor
  // smaller.
  EXPECT_EQ(state.minWidth, 770);
  EXPECT_EQ(state.maxWidth, 770);
  EXPECT_EQ(state.minHeight, 550);
  EXPECT_EQ(state.maxHeight, 550);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(gfxtest::looksLike(*shown, std::filesystem::path(VT_UI_GOLDEN_DIR) / "install_0_licence.png"));
  EXPECT_EQ(wizard->page(), ux2::InstallationWizardDialog::LicenseAgreement);
}

}  // namespace
