// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "platform/appkit_drawn.h"
#include "platform/runloop.h"

namespace vtplatform::appkit {

namespace {

namespace gfx = graphics;

constexpr Color kFace{0.97, 0.97, 0.97, 1};
constexpr Color kText{0.1, 0.1, 0.1, 1};
constexpr Color kDim{0.6, 0.6, 0.6, 1};
constexpr Color kAccent{0.16, 0.44, 0.86, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kEdge{0.62, 0.62, 0.62, 1};

gfx::TextStyle menuStyle(gfx::TextAlign align = gfx::TextAlign::Left) {
  gfx::TextStyle s;
  s.family = "System";
  s.points = 13;
  s.align = align;
  return s;
}

// "Ctrl+Shift+Z": the key equivalent as the X backend's keys type it
// (Control for Command, Alt for Option, Super for Control).
std::string shortcutText(MenuItem const& item) {
  // An empty result tells open() and draw() that the row has no shortcut to measure or paint.
  if (item.keyEquivalent.empty()) return {};
  std::string s;
  // The prefixes are joined in this fixed order, so Command and Shift with "z" give
  // "Shift+Ctrl+Z".
  if (item.modifierMask & kControlKey) s += "Super+";
  if (item.modifierMask & kOptionKey) s += "Alt+";
  if (item.modifierMask & kShiftKey) s += "Shift+";
  if (item.modifierMask & kCommandKey) s += "Ctrl+";
  std::string key = item.keyEquivalent;
  // Only a one-byte key is raised; a longer string, such as a multi-byte character, is left whole.
  // The cast matters because toupper is undefined for negative values.
  if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return s + key;
}

// A row with a sub-menu counts as choosable here: it can be highlighted, though only a leaf ends
// the menu.
bool choosable(MenuItem const& item) { return !item.separator && item.enabled; }

// One open menu: the root or a sub-menu, in a window of its own.
struct Level {
  // Borrowed from the request, either its own items or the sub-menu of one of them, so the request
  // must outlive the level.
  std::vector<MenuItem> const* items = nullptr;
  // Separators have an entry too, which keeps the indexes the same as those of `items`.
  std::vector<double> tops;  // each item's top in the window's content
  std::unique_ptr<Window> window;
  std::size_t parentRow = 0;  // the row of the level above that opened it
  // -1 while no row is lit; otherwise the index of a choosable row, as highlight() ensures.
  int highlighted = -1;
};

// Runs one menu from opening to answer with its own event loop. `_levels` is the chain of open
// menus, root first and deepest last; handle() turns events into highlights, opened or closed
// levels, and at last choose() or cancel(), which set `_done` and so end the loop.
class Menu {
 public:
  explicit Menu(MenuRequest const& request) : _request(request) {}

  MenuChoice run() {
    if (_request.items.empty()) return {};
    Point at{0, 0};
    if (Window* w = _request.window) {
      const Rect c = w->contentRect();
      // The location counts down from the top of the content, while the screen's y goes up.
      // `bottom()` is the larger y, here the upper edge: with it at 700, a location 50 down
      // becomes 650.
      at = {c.x + _request.location.x, c.bottom() - _request.location.y};
    } else {
      const Rect v = Application::shared().mainScreen().visibleFrame;
      at = {v.x, v.bottom()};
    }
    open(_request.items, at, at.x);
    Application& app = Application::shared();
    auto loop = runloop::RunLoop::current();
    while (!_done) {
      // Due work and redraws come before the wait for an event, so the effect of the last event is
      // on screen while the loop waits.
      loop->run_due();
      for (Window* w : app.orderedWindows()) w->displayIfNeeded();
      if (_done) break;
      auto event = app.backend().nextEvent();
      if (!event) break;  // nothing will ever come: nothing chosen
      handle(*event);
    }
    while (!_levels.empty()) closeLast();
    // Still empty unless choose() ran, so a cancelled menu and one whose events ran out answer
    // alike.
    return _choice;
  }

 private:
  static constexpr double kRow = 20, kSeparator = 9, kPad = 4, kCheck = 22, kArrow = 18, kGap = 24;

  // Opens a level with its top left at `topLeft` (global, y up); when it
  // does not fit to the right, it ends at `leftEdge` instead.
  void open(std::vector<MenuItem> const& items, Point topLeft, double leftEdge) {
    Level level;
    level.items = &items;
    double y = kPad, width = 120;
    for (MenuItem const& item : items) {
      // A row, a separator and a row get tops 4, 24 and 33; with the padding below, the window is
      // 57 high.
      level.tops.push_back(y);
      y += item.separator ? kSeparator : kRow;
      if (item.separator) continue;
      // The check and arrow columns are counted for every row, used or not, so the titles line up.
      // A title 50 wide with a shortcut of 60 needs 22 + 50 + 24 + 60 + 18 = 174.
      double w = kCheck + std::ceil(gfx::MeasureText(item.title, menuStyle()).width);
      const std::string keys = shortcutText(item);
      if (!keys.empty()) w += kGap + std::ceil(gfx::MeasureText(keys, menuStyle()).width);
      width = std::max(width, w + kArrow);
    }
    const double height = y + kPad;
    Rect frame{topLeft.x, topLeft.y - height, width, height};
    const Rect visible = screenAt(topLeft).visibleFrame;
    if (frame.right() > visible.right()) frame.x = std::max(visible.x, leftEdge - width);
    // A menu that would run off the lower edge is moved up. If it is taller than the screen, its
    // top is kept in view instead: with 0 to 800 visible and a height of 1000, y becomes -200.
    if (frame.y < visible.y) frame.y = std::min(visible.y, visible.bottom() - height);
    frame.x = std::max(frame.x, visible.x);
    if (frame.bottom() > visible.bottom()) frame.y = visible.bottom() - height;

    level.window = std::make_unique<Window>(frame, kBorderless);
    Window& w = *level.window;
    w.setLevel(kPopUpMenuLevel);
    w.setWorksWhenModal(true);
    w.setBackgroundColor(kFace);
    const std::size_t index = _levels.size();
    // The handler keeps the index, not a reference, because opening a deeper level can reallocate
    // `_levels` and move this one.
    w.contentView()->setDrawHandler([this, index](gfx::Context& c, Rect) { draw(_levels[index], c); });
    _levels.push_back(std::move(level));
    // Only the root becomes the key window; sub-menus come to the front without taking that from
    // it.
    if (index == 0)
      w.makeKeyAndOrderFront();
    else
      w.orderFront();
  }

  static Screen screenAt(Point p) {
    // The upper edge is included, since a menu placed at the very top of a screen has a y equal to
    // `bottom()`. A point on no screen falls back to the main one.
    for (Screen const& s : Application::shared().screens())
      if (p.x >= s.frame.x && p.x < s.frame.right() && p.y >= s.frame.y && p.y <= s.frame.bottom()) return s;
    return Application::shared().mainScreen();
  }

  void closeLast() {
    _levels.back().window->orderOut();
    _levels.pop_back();
  }

  void closeAbove(std::size_t level) {
    while (_levels.size() > level + 1) closeLast();
  }

  void draw(Level const& level, gfx::Context& c) {
    const Rect b = level.window->contentView()->bounds();
    c.addRect(b);
    c.fill(kFace);
    for (std::size_t i = 0; i < level.items->size(); ++i) {
      MenuItem const& item = (*level.items)[i];
      const double top = level.tops[i];
      if (item.separator) {
        // The line sits 4 below the separator's top, so the 9 units leave 4 on either side of it.
        c.addRect({kPad, top + std::floor(kSeparator / 2), b.width - 2 * kPad, 1});
        c.fill(kEdge);
        continue;
      }
      const bool lit = static_cast<int>(i) == level.highlighted;
      if (lit) {
        c.addRect({kPad, top, b.width - 2 * kPad, kRow});
        c.fill(kAccent);
      }
      // Disabled wins over lit, so such a row is dim in either case.
      const Color ink = !item.enabled ? kDim : lit ? kWhite : kText;
      if (item.checked) {
        c.setLineWidth(2);
        c.addPolyline({{8, top + 10}, {11, top + 14}, {17, top + 6}}, false);
        c.stroke(ink);
        c.setLineWidth(1);
      }
      const double h = gfx::MeasureText(item.title, menuStyle()).height;
      const double textTop = top + std::floor((kRow - h) / 2);
      c.drawText(item.title, menuStyle(), {kCheck, textTop, b.width - kCheck - kArrow, h}, ink);
      if (const std::string keys = shortcutText(item); !keys.empty())
        c.drawText(keys, menuStyle(gfx::TextAlign::Right), {kCheck, textTop, b.width - kCheck - kArrow, h},
                   kDim);
      if (!item.submenu.empty()) {
        c.addPolyline({{b.width - 14, top + 6}, {b.width - 8, top + 10}, {b.width - 14, top + 14}}, true);
        c.fill(ink);
      }
    }
    c.addRect({0.5, 0.5, b.width - 1, b.height - 1});
    c.stroke(kEdge);
  }

  // The level and row under a global point; the row is -1 between rows.
  struct Hit {
    int level = -1;
    int row = -1;
  };
  // Searches the deepest level first, because a sub-menu overlaps its parent by 2 units and lies
  // in front. The row may be a separator or disabled, so callers still have to ask choosable().
  // Outside all levels both fields stay -1.
  Hit hitAt(Point global) const {
    for (int i = static_cast<int>(_levels.size()) - 1; i >= 0; --i) {
      Level const& l = _levels[static_cast<std::size_t>(i)];
      const Rect f = l.window->frame();
      const double x = global.x - f.x, y = f.bottom() - global.y;
      if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
      for (std::size_t r = 0; r < l.items->size(); ++r) {
        const double h = (*l.items)[r].separator ? kSeparator : kRow;
        if (y >= l.tops[r] && y < l.tops[r] + h && x >= kPad && x < f.width - kPad) return {i, static_cast<int>(r)};
      }
      return {i, -1};
    }
    return {};
  }

  void highlight(std::size_t level, int row) {
    Level& l = _levels[level];
    // A separator or disabled row is treated as no row, which puts out the highlight the level
    // had.
    if (row >= 0 && !choosable((*l.items)[static_cast<std::size_t>(row)])) row = -1;
    if (l.highlighted == row) return;
    l.highlighted = row;
    l.window->contentView()->setNeedsDisplay();
  }

  // Highlights a row and opens its sub-menu, closing deeper levels.
  void enter(std::size_t level, int row) {
    // Taken before highlight() changes the row. Moving the pointer within a row whose sub-menu is
    // open then leaves that sub-menu alone instead of closing and reopening it.
    const bool same = _levels[level].highlighted == row && row >= 0;
    highlight(level, row);
    if (same && _levels.size() > level + 1) return;  // its sub-menu is open
    closeAbove(level);
    Level& l = _levels[level];
    if (l.highlighted < 0) return;
    MenuItem const& item = (*l.items)[static_cast<std::size_t>(l.highlighted)];
    if (item.submenu.empty()) return;
    const Rect f = l.window->frame();
    // Raised by the padding, so the first row of the sub-menu is level with the row that opened
    // it.
    const double top = f.bottom() - l.tops[static_cast<std::size_t>(l.highlighted)] + kPad;
    // Copied now because open() adds to `_levels`, which may move the levels and leave `l`
    // dangling. `item` lives in the request and is not affected.
    const std::size_t parentRow = static_cast<std::size_t>(l.highlighted);
    open(item.submenu, {f.right() - 2, top}, f.x + 2);
    _levels.back().parentRow = parentRow;
  }

  void choose(std::size_t level, int row) {
    MenuChoice path;
    // Starts at 1, as the root has no parent row. The first row of a sub-menu opened from the
    // root's third row gives {2, 0}.
    for (std::size_t i = 1; i <= level; ++i) path.push_back(_levels[i].parentRow);
    path.push_back(static_cast<std::size_t>(row));
    _choice = std::move(path);
    _done = true;
  }

  void cancel() {
    _choice.clear();
    _done = true;
  }

  // The next choosable row of a level from `from` in a direction, wrapping.
  int step(Level const& l, int from, int direction) const {
    const int n = static_cast<int>(l.items->size());
    for (int k = 1; k <= n; ++k) {
      // With nothing lit the search starts just outside the list, so Down finds the first row and
      // Up the last. Adding 2n keeps the remainder from going negative: with 5 rows, Up from none
      // gives (5 - 1 + 10) % 5 = 4. The last try is `from` itself, and an empty list never reaches
      // the division.
      const int r = ((from < 0 ? (direction > 0 ? -1 : n) : from) + direction * k + 2 * n) % n;
      if (choosable((*l.items)[static_cast<std::size_t>(r)])) return r;
    }
    return -1;
  }

  // Return, Enter or Space on the highlighted row of the deepest level.
  void activate() {
    const std::size_t level = _levels.size() - 1;
    const int row = _levels[level].highlighted;
    if (row < 0) return;
    if ((*_levels[level].items)[static_cast<std::size_t>(row)].submenu.empty()) {
      choose(level, row);
      return;
    }
    enter(level, row);
    // From the keyboard a sub-menu opens with its first choosable row lit, so the arrows continue
    // there; opened by the pointer, it starts with none.
    if (_levels.size() > level + 1) highlight(level + 1, step(_levels.back(), -1, 1));
  }

  void key(Event const& e) {
    // Keys act on the deepest open level only; Right and Left move between levels by opening and
    // closing them.
    const std::size_t level = _levels.size() - 1;
    Level& l = _levels[level];
    switch (e.keyCode) {
      case keys::kEscape: cancel(); return;
      case keys::kDown: highlight(level, step(l, l.highlighted, 1)); return;
      case keys::kUp: highlight(level, step(l, l.highlighted, -1)); return;
      case keys::kRight:
        // activate() would choose a leaf, so Right calls it only for a row with a sub-menu.
        if (l.highlighted >= 0 && !(*l.items)[static_cast<std::size_t>(l.highlighted)].submenu.empty()) activate();
        return;
      case keys::kLeft:
        // The root is not closed by Left; Escape does that.
        if (level > 0) closeLast();
        return;
      case keys::kReturn:
      case 76:  // Enter
      case 49:  // Space
        activate();
        return;
      default: return;
    }
  }

  void handle(Event const& e) {
    Application& app = Application::shared();
    switch (e.type) {
      // These go on to the application while the menu is open; other events are handled here or
      // dropped.
      case EventType::Wait:
      case EventType::MoveWindow:
      case EventType::ResizeWindow:
        app.deliver(e);
        return;
      case EventType::CloseBox: cancel(); return;
      case EventType::KeyDown: key(e); return;
      case EventType::KeyUp:
      case EventType::ScrollWheel: return;
      default: break;
    }
    // The location is relative to the window that got the event, which may be another level or no
    // menu at all. Made global, it can be tested against all open levels. An event without a
    // window is taken as the key window's, or else the root's.
    Window* w = e.window ? e.window : app.keyWindow();
    if (!w) w = _levels.front().window.get();
    const Rect c = w->contentRect();
    const Hit hit = hitAt({c.x + e.location.x, c.bottom() - e.location.y});
    switch (e.type) {
      case EventType::MouseMoved:
      case EventType::MouseDragged:
        if (hit.level < 0) {
          // Outside: a highlighted leaf of the deepest level goes dark.
          Level& last = _levels.back();
          if (last.highlighted >= 0 && (*last.items)[static_cast<std::size_t>(last.highlighted)].submenu.empty())
            highlight(_levels.size() - 1, -1);
          return;
        }
        // Reaching a row that is not lit counts as movement, so one can press, drag to a row and
        // release there to choose it.
        if (hit.row != _levels[static_cast<std::size_t>(hit.level)].highlighted) _moved = true;
        enter(static_cast<std::size_t>(hit.level), hit.row);
        return;
      case EventType::MouseDown:
      case EventType::RightMouseDown:
        if (hit.level < 0) {
          cancel();  // a click outside
          return;
        }
        // After a press inside the menu the next release counts, even if the pointer has not
        // moved.
        _pressed = true;
        enter(static_cast<std::size_t>(hit.level), hit.row);
        return;
      case EventType::MouseUp:
      case EventType::RightMouseUp: {
        // The release of the press that opened the menu, before the
        // pointer moved, chooses nothing.
        if (!_pressed && !_moved) return;
        if (hit.level < 0) {
          cancel();
          return;
        }
        // A release between rows, on a disabled row or on one with a sub-menu leaves the menu
        // open.
        if (hit.row < 0) return;
        MenuItem const& item = (*_levels[static_cast<std::size_t>(hit.level)].items)[static_cast<std::size_t>(hit.row)];
        if (choosable(item) && item.submenu.empty()) choose(static_cast<std::size_t>(hit.level), hit.row);
        return;
      }
      default: return;
    }
  }

  MenuRequest const& _request;
  std::vector<Level> _levels;
  MenuChoice _choice;
  bool _done = false, _pressed = false, _moved = false;
};

}  // namespace

MenuChoice RunDrawnMenu(MenuRequest const& request) {
  // Done before the menu is built, because open() sizes its window by measuring text.
  gfx::UseFonts();
  Menu menu(request);
  return menu.run();
}

}  // namespace vtplatform::appkit
