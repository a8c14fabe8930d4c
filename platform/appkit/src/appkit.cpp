// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/appkit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/appkit_x11.h"
#include "platform/runloop.h"

namespace vtplatform::appkit {

namespace {

// Keeps trees of views in windows, routes events to them and repaints what has changed. Events
// come from the backend through runModal into deliver(), which picks a window, applies the modal,
// sheet and tool tip rules, and then climbs from the hit or focused view through its superviews
// until a handler accepts. Painting starts from setNeedsDisplay marks, which displayIfNeeded turns
// into drawing on the window's backing surface before telling the backend. Windows and views refer
// to each other by raw pointer, so destruction and removal must clear the shared Application and
// window state that points at them.
bool contains(Rect const& r, Point p) { return p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom(); }

// The shared area in square points. Rectangles that merely touch give a zero width or height and
// so count as 0.
double overlap(Rect const& a, Rect const& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
  return (w > 0 && h > 0) ? w * h : 0;
}

bool isMouse(EventType t) {
  switch (t) {
    case EventType::MouseDown:
    case EventType::MouseUp:
    case EventType::MouseDragged:
    case EventType::MouseMoved:
    case EventType::RightMouseDown:
    case EventType::RightMouseUp:
    case EventType::ScrollWheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- views ----

View::~View() {
  // Subviews are not owned: they are detached here and live on without a parent.
  for (View* v : _subviews) v->_superview = nullptr;
  _subviews.clear();
  // Must come before the removal below, since window() finds the window by climbing the
  // superviews.
  if (Window* w = window()) w->viewGone(this);
  removeFromSuperview();
}

void View::addSubview(View* view) {
  if (!view || view == this) return;
  // A view has one parent at a time. Adding it again to the same parent moves it to the end of the
  // list, which paints last and is hit first.
  view->removeFromSuperview();
  view->_superview = this;
  _subviews.push_back(view);
  view->setNeedsDisplay();
}

void View::removeFromSuperview() {
  if (!_superview) return;
  // Done while the view is still linked: afterwards window() would return null, and focus or a
  // mouse press inside this subtree would not be cleared.
  if (Window* w = window()) {
    w->viewGone(this);
    _superview->setNeedsDisplay();
  }
  auto& list = _superview->_subviews;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  _superview = nullptr;
}

// Climbs to the root of the tree and returns the window recorded there. A tree that hangs under no
// window's content view gives null.
Window* View::window() const {
  View const* v = this;
  while (v->_superview) v = v->_superview;
  return v->_window;
}

void View::setFrame(Rect frame) {
  if (frame.x == _frame.x && frame.y == _frame.y && frame.width == _frame.width && frame.height == _frame.height)
    return;
  // The superview repaints the area the view leaves behind, and its repaint covers the subviews as
  // well.
  if (_superview) _superview->setNeedsDisplay();
  _frame = frame;
  setNeedsDisplay();
}

void View::setHidden(bool hidden) {
  if (_hidden == hidden) return;
  _hidden = hidden;
  if (_superview) _superview->setNeedsDisplay();
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (View const* v = this; v; v = v->_superview)
    if (v->_hidden) return true;
  return false;
}

void View::setNeedsDisplay(bool needs) { _needsDisplay = needs; }

// The frame in content coordinates, with the origin at the top left and y going down, found by
// recursion up to the root. In an unflipped parent 100 high, a view at y = 10 with height 20 has
// its top at 100 - 10 - 20 = 70.
Rect View::frameInContent() const {
  if (!_superview) return {0, 0, _frame.width, _frame.height};
  const Rect parent = _superview->frameInContent();
  const double top = _superview->_flipped ? _frame.y : parent.height - _frame.y - _frame.height;
  return {parent.x + _frame.x, parent.y + top, _frame.width, _frame.height};
}

// Turns a content point into the view's own coordinates. For an unflipped view whose top is at 70
// and whose height is 20, content y = 75 is 5 below the top and becomes 20 - 5 = 15.
Point View::convertFromContent(Point content) const {
  const Rect r = frameInContent();
  const double y = content.y - r.y;
  return {content.x - r.x, _flipped ? y : r.height - y};
}

Size View::convertSizeToBacking(Size size) const {
  const Window* w = window();
  const double scale = w ? w->backingScaleFactor() : 1.0;
  return {size.width * scale, size.height * scale};
}

// The point stays in content coordinates at each level. Subviews are tried last to first, because
// later ones paint on top. The root skips the bounds test, so a visible content view answers even
// for a point outside it, while a subview is found only where its superviews contain the point
// too.
View* View::hitTest(Point content) {
  if (_hidden) return nullptr;
  if (_superview && !contains(frameInContent(), content)) return nullptr;
  for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it)
    if (View* hit = (*it)->hitTest(content)) return hit;
  return this;
}

// Expects the context's origin at the view's top left with y going down. `all` forces painting;
// without it a view paints only when marked, but its subviews are visited either way, since one of
// them may be marked.
void View::draw(graphics::Context& context, bool all) {
  if (_hidden) return;
  if (all || _needsDisplay) {
    context.save();
    const Rect box = bounds();
    context.clip(box);
    // An unflipped view draws with y going up from its bottom edge, so the axis is turned over:
    // its y = 0 lands at box.height.
    if (!_flipped) {
      context.translate(0, box.height);
      context.scale(1, -1);
    }
    if (_draw) {
      graphics::CurrentContextScope current(&context);
      _draw(context, box);
    }
    // Ends the clip and the turned axis before the subviews are placed, since their offsets below
    // are computed from the top.
    context.restore();
    _needsDisplay = false;
    all = true;  // what lies on top of a repainted view is repainted too
  }
  for (View* v : _subviews) {
    if (v->_hidden) continue;
    context.save();
    const double top = _flipped ? v->_frame.y : _frame.height - v->_frame.y - v->_frame.height;
    context.translate(v->_frame.x, top);
    v->draw(context, all);
    context.restore();
  }
}

// ---- windows ----

Window::Window(Rect content, unsigned styleMask) : _style(styleMask) {
  _frame = frameRectForContentRect(content);
  _content._window = this;
  _content._frame = {0, 0, content.width, content.height};
  // Registration puts the window at the back of the list; it takes its place in front when it is
  // first ordered in.
  Application::shared()._windowCreated(this);
}

Window::~Window() {
  // Sheet links go first, in both directions, so that neither window keeps a pointer to the other.
  if (_sheetParent) _sheetParent->endSheet(this);
  if (_sheet) endSheet(_sheet);
  // Iterates over a copy because each removal erases from the original list. The views are not
  // owned and may outlive the window.
  for (View* v : std::vector<View*>(_content._subviews)) v->removeFromSuperview();
  Application::shared()._windowGone(this);
  // The content view is destroyed after this body. Without a window pointer, its destructor does
  // not call back into a window that is already going away.
  _content._window = nullptr;
}

void Window::setStyleMask(unsigned mask) {
  // Read while the old style still decides the title bar's height. The frame is then rebuilt
  // around the same content rectangle, so a style change adds or removes only the bar.
  const Rect content = contentRect();
  _style = mask;
  _frame = frameRectForContentRect(content);
  Application::shared().backend().windowChanged(*this);
}

void Window::setTitle(std::string title) {
  _title = std::move(title);
  Application::shared().backend().windowChanged(*this);
}

void Window::setBackgroundColor(Color color) {
  _background = color;
  _content.setNeedsDisplay();
}

void Window::setFrame(Rect frame) {
  const bool resized = frame.width != _frame.width || frame.height != _frame.height;
  _frame = frame;
  _content._frame = {0, 0, frame.width, std::max(0.0, frame.height - titleBarHeight())};
  // A plain move keeps the picture already painted; only a new size asks for a repaint.
  if (resized) _content.setNeedsDisplay();
  Application::shared().backend().windowChanged(*this);
}

void Window::setFrameOrigin(Point origin) { setFrame({origin.x, origin.y, _frame.width, _frame.height}); }

Rect Window::contentRect() const {
  return {_frame.x, _frame.y, _frame.width, std::max(0.0, _frame.height - titleBarHeight())};
}

Size Window::contentSize() const { return {_frame.width, std::max(0.0, _frame.height - titleBarHeight())}; }

void Window::setContentSize(Size size) {
  // The top edge stays where it is.
  const double top = _frame.y + _frame.height;
  const double height = size.height + titleBarHeight();
  // Screen y goes up, so a fixed top means a new origin: with the top at 400, a frame that shrinks
  // from 300 to 250 high moves from y = 100 to y = 150.
  setFrame({_frame.x, top - height, size.width, height});
}

Rect Window::frameRectForContentRect(Rect content) const {
  return {content.x, content.y, content.width, content.height + titleBarHeight()};
}

// Toggles between the visible screen area, capped by the maximum size, and the frame saved in
// _unzoomed. A saved frame is what marks the window as zoomed.
void Window::zoom() {
  if (_unzoomed) {
    const Rect back = *_unzoomed;
    _unzoomed.reset();
    setFrame(back);
    return;
  }
  Rect target = screen().visibleFrame;
  if (_maxSize.width > 0) target.width = std::min(target.width, _maxSize.width);
  if (_maxSize.height > 0) {
    const double h = std::min(target.height, _maxSize.height);
    // Keeps a capped window at the top of the visible area: with 875 visible and a maximum of 600,
    // y rises by 275.
    target.y += target.height - h;
    target.height = h;
  }
  _unzoomed = _frame;
  setFrame(target);
}

void Window::center() {
  const Rect v = screen().visibleFrame;
  // Floored to whole coordinates: a frame 500 high in 875 visible gives 187 rather than 187.5.
  setFrameOrigin({std::floor(v.x + (v.width - _frame.width) / 2), std::floor(v.y + (v.height - _frame.height) / 2)});
}

// The screen that shares the largest area with the frame. Ties keep the earlier screen, a window
// off every screen gets the first one, and an empty list gives a default Screen.
Screen Window::screen() const {
  auto screens = Application::shared().screens();
  if (screens.empty()) return {};
  Screen best = screens.front();
  double most = 0;
  for (auto const& s : screens) {
    const double o = overlap(s.frame, _frame);
    if (o > most) most = o, best = s;
  }
  return best;
}

void Window::makeKeyAndOrderFront() { Application::shared()._ordered(this, true, true); }
void Window::orderFront() { Application::shared()._ordered(this, true, false); }
void Window::orderOut() { Application::shared()._ordered(this, false, false); }
bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

// Closes without asking and only hides the window; the object remains with its owner. performClose
// is the path that lets the style mask or the delegate refuse.
void Window::close() {
  if (_delegate) _delegate->windowWillClose(*this);
  orderOut();
}

void Window::performClose() {
  if (!(_style & kClosable)) return;
  if (_delegate && !_delegate->windowShouldClose(*this)) return;
  close();
}

// Ignored while another sheet is attached. The sheet is centred across the content and hangs from
// its upper edge, which is bottom() here because screen y goes up.
void Window::beginSheet(Window* sheet) {
  if (!sheet || sheet == this || _sheet) return;
  _sheet = sheet;
  sheet->_sheetParent = this;
  const Rect c = contentRect();
  sheet->setFrameOrigin({std::floor(c.x + (c.width - sheet->_frame.width) / 2), c.bottom() - sheet->_frame.height});
  sheet->makeKeyAndOrderFront();
}

void Window::endSheet(Window* sheet) {
  if (!sheet || sheet != _sheet) return;
  // Both links are cleared before orderOut, whose delegate calls then find the sheet already
  // detached.
  _sheet = nullptr;
  sheet->_sheetParent = nullptr;
  sheet->orderOut();
}

void Window::displayIfNeeded() {
  const Size size = contentSize();
  const double scale = backingScaleFactor();
  // The surface is replaced when the scale or the rounded-up pixel size changes: 100.3 points at
  // scale 2 need 201 pixels. A new surface holds none of the old picture, so the content view is
  // marked for a full repaint.
  if (!_backing || _backing->scale() != scale ||
      _backing->pixelWidth() != static_cast<int>(std::ceil(size.width * scale)) ||
      _backing->pixelHeight() != static_cast<int>(std::ceil(size.height * scale))) {
    _backing = std::make_unique<graphics::Surface>(size.width, size.height, scale);
    _content.setNeedsDisplay();
  }
  if (!_backing->valid()) return;
  bool dirty = false;
  std::function<void(View&)> scan = [&](View& v) {
    if (v._needsDisplay && !v._hidden) dirty = true;
    for (View* s : v._subviews) scan(*s);
  };
  scan(_content);
  if (!dirty) return;
  graphics::Context& c = _backing->context();
  c.save();
  // The background is laid down only when the content view itself repaints, as everything above it
  // is then painted again. Otherwise it would wipe out views that are not due for painting.
  if (_content._needsDisplay) {
    c.addRect({0, 0, size.width, size.height});
    c.fill(_background);
  }
  _content.draw(c, false);
  c.restore();
  ++_displays;
  Application::shared().backend().windowDisplayed(*this, *_backing);
}

void Window::render(graphics::Context& context) const {
  const Size size = contentSize();
  context.save();
  context.addRect({0, 0, size.width, size.height});
  context.fill(_background);
  // Paints the visible views whether marked or not. The cast is needed because draw() resets the
  // marks as it goes.
  const_cast<View&>(_content).draw(context, true);
  context.restore();
}

// Forgets the focus and the pressed view when either is `view` or lies below it, which is why both
// searches climb from the remembered view. Removing a container thus also drops a focused field
// inside it.
void Window::viewGone(View* view) {
  for (View* v = _firstResponder; v; v = v->superview())
    if (v == view) {
      _firstResponder = nullptr;
      break;
    }
  Application& app = Application::shared();
  for (View* v = app._mouseView; v; v = v->superview())
    if (v == view) {
      app._mouseView = nullptr;
      break;
    }
}

// ---- cursors ----

std::optional<Cursor> Cursor::FromPng(std::filesystem::path const& path, Point hotSpot) {
  auto picture = graphics::Image::FromPngFile(path);
  if (!picture) return std::nullopt;
  Cursor c(Kind::Picture, std::move(picture), hotSpot);
  c._source = path;
  return c;
}

// ---- the scripted user ----

namespace {
// A null window leaves the choice to deliver(), which takes the modal or key window of that
// moment.
Event keyEvent(EventType type, std::uint16_t code, std::u32string chars, std::uint32_t modifiers, Window* window) {
  Event e;
  e.type = type;
  e.keyCode = code;
  e.characters = std::move(chars);
  e.modifiers = modifiers;
  e.window = window;
  return e;
}

Event mouseEvent(EventType type, Point at, int clicks, std::uint32_t modifiers, Window* window) {
  Event e;
  e.type = type;
  e.location = at;
  e.clickCount = clicks;
  e.modifiers = modifiers;
  e.window = window;
  return e;
}
}  // namespace

// Appends to the queue and returns the user itself, so that steps can be chained.
ScriptedUser& ScriptedUser::push(Event event) {
  _queue.push_back(std::move(event));
  return *this;
}

ScriptedUser& ScriptedUser::mouseDown(Point at, int clicks, std::uint32_t mods, Window* w) {
  return push(mouseEvent(EventType::MouseDown, at, clicks, mods, w));
}
ScriptedUser& ScriptedUser::mouseUp(Point at, int clicks, std::uint32_t mods, Window* w) {
  return push(mouseEvent(EventType::MouseUp, at, clicks, mods, w));
}
ScriptedUser& ScriptedUser::mouseDrag(Point at, std::uint32_t mods, Window* w) {
  return push(mouseEvent(EventType::MouseDragged, at, 1, mods, w));
}
// Carries no modifiers, so delivering it also resets the application's stored modifiers to none.
ScriptedUser& ScriptedUser::mouseMove(Point at, Window* w) { return push(mouseEvent(EventType::MouseMoved, at, 0, 0, w)); }
// Queues two events: the press picks the view, and the release then goes to that same view if it
// is still there.
ScriptedUser& ScriptedUser::click(Point at, int clicks, std::uint32_t mods, Window* w) {
  return mouseDown(at, clicks, mods, w).mouseUp(at, clicks, mods, w);
}
ScriptedUser& ScriptedUser::rightMouseDown(Point at, Window* w) {
  return push(mouseEvent(EventType::RightMouseDown, at, 1, 0, w));
}
ScriptedUser& ScriptedUser::rightMouseUp(Point at, Window* w) {
  return push(mouseEvent(EventType::RightMouseUp, at, 1, 0, w));
}
ScriptedUser& ScriptedUser::scrollWheel(Point at, double dx, double dy, std::uint32_t mods, Window* w) {
  Event e = mouseEvent(EventType::ScrollWheel, at, 0, mods, w);
  e.deltaX = dx;
  e.deltaY = dy;
  return push(e);
}
ScriptedUser& ScriptedUser::keyDown(std::uint16_t code, std::u32string chars, std::uint32_t mods, Window* w) {
  return push(keyEvent(EventType::KeyDown, code, std::move(chars), mods, w));
}
ScriptedUser& ScriptedUser::keyUp(std::uint16_t code, std::u32string chars, std::uint32_t mods, Window* w) {
  return push(keyEvent(EventType::KeyUp, code, std::move(chars), mods, w));
}
ScriptedUser& ScriptedUser::closeBox(Window* w) {
  Event e;
  e.type = EventType::CloseBox;
  e.window = w;
  return push(e);
}
ScriptedUser& ScriptedUser::moveWindow(Point origin, Window* w) {
  Event e;
  e.type = EventType::MoveWindow;
  e.origin = origin;
  e.window = w;
  return push(e);
}
ScriptedUser& ScriptedUser::resizeWindow(Size content, Window* w) {
  Event e;
  e.type = EventType::ResizeWindow;
  e.size = content;
  e.window = w;
  return push(e);
}
// The span is not slept through: deliver() runs the run loop for that long, so timers can fire.
ScriptedUser& ScriptedUser::wait(std::chrono::milliseconds span) {
  Event e;
  e.type = EventType::Wait;
  e.wait = span;
  return push(e);
}

std::optional<Event> ScriptedUser::take() {
  if (_queue.empty()) return std::nullopt;
  Event e = std::move(_queue.front());
  _queue.pop_front();
  return e;
}

HeadlessBackend::HeadlessBackend() {
  Screen s;
  s.frame = {0, 0, 1440, 900};
  s.menuBarHeight = 25;
  // The 25-point menu bar is taken off the top, 900 - 25 = 875, and y stays 0 because it is
  // measured from the bottom.
  s.visibleFrame = {0, 0, 1440, 875};
  s.backingScale = 1;
  s.displayId = 1;
  _screens.push_back(s);
}

// Picks the backend from the environment. "x11" asks for X11 even with a panel script, "headless"
// rules it out, and any other value tries X11 unless a script is set. With no DISPLAY, or when
// opening it fails, the result is headless even if X11 was asked for.
std::unique_ptr<Backend> DefaultBackend() {
  const char* forced = std::getenv("VT_APPKIT_BACKEND");
  const std::string choice = forced ? forced : "";
  // A session whose panels answer from a script has no user at the display.
  const bool scripted = std::getenv("VT_PANEL_SCRIPT") != nullptr;
  if (choice == "x11" || (choice != "headless" && !scripted)) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
      if (auto x = X11Backend::Open(display)) return x;
  }
  return std::make_unique<HeadlessBackend>();
}

// ---- the application ----

Application::Application() : _backend(DefaultBackend()) {
  auto item = [](std::string title, int tag, std::string key, std::uint32_t mask) {
    MenuItem m;
    m.title = std::move(title);
    m.tag = tag;
    m.keyEquivalent = std::move(key);
    m.modifierMask = mask;
    return m;
  };
  // The masks are compared exactly by performKeyEquivalent, so "?" lists Shift as well as Command.
  // An empty key, as for About, is skipped there.
  _mainMenu = {item("About", kMenuAbout, "", 0), item("Preferences\u2026", kMenuPreferences, ",", kCommandKey),
               item("Quit", kMenuQuit, "q", kCommandKey), item("Help", kMenuHelp, "?", kCommandKey | kShiftKey)};
}

// Built on first use, so the first window created also brings up the application and its backend.
Application& Application::shared() {
  static Application app;
  return app;
}

// A null argument leaves the current backend in place, so there is one to return in either case.
Backend& Application::setBackend(std::unique_ptr<Backend> backend) {
  if (backend) _backend = std::move(backend);
  return *_backend;
}

HeadlessBackend* Application::headless() { return dynamic_cast<HeadlessBackend*>(_backend.get()); }

Screen Application::mainScreen() {
  auto s = screens();
  return s.empty() ? Screen{} : s.front();
}

// Front to back, the order that _ordered keeps in _windows.
std::vector<Window*> Application::orderedWindows() const {
  std::vector<Window*> out;
  for (Window* w : _windows)
    if (w->isVisible()) out.push_back(w);
  return out;
}

void Application::_windowCreated(Window* window) { _windows.push_back(window); }

void Application::_windowGone(Window* window) {
  if (window == _tip.owner) _hideToolTip();
  _windows.erase(std::remove(_windows.begin(), _windows.end(), window), _windows.end());
  if (_key == window) _key = nullptr;
  if (_mouseWindow == window) _mouseWindow = nullptr, _mouseView = nullptr;
  // A modal run whose window disappears is aborted unless it already has a result. Its entry stays
  // in the stack, because runModal still reads it by index and removes it itself.
  for (auto& run : _modal)
    if (run.window == window) {
      run.window = nullptr;
      if (!run.result) run.result = kModalAbort;
    }
  _backend->windowGone(*window);
}

void Application::_ordered(Window* window, bool front, bool key) {
  Window* formerKey = _key;
  if (front) {
    // Taking the window out and inserting it at the start makes it frontmost without listing it
    // twice.
    _windows.erase(std::remove(_windows.begin(), _windows.end(), window), _windows.end());
    _windows.insert(_windows.begin(), window);
    window->_visible = true;
    if (key) _key = window;
  } else {
    window->_visible = false;
    // When the key window is hidden, the frontmost window still visible becomes key. The window
    // itself is already marked invisible, so it cannot be chosen again.
    if (_key == window) {
      _key = nullptr;
      for (Window* w : _windows)
        if (w->isVisible()) {
          _key = w;
          break;
        }
    }
  }
  if (formerKey != _key) {
    if (formerKey && formerKey->delegate()) {
      formerKey->delegate()->windowDidResignKey(*formerKey);
      // The delegate is read again because the call before may have cleared it.
      if (formerKey->delegate()) formerKey->delegate()->windowDidResignMain(*formerKey);
    }
    if (_key && _key->delegate()) _key->delegate()->windowDidBecomeKey(*_key);
  }
  _backend->windowChanged(*window);
}

void Application::setCursor(Cursor const& cursor) {
  _cursor = cursor;
  _backend->setCursor(cursor);
}

// Runs a nested event loop until this run has a result: due timers first, then painting, then one
// event. The window is left on screen, so the caller has to order it out.
int Application::runModal(Window& window) {
  _modal.push_back({&window, std::nullopt});
  // The run is kept by index rather than by reference, since an event handler may start another
  // modal run and the vector may then reallocate.
  const size_t depth = _modal.size();
  window.makeKeyAndOrderFront();
  auto loop = runloop::RunLoop::current();
  while (!_modal[depth - 1].result) {
    loop->run_due();
    for (Window* w : orderedWindows()) w->displayIfNeeded();
    // A timer or a draw handler may have ended the run; checking here avoids taking an event that
    // belongs to what follows.
    if (_modal[depth - 1].result) break;
    auto event = _backend->nextEvent();
    // A backend with no further event ends the run as aborted instead of spinning.
    if (!event) {
      _modal[depth - 1].result = kModalAbort;
      break;
    }
    deliver(*event);
  }
  const int result = *_modal[depth - 1].result;
  _modal.resize(depth - 1);
  if (_modal.empty()) _hideToolTip();
  return result;
}

// Ends the innermost run, and its first result stands: a second call before the loop notices
// changes nothing. Without a modal run it does nothing.
void Application::stopModal(int code) {
  if (!_modal.empty() && !_modal.back().result) _modal.back().result = code;
}

void Application::abortModal() { stopModal(kModalAbort); }

// Routes one event. Modifiers and held keys are recorded before the window is chosen, so they stay
// current even when a modal run then discards the event.
void Application::deliver(Event const& event) {
  if (event.type != EventType::Wait && event.type != EventType::MoveWindow && event.type != EventType::ResizeWindow &&
      event.type != EventType::CloseBox)
    _modifiers = event.modifiers;
  if (event.type == EventType::KeyDown) _keysDown.insert(event.keyCode);
  if (event.type == EventType::KeyUp) _keysDown.erase(event.keyCode);
  if (event.type == EventType::Wait) {
    runloop::RunLoop::current()->run_for(event.wait);
    return;
  }
  Window* target = event.window;
  if (!target) target = modalWindow() ? modalWindow() : _key;
  if (!target) return;
  if (Window* modal = modalWindow(); modal && target != modal && !target->worksWhenModal()) {
    // Another window while a modal run goes on: only the modal window's
    // sheet takes events.
    if (target->sheetParent() != modal) return;
  }
  // A window with a sheet gives its events to the sheet.
  if (target->attachedSheet() && event.window == nullptr) target = target->attachedSheet();
  // The tip's own window takes no events: reaching it ends the tip, and
  // with it the window the event was for.
  if (target == _tip.window.get()) {
    _hideToolTip();
    return;
  }
  if (event.type == EventType::MouseMoved)
    _trackToolTip(*target, event.location);
  else
    _hideToolTip();

  switch (event.type) {
    case EventType::CloseBox:
      target->performClose();
      return;
    case EventType::MoveWindow:
      target->setFrameOrigin(event.origin);
      if (target->delegate()) target->delegate()->windowDidMove(*target);
      return;
    case EventType::ResizeWindow: {
      if (!(target->styleMask() & kResizable)) return;
      Size s = event.size;
      // The limits are frame heights while the event gives a content height, so the bar is
      // subtracted: a minimum of 222 with a 22-point bar allows 200. The maximum is applied last
      // and wins if the two conflict.
      const double bar = target->titleBarHeight();
      if (target->minSize().width > 0) s.width = std::max(s.width, target->minSize().width);
      if (target->minSize().height > 0) s.height = std::max(s.height, target->minSize().height - bar);
      if (target->maxSize().width > 0) s.width = std::min(s.width, target->maxSize().width);
      if (target->maxSize().height > 0) s.height = std::min(s.height, target->maxSize().height - bar);
      target->setContentSize(s);
      if (target->delegate()) target->delegate()->windowDidResize(*target);
      return;
    }
    case EventType::KeyDown:
    case EventType::KeyUp: {
      // Command combinations go to the menu first. What it declines continues like other keys,
      // from the first responder upwards, and reaches the window's delegate only if no view takes
      // it.
      if (event.type == EventType::KeyDown && (event.modifiers & kCommandKey) && performKeyEquivalent(*target, event))
        return;
      for (View* v = target->firstResponder(); v; v = v->superview())
        if (v->eventHandler() && v->eventHandler()->handleEvent(*v, event, {})) return;
      if (target->delegate()) target->delegate()->windowKeyEvent(*target, event);
      return;
    }
    default:
      break;
  }
  if (!isMouse(event.type)) return;
  View* view = nullptr;
  // Drags and releases follow the view that was pressed, even with the pointer outside it. If that
  // view has been removed meanwhile, the hit test decides again.
  const bool continues = event.type == EventType::MouseDragged || event.type == EventType::MouseUp ||
                         event.type == EventType::RightMouseUp;
  if (continues && _mouseWindow == target && _mouseView) {
    view = _mouseView;
  } else {
    view = target->contentView()->hitTest(event.location);
  }
  if (event.type == EventType::MouseDown || event.type == EventType::RightMouseDown) {
    // Recorded before the handlers run, so that a handler that removes the view also clears this
    // through viewGone.
    _mouseView = view;
    _mouseWindow = target;
  }
  // A release reaches the view that took the press even when it has been
  // disabled since, so that the press always ends.
  const bool release = event.type == EventType::MouseUp || event.type == EventType::RightMouseUp;
  for (View* v = view; v; v = v->superview()) {
    if (!v->eventHandler() || (!v->isEnabled() && !(release && v == view))) continue;
    if (v->eventHandler()->handleEvent(*v, event, v->convertFromContent(event.location))) break;
  }
  if (event.type == EventType::MouseUp || event.type == EventType::RightMouseUp) _mouseView = nullptr;
}

// ---- the application menu ----

bool Application::performKeyEquivalent(Window& window, Event const& event) {
  constexpr std::uint32_t kModifiers = kShiftKey | kControlKey | kOptionKey | kCommandKey;
  std::string key;
  for (char32_t c : event.characters)
    if (c < 0x80) key.push_back(static_cast<char>(std::tolower(static_cast<int>(c))));
  if (key.empty()) return false;
  for (MenuItem const& item : _mainMenu) {
    // The four modifiers must match exactly: Command+Shift+Q does not trigger an item whose mask
    // is Command alone. The event's ASCII letters were lowered above, so "Q" still equals "q".
    if (item.keyEquivalent.empty() || item.keyEquivalent != key || item.modifierMask != (event.modifiers & kModifiers))
      continue;
    // The window's delegate is asked before the application-wide target, provided it is a
    // MenuTarget too.
    MenuTarget* targets[] = {dynamic_cast<MenuTarget*>(window.delegate()), _menuTarget};
    for (MenuTarget* target : targets) {
      if (!target || !target->respondsToMenuItem(item)) continue;
      // The first target that responds decides. If it finds the item invalid the search ends, and
      // the key goes on to the views.
      if (!target->validateMenuItem(item)) return false;
      target->performMenuItem(item);
      return true;
    }
    return false;
  }
  return false;
}

// ---- tool tips ----

namespace {

const graphics::TextStyle kToolTipStyle{"LucidaGrande", 11, false, graphics::TextAlign::Left, false};
constexpr double kToolTipPadding = 4, kToolTipBelowPointer = 20;

// The nearest tip going up from the hit view, so a view without one shows its container's.
std::string toolTipAt(Window& window, Point at) {
  for (View* v = window.contentView()->hitTest(at); v; v = v->superview())
    if (!v->toolTip().empty()) return v->toolTip();
  return {};
}

}  // namespace

void Application::_trackToolTip(Window& window, Point at) {
  const std::string text = toolTipAt(window, at);
  // Compared by window and text, so neighbouring views with the same text share one tip. An empty
  // text is remembered too, and further moves over a place without a tip stop here.
  if (&window == _tip.owner && text == _tip.text) {
    _tip.at = at;  // still over the same tip: its delay runs on
    return;
  }
  _hideToolTip();
  _tip.owner = &window;
  _tip.at = at;
  _tip.text = text;
  if (text.empty()) return;
  _tip.timer = runloop::RunLoop::current()->add_timer(
      kToolTipDelay, runloop::Duration(0),
      [](runloop::TimerId, void* me) {
        auto* app = static_cast<Application*>(me);
        // The timer has fired, so its id is dropped and _hideToolTip will not try to remove it.
        app->_tip.timer = 0;
        app->_showToolTip();
      },
      this);
}

void Application::_showToolTip() {
  Window* owner = _tip.owner;
  // The window may have been hidden, or the tip under the pointer changed, while the delay ran.
  if (!owner || !owner->isVisible() || toolTipAt(*owner, _tip.at) != _tip.text) return;
  const Size text = graphics::MeasureText(_tip.text, kToolTipStyle);
  const double w = std::ceil(text.width) + 2 * kToolTipPadding, h = std::ceil(text.height) + 2 * kToolTipPadding;
  const Rect content = owner->contentRect();
  // Content y goes down and screen y goes up. With the content's upper edge at 500, the pointer
  // 100 below it and a tip 22 high, y is 500 - 100 - 20 - 22 = 358, which puts the tip's top 20
  // below the pointer.
  double x = content.x + _tip.at.x, y = content.bottom() - _tip.at.y - kToolTipBelowPointer - h;
  const Rect visible = owner->screen().visibleFrame;
  if (visible.width > 0 && visible.height > 0) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the tip is larger than the screen.
    x = std::clamp(x, visible.x, std::max(visible.x, visible.right() - w));
    y = std::clamp(y, visible.y, std::max(visible.y, visible.bottom() - h));
  }
  auto window = std::make_unique<Window>(Rect{x, y, w, h}, kBorderless);
  window->setLevel(kPopUpMenuLevel);
  window->setBackgroundColor({1, 1, 0.88, 1});
  // The draw handler gets its own copy, independent of later changes to _tip.text.
  const std::string shown = _tip.text;
  window->contentView()->setDrawHandler([shown, w, h](graphics::Context& c, Rect) {
    c.beginPath();
    // The half-point inset centres the 1-point line within whole pixels at scale 1.
    c.addRect({0.5, 0.5, w - 1, h - 1});
    c.setLineWidth(1);
    c.stroke({0.45, 0.45, 0.45, 1});
    c.drawText(shown, kToolTipStyle, {kToolTipPadding, kToolTipPadding, w - 2 * kToolTipPadding, h - 2 * kToolTipPadding},
               {0, 0, 0, 1});
  });
  _tip.window = std::move(window);
  _tip.shownText = shown;
  // Shown without becoming key, so that typing stays with the window in use.
  _tip.window->orderFront();
}

void Application::_hideToolTip() {
  // A pending timer is cancelled first; otherwise it would later fire for a tip that has been
  // given up.
  if (_tip.timer) runloop::remove_timer(_tip.timer);
  _tip.timer = 0;
  _tip.owner = nullptr;
  _tip.text.clear();
  _tip.shownText.clear();
  std::unique_ptr<Window> shown = std::move(_tip.window);
  shown.reset();  // its _windowGone finds no tip left to hide
}

}  // namespace vtplatform::appkit
