// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// Alerts and panels drawn by us, driven by the headless scripted user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/appkit.h"
#include "platform/appkit_drawn.h"
#include "platform/runloop.h"
#include "view_menu.h"

namespace ak = vtplatform::appkit;
namespace rl = vtplatform::runloop;
namespace fs = std::filesystem;
using ak::Point;

namespace {

// Runs the drawn alerts, panels and menus to their answers with no display. A test queues keys and
// clicks with the scripted user, calls one of the blocking RunDrawn functions, and compares the
// returned answer and the windows left on the screen. Input that depends on the window's own
// layout cannot be queued beforehand, so an AtStart timer queues it from inside the modal run,
// where the window exists. When the queue runs dry, the run ends with the answer for no choice.
// The fixture gives each test a fresh headless backend, and the loops over cases clear the queue
// in between.
class Drawn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application owns the backend; this pointer only borrows it and holds until the next
    // setBackend call. The cast relies on setBackend returning the backend just installed.
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  ak::ScriptedUser& user() { return backend->user(); }
  ak::HeadlessBackend* backend = nullptr;
};

// Runs `f` as soon as the next modal run starts.
class AtStart {
 public:
  // The zero delay makes the timer due as soon as a run loop turns, and the zero interval makes it
  // fire once. It holds a raw pointer to this object, so the object must stay where it was built,
  // and it must be built before the blocking call it is meant to act in.
  explicit AtStart(std::function<void()> f) : _f(std::move(f)) {
    _id = rl::RunLoop::current()->add_timer(rl::Duration(0), rl::Duration(0),
                                            [](rl::TimerId, void* me) { static_cast<AtStart*>(me)->_f(); }, this);
  }
  // Cancels a timer that may still be waiting, since its callback would otherwise use a destroyed
  // object.
  ~AtStart() { rl::remove_timer(_id); }

 private:
  std::function<void()> _f;
  rl::TimerId _id;
};

// Uses the window's content coordinates, which are those the scripted clicks take: a frame at x 20
// and 80 wide gives x 60.
Point centreOf(ak::View const* v) {
  const auto r = v->frameInContent();
  return {r.x + r.width / 2, r.y + r.height / 2};
}

// Only the buttons vary between the tests; their order decides both the answer and the layout.
ak::AlertRequest alert(std::vector<std::string> buttons) {
  return {"The LUT folder cannot be read.", "Choose another folder in the preferences.", std::move(buttons)};
}

}  // namespace

// Answers count from 1000 in the order of the buttons. With three buttons Return gives 1000 for
// the first, Escape 1001 for Cancel, and a queue that ends without a choice gives 1002, the last
// button. With a single button Escape gives 1000 as well, and an empty list behaves as one OK
// button.
TEST_F(Drawn, AlertsAnswerTheButtonPressedOrTheirKeys) {
  const std::vector<std::string> three = {"Save", "Cancel", "Don't Save"};
  struct Case {
    char const* name;
    std::vector<std::string> buttons;
    std::function<void(ak::ScriptedUser&)> act;
    int answer;
  } const cases[] = {
      {"return", three, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kReturn, U"\r"); }, 1000},
      {"escape", three, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kEscape, U"\x1b"); }, 1001},
      {"escape, one button", {"OK"}, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kEscape, U"\x1b"); }, 1000},
      {"other keys, then nothing", three, [](ak::ScriptedUser& u) { u.keyDown(0, U"a"); }, 1002},
      {"no buttons: OK", {}, [](ak::ScriptedUser& u) { u.keyDown(ak::keys::kReturn, U"\r"); }, 1000},
  };
  for (auto const& c : cases) {
    // Drops what an earlier case left queued, so that its events cannot answer this alert.
    user().clear();
    // Only queues the events; they are delivered once the alert's modal run below asks for them.
    c.act(user());
    EXPECT_EQ(ak::RunDrawnAlert(alert(c.buttons)), c.answer) << c.name;
    // A modal window left set, or a window left ordered, would carry over into the next case.
    EXPECT_EQ(ak::Application::shared().modalWindow(), nullptr);
    EXPECT_TRUE(ak::Application::shared().orderedWindows().empty()) << c.name;
  }
}

TEST_F(Drawn, AClickOnAButtonAnswersItsIndexAndItsWindowIsLaidOut) {
  std::vector<ak::Rect> frames;
  // The frames are known only once the alert has laid itself out, so they are copied inside the
  // modal run and compared after it.
  AtStart look([&] {
    ak::Window* w = ak::Application::shared().modalWindow();
    // An ASSERT in a lambda leaves only the lambda. The size check on the frames after the run is
    // what stops the test from indexing an empty vector.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->level(), ak::kModalPanelLevel);
    // The subviews are taken to be the buttons alone, in the order of the request, so index 1 is
    // Cancel.
    auto const& views = w->contentView()->subviews();
    ASSERT_EQ(views.size(), 3u);
    for (auto* v : views) frames.push_back(v->frameInContent());
    // Pressed on the third, released outside: nothing; then a click on the second.
    user().mouseDown(centreOf(views[2])).mouseUp({1, 1}).click(centreOf(views[1]));
  });
  // 1000 + 1 for the second button. Had the release outside still counted for the third, the
  // answer would be 1002.
  EXPECT_EQ(ak::RunDrawnAlert(alert({"Save", "Cancel", "Don't Save"})), 1001);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_GT(frames[0].x, frames[1].x);  // the default on the right
  EXPECT_GT(frames[1].x, frames[2].x);
  EXPECT_EQ(frames[0].y, frames[2].y);
  // 420 is the alert's width, so the default button must end at x 400 or before, at least 20 short
  // of the edge.
  EXPECT_LE(frames[0].right(), 420 - 20);
}

namespace {

// A folder with two sub-folders, files of two kinds and a hidden file.
struct Folder {
  fs::path root;
  // Starts from an empty folder even when a former run was cut short, because the row numbers used
  // by the cases depend on exactly these names. The directories come before the files, as an
  // ofstream creates no missing directory for sub/inner.cube.
  Folder() {
    root = fs::path(std::getenv("VT_TEST_TMP") ? std::getenv("VT_TEST_TMP") : "/tmp") / "drawn_panel";
    fs::remove_all(root);
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "zed");
    // Each stream is a temporary, closed at the end of its statement, so the file is complete
    // before a panel lists the folder.
    for (auto name : {"a.cube", "B.CUBE", "b.txt", ".hidden.cube", "sub/inner.cube"}) std::ofstream(root / name) << "x";
  }
  ~Folder() { fs::remove_all(root); }
};

// Without extensions the file filter is off: b.txt is then listed, as the case that goes up and
// back relies on.
ak::PanelRequest panel(ak::PanelKind kind, fs::path const& dir, std::vector<std::string> ext = {}) {
  ak::PanelRequest p;
  p.kind = kind;
  p.directory = dir;
  p.allowedExtensions = std::move(ext);
  return p;
}

// The list begins 36 below the top, its rows are 20 high and the extra 10 aims at the middle:
// row(3) is y 106. Row 0 is the entry for the parent folder.
Point row(int n) { return {40, 36 + 20.0 * n + 10}; }  // the list's rows, in content coordinates

}  // namespace

// Each case is a script and the path it must yield. Folders come before files, names sort by
// character code so that B.CUBE precedes a.cube, and the hidden file is left out. The rows change
// with the folder: inside sub the list is "..", deeper, inner.cube, so row(2) there is inner.cube.
TEST_F(Drawn, PanelsChooseFilesFoldersAndNames) {
  Folder f;
  auto down = [](ak::ScriptedUser& u, int n) {
    // Nothing is selected at first, so the first Down lands on row 0 and five of them reach row 4,
    // a.cube. Entering another folder starts the count again.
    for (int i = 0; i < n; ++i) u.keyDown(ak::keys::kDown, U"\uF701");
  };
  const auto ret = U"\r";
  // Rows: "..", "sub", "zed", then allowed files: "B.CUBE", "a.cube".
  struct Case {
    char const* name;
    ak::PanelRequest request;
    std::function<void(ak::ScriptedUser&)> act;
    std::optional<fs::path> answer;
  } const cases[] = {
      {"a file by keys", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { down(u, 5), u.keyDown(ak::keys::kReturn, ret); }, f.root / "a.cube"},
      {"extensions ignore case", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(3)).click(row(3), 2); }, f.root / "B.CUBE"},
      {"into a folder by a double click", panel(ak::PanelKind::OpenFile, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(1)).click(row(1), 2).click(row(2)).click(row(2), 2); },
       f.root / "sub" / "inner.cube"},
      {"up and back", panel(ak::PanelKind::OpenFile, f.root / "sub"),
       [&](ak::ScriptedUser& u) { down(u, 1), u.keyDown(ak::keys::kReturn, ret), down(u, 6), u.keyDown(36, ret); },
       f.root / "b.txt"},  // "..", sub, zed, B.CUBE, a.cube, b.txt
      {"a folder selected", panel(ak::PanelKind::OpenFolder, f.root),
       [&](ak::ScriptedUser& u) { u.click(row(2)).keyDown(ak::keys::kReturn, ret); }, f.root / "zed"},
      {"the folder shown", panel(ak::PanelKind::OpenFolder, f.root),
       [&](ak::ScriptedUser& u) { u.click(row(1)).click(row(1), 2).keyDown(ak::keys::kReturn, ret); }, f.root / "sub"},
      {"a name typed", panel(ak::PanelKind::Save, f.root),
       [&](ak::ScriptedUser& u) {
         // The name starts as lut; typing appends two letters and an x, and Delete takes the x off
         // again.
         u.keyDown(0, U"\u00e4").keyDown(1, U"s").keyDown(7, U"x").keyDown(ak::keys::kDelete, U"\x7f");
         u.keyDown(ak::keys::kReturn, ret);
       },
       f.root / "lut\u00e4s"},
      {"escape", panel(ak::PanelKind::OpenFile, f.root),
       [&](ak::ScriptedUser& u) { down(u, 4), u.keyDown(ak::keys::kEscape, U"\x1b"); }, std::nullopt},
      {"no answer", panel(ak::PanelKind::Save, f.root), [&](ak::ScriptedUser&) {}, std::nullopt},
      {"a typed name takes the allowed type", panel(ak::PanelKind::Save, f.root, {"cube", "3dl"}),
       [&](ak::ScriptedUser& u) { u.keyDown(ak::keys::kReturn, ret); }, f.root / "lut.cube"},
      {"a file that exists is replaced when the question says so", panel(ak::PanelKind::Save, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(4)).keyDown(ak::keys::kReturn, ret).keyDown(ak::keys::kReturn, ret); },
       f.root / "a.cube"},
      {"a question cancelled keeps the panel for another name", panel(ak::PanelKind::Save, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) {
         // Row 4 puts a.cube in the name, Return raises the question and Escape refuses it. The
         // panel is still open for the next line, which takes B.CUBE and accepts the question with
         // Return, its first button.
         u.click(row(4)).keyDown(ak::keys::kReturn, ret).keyDown(ak::keys::kEscape, U"\x1b");
         u.click(row(3)).keyDown(ak::keys::kReturn, ret).keyDown(ak::keys::kReturn, ret);
       },
       f.root / "B.CUBE"},
      {"a question left unanswered replaces nothing", panel(ak::PanelKind::Save, f.root, {"cube"}),
       [&](ak::ScriptedUser& u) { u.click(row(4)).keyDown(ak::keys::kReturn, ret); }, std::nullopt},
      {"a close box", panel(ak::PanelKind::OpenFolder, f.root), [&](ak::ScriptedUser& u) { u.closeBox(); },
       std::nullopt},
  };
  // Copied, not referenced, because the request of a save case gets its file name below.
  for (auto c : cases) {
    user().clear();
    c.act(user());
    // Save cases start from lut, which is why a bare Return ends in lut.cube, with the first of
    // the allowed types. Setting it after the script is queued does no harm, as nothing is
    // delivered before the panel runs.
    if (c.request.kind == ak::PanelKind::Save) c.request.fileName = "lut";
    EXPECT_EQ(ak::RunDrawnPanel(c.request), c.answer) << c.name;
    EXPECT_TRUE(ak::Application::shared().orderedWindows().empty()) << c.name;
  }
}

namespace {

using vttest::viewMenu;

// One point in each root row, in the root window's content coordinates; the y values are the row
// centres that viewMenu's layout gives. A sub-menu item is reached by adding the root's width to
// x.
constexpr Point kGrid{10, 14}, kUndo{10, 34}, kSeparator{10, 48}, kZoom{10, 63}, kReset{10, 83};

}  // namespace

// An answer is the path of indices from the root menu down: {4} is Reset, {3, 1} is the second
// entry of Zoom, and an empty path means that nothing was chosen. The separator and the disabled
// item count as indices too.
TEST_F(Drawn, MenusAnswerTheItemChosenByPointerOrKeys) {
  ak::Window parent({100, 100, 400, 300}, ak::kTitled);
  // The parent stays ordered through the whole loop, so it is the one window expected after each
  // menu.
  parent.orderFront();
  using Act = std::function<void(ak::ScriptedUser&, double rootWidth)>;
  // Sends both halves of a tap. A menu that acted on the release as well would move two items for
  // one tap.
  auto keyDown = [](ak::ScriptedUser& u, std::uint16_t code) { u.keyDown(code).keyUp(code); };
  struct Case {
    char const* name;
    Act act;
    ak::MenuChoice answer;
  } const cases[] = {
      {"a click", [](ak::ScriptedUser& u, double) { u.mouseMove(kGrid).click(kGrid); }, {0}},
      {"the opening press's release, unmoved", [](ak::ScriptedUser& u, double) { u.mouseUp(kGrid); }, {}},
      {"pressed, dragged and released", [](ak::ScriptedUser& u, double) { u.mouseDrag(kZoom).mouseDrag(kReset).mouseUp(kReset); },
       {4}},
      {"a disabled item, then another",
       [](ak::ScriptedUser& u, double) { u.click(kUndo).click(kSeparator).rightMouseDown(kReset).rightMouseUp(kReset); },
       {4}},
      {"into a sub-menu by the pointer",
       [](ak::ScriptedUser& u, double w) { u.mouseMove(kZoom).mouseMove({w + 20, 63}).mouseMove({w + 20, 83}).click({w + 20, 83}); },
       {3, 1}},
      {"a sub-menu's own row chooses nothing", [](ak::ScriptedUser& u, double) { u.click(kZoom); }, {}},
      {"leaving a sub-menu for another row closes it",
       [](ak::ScriptedUser& u, double w) { u.mouseMove(kZoom).mouseMove(kGrid).click({w + 20, 63}); }, {}},
      {"down skips the disabled item and the separator, right opens",
       [&](ak::ScriptedUser& u, double) {
         // Down takes Grid, then skips Undo and the separator to Zoom; Right opens its sub-menu
         // with Fit selected, and the last Down moves on to 100 %.
         for (int k : {ak::keys::kDown, ak::keys::kDown, ak::keys::kRight, ak::keys::kDown}) keyDown(u, std::uint16_t(k));
         keyDown(u, ak::keys::kReturn);
       },
       {3, 1}},
      {"left closes the sub-menu",
       [&](ak::ScriptedUser& u, double) {
         // Return on Zoom opens the sub-menu instead of choosing. Left goes back to the Zoom row,
         // so the next Down reaches Reset.
         for (int k : {ak::keys::kDown, ak::keys::kDown, ak::keys::kReturn, ak::keys::kLeft, ak::keys::kDown})
           keyDown(u, std::uint16_t(k));
         keyDown(u, 49);  // Space
       },
       {4}},
      {"up from nothing wraps to the last", [&](ak::ScriptedUser& u, double) { keyDown(u, ak::keys::kUp), keyDown(u, 76); }, {4}},
      {"escape", [&](ak::ScriptedUser& u, double) { keyDown(u, ak::keys::kDown), keyDown(u, ak::keys::kEscape); }, {}},
      {"a press outside", [](ak::ScriptedUser& u, double) { u.mouseMove(kGrid).mouseDown({-30, -30}).mouseUp({-30, -30}); }, {}},
      {"a press in the window below",
       [&](ak::ScriptedUser& u, double) { u.mouseMove(kGrid).mouseDown({300, 250}, 1, 0, &parent); }, {}},
      {"a close box", [&](ak::ScriptedUser& u, double) { u.mouseMove(kGrid).closeBox(&parent); }, {}},
      {"no events", [](ak::ScriptedUser&, double) {}, {}},
  };
  for (auto const& c : cases) {
    user().clear();
    double width = 0;
    // Queued from inside the run because the sub-menu points need the root's width, known only
    // once the menu is up. The key window during the run is the root menu, not the parent.
    AtStart start([&] {
      ak::Window* root = ak::Application::shared().keyWindow();
      ASSERT_NE(root, nullptr);
      width = root->frame().width;
      c.act(user(), width);
    });
    ak::MenuRequest request{viewMenu(), &parent, {50, 40}};
    EXPECT_EQ(ak::RunDrawnMenu(request), c.answer) << c.name;
    // Shows that the lambda ran past its ASSERT; otherwise the cases with an empty answer would
    // pass without any input.
    EXPECT_GT(width, 0) << c.name;
    const auto windows = ak::Application::shared().orderedWindows();
    // Root and sub-menu must both be gone, whichever way the menu ended.
    EXPECT_EQ(windows, std::vector<ak::Window*>{&parent}) << c.name;
  }
}

// Frames count from the bottom of the screen, while the point counts from the top of the parent's
// content. For {50, 40} the root's top edge is at 875 - 40 = 835 and, being 97 high, its y is 738.
// For {50, 860} the same sum gives -82, which is raised to 0.
TEST_F(Drawn, AMenuOpensAtItsPointOnTheScreenAndASubMenuBesideItsRow) {
  ak::Window parent({0, 0, 1440, 875}, ak::kBorderless);  // the whole visible frame
  parent.orderFront();
  struct Case {
    char const* name;
    Point at;           // in the parent's content
    double left, bottom;  // the root's frame; left < 0: ends at the point instead
    bool submenuRight;
  } const cases[] = {
      {"where asked", {50, 40}, 50, 875 - 40 - 97, true},
      {"too near the right: leftwards, the sub-menu too", {1430, 40}, -1, 875 - 40 - 97, false},
      {"kept above the bottom", {50, 860}, 50, 0, true},
  };
  for (auto const& c : cases) {
    user().clear();
    std::vector<ak::Rect> frames;
    // Takes the root's frame as the first entry; the poll below adds the sub-menu's as the second.
    AtStart start([&] {
      frames.push_back(ak::Application::shared().keyWindow()->frame());
      // Up from no selection wraps to Reset, the next Up is Zoom, and Right opens it.
      user().keyDown(ak::keys::kUp).keyDown(ak::keys::kUp).keyDown(ak::keys::kRight);  // Zoom, opened
      // Keeps the menu open for several ticks of the one-millisecond poll. Without the pause the
      // queue would run dry and the menu could close before the poll sees its sub-menu.
      user().wait(std::chrono::milliseconds(20));
    });
    // The sub-menu's frame, once it shows.
    auto poll = rl::RunLoop::current()->add_timer(
        std::chrono::milliseconds(1), std::chrono::milliseconds(1),
        [](rl::TimerId, void* f) {
          auto& frames = *static_cast<std::vector<ak::Rect>*>(f);
          auto windows = ak::Application::shared().orderedWindows();
          // Three windows are the parent, the root and the sub-menu, the frontmost first. The size
          // check takes the frame once only, and not before the root's.
          if (windows.size() == 3 && frames.size() == 1) frames.push_back(windows.front()->frame());
        },
        &frames);
    ak::MenuRequest request{viewMenu(), &parent, c.at};
    EXPECT_EQ(ak::RunDrawnMenu(request), ak::MenuChoice{}) << c.name;
    // The timer repeats and holds a pointer to frames, so it goes before the ASSERT below can
    // leave the loop.
    rl::remove_timer(poll);
    ASSERT_EQ(frames.size(), 2u) << c.name;
    const ak::Rect root = frames[0], sub = frames[1];
    if (c.left >= 0)
      EXPECT_EQ(root.x, c.left) << c.name;
    else
      EXPECT_EQ(root.right(), c.at.x) << c.name;
    EXPECT_EQ(root.y, c.bottom) << c.name;
    // 4 above, four rows of 20, the separator's 9 and 4 below make 97; the sub-menu's two rows
    // make 4 + 40 + 4 = 48.
    EXPECT_EQ(root.height, 97) << c.name;
    EXPECT_EQ(sub.height, 48) << c.name;
    // With upward coordinates bottom() is the upper edge on the screen. The Zoom row starts 53
    // below the root's top and the sub-menu's first row 4 below its own, hence 53 - 4 = 49.
    EXPECT_EQ(sub.bottom(), root.bottom() - 49) << c.name << ": level with its row";
    // Beside the root on either side, the two frames may overlap by up to 2.
    if (c.submenuRight)
      EXPECT_GE(sub.x, root.right() - 2) << c.name;
    else
      EXPECT_LE(sub.right(), root.x + 2) << c.name;
  }
}
