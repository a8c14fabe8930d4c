// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// A toolkit dialog with edit fields, a numeric field with a context menu
// and every kind of button, run modally on an X display of the test's own
// and driven through the server's test extension: the same actions as the
// scripted user's give the same result, log and values, and the window the
// server shows looks as the headless snapshot of the dialog.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <filesystem>

#include "../dialog_scenario.h"
#include "platform/appkit_x11.h"
#include "golden_picture.h"
#include "platform/graphics.h"
#include "toolkit/context_menu.h"
#include "toolkit/mac_dc.h"
#include "toolkit/value_edit_box.h"
#include "video_application_test.h"
#include "xvfb.h"

using namespace tktest;
namespace gfx = vtplatform::graphics;

namespace {

// Runs a modal dialog first on a headless backend and then on an X server, and holds both runs to
// the same log lines, field texts and number. FieldsDialog hosts a NumberHost whose menu comes
// from LimitsMenu; the chosen id comes back to NumberHost and lands in the fixture's ScenarioLog,
// which the tests compare. DoModal blocks, so input is prepared before it: a script for the
// headless run, and for X a list of steps that each wait for a condition before acting. Two
// further tests kill the server under an open menu and send the Option and Control-comma keys.
struct LimitsMenu : CContextMenuProvider {
  void FillMenu(CContextMenu* menu) override {
    menu->AddItem(const_cast<wchar_t*>(L"Minimum"), 41, 0, 0, nullptr);
    menu->AddItem(const_cast<wchar_t*>(L"Maximum"), 42, 0, 0, nullptr);
  }
};

// The numeric field; its context menu's choice is logged.
class NumberHost : public CGenericControl {
 public:
  NumberHost(CGenericControl* parent, CValueHolder* holder, ScenarioLog* log)
      : CGenericControl(parent, L""), box(this, holder), m_log(log) {}
  bool CanHaveFocus() override { return true; }
  bool HasMouseEvents() override { return true; }
  // The box changes its own state on a key, so the host redraws after each one, handled or not,
  // and passes on the box's answer.
  bool OnKeyDown(int key, int) override {
    const bool handled = box.OnKeyDown(key);
    RedrawControl(true, false);
    return handled;
  }
  void OnMouseDown(CDPoint* p) override { box.OnMouseDown(p); }
  void OnDraw(ControlDraw* dc) override { box.OnDraw(dynamic_cast<MacControlDC*>(dc)); }
  // The menu's choice arrives here as the id given to AddItem, so "Maximum" logs "menu 42". It is
  // only logged: the value stays as typed.
  bool OnAction(CGenericControl*, CDPoint*, int id) override {
    m_log->add("menu " + std::to_string(id));
    return true;
  }
  CValueEditBox box;

 private:
  ScenarioLog* m_log;
};

class FieldsDialog : public ScenarioDialog {
 public:
  explicit FieldsDialog(ScenarioLog* log) : ScenarioDialog(log), m_log(log) {}
  void DeclareDialog() override {
    ScenarioDialog::DeclareDialog();
    number = static_cast<NumberHost*>(AddElementSafe(new NumberHost(this, &holder, m_log)));
    // The rectangles run top, left, bottom, right: r spans x 20 to 110 and y 155 to 177, which
    // puts its centre at kNumber, (65, 166). The box's rectangle is relative to the host, with the
    // same height of 22 and width of 90, so moving or resizing r means changing kNumber, and
    // resizing it means changing inside too.
    CDRect r(155, 20, 177, 110), inside(0, 0, 22, 90);
    number->SetRect(&r);
    number->box.SetRect(&inside);
    auto* menu = new LimitsMenu;
    menu->AddRef();
    number->SetContextMenuProvider(menu);
  }
  bool OnBeforeOK() override {
    // Taken before the base class handles OK, while the window is still there to draw. The picture
    // stays null if the dialog ends without coming through here.
    picture = gfx::Snapshot(*GetWindowHandle());
    return ScenarioDialog::OnBeforeOK();
  }
  // Declared before holder, which takes its address, since members are built in declaration order.
  CValue value{1, L"v", L"v", L"v", 0, 500, 4, 1, 100, ValueFormat(0), 0, -1, -1, L"", false};
  CValueHolder holder{&value, ValueFormat(-1)};
  NumberHost* number = nullptr;
  std::shared_ptr<gfx::Image> picture;

 private:
  ScenarioLog* m_log;
};

// Content points of the controls, and the menu's second row in its window.
constexpr ak::Point kEdit1{110, 31}, kEdit2{110, 63}, kNumber{65, 166}, kRounded{270, 101};
constexpr ak::Point kMaximum{20, 34};

// A key by its keysym, virtual code and characters, Shift held or not.
struct Key {
  std::uint32_t keysym;
  std::uint16_t code;
  char32_t character;
  bool shift;
};
// One table feeds both kinds of input: the scripted user takes the code and character, the X input
// only the keysym and Shift. That is why the first entry pairs the unshifted keysym m with the
// character M.
constexpr Key kName[] = {{XKB_KEY_m, 46, U'M', true}, {XKB_KEY_o, 31, U'o', false}, {XKB_KEY_s, 1, U's', false},
                         {XKB_KEY_s, 1, U's', false}, {XKB_KEY_w, 13, U'w', false}, {XKB_KEY_i, 34, U'i', false},
                         {XKB_KEY_c, 8, U'c', false}, {XKB_KEY_k, 40, U'k', false}};
// End puts the caret behind the number's text, so the two sevens are appended: "4" becomes "477",
// which is the value the test expects.
constexpr Key kDigits[] = {{XKB_KEY_End, 119, 0xF72B, false}, {XKB_KEY_7, 26, U'7', false}, {XKB_KEY_7, 26, U'7', false}};
constexpr Key kSecond[] = {{XKB_KEY_2, 19, U'2', false}, {XKB_KEY_4, 21, U'4', false}};

// The scripted user gets Shift as a modifier on the key's own events, with no separate Shift key
// press.
void type(ak::ScriptedUser& u, Key const* keys, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::u32string chars(1, keys[i].character);
    const std::uint32_t mods = keys[i].shift ? ak::kShiftKey : 0;
    u.keyDown(keys[i].code, chars, mods).keyUp(keys[i].code, chars, mods);
  }
}

// Here Shift is a real key, pressed before the character and released straight after it. Left
// down, it would turn the rest of "Mosswick" into capitals.
void type(vttest::XInput& input, Key const* keys, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i].shift) input.key(XKB_KEY_Shift_L, true);
    input.key(keys[i].keysym, true);
    input.key(keys[i].keysym, false);
    if (keys[i].shift) input.key(XKB_KEY_Shift_L, false);
  }
}

void click(ak::ScriptedUser& u, ak::Point p) { u.mouseMove(p).mouseDown(p).mouseUp(p); }


// The test's own X server, a connection to drive it and the X backend on it
// (null when the server did not start).
struct OwnDisplay {
  vttest::Xvfb server;
  // The order of the members matters: input and x11 are initialised from the server's display
  // name, and on destruction the input connection goes before the server does.
  vttest::XInput input{server.display()};
  ak::X11Backend* x11 = server.display().empty() || !input.ok() ? nullptr : vttest::UseX11Backend(server.display());
};

class ToolkitDialogOnX11 : public tktest::VideoApplicationTest {
 protected:
  void SetUp() override {
    // Nothing in these tests advances this clock, hence the "0 " that starts each expected line.
    log.clock = std::make_shared<rl::ManualClock>();  // read by the log only: every line at 0
    VideoApplicationTest::SetUp();
  }
  ScenarioLog log;
};

}  // namespace

TEST_F(ToolkitDialogOnX11, ClicksAndKeysFillTheFieldsChooseFromTheMenuAndEndWithOK) {
  auto& app = ak::Application::shared();
  // Both runs are held to this one list. The number field adds no focus line, so a click on it
  // shows up only through its menu.
  const std::vector<std::string> expected = {"0 focus edit1", "0 menu 42", "0 focus edit2", "0 OnOK"};

  // Headless, by the scripted user.
  std::shared_ptr<gfx::Image> headless;
  {
    // The reference is good only until another backend is set, which OwnDisplay does further down,
    // so it is confined to this block.
    auto& backend = static_cast<ak::HeadlessBackend&>(app.setBackend(std::make_unique<ak::HeadlessBackend>()));
    auto& u = backend.user();
    FieldsDialog dialog(&log);
    // The dialog is not open yet: these calls queue up a script that plays once DoModal is
    // running.
    click(u, kEdit1);
    type(u, kName, std::size(kName));
    click(u, kNumber);
    type(u, kDigits, std::size(kDigits));
    u.mouseMove(kNumber).rightMouseDown(kNumber).rightMouseUp(kNumber).chooseMenuItem({"Maximum"});
    click(u, kEdit2);
    type(u, kSecond, std::size(kSecond));
    // Leaves the pointer over the rounded button so that it is drawn hot in the snapshot, as it is
    // when the X window is captured. Without this the two pictures would differ.
    u.mouseMove(kRounded);
    u.keyDown(ak::keys::kReturn, U"\r").keyUp(ak::keys::kReturn, U"\r");
    ASSERT_TRUE(dialog.DoModal(nullptr, L"Every Control", false));
    EXPECT_EQ(log.lines, expected);
    EXPECT_STREQ(dialog.edit1->GetText(), L"Mosswick");
    EXPECT_STREQ(dialog.edit2->GetText(), L"24");
    EXPECT_EQ(dialog.value.GetInt(), 477);
    headless = dialog.picture;
  }
  ASSERT_TRUE(headless);
  // The log belongs to the fixture and would otherwise carry the headless run's lines into the
  // second comparison.
  log.lines.clear();

  // On the X server, through its test extension.
  OwnDisplay display;
  ASSERT_TRUE(display.x11) << "no X server";
  vttest::Xvfb& server = display.server;
  vttest::XInput& input = display.input;
  ak::X11Backend* x11 = display.x11;

  FieldsDialog dialog(&log);
  vttest::WindowState state;
  std::shared_ptr<gfx::Image> shown;
  // True once the window exists, is key and is viewable on the server; the null test has to come
  // first because windowId takes a reference. It serves again after the menu, since the dialog is
  // not key while the menu's window is.
  auto dialogShown = [&] {
    ak::Window* w = dialog.GetWindowHandle();
    return w && app.keyWindow() == w && input.window(x11->windowId(*w)).viewable;
  };
  // Turns a content point into screen coordinates from the position the first step stored in
  // state, so it must not be used before that step. With the window at (100, 50), kEdit1 becomes
  // (210, 81).
  auto at = [&](ak::Point p) { return std::pair{state.x + int(p.x), state.y + int(p.y)}; };
  // Set up before DoModal because the steps have to run inside it. The last function is for a
  // timeout: it presses Escape so that the dialog ends and the test can report the failure instead
  // of hanging.
  vttest::Steps user(
      {{dialogShown,
        [&] {
          state = input.window(x11->windowId(*dialog.GetWindowHandle()));
          auto [x1, y1] = at(kEdit1);
          input.click(x1, y1);
          type(input, kName, std::size(kName));
          auto [xn, yn] = at(kNumber);
          input.click(xn, yn);
          type(input, kDigits, std::size(kDigits));
          // Button 3 is the right button in X, and opens the context menu.
          input.click(xn, yn, 3);
        }},
       {[&] {  // the menu
          ak::Window* w = app.keyWindow();
          return w && w != dialog.GetWindowHandle() && input.window(x11->windowId(*w)).viewable;
        },
        [&] {
          // The menu is a window of its own, so its position is read afresh and kMaximum is
          // counted from its corner, not the dialog's.
          const auto menu = input.window(x11->windowId(*app.keyWindow()));
          input.click(menu.x + int(kMaximum.x), menu.y + int(kMaximum.y));
        }},
       {dialogShown,
        [&] {
          auto [x2, y2] = at(kEdit2);
          input.click(x2, y2);
          type(input, kSecond, std::size(kSecond));
          auto [xr, yr] = at(kRounded);
          input.move(xr, yr);
        }},
       {[&] { return dialog.rounded->IsHot() && std::wstring(dialog.edit2->GetText()) == L"24"; },
        [&] {
          // The capture has to come before Return, which closes the dialog and takes its window
          // away. The step's condition has already waited for the hover and the last typed digit,
          // so the picture is not of a half-filled dialog.
          x11->sync();
          shown = input.capture(x11->windowId(*dialog.GetWindowHandle()));
          input.key(XKB_KEY_Return, true);
          input.key(XKB_KEY_Return, false);
        }}},
      [&] { input.key(XKB_KEY_Escape, true), input.key(XKB_KEY_Escape, false); });
  EXPECT_TRUE(dialog.DoModal(nullptr, L"Every Control", false));
  EXPECT_TRUE(user.done()) << "the steps timed out";
  EXPECT_EQ(state.title, "Every Control");
  EXPECT_EQ(state.width, 400);
  EXPECT_EQ(state.height, 220);
  EXPECT_EQ(log.lines, expected);
  EXPECT_STREQ(dialog.edit1->GetText(), L"Mosswick");
  EXPECT_STREQ(dialog.edit2->GetText(), L"24");
  EXPECT_EQ(dialog.value.GetInt(), 477);
  EXPECT_EQ(dialog.GetResult(), 1);

  ASSERT_TRUE(shown);
  // Both pictures are written before they are compared, so they are there to look at when a check
  // below fails.
  std::filesystem::create_directories(VT_TOOLKIT_OUTPUT_DIR);
  shown->writePng(std::filesystem::path(VT_TOOLKIT_OUTPUT_DIR) / "dialog_x11.png");
  headless->writePng(std::filesystem::path(VT_TOOLKIT_OUTPUT_DIR) / "dialog_headless.png");
  ASSERT_EQ(shown->width(), headless->width());
  ASSERT_EQ(shown->height(), headless->height());
  const auto d = gfxtest::difference(*shown, *headless, 8);
  // Two limits work together: the first allows few pixels to be far off, 176 for a picture of 400
  // × 220 (88000 / 500), and the mean catches a slight change spread over the whole picture.
  EXPECT_LE(d.far, shown->width() * shown->height() / 500) << "mean difference " << d.mean;
  EXPECT_LT(d.mean, 0.5);
}

TEST_F(ToolkitDialogOnX11, ADisplayThatGoesAwayCancelsTheDialogAndItsMenu) {
  OwnDisplay display;
  ASSERT_TRUE(display.x11) << "no X server";
  vttest::Xvfb& server = display.server;
  vttest::XInput& input = display.input;
  ak::X11Backend* x11 = display.x11;
  auto& app = ak::Application::shared();
  FieldsDialog dialog(&log);
  vttest::Steps user({{[&] {
                         ak::Window* w = dialog.GetWindowHandle();
                         return w && app.keyWindow() == w && input.window(x11->windowId(*w)).viewable;
                       },
                       [&] {
                         const auto s = input.window(x11->windowId(*dialog.GetWindowHandle()));
                         input.click(s.x + int(kNumber.x), s.y + int(kNumber.y), 3);
                       }},
                      {[&] { return app.keyWindow() != dialog.GetWindowHandle(); }, [&] { server.kill(); }}},
                     [&] { server.kill(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Going", false));
  // The timeout function kills the server as well, so a cancelled dialog alone does not prove that
  // the menu had opened; this does.
  EXPECT_TRUE(user.done());
  // Bounds the whole run, so a modal loop that lingers after the connection is lost fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The menu chose nothing (the bridge hands the control 0), the dialog
  // was cancelled.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 menu 0", "0 OnCancel"}));
  EXPECT_FALSE(x11->connected());
}

namespace {

class PreferencesCountingApp : public CVideoApplication {
 public:
  explicit PreferencesCountingApp(ScenarioLog* log) : CVideoApplication(VT_NS::dc::manager::Settings{}), m_log(log) {}
  // Logs the call in place of opening the preferences, so the test can wait for the line and no
  // second dialog gets in the way.
  void ShowPreferences() override { m_log->add("preferences"); }

 private:
  ScenarioLog* m_log;
};

}  // namespace

// On the server too: Option (Alt) held starts the reset mode and its release
// stops it; Control-comma (Command-comma) opens the preferences.
TEST_F(ToolkitDialogOnX11, TheOptionKeyAndTheMenuKeyEquivalentsReachTheDialog) {
  OwnDisplay display;
  ASSERT_TRUE(display.x11) << "no X server";
  vttest::Xvfb& server = display.server;
  vttest::XInput& input = display.input;
  ak::X11Backend* x11 = display.x11;
  // Takes the place of the application SetUp made, and TearDown destroys it. The log is a fixture
  // member and so outlives it.
  CApplicationGlobalsInternal::app = std::make_unique<PreferencesCountingApp>(&log);
  struct Main : ScenarioDialog {
    using ScenarioDialog::ScenarioDialog;
    // Starts are recorded as true and stops as false, so one press and release of Option gives
    // true, false.
    void StartResetMode() override { resets.push_back(true); }
    void StopResetMode() override { resets.push_back(false); }
    std::vector<bool> resets;
  } dialog(&log);
  CApplicationGlobalsInternal::app->SetMainWindow(&dialog);
  auto& app = ak::Application::shared();
  auto has = [&](const char* line) { return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end(); };
  vttest::Steps user({{[&] {
                         ak::Window* w = dialog.GetWindowHandle();
                         return w && app.keyWindow() == w && input.window(x11->windowId(*w)).viewable;
                       },
                       [&] {
                         // Drops whatever was recorded while the dialog opened; the next step
                         // waits for a non-empty list and must see only what the Alt press causes.
                         dialog.resets.clear();
                         input.key(XKB_KEY_Alt_L, true);
                       }},
                      {[&] { return !dialog.resets.empty(); }, [&] { input.key(XKB_KEY_Alt_L, false); }},
                      {[&] { return !dialog.resets.empty() && !dialog.resets.back(); },
                       [&] {
                         // Control stays down around the whole comma press, so the comma arrives
                         // with the modifier set.
                         input.key(XKB_KEY_Control_L, true);
                         input.key(XKB_KEY_comma, true);
                         input.key(XKB_KEY_comma, false);
                         input.key(XKB_KEY_Control_L, false);
                       }},
                      {[&] { return has("0 preferences"); }, [&] { input.key(XKB_KEY_Escape, true); input.key(XKB_KEY_Escape, false); }}},
                     [&] { server.kill(); });
  EXPECT_FALSE(dialog.DoModal(nullptr, L"Keys", false));
  EXPECT_TRUE(user.done());
  // The dialog is a local and goes before TearDown resets the application, which must not be left
  // pointing at it.
  CApplicationGlobalsInternal::app->SetMainWindow(nullptr);
  // Must stop the test here, as front() on an empty vector is undefined. The count is a minimum
  // because key repeat may give true, true, false.
  ASSERT_GE(dialog.resets.size(), 2u);
  EXPECT_TRUE(dialog.resets.front());  // Alt down (a held key may repeat it)
  EXPECT_NE(std::find(dialog.resets.begin(), dialog.resets.end(), false), dialog.resets.end());  // Alt up
  EXPECT_TRUE(has("0 preferences"));
}
