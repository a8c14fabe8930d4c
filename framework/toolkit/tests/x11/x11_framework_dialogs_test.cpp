// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The framework's own dialogs (the About box with the licence viewer and the
// system information, the message dialog) on an X display of the test's
// own, driven through the server's test extension: each opens as a window
// of its size and title, clicks and keys press its buttons and close it with
// their result, what the server shows looks as the headless snapshot of the
// same dialog, and a display that goes away cancels the dialogs open.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/video_application.h"
#include "../dialog_snapshot.h"
#include "golden_picture.h"
#include "platform/appkit.h"
#include "platform/appkit_x11.h"
#include "platform/graphics.h"
#include "platform/runloop.h"
#include "platform/utf8.h"
#include "app/translator.h"
#include "dialogs/about_dialog.h"
#include "toolkit/mac_dc.h"
#include "dialogs/message_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "toolkit/tab_bar.h"
#include "dialogs/system_info_dialog.h"
#include "video_application_test.h"
#include "xvfb.h"

using namespace VT_NS;
namespace ak = vtplatform::appkit;
namespace gfx = vtplatform::graphics;
namespace fs = std::filesystem;

namespace {

// Button centres in content points: the About box (450 × 430), the licence
// viewer and the system information (both 500 × 434).
constexpr ak::Point kLicence{77, 61}, kSystemInfo{65, 408}, kAboutOK{385, 408}, kWideOK{435, 412};

// The dialog as the headless backend draws it, outside a modal run, as the
// golden snapshots are taken; `shown` runs before the picture is taken.
std::shared_ptr<gfx::Image> headlessPicture(CGenericDialog& dialog, double width, double height,
                                            std::function<void()> shown = {}) {
  auto& app = ak::Application::shared();
  app.setBackend(std::make_unique<ak::HeadlessBackend>());
  ak::Window window{{100, 100, width, height}, ak::kTitled};
  tktest::showInWindow(dialog, window);
  if (shown) shown();
  window.displayIfNeeded();
  auto picture = gfx::Snapshot(window);
  dialog.DestroyControl();
  dialog.SetWindowHandle(nullptr);
  return picture;
}

// What the server showed of one window.
struct Shown {
  std::uint32_t id = 0;
  vttest::WindowState state;
  std::shared_ptr<gfx::Image> picture;
};

class FrameworkDialogsOnX11 : public tktest::VideoApplicationTest {
 protected:

  // Starts the server and makes its backend the application's.
  bool openDisplay() {
    server = std::make_unique<vttest::Xvfb>();
    if (server->display().empty()) return false;
    input = std::make_unique<vttest::XInput>(server->display());
    if (!input->ok()) return false;
    x11 = vttest::UseX11Backend(server->display());
    return x11 != nullptr;
  }

  ak::Window* key() { return ak::Application::shared().keyWindow(); }
  vttest::WindowState stateOf(ak::Window* w) { return input->window(x11->windowId(*w)); }
  std::uint32_t keyId() { return key() ? x11->windowId(*key()) : 0; }
  // A window of an X id not in `seen` is key and the server shows it.
  bool newWindowShown(std::vector<std::uint32_t> const& seen) {
    const std::uint32_t id = keyId();
    return id && std::find(seen.begin(), seen.end(), id) == seen.end() && input->window(id).viewable;
  }
  bool shownAndKey(ak::Window* w) { return w && key() == w && stateOf(w).viewable; }

  void click(vttest::WindowState const& s, ak::Point p) {
    input->click(s.x + int(p.x), s.y + int(p.y));
  }
  void press(std::uint32_t keysym) {
    input->key(keysym, true);
    input->key(keysym, false);
  }
  // The pointer to a corner of the screen that no centred dialog covers, so
  // no control is drawn hot.
  void park() { input->move(server->width() - 2, server->height() - 2); }

  // A step that waits a few ticks after the previous one (the backend
  // handles the pointer's leaving and redraws), then reads the key window.
  vttest::Steps::Step capture(Shown& into, std::function<void()> then) {
    auto ticks = std::make_shared<int>(0);
    return {[ticks] { return ++*ticks > 5; },
            [this, &into, then] {
              x11->sync();
              into.id = keyId();
              into.state = input->window(into.id);
              into.picture = input->capture(into.id);
              then();
            }};
  }

  std::unique_ptr<vttest::Xvfb> server;
  std::unique_ptr<vttest::XInput> input;
  ak::X11Backend* x11 = nullptr;
};

void expectLooksLike(Shown const& shown, gfx::Image const& headless, std::string const& name) {
  ASSERT_TRUE(shown.picture) << name;
  fs::create_directories(VT_TOOLKIT_OUTPUT_DIR);
  shown.picture->writePng(fs::path(VT_TOOLKIT_OUTPUT_DIR) / (name + "_x11.png"));
  headless.writePng(fs::path(VT_TOOLKIT_OUTPUT_DIR) / (name + "_headless.png"));
  ASSERT_EQ(shown.picture->width(), headless.width()) << name;
  ASSERT_EQ(shown.picture->height(), headless.height()) << name;
  const auto d = gfxtest::difference(*shown.picture, headless, 8);
  EXPECT_LE(d.far, headless.width() * headless.height() / 500) << name << ": mean difference " << d.mean;
  EXPECT_LT(d.mean, 0.5) << name;
}

}  // namespace

TEST_F(FrameworkDialogsOnX11, AboutBoxOpensTheLicenceAndSystemInfoAndClosesWithOK) {
  std::shared_ptr<gfx::Image> aboutHeadless, licenceHeadless, infoHeadless;
  {
    CVideoMainAboutDialog box(CApplicationGlobalsInternal::app.get());
    aboutHeadless = headlessPicture(box, 450, 430);
    CLicenseAgreementDialog viewer(nullptr);
    licenceHeadless = headlessPicture(viewer, 500, 434);
    CSystemInfoDialog info(CApplicationGlobalsInternal::app.get());
    infoHeadless = headlessPicture(info, 500, 434);
  }
  ASSERT_TRUE(aboutHeadless && licenceHeadless && infoHeadless);
  ASSERT_TRUE(openDisplay()) << "no X server";

  CVideoMainAboutDialog box(CApplicationGlobalsInternal::app.get());
  Shown about, licence, info;
  bool licenceGone = false, infoGone = false;
  vttest::Steps user(
      {{[&] { return shownAndKey(box.GetWindowHandle()); }, [&] { park(); }},
       capture(about, [&] { click(about.state, kLicence); }),
       {[&] { return newWindowShown({about.id}); }, [&] { park(); }},
       capture(licence, [&] { press(XKB_KEY_Return); }),
       {[&] { return shownAndKey(box.GetWindowHandle()); },
        [&] {
          licenceGone = !input->window(licence.id).exists;
          click(about.state, kSystemInfo);
        }},
       {[&] { return newWindowShown({about.id, licence.id}); }, [&] { park(); }},
       capture(info, [&] { click(info.state, kWideOK); }),
       {[&] { return shownAndKey(box.GetWindowHandle()); },
        [&] {
          infoGone = !input->window(info.id).exists;
          click(about.state, kAboutOK);
        }}},
      [&] { server->kill(); });
  EXPECT_TRUE(box.DoModal(nullptr, L"About Mosswick", false));
  ASSERT_TRUE(user.done()) << "the steps timed out";
  EXPECT_EQ(box.GetResult(), 1);
  EXPECT_TRUE(licenceGone);
  EXPECT_TRUE(infoGone);

  struct Expected {
    Shown const* shown;
    char const* title;
    int width, height;
    gfx::Image const* headless;
    char const* name;
  } const expected[] = {{&about, "About Mosswick", 450, 430, aboutHeadless.get(), "about_dialog"},
                        {&licence, "License Agreement", 500, 434, licenceHeadless.get(), "licence_dialog"},
                        {&info, "System Info", 500, 434, infoHeadless.get(), "system_info_dialog"}};
  for (Expected const& e : expected) {
    EXPECT_EQ(e.shown->state.title, e.title);
    EXPECT_EQ(e.shown->state.width, e.width) << e.title;
    EXPECT_EQ(e.shown->state.height, e.height) << e.title;
    expectLooksLike(*e.shown, *e.headless, e.name);
  }
}

TEST_F(FrameworkDialogsOnX11, MessageDialogAnswersItsButtonsAndKeys) {
  const std::wstring message = L"The preferences file could not be written.\nYour changes apply until the host quits.";
  std::shared_ptr<gfx::Image> headless;
  int height = 0;
  {
    CMessageDialog probe(message, L"Preferences", 2, 4, nullptr, false);
    probe.DeclareDialog();
    height = probe.GetMessageLabel()->GetHeight() + 160;
  }
  {
    CMessageDialog dialog(message, L"Preferences", 2, 4, nullptr, false);
    headless = headlessPicture(dialog, 450, height);
  }
  ASSERT_TRUE(headless);
  ASSERT_TRUE(openDisplay()) << "no X server";

  // Yes is the right action button, No the one left of it.
  const ak::Point yes{385, double(height - 21)}, no{290, double(height - 21)};
  struct Case {
    char const* name;
    std::function<void(vttest::WindowState const&)> act;
    bool result;
  } const cases[] = {
      {"click Yes", [&](auto const& s) { click(s, yes); }, true},
      {"click No", [&](auto const& s) { click(s, no); }, false},
      {"Return", [&](auto const&) { press(XKB_KEY_Return); }, true},
      {"Escape", [&](auto const&) { press(XKB_KEY_Escape); }, false},
  };
  for (Case const& c : cases) {
    CMessageDialog dialog(message, L"Preferences", 2, 4, nullptr, false);
    Shown shown;
    vttest::Steps user({{[&] { return shownAndKey(dialog.GetWindowHandle()); }, [&] { park(); }},
                        capture(shown, [&] { c.act(shown.state); })},
                       [&] { server->kill(); });
    EXPECT_EQ(dialog.DoModal(nullptr, false), c.result) << c.name;
    ASSERT_TRUE(user.done()) << c.name << ": the steps timed out";
    EXPECT_EQ(shown.state.title, "Warning: Preferences") << c.name;
    EXPECT_EQ(shown.state.width, 450) << c.name;
    EXPECT_EQ(shown.state.height, height) << c.name;
    if (&c == &cases[0]) expectLooksLike(shown, *headless, "message_dialog");
  }
}

TEST_F(FrameworkDialogsOnX11, ADisplayThatGoesAwayCancelsTheAboutBoxAndTheLicenceOverIt) {
  ASSERT_TRUE(openDisplay()) << "no X server";
  CVideoMainAboutDialog box(CApplicationGlobalsInternal::app.get());
  vttest::WindowState about;
  vttest::Steps user({{[&] { return shownAndKey(box.GetWindowHandle()); },
                       [&] {
                         about = stateOf(box.GetWindowHandle());
                         click(about, kLicence);
                       }},
                      {[&] { return newWindowShown({x11->windowId(*box.GetWindowHandle())}); }, [&] { server->kill(); }}},
                     [&] { server->kill(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(box.DoModal(nullptr, L"About Mosswick", false));
  EXPECT_TRUE(user.done());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(box.GetResult(), 1);
  EXPECT_FALSE(x11->connected());
}

// The preferences' parameter groups (frames, caption bands, titles) as the
// server shows them, on the first tab and after a click on the second, the
// page drawn over what the first left.
TEST_F(FrameworkDialogsOnX11, PreferencesShowTheirGroupsOnEveryTabAsHeadless) {
  const ak::Point kAnalytics{117, 26}, kCancel{320, 458};
  std::shared_ptr<gfx::Image> generalHeadless, analyticsHeadless;
  {
    CPreferencesDialog general(CApplicationGlobalsInternal::app.get());
    generalHeadless = headlessPicture(general, 480, 480);
    CPreferencesDialog analytics(CApplicationGlobalsInternal::app.get());
    analyticsHeadless = headlessPicture(analytics, 480, 480, [&] { analytics.GetTabBar()->SelectTab(1); });
  }
  ASSERT_TRUE(generalHeadless && analyticsHeadless);
  ASSERT_TRUE(openDisplay()) << "no X server";

  CPreferencesDialog dialog(CApplicationGlobalsInternal::app.get());
  Shown general, analytics;
  vttest::Steps user({{[&] { return shownAndKey(dialog.GetWindowHandle()); }, [&] { park(); }},
                      capture(general, [&] { click(general.state, kAnalytics); }),
                      {[&] { return dialog.GetTabBar()->GetSelectIndex() == 1; }, [&] { park(); }},
                      capture(analytics, [&] { click(analytics.state, kCancel); })},
                     [&] { server->kill(); });
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Preferences", false));
  ASSERT_TRUE(user.done()) << "the steps timed out";
  expectLooksLike(general, *generalHeadless, "preferences_general");
  expectLooksLike(analytics, *analyticsHeadless, "preferences_analytics");
}

namespace {

// The centre of the first registered control of class T, in content points.
template <class T>
std::optional<ak::Point> centreOf(CGenericDialog& dialog) {
  CDialogControlCollection& controls = dialog.GetControlCollection();
  for (int i = 0; i < controls.GetControlCount(); ++i)
    if (auto* c = dynamic_cast<T*>(controls.GetControl(i)); c && c->IsVisible()) {
      CDRect const& r = *c->GetRect();
      return ak::Point{(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0};
    }
  return std::nullopt;
}

}  // namespace

// The logo's rights notice and the Browse button's tip appear on the
// server after the hover delay and go when the pointer leaves.
TEST_F(FrameworkDialogsOnX11, ToolTipsShowAfterTheHoverDelayAndGoOnMouseOut) {
  ASSERT_TRUE(openDisplay()) << "no X server";
  auto& app = ak::Application::shared();
  struct Seen {
    std::string text;
    bool viewable = false, goneFromServer = false;
    std::chrono::milliseconds after{0};
  };
  // Hovers over `at`, waits for the tip, then moves away and waits for it
  // to go; `last` closes the dialog.
  auto hover = [&](std::function<std::optional<ak::Point>()> at, Seen& seen, std::uint32_t& tipId,
                   std::chrono::steady_clock::time_point& start) -> std::vector<vttest::Steps::Step> {
    return {{[&, at] { return at().has_value(); },
             [&, at] {
               const auto s = stateOf(key());
               start = std::chrono::steady_clock::now();
               input->move(s.x + int(at()->x), s.y + int(at()->y));
             }},
            {[&] { return app.toolTipWindow() && stateOf(app.toolTipWindow()).viewable; },
             [&] {
               seen.after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
               seen.text = app.toolTipText();
               seen.viewable = true;
               tipId = x11->windowId(*app.toolTipWindow());
               park();
             }},
            {[&] { return !app.toolTipWindow() && !input->window(tipId).viewable; },
             [&] { seen.goneFromServer = true; }}};
  };
  {
    CVideoMainAboutDialog box(CApplicationGlobalsInternal::app.get());
    Seen seen;
    std::uint32_t tipId = 0;
    std::chrono::steady_clock::time_point start;
    std::vector<vttest::Steps::Step> steps = {{[&] { return shownAndKey(box.GetWindowHandle()); }, [] {}}};
    for (auto& s : hover([&] { return centreOf<CStaticBoxEx>(box); }, seen, tipId, start)) steps.push_back(s);
    steps.push_back({[] { return true; }, [&] { click(stateOf(box.GetWindowHandle()), kAboutOK); }});
    vttest::Steps user(std::move(steps), [&] { server->kill(); });
    EXPECT_TRUE(box.DoModal(nullptr, L"About Mosswick", false));
    ASSERT_TRUE(user.done()) << "the steps timed out";
    EXPECT_EQ(seen.text, vtplatform::unicode::Utf8FromWide(TRANSLATOR::_RightsNotice));
    EXPECT_GE(seen.after, ak::Application::kToolTipDelay);
    EXPECT_TRUE(seen.goneFromServer);
  }
  {
    const ak::Point kAnalytics{117, 26}, kCancel{320, 458};
    CPreferencesDialog dialog(CApplicationGlobalsInternal::app.get());
    Seen seen;
    std::uint32_t tipId = 0;
    std::chrono::steady_clock::time_point start;
    std::vector<vttest::Steps::Step> steps = {
        {[&] { return shownAndKey(dialog.GetWindowHandle()); }, [&] { click(stateOf(key()), kAnalytics); }},
        {[&] { return dialog.GetTabBar()->GetSelectIndex() == 1; }, [] {}}};
    for (auto& s : hover([&] { return centreOf<COpenLocationPushButton>(dialog); }, seen, tipId, start))
      steps.push_back(s);
    steps.push_back({[] { return true; }, [&] { click(stateOf(dialog.GetWindowHandle()), kCancel); }});
    vttest::Steps user(std::move(steps), [&] { server->kill(); });
    EXPECT_FALSE(dialog.DoModal(nullptr, L"Preferences", false));
    ASSERT_TRUE(user.done()) << "the steps timed out";
    EXPECT_EQ(seen.text, "Open log location");
    EXPECT_GE(seen.after, ak::Application::kToolTipDelay);
    EXPECT_TRUE(seen.goneFromServer);
  }
}
