// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The container application in this process: when its notice shows, what
// it says, when the application quits, and the alert's picture (compared
// with a golden kept beside the tests; VT_UPDATE_GOLDEN=1 writes it).

#include "fcpxapp/container_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/alert_panel.h"
#include "platform/appkit.h"
#include "golden_picture.h"
#include "platform/graphics.h"
#include "platform/runloop.h"

namespace ak = vtplatform::appkit;
namespace gfx = vtplatform::graphics;
namespace rl = vtplatform::runloop;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A backend that records each alert with the main loop's time, and presses
// the alert's button titled `press` (the last button when none is).
class RecordingBackend final : public ak::Backend {
 public:
  // The request is copied because the caller's alert is a temporary that ends with the call.
  struct Shown {
    ak::AlertRequest alert;
    rl::Duration at;
  };
  std::vector<Shown> shown;
  // Matches the real button by default; a test may set another title to take the fallback answer
  // in runAlert.
  std::string press = fcpxapp::kOKButton;

  std::vector<ak::Screen> screens() override { return {ak::Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 25, 1, 1}}; }
  std::optional<ak::Event> nextEvent() override { return std::nullopt; }
  void openURL(std::string const&) override {}
  void revealInFileViewer(fs::path const&) override {}
  // The answer is kAlertFirstButton plus the button's index. For the buttons {"OK"} and press "OK"
  // that is kAlertFirstButton + 0; when no title matches, the size minus one picks the last
  // button.
  int runAlert(ak::AlertRequest const& alert) override {
    // The time is taken from the run loop, whose clock SetUp replaced, so it can be compared with
    // the fixture's now().
    shown.push_back({alert, rl::RunLoop::current()->now().time_since_epoch()});
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
      if (alert.buttons[i] == press) return ak::kAlertFirstButton + int(i);
    return ak::kAlertFirstButton + int(alert.buttons.size()) - 1;
  }
};

class ContainerApp : public ::testing::Test {
 protected:
  // Puts the shared application and the current run loop under the test's control. Both outlive
  // the fixture, so TearDown has to replace what is set here.
  void SetUp() override {
    clock = std::make_shared<rl::ManualClock>();
    rl::RunLoop::current()->set_clock(clock);
    auto owned = std::make_unique<RecordingBackend>();
    // The plain pointer must be taken before the move below, which hands ownership to the
    // application. It is only borrowed, and serves the tests until TearDown installs another
    // backend.
    backend = owned.get();
    ak::Application::shared().setBackend(std::move(owned));
  }
  void TearDown() override {
    ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>());
    rl::RunLoop::current()->set_clock(nullptr);
  }
  // Runs the whole program in this process and returns its exit status. The arguments are taken by
  // value because argv needs writable characters; the pointers stay valid since args is not
  // changed before the call returns.
  int run(std::vector<std::string> args, std::string const& notice = "Mosswick 3 Plugin installed") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Ends argv with a null as main's argv does; the count passed on is args.size(), which leaves
    // it out.
    argv.push_back(nullptr);
    return fcpxapp::ContainerAppMain(notice, int(args.size()), argv.data());
  }
  rl::Duration now() const { return clock->now().time_since_epoch(); }

  std::shared_ptr<rl::ManualClock> clock;
  RecordingBackend* backend = nullptr;
};

TEST_F(ContainerApp, NoticeUnlessSilentAfterTheProgramName) {
  struct Case {
    std::vector<std::string> args;
    bool notice;
  };
  // Only an exact match after the first entry silences the notice: other case, a second dash, a
  // trailing space or a missing dash all leave it on. The last two cases hold the switch in the
  // program name's place, where it is not looked at.
  const Case cases[] = {
      {{"app"}, true},
      {{"app", "-silent"}, false},
      {{"app", "-psn_0_1234", "-silent", "doc.txt"}, false},
      {{"app", "a", "b", "-silent"}, false},
      {{"app", "-Silent"}, true},
      {{"app", "--silent"}, true},
      {{"app", "-silent "}, true},
      {{"app", "silent"}, true},
      {{"-silent"}, true},
      {{"-silent", "-SILENT"}, true},
  };
  for (auto const& c : cases) {
    std::string trace;
    for (auto const& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    // One backend serves every case of the loop, so alerts recorded by the case before must go
    // first.
    backend->shown.clear();
    clock->set(clock->now() + 1s);  // every run starts at a fresh moment
    const auto start = now();
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(backend->shown.size(), c.notice ? 1u : 0u);
    // Shown, or quit, 0.1 s after the launch; the run ends there.
    if (c.notice) {
      EXPECT_EQ(backend->shown[0].at - start, 100ms);
    }
    // The manual clock allows an exact comparison: the delay of 100000000 ns is 100 ms, in silent
    // runs as well, because the switch drops the alert and not the wait.
    EXPECT_EQ(now() - start, 100ms);
    // A timer left behind would still be pending when the next case starts its own run on the same
    // loop.
    EXPECT_EQ(rl::RunLoop::current()->timer_count(), 0u);
  }
}

TEST_F(ContainerApp, NoticeIsAnAlertWithOneOKButton) {
  for (std::string notice : {"Mosswick 3 Plugin installed", "Brevane 5 Plugin installed"}) {
    backend->shown.clear();
    run({"app"}, notice);
    // Fatal on failure, because the next line indexes the first entry.
    ASSERT_EQ(backend->shown.size(), 1u);
    auto const& alert = backend->shown[0].alert;
    EXPECT_EQ(alert.message, notice);
    EXPECT_EQ(alert.informativeText, "");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
  }
  // An empty command line counts as no switch; the null argv is never read because the loop needs
  // argc above 1.
  EXPECT_TRUE(fcpxapp::NoticeWanted(0, nullptr));
}

TEST_F(ContainerApp, QuitsWhateverTheAlertAnswers) {
  // No button has this title, so the backend's search runs to its end and gives the last-button
  // answer.
  backend->press = "something else";
  EXPECT_EQ(run({"app"}), 0);
  EXPECT_EQ(backend->shown.size(), 1u);
  EXPECT_FALSE(vtplatform::apprunner::IsRunning());
}

TEST_F(ContainerApp, AlertSnapshot) {
  run({"app"});
  ASSERT_EQ(backend->shown.size(), 1u);
  // The recording backend draws nothing, so the panel is built here from the very request the
  // program made.
  ak::AlertPanel panel(backend->shown[0].alert);
  ASSERT_EQ(panel.buttonFrames().size(), 1u);
  const auto content = panel.window().contentSize();
  const auto ok = panel.buttonFrames()[0];
  // The button's left edge lies beyond the middle, and the two checks below keep its right and
  // bottom edges inside the content.
  EXPECT_GT(ok.x, content.width / 2);  // bottom right
  EXPECT_LE(ok.right(), content.width);
  EXPECT_LE(ok.bottom(), content.height);

  auto picture = gfx::Snapshot(panel.window());
  ASSERT_TRUE(picture);
  const std::string name = "alert_mosswick3.png";
  fs::create_directories(VT_FCPXAPP_OUTPUT_DIR);
  // Written before the comparison, so a run that fails against the golden still leaves its picture
  // to look at.
  ASSERT_TRUE(picture->writePng(fs::path(VT_FCPXAPP_OUTPUT_DIR) / name));
  const fs::path golden = fs::path(VT_FCPXAPP_GOLDEN_DIR) / name;
  EXPECT_TRUE(gfxtest::looksLike(*picture, golden)) << "this run's picture: " << VT_FCPXAPP_OUTPUT_DIR << "/" << name;
}

}  // namespace
