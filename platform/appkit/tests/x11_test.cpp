// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <functional>
#include <future>

#include "golden_picture.h"
#include "platform/alert_panel.h"
#include "platform/appkit.h"
#include "platform/appkit_x11.h"
#include "platform/runloop.h"
#include "view_menu.h"
#include "xvfb.h"

namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;
using ak::Point;

namespace {

// Sets or clears an environment variable for the test's lifetime.
class Env {
 public:
  // Saves the old value as a copy before changing it, because the text that getenv returns may be
  // overwritten by setenv. A null value removes the variable, which is different from setting it
  // to an empty string.
  Env(char const* name, char const* value) : _name(name) {
    if (char const* old = std::getenv(name)) _old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Puts the old state back, also when a failed ASSERT leaves the test early.
  ~Env() { _old ? setenv(_name, _old->c_str(), 1) : unsetenv(_name); }

 private:
  // Kept as a pointer, not copied, so the name must outlive the object; the tests pass literals.
  char const* _name;
  // Empty means that the variable was not set, and the destructor then removes it again.
  std::optional<std::string> _old;
};

// One delivered event as plain values, so that a log made under one backend can be compared with a
// log made under another, after the windows and views are gone.
struct Seen {
  ak::EventType type;
  int view;
  Point local;
  int clicks;
  std::uint32_t modifiers;
  double dx, dy;
  std::uint16_t key;
  std::u32string characters;
  // Coordinates and wheel steps are compared exactly; the inputs are whole numbers, so both sides
  // must agree without rounding.
  bool operator==(Seen const& o) const {
    return type == o.type && view == o.view && local.x == o.local.x && local.y == o.local.y && clicks == o.clicks &&
           modifiers == o.modifiers && dx == o.dx && dy == o.dy && key == o.key && characters == o.characters;
  }
};

// Used by GoogleTest when a comparison of logs fails, so that the differing events can be read.
// The stream is switched back to decimal after a hexadecimal value, because the setting would
// stick to the numbers that follow.
std::ostream& operator<<(std::ostream& os, Seen const& s) {
  os << "{type " << static_cast<int>(s.type) << " view " << s.view << " at " << s.local.x << "," << s.local.y
     << " clicks " << s.clicks << " mods " << std::hex << s.modifiers << std::dec << " d " << s.dx << "," << s.dy
     << " key " << s.key << " chars";
  for (char32_t c : s.characters) os << " U+" << std::hex << static_cast<unsigned>(c) << std::dec;
  return os << "}";
}

// Records what reaches a view; Escape pressed stops the modal run with 7.
struct Recorder : ak::EventHandler {
  // Shared by the recorders of one test, so that the order of events across views is kept; the id
  // tells the views apart.
  std::vector<Seen>* log;
  int id;
  Recorder(std::vector<Seen>* l, int i) : log(l), id(i) {}
  bool handleEvent(ak::View&, ak::Event const& e, Point local) override {
    log->push_back({e.type, id, local, e.clickCount, e.modifiers, e.deltaX, e.deltaY, e.keyCode, e.characters});
    // The event is logged before the run is stopped, so the Escape that ends a run is in the log.
    // The 7 tells this ending from an abort or a fallback stop.
    if (e.type == ak::EventType::KeyDown && e.keyCode == ak::keys::kEscape) ak::Application::shared().stopModal(7);
    return true;
  }
};

// A timer that runs a function once, `after` into the next modal run.
class Soon {
 public:
  // Must be built before the blocking call it acts in. The timer keeps a pointer to this object,
  // so the object may not be moved or copied from while the timer waits.
  Soon(std::chrono::milliseconds after, std::function<void()> f) : _f(std::move(f)) {
    _id = rl::RunLoop::current()->add_timer(after, rl::Duration(0), [](rl::TimerId, void* me) {
      static_cast<Soon*>(me)->_f();
    }, this);
  }
  // Withdraws a timer that has not fired, for example when the run ended first.
  ~Soon() { rl::remove_timer(_id); }

 private:
  std::function<void()> _f;
  rl::TimerId _id;
};

// Each test gets an X server of its own, a backend connected to it and a second connection that
// plays the user. The order of the members matters: input is built from the server's display and
// is destroyed before the server.
class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto opened = ak::X11Backend::Open(server.display());
    ASSERT_TRUE(opened);
    // Taken before the move below, as the application then owns the backend. The pointer is good
    // until the next setBackend.
    x11 = opened.get();
    app().setBackend(std::move(opened));
    ASSERT_TRUE(input.ok());
  }
  // Replaces the X backend while the server object still exists, since the members are destroyed
  // only after TearDown. It also leaves a headless backend to the tests that follow.
  void TearDown() override { app().setBackend(std::make_unique<ak::HeadlessBackend>()); }
  static ak::Application& app() { return ak::Application::shared(); }
  // The server has handled everything the backend sent.
  void settle() { x11->sync(); }

  vttest::Xvfb server;
  vttest::XInput input{server.display()};
  ak::X11Backend* x11 = nullptr;
};

}  // namespace

// Without a switch, a reachable display gives X, while the lack of one or a panel script gives
// headless. The switch overrides the panel script, but x11 with an empty display still ends up
// headless.
TEST(X11Choice, TheDisplayAndTheSwitchChooseTheBackend) {
  vttest::Xvfb server;
  ASSERT_FALSE(server.display().empty());
  struct Case {
    char const* display;
    char const* forced;
    char const* panelScript;
    bool x;
  } const cases[] = {
      {nullptr, nullptr, nullptr, false},                     // no display
      {":239", nullptr, nullptr, false},                      // unreachable
      {"", "x11", nullptr, false},                            // forced, but nothing to open
      {server.display().c_str(), nullptr, nullptr, true},     // a display
      {server.display().c_str(), "headless", nullptr, false}, // forced headless
      {server.display().c_str(), nullptr, "/tmp/p", false},   // scripted panels
      {server.display().c_str(), "x11", "/tmp/p", true},      // forced X
  };
  for (auto const& c : cases) {
    // Null clears the variable, so a case does not depend on the environment the tests run in. The
    // three are restored at the end of each turn, after the backend is destroyed.
    Env display("DISPLAY", c.display), forced("VT_APPKIT_BACKEND", c.forced), script("VT_PANEL_SCRIPT", c.panelScript);
    auto backend = ak::DefaultBackend();
    EXPECT_EQ(dynamic_cast<ak::X11Backend*>(backend.get()) != nullptr, c.x)
        << (c.display ? c.display : "(unset)") << " " << (c.forced ? c.forced : "") << " "
        << (c.panelScript ? "script" : "");
    // Checked apart from X, so that a null backend or one of another kind cannot pass as headless.
    EXPECT_EQ(dynamic_cast<ak::HeadlessBackend*>(backend.get()) != nullptr, !c.x);
  }
}

TEST_F(X11, AWindowHasItsTitleSizePlaceAndLimits) {
  ak::Window w({100, 150, 300, 200}, ak::kTitled | ak::kClosable | ak::kResizable);
  w.setTitle("Mosswick Preferences \u2014 \u00c4");
  // Window limits include the title bar while the X hints count the content alone, so 100 plus the
  // bar must arrive as 100.
  w.setMinSize({200, 100 + ak::kTitleBarHeight});
  w.setMaxSize({600, 400 + ak::kTitleBarHeight});
  EXPECT_EQ(x11->windowId(w), 0u);  // nothing shown yet
  w.makeKeyAndOrderFront();
  const auto id = x11->windowId(w);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(input.waitViewable(id));
  auto s = input.window(id);
  EXPECT_EQ(s.title, "Mosswick Preferences \u2014 \u00c4");
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.x, 100);
  EXPECT_EQ(s.y, server.height() - 150 - 200);  // global frames count from the bottom
  EXPECT_EQ(s.minWidth, 200);
  EXPECT_EQ(s.minHeight, 100);
  EXPECT_EQ(s.maxWidth, 600);
  EXPECT_EQ(s.maxHeight, 400);

  w.setTitle("Renamed");
  w.setContentSize({320, 180});  // the top edge stays
  settle();
  s = input.window(id);
  EXPECT_EQ(s.title, "Renamed");
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 180);
  // Still the old 200, not the new 180: with the upper edge fixed, shrinking moves the lower edge
  // only.
  EXPECT_EQ(s.y, server.height() - 150 - 200);

  ak::Window fixed({0, 0, 250, 120}, ak::kTitled);
  fixed.orderFront();
  settle();
  s = input.window(x11->windowId(fixed));
  EXPECT_EQ(s.minWidth, 250);  // not resizable: one size
  EXPECT_EQ(s.maxHeight, 120);

  w.orderOut();
  settle();
  EXPECT_FALSE(input.window(id).viewable);
  const auto screens = app().screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame.width, server.width());
  EXPECT_EQ(screens[0].frame.height, server.height());
}

TEST_F(X11, TheVisibleFrameFollowsTheDesktopsWorkArea) {
  EXPECT_EQ(app().mainScreen().visibleFrame.height, server.height());
  // The property counts from the top: 30 down and 740 high. On a screen 800 high that leaves 30 at
  // the bottom, which is the bottom-up y expected below.
  input.setRootCardinals("_NET_WORKAREA", {0, 30, 1280, 740});  // a 30-pixel bar on top, 30 below
  ak::Window w({0, 0, 20, 20}, ak::kBorderless);
  // A short modal run gives the backend the chance to take in the changed property before the
  // visible frame is asked for again.
  Soon stop(std::chrono::milliseconds(50), [] { ak::Application::shared().stopModal(); });
  app().runModal(w);
  const auto visible = app().mainScreen().visibleFrame;
  EXPECT_EQ(visible.y, 30);  // bottom-up
  EXPECT_EQ(visible.height, 740);
  EXPECT_EQ(visible.width, 1280);
}

// The desktop opener is a script of the test's own that writes down what
// it was asked to open.
TEST_F(X11, RevealingAFolderOpensTheFolderItselfAFileItsFolder) {
  // An array and not a pointer to a literal, as mkdtemp writes the final name into it; dir below
  // is built from it after the call.
  char dirTemplate[] = "/tmp/vt-reveal-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir = dirTemplate, bin = dir / "bin", logs = dir / "Logs folder", seen = dir / "seen";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(logs);
  std::ofstream(logs / "log 1.yaml") << "x";
  {
    // The enclosing block closes the script before it is run, since a program still open for
    // writing cannot be executed.
    std::ofstream opener(bin / "xdg-open");
    // Writes to a temporary name and renames it, so that the waiting test finds either no file or
    // the whole path. The folder has a space in its name, so $1 also shows whether the path came
    // as one argument.
    opener << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << seen.string() << ".tmp\" && mv \"" << seen.string() << ".tmp\" \""
           << seen.string() << "\"\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // The test's folder comes first, so its opener wins over an installed one; the system folders
  // stay for mv.
  Env path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  const struct {
    std::filesystem::path revealed, opened;
  } table[] = {{logs, logs}, {logs / "log 1.yaml", logs}};
  for (auto const& c : table) {
    // Both cases expect the same path, so the answer to the first would pass for the second if it
    // were left in place.
    std::filesystem::remove(seen);
    app().revealInFileViewer(c.revealed);
    std::string got;
    // The opener is a process of its own and may finish after the call has returned; 500 turns of
    // 10 ms allow it about five seconds.
    for (int i = 0; i < 500 && got.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream in(seen);
      std::getline(in, got);
    }
    EXPECT_EQ(got, c.opened.string()) << c.revealed;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(X11, ADestroyedWindowLeavesTheServer) {
  std::uint32_t id = 0;
  {
    ak::Window w({10, 10, 50, 50}, ak::kBorderless);
    w.orderFront();
    // Read while the window lives; afterwards the number is the only way to ask the server about
    // it.
    id = x11->windowId(w);
    ASSERT_TRUE(input.waitViewable(id));
  }
  settle();
  EXPECT_FALSE(input.window(id).exists);
}

namespace {

// One thing the user does, both through the scripted user and through the
// X server's test extension.
struct Action {
  enum Kind { Move, Drag, Press, Release, RightPress, RightRelease, Wheel, KeyDown, KeyUp } kind = Move;
  Point at{};
  // Used by the scripted user only. The X backend has to count the clicks itself from the presses
  // it receives.
  int clicks = 1;
  // Also for the script only; under X the modifiers come from the keys held down.
  std::uint32_t modifiers = 0;
  int wheel = 0;             // X button 4..7
  std::uint32_t keysym = 0;  // X
  std::uint16_t code = 0;    // scripted
  std::u32string characters;
};

// The scripted user is told everything, click counts and modifiers included, so its log can serve
// as the expected one.
void script(ak::ScriptedUser& user, std::vector<Action> const& actions) {
  for (auto const& a : actions) {
    switch (a.kind) {
      case Action::Move: user.mouseMove(a.at); break;
      case Action::Drag: user.mouseDrag(a.at); break;
      case Action::Press: user.mouseDown(a.at, a.clicks, a.modifiers); break;
      case Action::Release: user.mouseUp(a.at, a.clicks, a.modifiers); break;
      case Action::RightPress: user.rightMouseDown(a.at); break;
      case Action::RightRelease: user.rightMouseUp(a.at); break;
      case Action::Wheel:
        // Wheel buttons as X numbers them: 4 and 5 become +1 and -1 in y, 6 and 7 become +1 and -1
        // in x.
        user.scrollWheel(a.at, a.wheel == 6 ? 1 : a.wheel == 7 ? -1 : 0, a.wheel == 4 ? 1 : a.wheel == 5 ? -1 : 0,
                         a.modifiers);
        break;
      case Action::KeyDown: user.keyDown(a.code, a.characters, a.modifiers); break;
      case Action::KeyUp: user.keyUp(a.code, a.characters, a.modifiers); break;
    }
  }
}

// Turns content points into screen positions by adding the window's origin. Only Move and Drag
// place the pointer: a press lands where the pointer already is, so the list must move there
// first.
void play(vttest::XInput& input, Point origin, std::vector<Action> const& actions) {
  for (auto const& a : actions) {
    const int x = static_cast<int>(origin.x + a.at.x), y = static_cast<int>(origin.y + a.at.y);
    switch (a.kind) {
      case Action::Move:
      // X has no separate drag: it is the same motion with a button held down.
      case Action::Drag: input.move(x, y); break;
      case Action::Press: input.button(1, true); break;
      case Action::Release: input.button(1, false); break;
      case Action::RightPress: input.button(3, true); break;
      case Action::RightRelease: input.button(3, false); break;
      case Action::Wheel:
        // One notch of the wheel is a press and a release of its button.
        input.button(a.wheel, true);
        input.button(a.wheel, false);
        break;
      case Action::KeyDown: input.key(a.keysym, true); break;
      case Action::KeyUp: input.key(a.keysym, false); break;
    }
  }
}

Action at(Action::Kind kind, Point p, int clicks = 1, std::uint32_t mods = 0) {
  Action a;
  a.kind = kind;
  a.at = p;
  a.clicks = clicks;
  a.modifiers = mods;
  return a;
}
Action move(Point p) { return at(Action::Move, p); }
Action press(Point p, int clicks = 1, std::uint32_t mods = 0) { return at(Action::Press, p, clicks, mods); }
Action release(Point p, int clicks = 1, std::uint32_t mods = 0) { return at(Action::Release, p, clicks, mods); }
Action wheel(Point p, int button) {
  Action a = at(Action::Wheel, p);
  a.wheel = button;
  return a;
}
// Carries the key twice, as the keysym that X needs and as the code and characters that the script
// hands over. The two must mean the same key, or the logs differ without any difference between
// the backends.
Action key(bool down, std::uint32_t keysym, std::uint16_t code, std::u32string chars, std::uint32_t mods = 0) {
  Action a = at(down ? Action::KeyDown : Action::KeyUp, {});
  a.keysym = keysym;
  a.code = code;
  a.characters = std::move(chars);
  a.modifiers = mods;
  return a;
}

// Two views side by side that share one log. The left one is the first responder, so key events
// are logged for view 1, even with the pointer outside both views.
struct TwoViews {
  ak::Window window{{200, 200, 240, 160}, ak::kTitled | ak::kClosable};
  ak::View left{{10, 10, 100, 80}}, right{{120, 10, 100, 80}};
  std::vector<Seen> log;
  Recorder onLeft{&log, 1}, onRight{&log, 2};
  TwoViews() {
    window.contentView()->addSubview(&left);
    window.contentView()->addSubview(&right);
    left.setEventHandler(&onLeft);
    right.setEventHandler(&onRight);
    window.setFirstResponder(&left);
  }
};

}  // namespace

TEST_F(X11, ClicksWheelAndKeysReachTheViewsAsTheScriptedUsersDo) {
  // Played twice, first through the headless backend and then through the X server, and both logs
  // must agree. Positions are in the window's content while the log holds local ones: the release
  // at (300, 30) belongs to the left view, which starts at (10, 10), and is logged as (290, 20).
  const std::vector<Action> actions = {
      move({20, 30}), press({20, 30}), release({20, 30}), press({20, 30}, 2), release({20, 30}, 2),  // a double click
      move({150, 50}), at(Action::RightPress, {150, 50}), at(Action::RightRelease, {150, 50}),
      wheel({150, 50}, 4), wheel({150, 50}, 5), wheel({150, 50}, 7),
      move({40, 40}), key(true, XKB_KEY_Shift_L, ak::keys::kShift, U"", ak::kShiftKey),
      press({40, 40}, 1, ak::kShiftKey), release({40, 40}, 1, ak::kShiftKey),
      key(true, XKB_KEY_a, 0, U"A", ak::kShiftKey), key(false, XKB_KEY_a, 0, U"A", ak::kShiftKey),
      key(false, XKB_KEY_Shift_L, ak::keys::kShift, U""),  // a modifier's own event: the state after it
      key(true, XKB_KEY_Control_L, ak::keys::kCommand, U"", ak::kCommandKey),
      key(true, XKB_KEY_c, 8, U"c", ak::kCommandKey),  // Ctrl+C arrives as Command-C
      key(false, XKB_KEY_c, 8, U"c", ak::kCommandKey),
      key(false, XKB_KEY_Control_L, ak::keys::kCommand, U""),
      // Pressed at (50, 50) and dragged out of the window: still the left view.
      move({50, 50}), press({50, 50}), at(Action::Drag, {300, 30}), release({300, 30}),
      key(true, XKB_KEY_Escape, ak::keys::kEscape, U"\x1b"),
  };

  std::vector<Seen> headless;
  {
    // This replaces the fixture's X backend, so x11 must not be used until it is set again below.
    auto& backend = static_cast<ak::HeadlessBackend&>(app().setBackend(std::make_unique<ak::HeadlessBackend>()));
    // Confined to the block so that window and views are gone before the headless backend is
    // replaced; the log is copied out first.
    TwoViews t;
    script(backend.user(), actions);
    // The 7 shows that the script was played to its end, as its last entry is the Escape that
    // stops the run.
    EXPECT_EQ(app().runModal(t.window), 7);
    headless = t.log;
  }
  auto opened = ak::X11Backend::Open(server.display());
  ASSERT_TRUE(opened);
  x11 = opened.get();
  app().setBackend(std::move(opened));
  TwoViews t;
  t.window.makeKeyAndOrderFront();
  ASSERT_TRUE(input.waitViewable(x11->windowId(t.window)));
  const auto s = input.window(x11->windowId(t.window));
  // The input is sent from inside the run, when the window is already shown and its place on the
  // screen is known.
  Soon user(std::chrono::milliseconds(50), [&] { play(input, {double(s.x), double(s.y)}, actions); });
  EXPECT_EQ(app().runModal(t.window), 7);
  // The X server also reports the pointer's moves, which the script leaves out.
  std::vector<Seen> real;
  for (auto const& e : t.log)
    if (e.type != ak::EventType::MouseMoved) real.push_back(e);
  std::vector<Seen> expected;
  // Moves are taken out of both logs, or the comparison would depend on how many the server
  // reports.
  for (auto const& e : headless)
    if (e.type != ak::EventType::MouseMoved) expected.push_back(e);
  EXPECT_EQ(real, expected);
  // Four moves in the list end over a view; at least two of them must have arrived.
  EXPECT_GE(t.log.size(), expected.size() + 2);  // moves over the views reached them too
}

TEST_F(X11, KeysTranslateToVirtualKeyCodesAndCharacters) {
  // Empty characters are not compared, as for F1 and the modifier keys; their codes still are.
  struct Key {
    std::uint32_t keysym;
    std::uint16_t code;
    std::u32string characters;
  } const keys[] = {
      {XKB_KEY_a, 0, U"a"},           {XKB_KEY_g, 5, U"g"},          {XKB_KEY_z, 6, U"z"},
      {XKB_KEY_q, 12, U"q"},          {XKB_KEY_1, 18, U"1"},         {XKB_KEY_5, 23, U"5"},
      {XKB_KEY_0, 29, U"0"},          {XKB_KEY_minus, 27, U"-"},     {XKB_KEY_equal, 24, U"="},
      {XKB_KEY_comma, 43, U","},      {XKB_KEY_period, 47, U"."},    {XKB_KEY_slash, 44, U"/"},
      {XKB_KEY_space, 49, U" "},      {XKB_KEY_Return, 36, U"\r"},   {XKB_KEY_Tab, 48, U"\t"},
      {XKB_KEY_BackSpace, 51, U"\x7f"}, {XKB_KEY_Delete, 117, U"\uF728"}, {XKB_KEY_Home, 115, U"\uF729"},
      {XKB_KEY_End, 119, U"\uF72B"},  {XKB_KEY_Left, 123, U"\uF702"}, {XKB_KEY_Right, 124, U"\uF703"},
      {XKB_KEY_Down, 125, U"\uF701"}, {XKB_KEY_Up, 126, U"\uF700"},  {XKB_KEY_F1, 122, U""},
      {XKB_KEY_KP_Begin, 87, U""},        {XKB_KEY_Alt_L, 58, U""},      {XKB_KEY_Shift_R, 60, U""},
  };
  TwoViews t;
  t.window.makeKeyAndOrderFront();
  const auto id = x11->windowId(t.window);
  ASSERT_TRUE(input.waitViewable(id));
  const auto s = input.window(id);
  Soon user(std::chrono::milliseconds(50), [&] {
    // Puts the pointer into the window, but outside both views, which start at 10, before a key is
    // pressed.
    input.move(s.x + 5, s.y + 5);
    for (auto const& k : keys) {
      // Checks that the key could be sent at all, which tells a key missing from the server's
      // keyboard from a wrong translation.
      EXPECT_TRUE(input.key(k.keysym, true)) << k.keysym;
      input.key(k.keysym, false);
    }
    input.key(XKB_KEY_Escape, true);
  });
  EXPECT_EQ(app().runModal(t.window), 7);
  std::vector<Seen> downs;
  for (auto const& e : t.log)
    if (e.type == ak::EventType::KeyDown) downs.push_back(e);
  // One more for the Escape. Were a key lost or doubled, the comparison by index below would blame
  // the keys after it, so this ends the test instead.
  ASSERT_EQ(downs.size(), std::size(keys) + 1);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(downs[i].key, keys[i].code) << "keysym " << std::hex << keys[i].keysym;
    if (!keys[i].characters.empty()) {
      EXPECT_EQ(downs[i].characters, keys[i].characters) << "keysym " << keys[i].keysym;
    }
  }
  // Control stands for the command key. A keysym without a code gives an empty result rather than
  // code 0, which is the letter a.
  EXPECT_EQ(ak::VirtualKeyForKeysym(XKB_KEY_Control_L), ak::keys::kCommand);
  EXPECT_FALSE(ak::VirtualKeyForKeysym(XKB_KEY_XF86AudioMute));
}

TEST_F(X11, AHeldKeyRepeatsAsKeyDownsAlone) {
  TwoViews t;
  t.window.makeKeyAndOrderFront();
  const auto id = x11->windowId(t.window);
  ASSERT_TRUE(input.waitViewable(id));
  const auto s = input.window(id);
  Soon hold(std::chrono::milliseconds(50), [&] {
    input.move(s.x + 5, s.y + 5);
    input.key(XKB_KEY_x, true);
  });
  // Due 1150 ms after the press, long enough for the server to begin repeating the key before it
  // is lifted.
  Soon lift(std::chrono::milliseconds(1200), [&] {
    input.key(XKB_KEY_x, false);
    input.key(XKB_KEY_Escape, true);
  });
  EXPECT_EQ(app().runModal(t.window), 7);
  int downs = 0, ups = 0;
  // Counts the events of x, whose code is 7. A repeating key in X can send a release before each
  // repeated press; the view must see several downs but only the one real release.
  for (auto const& e : t.log) {
    downs += e.type == ak::EventType::KeyDown && e.key == 7;
    ups += e.type == ak::EventType::KeyUp && e.key == 7;
  }
  EXPECT_GT(downs, 1);
  EXPECT_EQ(ups, 1);
}

TEST_F(X11, KeyStateFollowsTheKeyboard) {
  EXPECT_FALSE(app().backend().isKeyPressed(ak::keys::kShift));
  // No modal run takes place in this test, so the state cannot rest on events delivered to a
  // window.
  input.key(XKB_KEY_Shift_L, true);
  input.key(XKB_KEY_Alt_L, true);
  EXPECT_TRUE(app().backend().isKeyPressed(ak::keys::kShift));
  EXPECT_TRUE(app().backend().isKeyPressed(ak::keys::kOption));
  EXPECT_FALSE(app().backend().isKeyPressed(ak::keys::kCommand));
  input.key(XKB_KEY_Shift_L, false);
  input.key(XKB_KEY_Alt_L, false);
  EXPECT_FALSE(app().backend().isKeyPressed(ak::keys::kShift));
  EXPECT_FALSE(app().backend().isKeyPressed(ak::keys::kOption));
}

TEST_F(X11, TheClipboardCarriesTextBetweenConnections) {
  // A second client of the same server, so the text has to pass through the server and not through
  // a variable of the process.
  auto other = ak::X11Backend::Open(server.display());
  ASSERT_TRUE(other);
  // Reaches from accented letters to a character outside the basic plane, which takes two UTF-16
  // units.
  const std::u16string text = u"Gr\u00fc\u00dfe, \u65e5\u672c \u2713 \U0001F600";
  // One side asks on a thread while the other answers from its event loop.
  auto across = [](ak::X11Backend& owner, ak::X11Backend& reader) {
    // X passes the clipboard from the owner to the reader on request, so the owner must go on
    // handling events while the reader waits. On a single thread the reader would wait for an
    // owner that never gets its turn.
    auto answer = std::async(std::launch::async, [&] { return reader.pasteboardText(); });
    // nextEvent may block when nothing arrives, so the tick wakes it every 10 ms and the loop can
    // see that the answer is there.
    auto tick = rl::RunLoop::current()->add_timer(rl::Duration(0), std::chrono::milliseconds(10),
                                                  [](rl::TimerId, void*) {}, nullptr);
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) owner.nextEvent();
    rl::remove_timer(tick);
    return answer.get();
  };
  ASSERT_TRUE(x11->setPasteboardText(text));
  // The owner can read its own text too, without another thread to serve the request.
  EXPECT_EQ(x11->pasteboardText(), text);
  EXPECT_EQ(across(*x11, *other), text);
  ASSERT_TRUE(other->setPasteboardText(u"second"));
  EXPECT_EQ(across(*other, *x11), u"second");  // the first gave the clipboard up
  other.reset();                               // its owner gone: no text
  EXPECT_EQ(x11->pasteboardText(), std::nullopt);
}

TEST_F(X11, CursorsOfEveryKindAreSetWithoutHarm) {
  ak::Window w({0, 0, 40, 40}, ak::kBorderless);
  w.orderFront();
  // Goes through system cursors one after another over a shown window; the custom one from a
  // picture follows below.
  for (auto kind : {ak::Cursor::Kind::IBeam, ak::Cursor::Kind::PointingHand, ak::Cursor::Kind::ResizeUpDown,
                    ak::Cursor::Kind::Arrow})
    app().setCursor(ak::Cursor::System(kind));
  auto picture = vtplatform::graphics::Surface(16, 16, 1, true);
  picture.context().addRect({0, 0, 8, 8});
  picture.context().fill({1, 0, 0, 1});
  const auto path = std::filesystem::path(std::getenv("VT_TEST_TMP") ? std::getenv("VT_TEST_TMP") : "/tmp") /
                    "x11_cursor.png";
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(picture.image()->writePng(path));
  auto custom = ak::Cursor::FromPng(path, {0, 15});
  ASSERT_TRUE(custom);
  app().setCursor(*custom);
  // Waits until the server has handled the cursor requests, so that a connection broken by one of
  // them is seen by the checks below.
  settle();
  EXPECT_TRUE(x11->connected());
  EXPECT_TRUE(input.window(x11->windowId(w)).viewable);
}

TEST_F(X11, ADisplayThatGoesAwayEndsTheModalRunAborted) {
  TwoViews t;
  t.window.makeKeyAndOrderFront();
  ASSERT_TRUE(input.waitViewable(x11->windowId(t.window)));
  // Repaints keep writing to the server while it dies.
  auto repaint = rl::RunLoop::current()->add_timer(
      rl::Duration(0), std::chrono::milliseconds(5),
      [](rl::TimerId, void* v) { static_cast<ak::View*>(v)->setNeedsDisplay(); }, &t.left);
  Soon gone(std::chrono::milliseconds(100), [&] { server.kill(); });
  const auto start = std::chrono::steady_clock::now();
  // The run has to end by itself, as nothing in this test calls for a stop.
  EXPECT_EQ(app().runModal(t.window), ak::kModalAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The timer repeats and points at t.left, so it must not outlive t.
  rl::remove_timer(repaint);
  EXPECT_FALSE(x11->connected());
  // Everything afterwards is quiet.
  t.window.setTitle("after");
  t.left.setNeedsDisplay();
  t.window.displayIfNeeded();
  app().setCursor(ak::Cursor::System(ak::Cursor::Kind::IBeam));
  // Calls that return something report failure without the server: false, no text, no key down.
  EXPECT_FALSE(x11->setPasteboardText(u"x"));
  EXPECT_EQ(x11->pasteboardText(), std::nullopt);
  EXPECT_FALSE(x11->isKeyPressed(ak::keys::kShift));
  // A new run on the dead connection ends aborted as well, instead of waiting for input that
  // cannot come.
  EXPECT_EQ(app().runModal(t.window), ak::kModalAbort);
  // One screen is still reported, so code that goes through the screens has something to work
  // with.
  EXPECT_EQ(app().screens().size(), 1u);
}

namespace {
// The folder is made here because a picture can be the first thing a run writes to it.
std::filesystem::path shotPath(char const* name) {
  const auto dir = std::filesystem::path(std::getenv("VT_TEST_TMP") ? std::getenv("VT_TEST_TMP") : "/tmp");
  std::filesystem::create_directories(dir);
  return dir / name;
}
}  // namespace

TEST_F(X11, AlertsAndPanelsAreWindowsDrawnByUsThatTheUserAnswers) {
  ak::AlertRequest alert{"Remove the Mosswick 3 plug-in?", "Its presets stay in your Library folder.",
                         {"Remove", "Cancel"}};
  std::uint32_t shown = 0;
  std::shared_ptr<vtplatform::graphics::Image> picture;
  // A step pairs a condition with an action, so the click waits until the alert is really on the
  // screen and not for a fixed time. The function at the end is the way out of the modal run if
  // that does not happen.
  vttest::Steps click(
      {{[&] {  // shown and drawn: more than the window's background
          ak::Window* w = app().modalWindow();
          if (!w || !input.window(x11->windowId(*w)).viewable) return false;
          shown = x11->windowId(*w);
          settle();
          // The capture is kept for the comparison after the alert, when the window no longer
          // exists.
          picture = input.capture(shown);
          if (!picture) return false;
          // A pixel that differs from the corner's shows that the drawing has arrived; a window
          // just shown may still be of one colour.
          for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
              if (picture->pixel(x, y) != picture->pixel(0, 0)) return true;
          return false;
        },
        [&] {
          ak::Window* w = app().modalWindow();
          const auto s = input.window(shown);
          EXPECT_EQ(s.width, 420);
          // In the order of the request, 1 is Cancel. The click goes 10 inside the button's
          // corner, shifted by the window's place on the screen.
          const auto cancel = w->contentView()->subviews().at(1)->frameInContent();
          input.click(s.x + int(cancel.x + 10), s.y + int(cancel.y + 10));
        }}},
      [&] { app().abortModal(); });
  // Called on the backend itself, so it is the X backend that must put up the window.
  EXPECT_EQ(app().backend().runAlert(alert), ak::kAlertFirstButton + 1);
  EXPECT_TRUE(click.done());
  settle();
  EXPECT_FALSE(input.window(shown).exists);
  // Drawn as the headless snapshot of the same alert.
  ASSERT_TRUE(picture);
  picture->writePng(shotPath("x11_alert.png"));
  // The same request built a second time and turned into a picture by our own graphics, not
  // captured from the server.
  ak::AlertPanel headless(alert);
  auto expected = vtplatform::graphics::Snapshot(headless.window());
  ASSERT_TRUE(expected);
  ASSERT_EQ(picture->width(), expected->width());
  ASSERT_EQ(picture->height(), expected->height());
  const auto d = gfxtest::difference(*picture, *expected, 8);
  // Allows one pixel in 500 to be far off: a picture of 420 by 100 has 42000 pixels and may have
  // 84 such ones.
  EXPECT_LE(d.far, picture->width() * picture->height() / 500) << "mean difference " << d.mean;

  ak::PanelRequest save;
  save.kind = ak::PanelKind::Save;
  save.title = "Export LUT";
  // The letters .cube typed below are added to this name. No allowed type is set, so the type in
  // the answer comes from the typing alone.
  save.fileName = "look";
  save.directory = "/usr";
  Soon type(std::chrono::milliseconds(100), [&] {
    const auto id = x11->windowId(*app().modalWindow());
    ASSERT_TRUE(input.waitViewable(id));
    const auto s = input.window(id);
    EXPECT_EQ(s.title, "Export LUT");
    input.move(s.x + 5, s.y + 5);
    for (auto k : {XKB_KEY_period, XKB_KEY_c, XKB_KEY_u, XKB_KEY_b, XKB_KEY_e}) {
      input.key(k, true);
      input.key(k, false);
    }
  });
  // Due 300 ms after the typing, so that Return finds the name complete.
  Soon shoot(std::chrono::milliseconds(400), [&] {
    const auto id = x11->windowId(*app().modalWindow());
    if (auto picture = input.capture(id)) picture->writePng(shotPath("x11_panel.png"));
    input.key(XKB_KEY_Return, true);
  });
  // The panel answers a path and writes no file, so /usr need not be writable.
  EXPECT_EQ(app().backend().runPanel(save), std::filesystem::path("/usr/look.cube"));
}

TEST_F(X11, AnAlertWhoseDisplayGoesAwayAnswersItsLastButton) {
  Soon gone(std::chrono::milliseconds(100), [&] { server.kill(); });
  // Losing the display counts as giving no answer, so the last button is taken: Cancel, at index
  // 1.
  EXPECT_EQ(app().backend().runAlert({"Quit?", "", {"Quit", "Cancel"}}), ak::kAlertFirstButton + 1);
  ak::PanelRequest open;
  // The display is already gone when this panel is asked for, and the answer is then the same as
  // for a cancel.
  EXPECT_EQ(app().backend().runPanel(open), std::nullopt);
}

namespace {

using vttest::viewMenu;

// Both halves are sent, as a key left down would start to repeat and reach into the next case.
void tap(vttest::XInput& input, std::uint32_t keysym) {
  input.key(keysym, true);
  input.key(keysym, false);
}

}  // namespace

TEST_F(X11, APopUpMenuIsAWindowDrawnByUsThatClicksAndKeysChooseFrom) {
  ak::Window parent({200, 200, 400, 300}, ak::kTitled);
  parent.makeKeyAndOrderFront();
  ASSERT_TRUE(input.waitViewable(x11->windowId(parent)));
  // Read before a menu opens; the case that clicks the window below aims with it, near the far
  // corner and clear of the menu.
  const auto below = input.window(x11->windowId(parent));
  using Act = std::function<void(vttest::WindowState const& menu)>;
  struct Case {
    char const* name;
    std::vector<Act> acts;  // each once the menu's windows are as the last left them
    ak::MenuChoice answer;
  } const cases[] = {
      {"a click", {[&](auto const& m) { input.click(m.x + 10, m.y + 14); }}, {0}},
      {"a disabled item, then the last",
       {[&](auto const& m) { input.click(m.x + 10, m.y + 34), input.click(m.x + 10, m.y + 83, 3); }},
       {4}},
      {"into the sub-menu by the pointer",
       {[&](auto const& m) { input.move(m.x + 10, m.y + 63); },
        [&](auto const& m) { input.click(m.x + m.width + 20, m.y + 83); }},
       {3, 1}},
      {"keys", {[&](auto const&) {
         // The same path as under the scripted user: Grid, Zoom, into the sub-menu at Fit, on to
         // 100 %, chosen with Return.
         for (auto k : {XKB_KEY_Down, XKB_KEY_Down, XKB_KEY_Right, XKB_KEY_Down, XKB_KEY_Return}) tap(input, k);
       }},
       {3, 1}},
      {"escape", {[&](auto const&) { tap(input, XKB_KEY_Down), tap(input, XKB_KEY_Escape); }}, {}},
      {"a click on the desktop", {[&](auto const&) { input.click(5, 5); }}, {}},
      {"a click on the window below", {[&](auto const&) { input.click(below.x + 390, below.y + 290); }}, {}},
  };
  for (auto const& c : cases) {
    // The steps hold references to the pictures below and to the case, so they must not live
    // longer than one turn of the loop.
    std::vector<vttest::Steps::Step> steps;
    const std::size_t levels[] = {2, 3};  // the parent and the menu, then a sub-menu too
    std::shared_ptr<vtplatform::graphics::Image> shown, drawn;
    // Counts the pixels whose colour differs; the mask drops the top byte, which is not part of
    // the colour. Pictures of different size give -1, so they cannot pass for equal, which is 0.
    auto differing = [](vtplatform::graphics::Image const& a, vtplatform::graphics::Image const& b) {
      if (a.width() != b.width() || a.height() != b.height()) return -1L;
      long n = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
      return n;
    };
    // The number of windows is fixed when a step is built: the first act waits for 2 and a later
    // one for 3, that is, until the sub-menu is open.
    for (std::size_t i = 0; i < c.acts.size(); ++i)
      steps.push_back({[&, i, n = levels[std::min<std::size_t>(i, 1)]] {
                         auto windows = app().orderedWindows();
                         if (windows.size() != n) return false;
                         // Being ordered by the application does not yet mean being shown by the
                         // server, and a click sent too early would miss the menu.
                         for (ak::Window* w : windows)
                           if (!input.window(x11->windowId(*w)).viewable) return false;
                         if (i > 0) return true;
                         // The first act waits until the server shows the menu as drawn.
                         ak::Window* menu = app().keyWindow();
                         shown = input.capture(x11->windowId(*menu));
                         drawn = vtplatform::graphics::Snapshot(*menu);
                         return shown && drawn && differing(*shown, *drawn) == 0;
                       },
                       [&, i] {
                         // The root menu stays the key window while its sub-menu is open. The
                         // second act therefore gets the root's place too, and the root's width
                         // plus 20 takes it into the sub-menu.
                         ak::Window* menu = app().keyWindow();
                         ASSERT_NE(menu, &parent);
                         c.acts[i](input.window(x11->windowId(*menu)));
                       }});
    // The way out of a menu that does not behave as a case expects: Escape, then a click on the
    // empty desktop.
    vttest::Steps user(std::move(steps), [&] {
      tap(input, XKB_KEY_Escape);
      input.click(5, 5);
    });
    ak::MenuRequest request{viewMenu(), &parent, {50, 40}};
    EXPECT_EQ(app().popUpMenu(request), c.answer) << c.name;
    EXPECT_TRUE(user.done()) << c.name;
    settle();
    EXPECT_EQ(app().orderedWindows(), std::vector<ak::Window*>{&parent}) << c.name;
    // Ends the test before the pictures are used when no step got as far as taking them.
    ASSERT_TRUE(shown && drawn) << c.name;
    EXPECT_EQ(shown->height(), 97);
    EXPECT_EQ(differing(*shown, *drawn), 0) << c.name << ": the server shows the menu as drawn";
    // One picture is enough, as the cases open the same menu.
    if (std::string(c.name) == "a click") shown->writePng(shotPath("x11_menu.png"));
  }
  // The pointer and keyboard are free again: the window below takes a click.
  std::vector<Seen> log;
  Recorder onBelow(&log, 1);
  parent.contentView()->setEventHandler(&onBelow);
  parent.setFirstResponder(parent.contentView());
  // The step has no condition. Its Escape reaches the recorder only if the menu has given the
  // keyboard back, which the 7 below shows; the fallback would stop the run with 0.
  vttest::Steps after({{nullptr, [&] {
                          input.click(below.x + 30, below.y + 30);
                          tap(input, XKB_KEY_Escape);
                        }}},
                      [&] { ak::Application::shared().stopModal(0); });
  EXPECT_EQ(app().runModal(parent), 7);
  auto press = std::find_if(log.begin(), log.end(), [](Seen const& e) { return e.type == ak::EventType::MouseDown; });
  ASSERT_NE(press, log.end());
  // The content view starts at the window's origin, so the local position is the same 30 that was
  // added to the origin for the click.
  EXPECT_EQ(press->local.x, 30);
  EXPECT_EQ(press->local.y, 30);
}

TEST_F(X11, AMenuWhoseDisplayGoesAwayChoosesNothing) {
  ak::Window parent({200, 200, 400, 300}, ak::kTitled);
  parent.makeKeyAndOrderFront();
  // The server is killed once the key window is no longer the parent, that is, with the menu open.
  // The fallback kills it too, so that the call below can return even if the menu never becomes
  // key.
  vttest::Steps gone({{[&] { return app().keyWindow() != &parent; }, [&] { server.kill(); }}},
                     [&] { server.kill(); });
  const auto start = std::chrono::steady_clock::now();
  // The menu has to notice the lost connection by itself, as no event is sent that would close it.
  EXPECT_EQ(app().popUpMenu({viewMenu(), &parent, {50, 40}}), ak::MenuChoice{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(x11->connected());
}
