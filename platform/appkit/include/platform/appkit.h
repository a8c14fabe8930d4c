// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Windows, screens, views, events, cursors and the modal loop, behind one
// backend interface.
//
// Coordinates: screens and window frames are global, with the origin at the
// bottom left of the first screen and y growing upwards. Inside a window
// everything is top-down: the content view and every view below it are
// flipped unless told otherwise, view frames are in the superview's
// coordinates, and event locations are in the window's content coordinates
// (origin at the top left of the content, y down).
//
// The Application holds the windows and the modal state and talks to one
// Backend (DefaultBackend() picks the first). The headless backend has
// screens set by the caller and a scripted user whose queued events the modal loop delivers;
// when the queue runs dry the modal run is aborted, so a script that forgets
// to close a dialog never hangs. A backend that shows real windows (the X
// one, appkit_x11.h) mirrors the windows it is told about and hands in real
// events the same way.
//
// Single-threaded: all of it runs on the main thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace vtplatform::appkit {

using graphics::Color;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

class View;
class Window;

// Style masks.
enum : unsigned {
  kBorderless = 0,
  kTitled = 1u << 0,
  kClosable = 1u << 1,
  kMiniaturizable = 1u << 2,
  kResizable = 1u << 3,
};

// Window levels.
enum : int { kNormalLevel = 0, kFloatingLevel = 3, kModalPanelLevel = 8, kPopUpMenuLevel = 101 };

// Modifier flags of key and mouse events.
enum : std::uint32_t {
  kShiftKey = 1u << 17,
  kControlKey = 1u << 18,
  kOptionKey = 1u << 19,
  kCommandKey = 1u << 20,
};

// Virtual key codes.
namespace keys {
enum : std::uint16_t {
  kReturn = 36,
  kTab = 48,
  kDelete = 51,
  kEscape = 53,
  kCommand = 55,
  kShift = 56,
  kOption = 58,
  kHome = 115,
  kForwardDelete = 117,
  kEnd = 119,
  kLeft = 123,
  kRight = 124,
  kDown = 125,
  kUp = 126,
};
}

// Answers of a modal run.
enum : int { kModalStop = -1000, kModalAbort = -1001 };

// The title bar of a titled window.
constexpr double kTitleBarHeight = 22;

struct Screen {
  Rect frame;
  Rect visibleFrame;  // less the menu bar and the dock
  double menuBarHeight = 0;
  double backingScale = 1;
  std::uint32_t displayId = 0;
};

enum class EventType {
  MouseDown,
  MouseUp,
  MouseDragged,
  MouseMoved,
  RightMouseDown,
  RightMouseUp,
  ScrollWheel,
  KeyDown,
  KeyUp,
  CloseBox,      // the user clicked the close box
  MoveWindow,    // the user moved the window: `origin` is the new frame origin
  ResizeWindow,  // the user resized the window: `size` is the new content size
  Wait,          // the user waits: timers run for `wait`
};

struct Event {
  EventType type = EventType::MouseMoved;
  Window* window = nullptr;  // null: the modal window, else the key window
  Point location;            // content coordinates of the window
  int clickCount = 1;
  std::uint32_t modifiers = 0;
  double deltaX = 0, deltaY = 0;  // wheel
  std::uint16_t keyCode = 0;
  std::u32string characters;
  Point origin;  // MoveWindow
  Size size;     // ResizeWindow
  std::chrono::milliseconds wait{0};
};

// What a view does with the events that reach it; `local` is the event's
// location in the view's own coordinates. True: handled.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual bool handleEvent(View& view, Event const& event, Point local) = 0;
};

class View {
 public:
  View() = default;
  explicit View(Rect frame) : _frame(frame) {}
  // Leaves its superview; subviews are detached, not destroyed.
  virtual ~View();
  View(View const&) = delete;
  View& operator=(View const&) = delete;

  void addSubview(View* view);  // on top of the others; taken from its old superview
  void removeFromSuperview();
  View* superview() const { return _superview; }
  std::vector<View*> const& subviews() const { return _subviews; }
  Window* window() const;

  Rect frame() const { return _frame; }
  void setFrame(Rect frame);
  Rect bounds() const { return {0, 0, _frame.width, _frame.height}; }
  bool isFlipped() const { return _flipped; }
  void setFlipped(bool flipped) { _flipped = flipped; }
  bool isHidden() const { return _hidden; }
  void setHidden(bool hidden);
  // Hidden itself or below a hidden view.
  bool isHiddenOrHasHiddenAncestor() const;
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }
  std::string const& toolTip() const { return _toolTip; }
  void setToolTip(std::string text) { _toolTip = std::move(text); }

  // Drawing: the handler paints the view in its own coordinates (top-down
  // when flipped); the dirty rect is in the same coordinates.
  using DrawHandler = std::function<void(graphics::Context&, Rect dirty)>;
  void setDrawHandler(DrawHandler handler) { _draw = std::move(handler); }
  void setNeedsDisplay(bool needs = true);
  bool needsDisplay() const { return _needsDisplay; }
  void setEventHandler(EventHandler* handler) { _events = handler; }
  EventHandler* eventHandler() const { return _events; }

  // The view's frame in its window's content coordinates.
  Rect frameInContent() const;
  Point convertFromContent(Point content) const;
  // Points to backing pixels (× the window's backing scale).
  Size convertSizeToBacking(Size size) const;
  // The deepest visible view under a content point, this one included.
  View* hitTest(Point content);

  void draw(graphics::Context& context, bool all);  // this view and its subviews

 private:
  friend class Window;
  Rect _frame;
  View* _superview = nullptr;
  Window* _window = nullptr;  // set on the content view only
  std::vector<View*> _subviews;
  bool _flipped = true, _hidden = false, _enabled = true, _needsDisplay = true;
  std::string _toolTip;
  DrawHandler _draw;
  EventHandler* _events = nullptr;
};

class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual bool windowShouldClose(Window&) { return true; }
  virtual void windowWillClose(Window&) {}
  virtual void windowDidMove(Window&) {}
  virtual void windowDidResize(Window&) {}
  virtual void windowDidBecomeKey(Window&) {}
  virtual void windowDidResignKey(Window&) {}
  // Our key window is the main window too: this follows windowDidResignKey.
  virtual void windowDidResignMain(Window&) {}
  // Key events no view took.
  virtual bool windowKeyEvent(Window&, Event const&) { return false; }
};

class Window : public graphics::Drawable {
 public:
  // `content` in global coordinates.
  Window(Rect content, unsigned styleMask);
  ~Window() override;
  Window(Window const&) = delete;
  Window& operator=(Window const&) = delete;

  unsigned styleMask() const { return _style; }
  void setStyleMask(unsigned mask);
  std::string const& title() const { return _title; }
  void setTitle(std::string title);
  Color backgroundColor() const { return _background; }
  void setBackgroundColor(Color color);
  int level() const { return _level; }
  void setLevel(int level) { _level = level; }
  bool hasShadow() const { return _shadow; }
  void setHasShadow(bool shadow) { _shadow = shadow; }
  // Takes events while another window runs modally (panels and pop-ups).
  bool worksWhenModal() const { return _worksWhenModal; }
  void setWorksWhenModal(bool works) { _worksWhenModal = works; }
  WindowDelegate* delegate() const { return _delegate; }
  void setDelegate(WindowDelegate* delegate) { _delegate = delegate; }

  double titleBarHeight() const { return (_style & kTitled) ? kTitleBarHeight : 0; }
  Rect frame() const { return _frame; }
  void setFrame(Rect frame);
  void setFrameOrigin(Point origin);
  Rect contentRect() const;
  Size contentSize() const;
  void setContentSize(Size size);
  Rect frameRectForContentRect(Rect content) const;
  // Frame sizes; zero: none.
  Size minSize() const { return _minSize; }
  void setMinSize(Size size) { _minSize = size; }
  Size maxSize() const { return _maxSize; }
  void setMaxSize(Size size) { _maxSize = size; }
  // Toggles between the visible frame of the window's screen (within the
  // maximum size) and the frame before zooming.
  void zoom();
  bool isZoomed() const { return _unzoomed.has_value(); }
  void center();

  // The screen that holds most of the window; the first screen otherwise.
  Screen screen() const;
  double backingScaleFactor() const { return screen().backingScale; }

  View* contentView() { return &_content; }
  View* firstResponder() const { return _firstResponder; }
  void setFirstResponder(View* view) { _firstResponder = view; }

  void makeKeyAndOrderFront();
  void orderFront();
  void orderOut();
  bool isVisible() const { return _visible; }
  bool isKeyWindow() const;
  // Orders out and tells the delegate; the object stays.
  void close();
  // The close box: asks the delegate first.
  void performClose();

  void beginSheet(Window* sheet);
  void endSheet(Window* sheet);
  Window* attachedSheet() const { return _sheet; }
  Window* sheetParent() const { return _sheetParent; }

  // Paints the views that need it into the window's backing store.
  void displayIfNeeded();
  int displayCount() const { return _displays; }

  // Drawable: the content at the backing scale, freshly painted.
  Size drawableSize() const override { return contentSize(); }
  double drawableScale() const override { return backingScaleFactor(); }
  void render(graphics::Context& context) const override;

  // A view of this window is going away.
  void viewGone(View* view);

 private:
  friend class Application;
  unsigned _style;
  std::string _title;
  Color _background{0.93, 0.93, 0.93, 1};
  int _level = kNormalLevel;
  bool _shadow = true, _visible = false, _worksWhenModal = false;
  WindowDelegate* _delegate = nullptr;
  Rect _frame;
  Size _minSize, _maxSize;
  std::optional<Rect> _unzoomed;
  View _content;
  View* _firstResponder = nullptr;
  Window* _sheet = nullptr;
  Window* _sheetParent = nullptr;
  std::unique_ptr<graphics::Surface> _backing;
  int _displays = 0;
};

class Cursor {
 public:
  enum class Kind {
    Arrow,
    IBeam,
    PointingHand,
    OpenHand,
    ClosedHand,
    Crosshair,
    ResizeLeftRight,
    ResizeUpDown,
    OperationNotAllowed,
    Picture,
  };
  static Cursor System(Kind kind) { return Cursor(kind, nullptr, {}); }
  // A cursor from a PNG picture; none when the file is missing or no PNG.
  static std::optional<Cursor> FromPng(std::filesystem::path const& path, Point hotSpot);

  Kind kind() const { return _kind; }
  Point hotSpot() const { return _hotSpot; }
  std::shared_ptr<graphics::Image> const& picture() const { return _picture; }
  std::filesystem::path const& source() const { return _source; }

 private:
  Cursor(Kind kind, std::shared_ptr<graphics::Image> picture, Point hotSpot)
      : _kind(kind), _picture(std::move(picture)), _hotSpot(hotSpot) {}
  Kind _kind;
  std::shared_ptr<graphics::Image> _picture;
  Point _hotSpot;
  std::filesystem::path _source;
};

// Requests a backend answers on behalf of the user: open and save panels,
// alerts and pop-up menus. Each runs modally and returns when the user has
// answered.
enum class PanelKind { OpenFile, OpenFolder, Save };

struct PanelRequest {
  PanelKind kind = PanelKind::OpenFile;
  std::string title;
  std::string fileName;                         // Save: the proposed name
  std::vector<std::string> allowedExtensions;   // empty: every file
  std::optional<std::filesystem::path> directory;  // where the panel starts
  bool canCreateFolders = false;
};

struct AlertRequest {
  std::string message;
  std::string informativeText;
  std::vector<std::string> buttons;  // first: the default button
};
// An alert's answer: kAlertFirstButton + the index of the pressed button.
enum : int { kAlertFirstButton = 1000 };

// A save panel answers the file a chosen name stands for: the first allowed
// extension is added to a name that ends in none of them (case aside).
std::filesystem::path SavePanelFile(PanelRequest const& request, std::filesystem::path const& chosen);
// The question a save panel asks before it answers a file that exists:
// "Replace" (the first button) answers the file, "Cancel" keeps it.
AlertRequest ReplaceQuestion(std::filesystem::path const& file);

struct MenuItem {
  std::string title;
  int tag = 0;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  std::string keyEquivalent;
  std::uint32_t modifierMask = 0;
  std::vector<MenuItem> submenu;
};

struct MenuRequest {
  std::vector<MenuItem> items;
  Window* window = nullptr;
  Point location;  // content coordinates of the window
};

// The chosen item as the indices leading to it (top level first); empty:
// nothing chosen.
using MenuChoice = std::vector<std::size_t>;

// The application menu's commands (their items' tags).
enum : int { kMenuAbout = 1, kMenuPreferences, kMenuQuit, kMenuHelp };

// What acts on the application menu's commands: the key window's delegate
// first, then the application's target.
class MenuTarget {
 public:
  virtual ~MenuTarget() = default;
  // Whether this target has the command at all; the others go on.
  virtual bool respondsToMenuItem(MenuItem const& item) = 0;
  // False: the item is disabled now and its key equivalent is a plain key.
  virtual bool validateMenuItem(MenuItem const&) { return true; }
  virtual void performMenuItem(MenuItem const& item) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::vector<Screen> screens() = 0;
  // The next user event; none when no event will ever come (the modal run
  // is then aborted).
  virtual std::optional<Event> nextEvent() = 0;
  virtual void windowChanged(Window&) {}  // frame, title, style, order or visibility
  virtual void windowGone(Window&) {}
  virtual void windowDisplayed(Window&, graphics::Surface&) {}
  virtual void setCursor(Cursor const&) {}
  virtual void openURL(std::string const& url) = 0;
  virtual void revealInFileViewer(std::filesystem::path const& path) = 0;
  // The chosen location; none when cancelled.
  virtual std::optional<std::filesystem::path> runPanel(PanelRequest const&) { return std::nullopt; }
  // The pressed button (kAlertFirstButton + index).
  virtual int runAlert(AlertRequest const& alert) {
    return kAlertFirstButton + int(alert.buttons.empty() ? 0 : alert.buttons.size() - 1);
  }
  virtual MenuChoice popUpMenu(MenuRequest const&) { return {}; }
  // The system clipboard's text (UTF-16); none when it holds no text.
  virtual std::optional<std::u16string> pasteboardText() { return std::nullopt; }
  virtual bool setPasteboardText(std::u16string const&) { return false; }
  // Whether the key with this virtual key code is down now, as the
  // keyboard reports it; false where the backend cannot tell.
  virtual bool isKeyPressed(std::uint16_t) { return false; }
};

// The events a test's user performs, in order.
class ScriptedUser {
 public:
  ScriptedUser& mouseDown(Point at, int clicks = 1, std::uint32_t modifiers = 0, Window* window = nullptr);
  ScriptedUser& mouseUp(Point at, int clicks = 1, std::uint32_t modifiers = 0, Window* window = nullptr);
  ScriptedUser& mouseDrag(Point at, std::uint32_t modifiers = 0, Window* window = nullptr);
  ScriptedUser& mouseMove(Point at, Window* window = nullptr);
  ScriptedUser& click(Point at, int clicks = 1, std::uint32_t modifiers = 0, Window* window = nullptr);
  ScriptedUser& rightMouseDown(Point at, Window* window = nullptr);
  ScriptedUser& rightMouseUp(Point at, Window* window = nullptr);
  ScriptedUser& scrollWheel(Point at, double dx, double dy, std::uint32_t modifiers = 0, Window* window = nullptr);
  ScriptedUser& keyDown(std::uint16_t code, std::u32string characters = {}, std::uint32_t modifiers = 0,
                        Window* window = nullptr);
  ScriptedUser& keyUp(std::uint16_t code, std::u32string characters = {}, std::uint32_t modifiers = 0,
                      Window* window = nullptr);
  ScriptedUser& closeBox(Window* window = nullptr);
  ScriptedUser& moveWindow(Point origin, Window* window = nullptr);
  ScriptedUser& resizeWindow(Size content, Window* window = nullptr);
  ScriptedUser& wait(std::chrono::milliseconds span);
  ScriptedUser& push(Event event);

  // Answers to the next panel of a kind, alert or menu, taken in order; a
  // panel, alert or menu without an answer left is cancelled (an alert by
  // its last button).
  ScriptedUser& choosePath(PanelKind kind, std::filesystem::path path);
  ScriptedUser& cancelPanel(PanelKind kind);
  ScriptedUser& pressAlertButton(std::string title);
  ScriptedUser& chooseMenuItem(std::vector<std::string> titles);  // the path of titles
  ScriptedUser& dismissMenu();

  std::optional<Event> take();
  std::size_t pending() const { return _queue.size(); }
  void clear();

  std::optional<std::optional<std::filesystem::path>> takePanelAnswer(PanelKind kind);
  std::optional<std::string> takeAlertAnswer();
  std::optional<std::vector<std::string>> takeMenuAnswer();

  // Queues a script file's answers and actions in order (see
  // platform/panel_script.h). False, with the reason (a malformed line by
  // its number) in `error`, when the file cannot be read or a line is
  // malformed; nothing of it is queued then.
  bool loadScript(std::filesystem::path const& file, std::string* error = nullptr);

 private:
  std::deque<Event> _queue;
  std::deque<std::optional<std::filesystem::path>> _panels[3];
  std::deque<std::string> _alerts;
  std::deque<std::vector<std::string>> _menus;
};

// No display: screens as configured, events and answers from the scripted
// user, and a record of cursors, opened URLs, revealed files, panels,
// alerts and menus. The clipboard is its own.
//
// A process that loads a plug-in as a host does is scripted from outside:
// while VT_PANEL_SCRIPT names a file, that file's answers (see
// ScriptedUser::loadScript) are queued before the first event, panel or
// alert after the variable changes, and every panel and alert is appended to
// "<file>.log" as "folder <title>", "open <title>", "save <title>" or
// "message <text>".
class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();  // one 1440 × 900 screen, menu bar 25, scale 1

  void setScreens(std::vector<Screen> screens) { _screens = std::move(screens); }
  ScriptedUser& user() { return _user; }

  std::vector<Screen> screens() override { return _screens; }
  // Loads the script file's events first, like its panel answers.
  std::optional<Event> nextEvent() override {
    syncScriptFile();
    return _user.take();
  }
  void setCursor(Cursor const& cursor) override { _cursors.push_back(cursor); }
  void openURL(std::string const& url) override { _urls.push_back(url); }
  void revealInFileViewer(std::filesystem::path const& path) override { _reveals.push_back(path); }
  std::optional<std::filesystem::path> runPanel(PanelRequest const& panel) override;
  int runAlert(AlertRequest const& alert) override;
  MenuChoice popUpMenu(MenuRequest const& menu) override;
  std::optional<std::u16string> pasteboardText() override { return _pasteboard; }
  bool setPasteboardText(std::u16string const& text) override {
    _pasteboard = text;
    return true;
  }

  std::vector<PanelRequest> const& panels() const { return _panelRequests; }
  std::vector<AlertRequest> const& alerts() const { return _alertRequests; }
  std::vector<MenuRequest> const& menus() const { return _menuRequests; }
  std::vector<Cursor> const& cursors() const { return _cursors; }
  std::vector<std::string> const& openedURLs() const { return _urls; }
  std::vector<std::filesystem::path> const& revealedPaths() const { return _reveals; }

 private:
  std::vector<Screen> _screens;
  ScriptedUser _user;
  std::vector<Cursor> _cursors;
  std::vector<std::string> _urls;
  std::vector<std::filesystem::path> _reveals;
  std::vector<PanelRequest> _panelRequests;
  std::vector<AlertRequest> _alertRequests;
  std::vector<MenuRequest> _menuRequests;
  std::optional<std::u16string> _pasteboard;
  std::string _scriptFile;  // the VT_PANEL_SCRIPT last loaded
  void syncScriptFile();
  void logRequest(std::string const& line);
};

// The backend an application starts with: the X backend when $DISPLAY
// names a display that can be opened, else the headless one. A session
// whose panels answer from a script (VT_PANEL_SCRIPT set) stays headless.
// VT_APPKIT_BACKEND=headless or =x11 forces either (X still needs a display
// that opens). Tests install a headless backend with its scripted user
// themselves (Application::setBackend); ctest runs every test with
// VT_APPKIT_BACKEND=headless.
std::unique_ptr<Backend> DefaultBackend();

class Application {
 public:
  static Application& shared();

  // Replaces the backend (the windows are kept); returns the new one.
  Backend& setBackend(std::unique_ptr<Backend> backend);
  Backend& backend() { return *_backend; }
  // The backend as the headless one, or null.
  HeadlessBackend* headless();

  std::vector<Screen> screens() { return _backend->screens(); }
  Screen mainScreen();

  // Visible windows, front first.
  std::vector<Window*> orderedWindows() const;
  Window* keyWindow() const { return _key; }

  // Runs `window` modally: makes it key and front, then delivers events to
  // it (and to windows that work when modal) and runs due timers until
  // stopModal or abortModal; returns the code given to stopModal,
  // kModalStop by default, or kModalAbort.
  int runModal(Window& window);
  void stopModal(int code = kModalStop);
  void abortModal();
  Window* modalWindow() const { return _modal.empty() ? nullptr : _modal.back().window; }

  void setCursor(Cursor const& cursor);
  Cursor const& currentCursor() const { return _cursor; }
  void openURL(std::string const& url) { _backend->openURL(url); }
  void revealInFileViewer(std::filesystem::path const& path) { _backend->revealInFileViewer(path); }

  // Modal requests, answered by the backend.
  std::optional<std::filesystem::path> runPanel(PanelRequest const& panel) { return _backend->runPanel(panel); }
  int runAlert(AlertRequest const& alert) { return _backend->runAlert(alert); }
  MenuChoice popUpMenu(MenuRequest const& menu) { return _backend->popUpMenu(menu); }

  // Key state as the delivered events left it: a key is down between its
  // key-down and key-up; Shift, Control, Option and Command (56, 59, 58,
  // 55) also while the last event's modifier flags hold them.
  bool isKeyPressed(std::uint16_t code) const;
  std::uint32_t currentModifiers() const { return _modifiers; }

  // Hands one event to its window as the modal loop does.
  void deliver(Event const& event);

  // The application menu: About, Preferences… (Command-comma), Quit
  // (Command-Q) and Help (Command-?). A key-down with Command held that is
  // an item's key equivalent runs the item (MenuTarget) instead of reaching
  // the views, unless the item is disabled.
  std::vector<MenuItem> const& mainMenu() const { return _mainMenu; }
  void setMenuTarget(MenuTarget* target) { _menuTarget = target; }
  MenuTarget* menuTarget() const { return _menuTarget; }
  // True when the event was an enabled item's key equivalent (it ran).
  bool performKeyEquivalent(Window& window, Event const& event);

  // Tool tips: the mouse resting on a view with a tool tip (its own or an
  // enclosing view's) for kToolTipDelay shows the text in a small window
  // below the pointer; moving off that view, any other user event and the
  // end of the outermost modal run take it away.
  static constexpr std::chrono::milliseconds kToolTipDelay{1000};
  Window* toolTipWindow() const { return _tip.window.get(); }
  std::string const& toolTipText() const { return _tip.shownText; }

 private:
  friend class Window;
  Application();
  void _windowCreated(Window* window);
  void _windowGone(Window* window);
  void _ordered(Window* window, bool front, bool key);
  void _trackToolTip(Window& window, Point at);
  void _showToolTip();
  void _hideToolTip();

  struct ModalRun {
    Window* window;
    std::optional<int> result;
  };
  std::unique_ptr<Backend> _backend;
  std::vector<Window*> _windows;  // all, front first among the visible
  Window* _key = nullptr;
  std::vector<ModalRun> _modal;
  Cursor _cursor = Cursor::System(Cursor::Kind::Arrow);
  View* _mouseView = nullptr;  // the view that took the last mouse-down
  Window* _mouseWindow = nullptr;
  std::set<std::uint16_t> _keysDown;
  std::uint32_t _modifiers = 0;
  std::vector<MenuItem> _mainMenu;
  MenuTarget* _menuTarget = nullptr;
  struct ToolTip {
    Window* owner = nullptr;  // the window the mouse moves over
    Point at;                 // its content coordinates
    std::string text;         // the tip of the view under the mouse
    std::uint64_t timer = 0;  // pending show
    std::unique_ptr<Window> window;
    std::string shownText;
  } _tip;
};

}  // namespace vtplatform::appkit
