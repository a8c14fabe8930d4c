// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/appkit.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/appkit_widgets.h"
#include "platform/runloop.h"
#include "testsupport/temp_dir.h"

namespace ak = vtplatform::appkit;
using ak::Point;
using ak::Rect;

namespace {

// The fixture every test here runs on. SetUp installs a new HeadlessBackend in the shared
// Application, so a script, cursor list or screen set left by one test does not reach the next.
// The Application itself is shared by all tests, which is why tests must leave nothing of their
// own behind in it.
class AppKit : public ::testing::Test {
 protected:
  void SetUp() override {
    // setBackend takes over the unique_ptr and hands back a reference to the base type. The
    // downcast is valid because the object just passed in is a HeadlessBackend.
    backend = &static_cast<ak::HeadlessBackend&>(
        ak::Application::shared().setBackend(std::make_unique<ak::HeadlessBackend>()));
  }
  ak::Application& app() { return ak::Application::shared(); }
  ak::ScriptedUser& user() { return backend->user(); }
  // Not owned. It keeps pointing at the backend from SetUp even when a test installs another, so
  // such a test must not go on using it or user().
  ak::HeadlessBackend* backend = nullptr;
};

// Records what reaches a view; stops the modal run on a given key.
struct Recorder : ak::EventHandler {
  // Values are copied out of the event, because the tests check them only after the modal run has
  // returned.
  struct Seen {
    ak::EventType type;
    Point local;
    int clicks;
    std::uint32_t modifiers;
    double dx, dy;
    std::uint16_t key;
  };
  std::vector<Seen> seen;
  bool take = true;
  bool handleEvent(ak::View&, ak::Event const& e, Point local) override {
    seen.push_back({e.type, local, e.clickCount, e.modifiers, e.deltaX, e.deltaY, e.keyCode});
    // The event is recorded before the run is stopped, so the Escape itself counts among those
    // seen. The 7 is what runModal then returns.
    if (e.type == ak::EventType::KeyDown && e.keyCode == ak::keys::kEscape) ak::Application::shared().stopModal(7);
    return take;
  }
};

}  // namespace

// Screen coordinates grow upwards and a window's origin is its lower left corner. The title bar
// therefore adds to the frame's height above the content and leaves the content's y at 200.
// Rect::bottom(), the far end in y, is thus the top edge on the screen.
TEST_F(AppKit, FrameAndContentDifferByTheTitleBar) {
  ak::Window titled({100, 200, 300, 150}, ak::kTitled | ak::kClosable);
  EXPECT_EQ(titled.titleBarHeight(), ak::kTitleBarHeight);
  EXPECT_EQ(titled.frame().height, 150 + ak::kTitleBarHeight);
  EXPECT_EQ(titled.contentRect().y, 200);
  EXPECT_EQ(titled.contentView()->frame().height, 150);
  ak::Window bare({0, 0, 50, 40}, ak::kBorderless);
  EXPECT_EQ(bare.titleBarHeight(), 0);
  EXPECT_EQ(bare.frame().height, 40);

  // A new content size keeps the top edge.
  const double top = titled.frame().bottom();
  // The content shrinks from 150 to 100, so the frame's y has to rise by 50, from 200 to 250, for
  // the top edge to stay where it was.
  titled.setContentSize({400, 100});
  EXPECT_EQ(titled.frame().bottom(), top);
  EXPECT_EQ(titled.contentSize().width, 400);
  EXPECT_EQ(titled.contentView()->frame().height, 100);
}

// The headless screen's visible frame is 1440 by 875. The first zoom fills it, the second returns
// to the frame held before, and a third under a maximum size stops at that maximum.
TEST_F(AppKit, ZoomFillsTheVisibleFrameWithinTheMaximumAndToggles) {
  ak::Window w({10, 10, 200, 100}, ak::kTitled | ak::kResizable);
  const Rect before = w.frame();
  w.zoom();
  EXPECT_TRUE(w.isZoomed());
  EXPECT_EQ(w.frame().width, 1440);
  EXPECT_EQ(w.frame().height, 875);
  w.zoom();
  EXPECT_FALSE(w.isZoomed());
  EXPECT_EQ(w.frame().x, before.x);
  EXPECT_EQ(w.frame().height, before.height);
  w.setMaxSize({600, 400});
  w.zoom();
  EXPECT_EQ(w.frame().width, 600);
  // A height capped at 400 has to go with a y of 475 here: the window is held to the top of the
  // visible frame, not to its origin.
  EXPECT_EQ(w.frame().bottom(), 875);  // stays under the menu bar
}

TEST_F(AppKit, AWindowTakesTheScaleOfTheScreenHoldingMostOfIt) {
  ak::Screen left, right;
  // left keeps its default scale and displayId. right gets its own values for both, so each check
  // below can tell which screen was chosen.
  left.frame = left.visibleFrame = {0, 0, 1000, 800};
  right.frame = right.visibleFrame = {1000, 0, 1000, 800};
  right.backingScale = 2;
  right.displayId = 2;
  backend->setScreens({left, right});
  ak::Window w({900, 100, 300, 200}, ak::kTitled);  // 200 of its 300 on the right
  EXPECT_EQ(w.screen().displayId, 2u);
  EXPECT_EQ(w.backingScaleFactor(), 2);
  // Backing sizes are in pixels: 10 points at scale 2 make 20.
  EXPECT_EQ(w.contentView()->convertSizeToBacking({10, 10}).width, 20);
  // The window now spans 0 to 300, wholly on the left screen, and its scale must follow the move
  // without any further call.
  w.setFrameOrigin({0, 0});
  EXPECT_EQ(w.backingScaleFactor(), 1);
  EXPECT_EQ(app().mainScreen().displayId, left.displayId);
}

// The content view counts y downwards from its top, and so does a view by default. Origins add up
// along the chain: a at (10, 20) and b at (5, 5) put b at (15, 25) in the content, covering x 15
// to 35 and y 25 to 35.
TEST_F(AppKit, ViewsHitTestAndConvertInFlippedAndUnflippedParents) {
  ak::Window w({0, 0, 200, 100}, ak::kTitled);
  // Subviews are attached by plain pointer. Being declared after the window, these locals are
  // destroyed before it.
  ak::View a({10, 20, 100, 50}), b({5, 5, 20, 10}), hidden({0, 0, 200, 100});
  w.contentView()->addSubview(&a);
  a.addSubview(&b);
  EXPECT_EQ(b.window(), &w);
  EXPECT_EQ(b.frameInContent().x, 15);
  EXPECT_EQ(b.frameInContent().y, 25);
  EXPECT_EQ(w.contentView()->hitTest({16, 26}), &b);
  // (12, 60) lies in a but left of and below b. The next point lies outside a, so the content view
  // itself is the answer, not null.
  EXPECT_EQ(w.contentView()->hitTest({12, 60}), &a);
  EXPECT_EQ(w.contentView()->hitTest({150, 90}), w.contentView());
  EXPECT_EQ(b.convertFromContent({16, 26}).y, 1);

  a.setFlipped(false);  // b's frame now counts from a's bottom edge
  // a spans y 20 to 70 in the content. b's lower edge is 5 above 70 and b is 10 high, so its top
  // is at 55.
  EXPECT_EQ(b.frameInContent().y, 20 + 50 - 5 - 10);
  // The content point is a's top left corner, which in an unflipped view 50 high has y 50.
  EXPECT_EQ(a.convertFromContent({10, 20}).y, 50);

  // Covers the whole content and is added last, so it would take both hits below if hidden views
  // were not skipped.
  w.contentView()->addSubview(&hidden);
  hidden.setHidden(true);
  EXPECT_EQ(w.contentView()->hitTest({16, 60}), &b);  // b is now low in a
  EXPECT_EQ(w.contentView()->hitTest({90, 30}), &a);
  EXPECT_TRUE(hidden.isHiddenOrHasHiddenAncestor());
  b.removeFromSuperview();
  EXPECT_EQ(b.window(), nullptr);
  EXPECT_TRUE(a.subviews().empty());
}

// Painting goes from parent to child and through siblings in the order they were added. A view
// that is marked drags along the views lying on it, as their pixels are painted over, but not its
// siblings.
TEST_F(AppKit, NeedsDisplayRepaintsOnlyMarkedViewsAndWhatLiesOnThem) {
  ak::Window w({0, 0, 100, 100}, ak::kBorderless);
  ak::View under({0, 0, 50, 50}), over({10, 10, 10, 10}), other({60, 60, 20, 20});
  w.contentView()->addSubview(&under);
  under.addSubview(&over);
  w.contentView()->addSubview(&other);
  std::vector<std::string> drawn;
  under.setDrawHandler([&](vtplatform::graphics::Context&, Rect) { drawn.push_back("under"); });
  over.setDrawHandler([&](vtplatform::graphics::Context&, Rect r) {
    drawn.push_back("over");
    EXPECT_EQ(r.width, 10);
  });
  other.setDrawHandler([&](vtplatform::graphics::Context&, Rect) { drawn.push_back("other"); });
  w.displayIfNeeded();
  EXPECT_EQ(drawn, (std::vector<std::string>{"under", "over", "other"}));
  drawn.clear();
  w.displayIfNeeded();
  EXPECT_TRUE(drawn.empty());
  under.setNeedsDisplay();
  w.displayIfNeeded();
  EXPECT_EQ(drawn, (std::vector<std::string>{"under", "over"}));
  // Three calls, two displays: the call that found nothing marked does not count.
  EXPECT_EQ(w.displayCount(), 2);
}

// The script is queued first and then consumed by runModal, which returns either the code given to
// stopModal or kModalAbort once no event is left.
TEST_F(AppKit, ModalRunDeliversTheScriptUntilStoppedAndAbortsWhenItRunsDry) {
  ak::Window w({0, 0, 200, 100}, ak::kTitled | ak::kClosable);
  ak::View v({10, 10, 50, 50});
  Recorder rec;
  v.setEventHandler(&rec);
  w.contentView()->addSubview(&v);
  // Key events carry no position. They reach the recorder only because its view is the first
  // responder.
  w.setFirstResponder(&v);
  user()
      .mouseDown({20, 30}, 2, ak::kShiftKey)
      .mouseDrag({300, 30})  // outside: still the view that took the press
      .mouseUp({300, 30}, 2)
      .rightMouseDown({11, 11})
      .rightMouseUp({11, 11})
      .scrollWheel({15, 15}, 1.5, -3)
      .keyDown(ak::keys::kTab, U"\t", ak::kCommandKey)
      .keyDown(ak::keys::kEscape)
      .keyDown(ak::keys::kReturn);  // after the stop: left in the queue
  EXPECT_EQ(app().runModal(w), 7);
  EXPECT_EQ(user().pending(), 1u);
  // Press, drag, release, right press, right release, scroll, Tab and Escape. Return stays
  // pending, since the run ends right after the event that stopped it.
  ASSERT_EQ(rec.seen.size(), 8u);
  EXPECT_EQ(rec.seen[0].type, ak::EventType::MouseDown);
  // Positions arrive in the view's own coordinates: (20, 30) less the view's origin (10, 10) is
  // (10, 20). The drag at x 300 gives 290 although the view is only 50 wide.
  EXPECT_EQ(rec.seen[0].local.x, 10);
  EXPECT_EQ(rec.seen[0].local.y, 20);
  EXPECT_EQ(rec.seen[0].clicks, 2);
  EXPECT_EQ(rec.seen[0].modifiers, ak::kShiftKey);
  EXPECT_EQ(rec.seen[1].type, ak::EventType::MouseDragged);
  EXPECT_EQ(rec.seen[1].local.x, 290);
  EXPECT_EQ(rec.seen[2].type, ak::EventType::MouseUp);
  EXPECT_EQ(rec.seen[3].type, ak::EventType::RightMouseDown);
  EXPECT_EQ(rec.seen[4].type, ak::EventType::RightMouseUp);
  EXPECT_EQ(rec.seen[5].dx, 1.5);
  EXPECT_EQ(rec.seen[5].dy, -3);
  EXPECT_EQ(rec.seen[6].key, ak::keys::kTab);
  EXPECT_EQ(rec.seen[6].modifiers, ak::kCommandKey);
  EXPECT_EQ(app().modalWindow(), nullptr);

  // Drops the Return left from the first run, which would otherwise be delivered ahead of the
  // click.
  user().clear();
  user().click({20, 20});
  EXPECT_EQ(app().runModal(w), ak::kModalAbort);
  // The click adds two events, a press and a release, to the eight already recorded.
  EXPECT_EQ(rec.seen.size(), 10u);
}

TEST_F(AppKit, DuringAModalRunOtherWindowsGetNothingUnlessTheyWorkWhenModal) {
  ak::Window dialog({0, 0, 100, 100}, ak::kTitled), behind({200, 0, 100, 100}, ak::kTitled),
      popup({0, 0, 50, 50}, ak::kBorderless);
  Recorder onBehind, onPopup;
  behind.contentView()->setEventHandler(&onBehind);
  popup.contentView()->setEventHandler(&onPopup);
  popup.setWorksWhenModal(true);
  popup.setLevel(ak::kPopUpMenuLevel);
  behind.orderFront();
  popup.orderFront();
  // The last argument aims each click at a window other than the modal one. Without it the dialog
  // would be the target and the test would prove nothing.
  user().click({5, 5}, 1, 0, &behind).click({5, 5}, 1, 0, &popup);
  app().runModal(dialog);
  EXPECT_TRUE(onBehind.seen.empty());
  EXPECT_EQ(onPopup.seen.size(), 2u);
  EXPECT_EQ(app().keyWindow(), &dialog);
  // The dialog heads the list even though popup was ordered front at the pop-up menu level,
  // because runModal brings its window forward.
  EXPECT_EQ(app().orderedWindows().front(), &dialog);
}

// One script feeds both runs. The press reaches outer, whose handler starts the run for inner from
// within the delivery. Key 3 stops that inner run with 3, the handler returns, and key 4 then
// stops the outer run with 4.
TEST_F(AppKit, NestedModalRunsEndInnermostFirst) {
  ak::Window outer({0, 0, 100, 100}, ak::kTitled), inner({0, 0, 50, 50}, ak::kTitled);
  struct Opener : ak::EventHandler {
    ak::Window* inner;
    int innerResult = 0;
    bool handleEvent(ak::View&, ak::Event const& e, Point) override {
      // Does not return until the inner run has ended, so the outer run's delivery of this press
      // stays open all that time.
      if (e.type == ak::EventType::MouseDown) innerResult = ak::Application::shared().runModal(*inner);
      if (e.type == ak::EventType::KeyDown) ak::Application::shared().stopModal(e.keyCode);
      return true;
    }
  } opener;
  opener.inner = &inner;
  outer.contentView()->setEventHandler(&opener);
  inner.contentView()->setEventHandler(&opener);
  // Both content views must be first responders of their windows, or the keys that stop the runs
  // would not arrive.
  inner.setFirstResponder(inner.contentView());
  outer.setFirstResponder(outer.contentView());
  user().mouseDown({1, 1}).keyDown(3).keyDown(4);
  EXPECT_EQ(app().runModal(outer), 4);
  EXPECT_EQ(opener.innerResult, 3);
}

TEST_F(AppKit, CloseBoxAsksTheDelegateAndUserResizingKeepsTheLimits) {
  struct Delegate : ak::WindowDelegate {
    bool allow = false;
    int asked = 0, closed = 0, resized = 0, moved = 0;
    // The comma counts the question first and then returns the answer.
    bool windowShouldClose(ak::Window&) override { return ++asked, allow; }
    void windowWillClose(ak::Window&) override {
      ++closed;
      ak::Application::shared().stopModal(1);
    }
    void windowDidResize(ak::Window&) override { ++resized; }
    void windowDidMove(ak::Window&) override { ++moved; }
  } d;
  ak::Window w({0, 0, 300, 200}, ak::kTitled | ak::kClosable | ak::kResizable);
  w.setDelegate(&d);
  // The limits apply to the frame, so the title bar's height is added to get limits of 200 by 100
  // and 500 by 400 for the content.
  w.setMinSize({200, 100 + ak::kTitleBarHeight});
  w.setMaxSize({500, 400 + ak::kTitleBarHeight});
  // The first resize is held at the minimum and the second at the maximum. Each really changes the
  // size, which makes two resize notices.
  user().closeBox().resizeWindow({50, 50}).resizeWindow({900, 900}).moveWindow({40, 60});
  // A bare close event that names no window must go to the modal window, just like closeBox().
  // That is the second time the delegate is asked.
  user().push([] {
    ak::Event e;
    e.type = ak::EventType::CloseBox;
    return e;
  }());
  d.allow = false;
  EXPECT_EQ(app().runModal(w), ak::kModalAbort);
  EXPECT_EQ(d.asked, 2);
  EXPECT_EQ(d.closed, 0);
  EXPECT_EQ(w.contentSize().width, 500);
  EXPECT_EQ(w.contentSize().height, 400);
  EXPECT_EQ(d.resized, 2);
  EXPECT_EQ(w.frame().x, 40);
  EXPECT_EQ(d.moved, 1);
  // The delegate now agrees, so windowWillClose runs and stops the modal run with 1 in place of an
  // abort.
  d.allow = true;
  user().closeBox();
  EXPECT_EQ(app().runModal(w), 1);
  EXPECT_FALSE(w.isVisible());
}

// With a ManualClock the scripted waits move time forward without sleeping. The clock keeps its
// time between the two runs: 450 ms is short of the first firing, and 450 + 260 = 710 ms passes
// three.
TEST_F(AppKit, WaitingRunsTheTimersOfTheMainLoop) {
  auto loop = vtplatform::runloop::RunLoop::current();
  auto clock = std::make_shared<vtplatform::runloop::ManualClock>();
  loop->set_clock(clock);
  int fired = 0;
  const auto id = loop->add_timer(std::chrono::milliseconds(500), std::chrono::milliseconds(100),
                                  [](vtplatform::runloop::TimerId, void* n) { ++*static_cast<int*>(n); }, &fired);
  ak::Window w({0, 0, 10, 10}, ak::kTitled);
  user().wait(std::chrono::milliseconds(450));
  app().runModal(w);
  EXPECT_EQ(fired, 0);
  user().wait(std::chrono::milliseconds(260));
  app().runModal(w);
  EXPECT_EQ(fired, 3);  // at 500, 600 and 700 ms
  // The timer holds a pointer to the local fired, so it must be gone before the test returns. The
  // loop also gets a running clock back for whoever uses it next.
  vtplatform::runloop::remove_timer(id);
  loop->set_clock(std::make_shared<vtplatform::runloop::SteadyClock>());
}

// Here events go straight to deliver() with no modal run, and time passes only through run_for on
// the manual clock. That allows the delay to be checked to the millisecond: nothing at 999, the
// tip at 1000.
TEST_F(AppKit, AToolTipShowsAfterTheDelayBelowThePointerAndGoesWithTheNextEvent) {
  auto loop = vtplatform::runloop::RunLoop::current();
  auto clock = std::make_shared<vtplatform::runloop::ManualClock>();
  loop->set_clock(clock);
  ak::Window w({100, 100, 300, 200}, ak::kTitled);
  ak::View outer({10, 10, 100, 50}), inner({5, 5, 20, 20}), browse({150, 10, 100, 50});
  outer.setToolTip("Outer");
  browse.setToolTip("Open log location");
  w.contentView()->addSubview(&outer);
  outer.addSubview(&inner);
  w.contentView()->addSubview(&browse);
  w.makeKeyAndOrderFront();
  auto send = [&](ak::EventType type, Point at, ak::Window* to = nullptr) {
    ak::Event e;
    e.type = type;
    e.location = at;
    e.window = to;
    app().deliver(e);
  };
  auto wait = [&](int ms) { loop->run_for(std::chrono::milliseconds(ms)); };
  // In screen coordinates, where y grows upwards: 100 + 200 = 300. The pointer positions below
  // count downwards from this edge.
  const double contentTop = w.contentRect().bottom();

  send(ak::EventType::MouseMoved, {20, 20});  // on the inner view: the enclosing view's tip
  wait(999);
  EXPECT_EQ(app().toolTipWindow(), nullptr);
  wait(1);
  ASSERT_NE(app().toolTipWindow(), nullptr);
  EXPECT_EQ(app().toolTipText(), "Outer");
  EXPECT_TRUE(app().toolTipWindow()->isVisible());
  // The window's x of 100 plus the pointer's 20.
  EXPECT_EQ(app().toolTipWindow()->frame().x, 120);
  EXPECT_EQ(app().toolTipWindow()->frame().bottom(), contentTop - 20 - 20);  // 20 below the pointer
  send(ak::EventType::MouseMoved, {40, 30});  // still over it: the tip stays
  EXPECT_EQ(app().toolTipText(), "Outer");

  const struct {
    const char* what;
    // Kept as a function so that toolTipWindow() is looked up when the step runs. While the table
    // is being built, the tip of browse does not exist yet.
    std::function<void()> then;  // after the tip of "browse" has shown
  } goes[] = {
      {"moving onto no tip", [&] { send(ak::EventType::MouseMoved, {280, 150}); }},
      {"moving off the window", [&] { send(ak::EventType::MouseMoved, {-1, -1}); }},
      {"a click", [&] { send(ak::EventType::MouseDown, {160, 20}); }},
      // The tip's own window is a window of the backend, whose events it gets.
      {"the pointer reaching the tip", [&] { send(ak::EventType::MouseMoved, {5, 5}, app().toolTipWindow()); }},
      {"a click on the tip", [&] { send(ak::EventType::MouseDown, {5, 5}, app().toolTipWindow()); }},
  };
  for (auto const& c : goes) {
    // In the first round the "Outer" tip is still showing. Crossing to browse must take it down at
    // once and not swap the text in place.
    send(ak::EventType::MouseMoved, {160, 20});
    EXPECT_EQ(app().toolTipWindow(), nullptr) << c.what;  // another tip starts its delay anew
    wait(1000);
    EXPECT_EQ(app().toolTipText(), "Open log location") << c.what;
    c.then();
    EXPECT_EQ(app().toolTipWindow(), nullptr) << c.what;
    EXPECT_EQ(app().toolTipText(), "") << c.what;
    // The release ends the press made by the click cases. Leaving browse then makes the move at
    // the start of the next round a fresh entry.
    send(ak::EventType::MouseUp, {160, 20});
    send(ak::EventType::MouseMoved, {280, 150});
  }
  send(ak::EventType::MouseMoved, {160, 20});  // leaving before the delay: never shown
  wait(500);
  send(ak::EventType::MouseMoved, {280, 150});
  // 1500 ms after the entry, well past the delay, so a tip that had merely been postponed would
  // show by now.
  wait(1000);
  EXPECT_EQ(app().toolTipWindow(), nullptr);
  loop->set_clock(std::make_shared<vtplatform::runloop::SteadyClock>());
}

// The modal run is for the parent and the click names no window, yet both of its events must
// arrive at the sheet for as long as it is attached.
TEST_F(AppKit, SheetsTakeTheirParentsEvents) {
  ak::Window parent({0, 0, 300, 200}, ak::kTitled), sheet({0, 0, 100, 50}, ak::kBorderless);
  Recorder onSheet;
  sheet.contentView()->setEventHandler(&onSheet);
  parent.beginSheet(&sheet);
  EXPECT_EQ(parent.attachedSheet(), &sheet);
  EXPECT_EQ(sheet.sheetParent(), &parent);
  EXPECT_TRUE(sheet.isKeyWindow());
  EXPECT_EQ(sheet.frame().bottom(), parent.contentRect().bottom());  // hangs from the title bar
  user().click({5, 5});
  app().runModal(parent);
  EXPECT_EQ(onSheet.seen.size(), 2u);
  parent.endSheet(&sheet);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(parent.attachedSheet(), nullptr);
}

TEST_F(AppKit, CursorsUrlsAndRevealsAreRecorded) {
  app().setCursor(ak::Cursor::System(ak::Cursor::Kind::IBeam));
  // A file that cannot be loaded gives an empty result and sets no cursor, so the backend has
  // recorded just the one cursor from the line above.
  EXPECT_FALSE(ak::Cursor::FromPng("/nonexistent/cursor128.png", {1, 1}));
  app().openURL("https://www.vantrel.com/");
  app().revealInFileViewer("/tmp/log_1.yaml");
  ASSERT_EQ(backend->cursors().size(), 1u);
  EXPECT_EQ(backend->cursors()[0].kind(), ak::Cursor::Kind::IBeam);
  EXPECT_EQ(app().currentCursor().kind(), ak::Cursor::Kind::IBeam);
  EXPECT_EQ(backend->openedURLs(), std::vector<std::string>{"https://www.vantrel.com/"});
  EXPECT_EQ(backend->revealedPaths().at(0), "/tmp/log_1.yaml");
}

// The handler destroys the window in the middle of that window's own event delivery. Neither
// runModal nor the application's lists may touch it afterwards.
TEST_F(AppKit, ADestroyedWindowEndsItsModalRunAndLeavesTheLists) {
  auto w = std::make_unique<ak::Window>(Rect{0, 0, 10, 10}, ak::kTitled);
  struct Killer : ak::EventHandler {
    // Points at the test's own unique_ptr, so that the handler can destroy the window while the
    // run holds a reference to it.
    std::unique_ptr<ak::Window>* w;
    bool handleEvent(ak::View&, ak::Event const&, Point) override {
      w->reset();
      return true;
    }
  } killer;
  killer.w = &w;
  w->contentView()->setEventHandler(&killer);
  user().mouseDown({1, 1}).mouseUp({1, 1});
  EXPECT_EQ(app().runModal(*w), ak::kModalAbort);
  // The release is still queued, which shows that the run ended because the window went and not
  // because the script ran dry.
  EXPECT_EQ(user().pending(), 1u);
  EXPECT_EQ(app().keyWindow(), nullptr);
  EXPECT_TRUE(app().orderedWindows().empty());
}

TEST_F(AppKit, AnotherBackendMirrorsWindowsAndFeedsItsOwnEvents) {
  // What a backend showing real windows sees: every change and paint, and
  // the events it hands in.
  struct Mirror : ak::Backend {
    int changes = 0, displays = 0, gone = 0;
    std::deque<ak::Event> events;
    std::vector<ak::Screen> screens() override {
      ak::Screen s;
      s.frame = s.visibleFrame = {0, 0, 800, 600};
      s.backingScale = 2;
      return {s};
    }
    // Returning nullopt says there are no more events, which makes runModal return kModalAbort.
    std::optional<ak::Event> nextEvent() override {
      if (events.empty()) return std::nullopt;
      ak::Event e = events.front();
      events.pop_front();
      return e;
    }
    void windowChanged(ak::Window&) override { ++changes; }
    void windowGone(ak::Window&) override { ++gone; }
    void windowDisplayed(ak::Window&, vtplatform::graphics::Surface& s) override {
      ++displays;
      // The content is 100 points wide and this backend's screen has scale 2, so the surface has
      // 200 pixels.
      EXPECT_EQ(s.pixelWidth(), 200);
    }
    void openURL(std::string const&) override {}
    void revealInFileViewer(std::filesystem::path const&) override {}
  };
  // The application owns the Mirror, and this pointer is only for looking into it. Events now have
  // to be put into mirror->events, as the fixture's scripted user belongs to the backend that was
  // replaced.
  auto* mirror = static_cast<Mirror*>(&app().setBackend(std::make_unique<Mirror>()));
  {
    ak::Window w({0, 0, 100, 50}, ak::kTitled);
    Recorder rec;
    w.contentView()->setEventHandler(&rec);
    w.setTitle("Preferences");
    ak::Event click;
    click.type = ak::EventType::MouseDown;
    click.location = {3, 4};
    mirror->events.push_back(click);
    EXPECT_EQ(app().runModal(w), ak::kModalAbort);
    EXPECT_EQ(rec.seen.size(), 1u);
    EXPECT_GE(mirror->changes, 2);  // the title, the ordering
    EXPECT_EQ(mirror->displays, 1);
  }
  // Checked outside the block because the notice comes when the window is destroyed at its end.
  EXPECT_EQ(mirror->gone, 1);
}

// The rich-text view reads a regular file of at most its limit, never waits
// on a pipe or reads a device, and draws every size within the drawing
// library's range.
TEST_F(AppKit, TheRichTextViewReadsRegularFilesWithinItsLimitAndClampsSizes) {
  testsupport::TempDir dir;
  const std::filesystem::path fifo = dir.path() / "fifo.rtf", big = dir.path() / "big.rtf";
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(big) << "{\\rtf1 big}";
  // The file starts as valid RTF and is one byte over the limit, so its size is the only reason to
  // refuse it.
  std::filesystem::resize_file(big, ak::RichTextView::kMaxRTFBytes + 1);
  auto rtf = [&](std::string const& name, std::string const& text) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the path is returned.
    std::ofstream(dir.path() / name) << text;
    return dir.path() / name;
  };
  struct Case {
    std::filesystem::path file;
    bool read;
  } const cases[] = {
      {rtf("fine.rtf", "{\\rtf1 fine}"), true}, {fifo, false}, {dir.path(), false},
      {"/dev/zero", false},                     {big, false},  {dir.path() / "missing.rtf", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file.string());
    ak::RichTextView view({0, 0, 200, 100});
    EXPECT_EQ(view.readRTFFromFile(c.file), c.read);
    // A refused file must leave the view without text, not with a part of what was read.
    EXPECT_EQ(view.text().plainText().empty(), !c.read);
  }

  // Sizes past the range draw as its ends, and the ends draw ink (a view
  // large enough for the largest glyph's top).
  vtplatform::graphics::UseFonts();
  // Each call overwrites the same file, which is fine because the view reads it at once. The
  // lambda returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
  auto picture = [&](std::string const& size) {
    ak::RichTextView view({0, 0, 1000, 1000});
    EXPECT_TRUE(view.readRTFFromFile(rtf("size.rtf", "{\\rtf1\\fs" + size + " Wg}")));
    ak::Window window({0, 0, 1000, 1000}, ak::kBorderless);
    window.contentView()->addSubview(&view);
    auto shot = vtplatform::graphics::Snapshot(window);
    // The view is declared before the window and outlives it, so it is detached while both still
    // exist.
    view.removeFromSuperview();
    return shot;
  };
  // \fs counts half-points, so 2000 is 1000 points and 2 is 1 point. The largest 32-bit value must
  // draw like the former, and half a point like the latter.
  const std::pair<std::string, std::string> same[] = {{"2147483647", "2000"}, {"1", "2"}};
  for (auto const& [beyond, end] : same) {
    SCOPED_TRACE(beyond);
    const auto a = picture(beyond), b = picture(end);
    ASSERT_TRUE(a && b);
    int differing = 0, inked = 0;
    for (int y = 0; y < a->height(); ++y)
      for (int x = 0; x < a->width(); ++x) {
        differing += a->pixel(x, y) != b->pixel(x, y);
        // The corner pixel stands for the background. Without this count, two blank pictures would
        // pass as equal.
        inked += b->pixel(x, y) != b->pixel(0, 0);
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 0);
  }
}
