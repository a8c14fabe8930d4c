// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/appkit_x11.h"

#include "platform/appkit_drawn.h"

#include <cairo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/render.h>
// The XKB protocol header names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform/runloop.h"
#include "platform/utf8.h"

namespace vtplatform::appkit {

namespace {

// Writes to a server that went away must not raise SIGPIPE in the host:
// the signal is blocked around our writes and a pending one is consumed.
class NoSigPipe {
 public:
  // The mask is changed for the calling thread only, and the old one is saved, so guards can nest.
  // A method holding a guard may call flush(), which takes another: the inner one puts back a mask
  // that still blocks SIGPIPE, and only the outermost restores the host's.
  NoSigPipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Must be read before any write is made under this guard. A SIGPIPE that was already pending
    // belongs to the host, and the destructor then leaves it in place instead of swallowing it.
    sigpending(&_pendingBefore);
    _wasPending = sigismember(&_pendingBefore, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &_old);
  }
  ~NoSigPipe() {
    sigset_t pending;
    sigpending(&pending);
    // The signal has to be consumed while it is still blocked. Restoring the mask first would
    // deliver it to the host at that moment. The zero timeout makes sigtimedwait a poll, so the
    // destructor cannot hang when another taker got there first.
    if (!_wasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &_old, nullptr);
  }
  NoSigPipe(NoSigPipe const&) = delete;
  NoSigPipe& operator=(NoSigPipe const&) = delete;

 private:
  sigset_t _old, _pendingBefore;
  bool _wasPending;
};

// One row of the lookup table. Several keysyms may share a code: KP_7 and KP_Home both give 89,
// because the same physical key yields either one depending on the layout level.
struct KeyEntry {
  std::uint32_t keysym;
  std::uint16_t code;
};

// Keysyms (unshifted) to virtual key codes of the ANSI layout.
constexpr KeyEntry kKeyTable[] = {
    {XKB_KEY_a, 0},          {XKB_KEY_s, 1},          {XKB_KEY_d, 2},          {XKB_KEY_f, 3},
    {XKB_KEY_h, 4},          {XKB_KEY_g, 5},          {XKB_KEY_z, 6},          {XKB_KEY_x, 7},
    {XKB_KEY_c, 8},          {XKB_KEY_v, 9},          {XKB_KEY_section, 10},   {XKB_KEY_b, 11},
    {XKB_KEY_q, 12},         {XKB_KEY_w, 13},         {XKB_KEY_e, 14},         {XKB_KEY_r, 15},
    {XKB_KEY_y, 16},         {XKB_KEY_t, 17},         {XKB_KEY_1, 18},         {XKB_KEY_2, 19},
    {XKB_KEY_3, 20},         {XKB_KEY_4, 21},         {XKB_KEY_6, 22},         {XKB_KEY_5, 23},
    {XKB_KEY_equal, 24},     {XKB_KEY_9, 25},         {XKB_KEY_7, 26},         {XKB_KEY_minus, 27},
    {XKB_KEY_8, 28},         {XKB_KEY_0, 29},         {XKB_KEY_bracketright, 30}, {XKB_KEY_o, 31},
    {XKB_KEY_u, 32},         {XKB_KEY_bracketleft, 33}, {XKB_KEY_i, 34},       {XKB_KEY_p, 35},
    {XKB_KEY_Return, 36},    {XKB_KEY_l, 37},         {XKB_KEY_j, 38},         {XKB_KEY_apostrophe, 39},
    {XKB_KEY_k, 40},         {XKB_KEY_semicolon, 41}, {XKB_KEY_backslash, 42}, {XKB_KEY_comma, 43},
    {XKB_KEY_slash, 44},     {XKB_KEY_n, 45},         {XKB_KEY_m, 46},         {XKB_KEY_period, 47},
    {XKB_KEY_Tab, 48},       {XKB_KEY_ISO_Left_Tab, 48}, {XKB_KEY_space, 49},  {XKB_KEY_grave, 50},
    {XKB_KEY_BackSpace, 51}, {XKB_KEY_Escape, 53},    {XKB_KEY_Control_R, 54}, {XKB_KEY_Control_L, 55},
    {XKB_KEY_Shift_L, 56},   {XKB_KEY_Caps_Lock, 57}, {XKB_KEY_Alt_L, 58},     {XKB_KEY_Super_L, 59},
    {XKB_KEY_Shift_R, 60},   {XKB_KEY_Alt_R, 61},     {XKB_KEY_ISO_Level3_Shift, 61}, {XKB_KEY_Super_R, 62},
    {XKB_KEY_KP_Decimal, 65}, {XKB_KEY_KP_Multiply, 67}, {XKB_KEY_KP_Add, 69}, {XKB_KEY_Num_Lock, 71},
    {XKB_KEY_KP_Divide, 75}, {XKB_KEY_KP_Enter, 76},  {XKB_KEY_KP_Subtract, 78}, {XKB_KEY_KP_Equal, 81},
    {XKB_KEY_KP_0, 82},      {XKB_KEY_KP_1, 83},      {XKB_KEY_KP_2, 84},      {XKB_KEY_KP_3, 85},
    {XKB_KEY_KP_4, 86},      {XKB_KEY_KP_5, 87},      {XKB_KEY_KP_6, 88},      {XKB_KEY_KP_7, 89},
    {XKB_KEY_KP_8, 91},      {XKB_KEY_KP_9, 92},      {XKB_KEY_KP_Insert, 82}, {XKB_KEY_KP_End, 83},
    {XKB_KEY_KP_Down, 84},   {XKB_KEY_KP_Next, 85},   {XKB_KEY_KP_Left, 86},   {XKB_KEY_KP_Begin, 87},
    {XKB_KEY_KP_Right, 88},  {XKB_KEY_KP_Home, 89},   {XKB_KEY_KP_Up, 91},     {XKB_KEY_KP_Prior, 92},
    {XKB_KEY_KP_Delete, 65},      {XKB_KEY_F5, 96},        {XKB_KEY_F6, 97},
    {XKB_KEY_F7, 98},        {XKB_KEY_F3, 99},        {XKB_KEY_F8, 100},       {XKB_KEY_F9, 101},
    {XKB_KEY_F11, 103},      {XKB_KEY_F10, 109},      {XKB_KEY_F12, 111},      {XKB_KEY_Insert, 114},
    {XKB_KEY_Help, 114},     {XKB_KEY_Home, 115},     {XKB_KEY_Prior, 116},    {XKB_KEY_Delete, 117},
    {XKB_KEY_F4, 118},       {XKB_KEY_End, 119},      {XKB_KEY_F2, 120},       {XKB_KEY_Next, 121},
    {XKB_KEY_F1, 122},       {XKB_KEY_Left, 123},     {XKB_KEY_Right, 124},    {XKB_KEY_Down, 125},
    {XKB_KEY_Up, 126},
};

// The characters of keys that type none of their own, as the toolkit's
// key events carry them.
std::u32string specialCharacters(std::uint32_t keysym) {
  // Only keys whose text differs from what xkbcommon would give, or that have none there, are
  // listed. An empty result tells key() to fall back to the typed character. BackSpace has to be
  // here because xkbcommon would report U+0008 for it, and KP_Enter because it would look the same
  // as Return.
  switch (keysym) {
    case XKB_KEY_BackSpace: return U"\x7f";
    case XKB_KEY_KP_Enter: return U"\x03";
    case XKB_KEY_ISO_Left_Tab: return U"\t";
    case XKB_KEY_Up: return U"\uF700";
    case XKB_KEY_Down: return U"\uF701";
    case XKB_KEY_Left: return U"\uF702";
    case XKB_KEY_Right: return U"\uF703";
    case XKB_KEY_Delete: return U"\uF728";
    case XKB_KEY_Home: return U"\uF729";
    case XKB_KEY_End: return U"\uF72B";
    case XKB_KEY_Prior: return U"\uF72C";
    case XKB_KEY_Next: return U"\uF72D";
    default: return {};
  }
}

// Glyphs of the core cursor font.
std::uint16_t cursorGlyph(Cursor::Kind kind) {
  // Shapes sit at even positions in the cursor font, each followed by its mask, which is why
  // setCursor() can use glyph + 1. The default also serves the Picture kind when no picture cursor
  // could be made.
  switch (kind) {
    case Cursor::Kind::IBeam: return 152;               // xterm
    case Cursor::Kind::PointingHand: return 60;         // hand2
    case Cursor::Kind::OpenHand: return 58;             // hand1
    case Cursor::Kind::ClosedHand: return 52;           // fleur
    case Cursor::Kind::Crosshair: return 34;            // crosshair
    case Cursor::Kind::ResizeLeftRight: return 108;     // sb_h_double_arrow
    case Cursor::Kind::ResizeUpDown: return 116;        // sb_v_double_arrow
    case Cursor::Kind::OperationNotAllowed: return 0;   // X_cursor
    default: return 68;                                 // left_ptr
  }
}

// Translates the X state word to the toolkit's flags with Control standing for Command and Mod4
// for Control. It has to agree with kKeyTable and modifierOfKey(): Control_L becomes code 55,
// which sets kCommandKey, the same flag the Control bit sets here. Bits for locks and mouse
// buttons are dropped.
std::uint32_t modifiersOf(std::uint16_t state) {
  std::uint32_t m = 0;
  if (state & XCB_MOD_MASK_SHIFT) m |= kShiftKey;
  if (state & XCB_MOD_MASK_CONTROL) m |= kCommandKey;
  if (state & XCB_MOD_MASK_1) m |= kOptionKey;
  if (state & XCB_MOD_MASK_4) m |= kControlKey;
  return m;
}

// The flag a modifier key sets (by virtual key code), 0 for other keys.
std::uint32_t modifierOfKey(std::uint16_t code) {
  switch (code) {
    case 56: case 60: return kShiftKey;
    case 55: case 54: return kCommandKey;
    case 58: case 61: return kOptionKey;
    case 59: case 62: return kControlKey;
    default: return 0;
  }
}

// Zero means that the key types nothing and becomes an empty string, not a string holding one NUL.
std::u32string utf32(std::uint32_t c) { return c ? std::u32string(1, static_cast<char32_t>(c)) : std::u32string{}; }

// Longest gap between two presses, in server time, that still counts as a repeated click.
constexpr std::chrono::milliseconds kDoubleClick{500};
// Farthest the pointer may drift on either axis between such presses, in pixels.
constexpr int kClickSlop = 4;
// Upper bound on how long pasteboardText() blocks the caller when the clipboard's owner does not
// answer.
constexpr std::chrono::milliseconds kClipboardWait{1000};

// Walks UTF-16 units and joins surrogate pairs before encoding. The pair D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600, and the second unit is skipped by the ++i inside the expression.
// A high surrogate at the very end of the text has no partner and is treated as lone.
std::string ToUtf8(std::u16string const& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp < 0xE000)
      cp = 0xFFFD;  // a lone surrogate
    unicode::AppendUtf8(out, cp);
  }
  return out;
}

// Malformed bytes become U+FFFD.
std::u16string FromUtf8(std::string const& text) {
  // Decodes one sequence per turn, checks it, and then writes one or two UTF-16 units. The output
  // can differ from the input when bytes were malformed, so a round trip with ToUtf8() is exact
  // only for well-formed text.
  std::u16string out;
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned b = p[i];
    // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. Length 0 marks a stray continuation byte or an impossible lead. For E2 82 AC
    // the length is 3, and the payload bits build 0x2, then 0x82, then 0x20AC.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // The length check comes first so that the loop below cannot read beyond the end when the text
    // stops in the middle of a sequence.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Smallest code point each length may encode. C0 80 decodes to 0, below the 0x80 minimum for
    // two bytes, and is refused as overlong. Index 0 is never consulted, since ok is already false
    // for that length.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    // Only one byte is skipped, so decoding picks up again at the next byte even if it begins a
    // good sequence. The cost is one U+FFFD for each bad byte: C0 80 yields two.
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Code points above the basic plane are split into a surrogate pair: 0x1F600 less 0x10000 is
    // 0xF600, whose upper bits give D83D and whose lower ten bits give DE00.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace

// A linear search in which the first match wins. It expects the unshifted keysym, so callers look
// up level 0 of the key; a capital A is not in the table. nullopt means the key has no counterpart
// in the ANSI layout.
std::optional<std::uint16_t> VirtualKeyForKeysym(std::uint32_t keysym) {
  for (auto const& e : kKeyTable)
    if (e.keysym == keysym) return e.code;
  return std::nullopt;
}

// Holds the connection and all state tied to it. The public methods share one pattern: leave if
// lost(), take a NoSigPipe guard, queue requests, then flush. Events come in through drain() and
// handle(), which either update this state or turn them into toolkit events in `pending` for
// nextEvent().
struct X11Backend::Impl {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_visualtype_t* visual = nullptr;
  // Set once by lost() and never cleared; there is no reconnecting. After that no request is sent,
  // the destructor included.
  bool dead = false;

  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  // Device id of the core keyboard. A negative value is xkbcommon's failure result, and Open()
  // refuses it.
  std::int32_t keyboard = -1;

  // Atoms are numbers handed out by the server, so they are valid for this connection only. Open()
  // interns them all once, because each lookup costs a round trip.
  xcb_atom_t wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0, clipboard = 0, targets = 0, transfer = 0,
             windowType = 0, typeDialog = 0, typeNormal = 0, typePopup = 0, workArea = 0, motifHints = 0,
             textAtom = 0;

  // What the server has been told about one window. windowChanged() compares the toolkit's state
  // with it and sends only differences.
  struct Shown {
    xcb_window_t id = 0;
    // `mapped` records our request, `viewable` the server's confirmation by MapNotify. Focus and
    // drawing depend on the second: SetInputFocus on a window that is not viewable is an error,
    // and anything drawn to it is lost.
    bool mapped = false;
    bool viewable = false;
    Rect content;  // global, as last told to the server
    std::string title;
    // Starts at -1 so that the first comparison in applySizeHints() finds a difference and the
    // hints are sent at least once.
    Size minimum{-1, -1}, maximum{-1, -1};
    // Kept so that paint() can answer an Expose or a MapNotify without asking the application to
    // draw again.
    std::shared_ptr<graphics::Image> picture;
  };
  // Owning side of the two window maps; `byId` is its reverse for incoming events. They are
  // changed together: create() adds to both, windowGone() removes from both and lost() empties
  // both.
  std::unordered_map<Window const*, Shown> shown;
  std::unordered_map<xcb_window_t, Window*> byId;
  // Events hold raw Window pointers, so windowGone() has to purge this queue before the window can
  // disappear.
  std::deque<Event> pending;

  std::vector<Screen> screens;  // as last read
  // Raised by handle() when the root's work area property changes, and lowered by readScreen().
  // Until then screens() answers from its cache.
  bool workAreaChanged = false;
  Screen readScreen();

  xcb_window_t helper = 0;  // owns the clipboard
  // UTF-8 text we serve to other clients; empty when we do not hold the clipboard. A
  // SelectionClear resets it, but that event may still be unread, so pasteboardText() asks the
  // server before relying on it.
  std::optional<std::string> owned;

  // The pop-up window that holds the pointer and the keyboard; 0: none.
  xcb_window_t grabbing = 0;

  xcb_font_t cursorFont = 0;
  // Keyed by glyph, not by cursor kind, so kinds that share a glyph share one server cursor. The
  // entries live until the destructor frees them.
  std::unordered_map<int, xcb_cursor_t> fontCursors;
  // The latest picture cursor. There is just one: setCursor() frees the previous one when it makes
  // the next.
  xcb_cursor_t pictureCursor = 0;
  // The cursor now in use, 0 before the first setCursor(). create() gives it to windows made
  // later.
  xcb_cursor_t cursor = 0;

  // Click counting.
  xcb_window_t lastPressWindow = 0;
  // Server timestamps in milliseconds. They are unsigned and wrap, and the subtraction in button()
  // still gives the right distance across the wrap.
  xcb_timestamp_t lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0, lastButton = 0, clicks = 0;

  ~Impl() {
    // This also runs when Open() gives up half way, so each member may still be unset. A
    // connection in the error state is not null and still has to go through xcb_disconnect to
    // release its memory.
    if (!c) return;
    if (!dead) {
      NoSigPipe guard;
      for (auto& [w, s] : shown) xcb_destroy_window(c, s.id);
      if (helper) xcb_destroy_window(c, helper);
      for (auto& [k, cur] : fontCursors) xcb_free_cursor(c, cur);
      if (pictureCursor) xcb_free_cursor(c, pictureCursor);
      if (cursorFont) xcb_close_font(c, cursorFont);
      xcb_flush(c);
    }
    if (keyState) xkb_state_unref(keyState);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb) xkb_context_unref(xkb);
    xcb_disconnect(c);
  }

  // Checks the connection and latches a failure. On the first failure it empties the window maps,
  // the event queue and the clipboard text, as the server objects they refer to are gone. Entries
  // and references into `shown` do not survive that, so a caller must not use one after this has
  // returned true.
  bool lost() {
    if (!dead && xcb_connection_has_error(c)) {
      dead = true;
      shown.clear();
      byId.clear();
      pending.clear();
      owned.reset();
    }
    return dead;
  }

  void flush() {
    if (lost()) return;
    NoSigPipe guard;
    xcb_flush(c);
  }

  // A round trip that creates the atom if the server does not know it yet. It gives 0 when no
  // reply comes, and Open() then notices the broken connection with a single check after the whole
  // batch. xcb replies are allocated with malloc, hence the std::free here and elsewhere.
  xcb_atom_t atom(char const* name) {
    auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                       nullptr);
    const xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
  }

  // Builds the new keymap and state completely before releasing the old ones, so a failure leaves
  // the previous pair working. It is called once by Open() and again whenever the server announces
  // a new keyboard mapping.
  bool loadKeymap() {
    xkb_keymap* map = xkb_x11_keymap_new_from_device(xkb, c, keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!map) return false;
    xkb_state* st = xkb_x11_state_new_from_device(map, c, keyboard);
    if (!st) {
      xkb_keymap_unref(map);
      return false;
    }
    if (keyState) xkb_state_unref(keyState);
    if (keymap) xkb_keymap_unref(keymap);
    keymap = map;
    keyState = st;
    return true;
  }

  // The toolkit's global coordinates grow upwards from the bottom of the screen and X's grow
  // downwards from the top, so this height enters each conversion between them.
  double screenHeight() const { return screen ? screen->height_in_pixels : 0; }

  // Global content rect to X root coordinates and back.
  int xTop(Rect const& content) const { return static_cast<int>(std::lround(screenHeight() - content.bottom())); }

  std::uint32_t pixelOf(Color color) const {
    // Out-of-range components are clamped before scaling, so a channel cannot spill into its
    // neighbour. Red 1, green 0.5, blue 0 gives 255, 128, 0 and thus 0xFF8000. Alpha is ignored.
    auto channel = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
  }

  // Null for ids that are not ours or whose window is already gone. Events for a destroyed window
  // can still be in transit, so each event handler has to check the result.
  Window* windowFor(xcb_window_t id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }

  Shown& create(Window& w) {
    // Makes the X window on first use and returns the existing entry afterwards; id 0 marks a
    // fresh one. The window is only created here. Title, size hints and mapping are left to
    // windowChanged().
    Shown& s = shown[&w];
    if (s.id) return s;
    s.id = xcb_generate_id(c);
    const Rect content = w.contentRect();
    // Pop-ups set override-redirect, so the window manager neither decorates nor delays them.
    // windowChanged() counts on that when it grabs right after mapping.
    const bool popup = w.styleMask() == kBorderless && w.level() >= kPopUpMenuLevel;
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                 XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE |
                                 XCB_EVENT_MASK_LEAVE_WINDOW;
    // X reads the values in the order of their mask bits, lowest first, so this order is fixed.
    // The cursor has the highest bit of the four and comes last, so leaving out its bit simply
    // makes the server ignore the final entry.
    const std::uint32_t values[] = {pixelOf(w.backgroundColor()), popup ? 1u : 0u, events, cursor};
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                               (cursor ? XCB_CW_CURSOR : 0);
    // The protocol refuses a window of width or height 0, so an empty content rect becomes one
    // pixel. Fractions are rounded up, and paint() rounds the same way to match.
    const auto width = static_cast<std::uint16_t>(std::max(1.0, std::ceil(content.width)));
    const auto height = static_cast<std::uint16_t>(std::max(1.0, std::ceil(content.height)));
    xcb_create_window(c, XCB_COPY_FROM_PARENT, s.id, screen->root, static_cast<std::int16_t>(std::lround(content.x)),
                      static_cast<std::int16_t>(xTop(content)), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, mask, values);
    s.content = content;
    // Announces that we handle closing ourselves. The window manager then sends a client message,
    // which handle() turns into a CloseBox event, instead of cutting the connection.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, wmProtocols, XCB_ATOM_ATOM, 32, 1, &wmDelete);
    const xcb_atom_t type = popup ? typePopup : (w.styleMask() & kTitled) ? typeDialog : typeNormal;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, windowType, XCB_ATOM_ATOM, 32, 1, &type);
    // WM_HINTS: takes input, starts normal.
    const std::uint32_t hints[9] = {1u | 2u, 1, 1, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    // Two strings in one property, instance name and then class name, each ended by a NUL. sizeof
    // counts both terminators, which strlen would not.
    static char const kClass[] = "vantrel\0Vantrel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass,
                        kClass);
    if (!(w.styleMask() & kTitled)) {
      // Motif hints: no decorations.
      const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, motifHints, motifHints, 32, 5, motif);
    }
    byId[s.id] = &w;
    return s;
  }

  static bool isPopup(Window const& w) { return w.styleMask() == kBorderless && w.level() >= kPopUpMenuLevel; }

  // A shown pop-up (a menu) takes the pointer and the keyboard, so that
  // presses outside every window of ours reach it; events over our other
  // windows still go to them. Another client's grab (a press still held
  // there) is waited out for a quarter of a second.
  void grab(xcb_window_t id) {
    const std::uint16_t pointerEvents =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // 50 attempts with 5 ms between them make the 250 ms. Without a grab in that time `grabbing`
    // stays as it was, and the pop-up is shown but hears only events over our own windows.
    for (int attempt = 0; attempt < 50 && !lost(); ++attempt) {
      auto pointer = xcb_grab_pointer_reply(
          c, xcb_grab_pointer(c, 1, id, pointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                              XCB_CURRENT_TIME),
          nullptr);
      const bool held = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
      std::free(pointer);
      if (held) {
        // The keyboard grab is tried once and its result is dropped. The pointer grab alone
        // decides whether this pop-up counts as the holder.
        std::free(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        grabbing = id;
        return;
      }
      usleep(5000);
    }
  }

  // The grabbing pop-up went away: another shown one takes over, or the
  // pointer and keyboard are free again.
  void released(xcb_window_t id) {
    // Closing a pop-up that does not hold the grab changes nothing. When a submenu that holds it
    // closes, its parent menu is still mapped and takes over. With several candidates the choice
    // follows the map's order, which is unspecified. The departing window must be unmapped or
    // erased from `shown` before this is called.
    if (id != grabbing) return;
    // Cleared first, so that the test after grab() tells whether the new grab succeeded.
    grabbing = 0;
    for (auto& [w, s] : shown)
      if (s.id != id && s.mapped && isPopup(*w)) {
        grab(s.id);
        if (grabbing) return;
      }
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  }

  // The key window takes the keyboard focus back from one that went away.
  void focusKey() {
    // Does nothing when there is no key window or it is not viewable yet. In the second case the
    // MapNotify branch of handle() sets the focus later.
    Window* key = Application::shared().keyWindow();
    auto it = key ? shown.find(key) : shown.end();
    if (it != shown.end() && it->second.viewable)
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, it->second.id, XCB_CURRENT_TIME);
  }

  void applySizeHints(Window& w, Shown& s, Rect const& content) {
    Size minimum, maximum;
    const double bar = w.titleBarHeight();
    // A window that may not be resized is pinned by giving the window manager equal minimum and
    // maximum sizes.
    if (!(w.styleMask() & kResizable)) {
      minimum = maximum = {content.width, content.height};
    } else {
      // The toolkit's limits include the title bar, the X window covers the content only, so the
      // bar is taken off. A minimum of 400 x 300 with a 22 pixel bar becomes 400 x 278. An axis
      // without a maximum gets 32767, so that only the other one is limited.
      if (w.minSize().width > 0 || w.minSize().height > 0)
        minimum = {w.minSize().width, std::max(0.0, w.minSize().height - bar)};
      if (w.maxSize().width > 0 || w.maxSize().height > 0)
        maximum = {w.maxSize().width > 0 ? w.maxSize().width : 32767,
                   w.maxSize().height > 0 ? w.maxSize().height - bar : 32767};
    }
    // Position and size also go into the property, but a change in those alone does not resend it.
    // They reach the server through the configure request in windowChanged().
    if (minimum.width == s.minimum.width && minimum.height == s.minimum.height &&
        maximum.width == s.maximum.width && maximum.height == s.maximum.height)
      return;
    s.minimum = minimum;
    s.maximum = maximum;
    // WM_NORMAL_HINTS: user position, user size, minimum, maximum.
    std::uint32_t hints[18] = {};
    // The first word says which fields are valid: 1 user position, 2 user size, 16 minimum, 32
    // maximum. Unset limits stay flagged off, so their zeros are not taken for real sizes.
    hints[0] = 1u | 2u;
    hints[1] = static_cast<std::uint32_t>(std::lround(content.x));
    hints[2] = static_cast<std::uint32_t>(xTop(content));
    hints[3] = static_cast<std::uint32_t>(std::lround(content.width));
    hints[4] = static_cast<std::uint32_t>(std::lround(content.height));
    if (minimum.width > 0 || minimum.height > 0) {
      hints[0] |= 16;
      hints[5] = static_cast<std::uint32_t>(std::lround(minimum.width));
      hints[6] = static_cast<std::uint32_t>(std::lround(minimum.height));
    }
    if (maximum.width > 0 || maximum.height > 0) {
      hints[0] |= 32;
      hints[7] = static_cast<std::uint32_t>(std::lround(maximum.width));
      hints[8] = static_cast<std::uint32_t>(std::lround(maximum.height));
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, s.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
  }

  // Sends 32-bit pixels (native-endian 0xAARRGGBB rows) to a drawable, in
  // bands that fit the server's request size.
  void putPixels(xcb_drawable_t target, std::uint8_t depth, int width, int height, unsigned char const* data,
                 int stride) {
    if (width <= 0 || height <= 0) return;
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, target, 0, nullptr);
    // Rows are sent tightly packed. The source's stride may be larger than this, so rows are
    // copied one at a time.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    const std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    // The maximum request length is counted in 4-byte units, and 1024 bytes are set aside for the
    // request header. With a limit of 262140 bytes and a width of 800, a row is 3200 bytes and a
    // band 81 rows; a height of 600 then takes seven full bands and one of 33. At least one row is
    // sent each time, so the loop always advances.
    const int band = std::max(1, static_cast<int>((limit > 1024 ? limit - 1024 : row) / row));
    const bool swap = xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<std::uint8_t> buffer;
    for (int y = 0; y < height; y += band) {
      const int rows = std::min(band, height - y);
      buffer.resize(row * static_cast<std::size_t>(rows));
      for (int r = 0; r < rows; ++r) {
        auto const* src = reinterpret_cast<std::uint32_t const*>(data + static_cast<std::size_t>(y + r) * stride);
        std::uint8_t* dst = buffer.data() + row * static_cast<std::size_t>(r);
        for (int i = 0; i < width; ++i) {
          const std::uint32_t p = src[i];
          // Shifting the value makes the byte order independent of the host. 0xFF102030 becomes 30
          // 20 10 FF for a server that wants the least significant byte first, and FF 10 20 30 for
          // the other kind.
          const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                         static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
          for (int b = 0; b < 4; ++b) dst[i * 4 + b] = swap ? bytes[3 - b] : bytes[b];
        }
      }
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                    static_cast<std::uint32_t>(buffer.size()), buffer.data());
    }
    xcb_free_gc(c, gc);
  }

  // The window's last picture, at the window's size.
  void paint(Shown& s) {
    // lost() stands last in this test because it may empty `shown` and with it destroy `s`.
    // Nothing may touch `s` after it has returned true.
    if (!s.picture || !s.viewable || lost()) return;
    const int pw = static_cast<int>(std::ceil(s.content.width)), ph = static_cast<int>(std::ceil(s.content.height));
    cairo_surface_t* source = s.picture->surface();
    cairo_surface_t* scaled = nullptr;
    // While the user drags the window's edge, the last picture has the old size. It is stretched
    // to fill the window until the application delivers a new one.
    if (s.picture->width() != pw || s.picture->height() != ph) {
      scaled = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, pw), std::max(1, ph));
      cairo_t* cr = cairo_create(scaled);
      cairo_scale(cr, static_cast<double>(pw) / std::max(1, s.picture->width()),
                  static_cast<double>(ph) / std::max(1, s.picture->height()));
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      source = scaled;
    }
    // cairo may hold back drawing, so it has to be flushed before the pixels are read directly.
    // The data pointer is null for a surface that is not a usable image, and then nothing is sent.
    cairo_surface_flush(source);
    if (cairo_image_surface_get_data(source))
      putPixels(s.id, screen->root_depth, cairo_image_surface_get_width(source), cairo_image_surface_get_height(source),
                cairo_image_surface_get_data(source), cairo_image_surface_get_stride(source));
    if (scaled) cairo_surface_destroy(scaled);
  }

  // Adds an event, merging runs of motion into the last one.
  void push(Event e) {
    // Only the newest entry is replaced, so motion never moves across a click or a key. Three
    // moves in a row leave one with the last position, while move, press, move stays three events.
    // A slow consumer thus does not fall behind the pointer.
    if ((e.type == EventType::MouseMoved || e.type == EventType::MouseDragged) && !pending.empty() &&
        pending.back().type == e.type && pending.back().window == e.window) {
      pending.back() = e;
      return;
    }
    pending.push_back(std::move(e));
  }

  void key(xcb_key_press_event_t const* ev, bool down) {
    // Finds two things for one key: a code that does not depend on the modifiers, taken from level
    // 0, and the characters that result from the current modifiers.
    Window* w = windowFor(ev->event);
    if (!w || !keymap) return;
    // Bits 13 and 14 of the state carry the active XKB layout group. The same group is used for
    // both lookups, so both follow the layout the user has selected.
    const xkb_layout_index_t group = (ev->state >> 13) & 3;
    xkb_keysym_t const* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap, ev->detail, group, 0, &syms);
    const xkb_keysym_t base = n > 0 ? syms[0] : XKB_KEY_NoSymbol;
    // Characters as typed, without Control: it stands for the Command key.
    xkb_state_update_mask(keyState, ev->state & 0xff & ~XCB_MOD_MASK_CONTROL, 0, 0, 0, 0, group);
    const xkb_keysym_t typed = xkb_state_key_get_one_sym(keyState, ev->detail);
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.window = w;
    e.location = {static_cast<double>(ev->event_x), static_cast<double>(ev->event_y)};
    e.modifiers = modifiersOf(ev->state);
    // 0xffff stands for a key without an entry in the table. Its characters are still delivered.
    e.keyCode = VirtualKeyForKeysym(base).value_or(0xffff);
    // The server reports the state before the event; a modifier key's own
    // event carries the state after it, as a modifier change does.
    if (const std::uint32_t flag = modifierOfKey(e.keyCode)) e.modifiers = down ? e.modifiers | flag : e.modifiers & ~flag;
    // The table is asked first because xkbcommon has its own character for some of these keys.
    e.characters = specialCharacters(typed);
    if (e.characters.empty()) e.characters = utf32(xkb_state_key_get_utf32(keyState, ev->detail));
    push(std::move(e));
  }

  void button(xcb_button_press_event_t const* ev, bool down) {
    Window* w = windowFor(ev->event);
    if (!w) return;
    Event e;
    e.window = w;
    e.location = {static_cast<double>(ev->event_x), static_cast<double>(ev->event_y)};
    e.modifiers = modifiersOf(ev->state);
    // X reports the wheel as buttons: 4 and 5 are up and down, 6 and 7 left and right. Each notch
    // is a press followed by a release, so only the press counts. Otherwise every notch would
    // scroll twice.
    if (ev->detail >= 4 && ev->detail <= 7) {
      if (!down) return;
      e.type = EventType::ScrollWheel;
      e.clickCount = 0;
      if (ev->detail == 4) e.deltaY = 1;
      if (ev->detail == 5) e.deltaY = -1;
      if (ev->detail == 6) e.deltaX = 1;
      if (ev->detail == 7) e.deltaX = -1;
      push(std::move(e));
      return;
    }
    if (ev->detail != 1 && ev->detail != 3) return;
    if (down) {
      // Each press is compared with the one just before it, not with the first of the series.
      // Presses at 1000, 1400 and 1800 ms count 1, 2 and 3, although the last is 800 ms after the
      // first. Another window, another button or more than 4 pixels of drift starts again at 1.
      const bool again = ev->event == lastPressWindow && ev->detail == lastButton &&
                         ev->time - lastPressTime <= static_cast<xcb_timestamp_t>(kDoubleClick.count()) &&
                         std::abs(ev->event_x - lastPressX) <= kClickSlop &&
                         std::abs(ev->event_y - lastPressY) <= kClickSlop;
      clicks = again ? clicks + 1 : 1;
      lastPressWindow = ev->event;
      lastPressTime = ev->time;
      lastPressX = ev->event_x;
      lastPressY = ev->event_y;
      lastButton = ev->detail;
    }
    // A release does not change the count, so it reports that of its press. The lower bound covers
    // a release that arrives before any press was seen.
    e.clickCount = std::max(1, clicks);
    if (ev->detail == 1)
      e.type = down ? EventType::MouseDown : EventType::MouseUp;
    else
      e.type = down ? EventType::RightMouseDown : EventType::RightMouseUp;
    push(std::move(e));
  }

  void configured(xcb_configure_notify_event_t const* ev) {
    Window* w = windowFor(ev->window);
    if (!w) return;
    Shown& s = shown[w];
    int x = ev->x, y = ev->y;
    // The top bit marks an event sent by another client. Window managers send such events with
    // root coordinates, so those can be used as they are.
    if (!(ev->response_type & 0x80)) {
      // A real event is relative to the window manager's frame.
      auto reply = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, ev->window, screen->root, 0, 0),
                                                   nullptr);
      if (reply) x = reply->dst_x, y = reply->dst_y;
      std::free(reply);
    }
    // Turns the X position into the bottom-up one, the reverse of xTop(). On a screen 1080 high, a
    // window at y 100 with height 300 gets y = 1080 - 100 - 300 = 680.
    const Rect now{static_cast<double>(x), screenHeight() - y - ev->height, static_cast<double>(ev->width),
                   static_cast<double>(ev->height)};
    const Rect had = s.content;
    // Recorded as what the server has, so that the next windowChanged() does not send the same
    // geometry back.
    s.content = now;
    const Rect appContent = w->contentRect();
    // Compared with the toolkit's own size, so the echo of a resize it asked for itself raises no
    // event. Rounding keeps fractional content sizes from looking like a change.
    if (std::lround(now.width) != std::lround(appContent.width) ||
        std::lround(now.height) != std::lround(appContent.height)) {
      Event e;
      e.type = EventType::ResizeWindow;
      e.window = w;
      e.size = {now.width, now.height};
      push(std::move(e));
    }
    // Compares upper edges, since y also changes when only the height does. If a window at y 680
    // with height 300 grows downwards to 400, y becomes 580 but the upper edge stays at 980, and
    // no move is reported. The inner test drops the echo of a move the toolkit made.
    if (std::lround(now.x) != std::lround(had.x) || std::lround(now.bottom()) != std::lround(had.bottom())) {
      if (std::lround(now.x) != std::lround(appContent.x) || std::lround(now.y) != std::lround(appContent.y)) {
        Event e;
        e.type = EventType::MoveWindow;
        e.window = w;
        e.origin = {now.x, now.y};
        push(std::move(e));
      }
    }
  }

  void selectionRequest(xcb_selection_request_event_t const* ev) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = ev->time;
    reply.requestor = ev->requestor;
    reply.selection = ev->selection;
    reply.target = ev->target;
    // Stays XCB_NONE unless data has been written, which tells the requestor that it was refused.
    // The notification goes out in either case, because the requestor is waiting for one.
    reply.property = XCB_NONE;
    // Requestors following the old convention leave the property empty; the target's name is then
    // used as the property.
    const xcb_atom_t property = ev->property ? ev->property : ev->target;
    if (owned && ev->selection == clipboard) {
      // A question about the formats on offer, answered with a list of atoms. Each format listed
      // here needs a matching branch below.
      if (ev->target == targets) {
        const xcb_atom_t offered[] = {targets, utf8, XCB_ATOM_STRING, textAtom};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM, 32, 4, offered);
        reply.property = property;
      } else if (ev->target == utf8 || ev->target == XCB_ATOM_STRING || ev->target == textAtom) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, ev->requestor, property, ev->target == utf8 ? utf8 : ev->target,
                            8, static_cast<std::uint32_t>(owned->size()), owned->data());
        reply.property = property;
      }
    }
    xcb_send_event(c, 0, ev->requestor, 0, reinterpret_cast<char const*>(&reply));
    xcb_flush(c);
  }

  // One event from the server; events for the modal loop go to `pending`.
  void handle(xcb_generic_event_t* ev) {
    // The top bit only says that the event came from another client's SendEvent. It is masked off
    // so that such events reach the same cases.
    switch (ev->response_type & 0x7f) {
      case 0:  // an error: ignored
        break;
      case XCB_KEY_PRESS:
        key(reinterpret_cast<xcb_key_press_event_t*>(ev), true);
        break;
      case XCB_KEY_RELEASE:
        key(reinterpret_cast<xcb_key_press_event_t*>(ev), false);
        break;
      case XCB_BUTTON_PRESS:
        button(reinterpret_cast<xcb_button_press_event_t*>(ev), true);
        break;
      case XCB_BUTTON_RELEASE:
        button(reinterpret_cast<xcb_button_press_event_t*>(ev), false);
        break;
      case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        if (Window* w = windowFor(m->event)) {
          Event e;
          e.type = (m->state & XCB_BUTTON_MASK_1) ? EventType::MouseDragged : EventType::MouseMoved;
          e.window = w;
          e.clickCount = e.type == EventType::MouseDragged ? 1 : 0;
          e.location = {static_cast<double>(m->event_x), static_cast<double>(m->event_y)};
          e.modifiers = modifiersOf(m->state);
          push(std::move(e));
        }
        break;
      }
      case XCB_LEAVE_NOTIFY: {
        // The pointer left the window: a move to no place in it.
        auto* l = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
        // Grabs and ungrabs create crossing events although the pointer did not move, and going
        // into a child window is not leaving. Neither must make the toolkit drop its hover state.
        if (l->mode != XCB_NOTIFY_MODE_NORMAL || l->detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
        if (Window* w = windowFor(l->event)) {
          Event e;
          e.type = EventType::MouseMoved;
          e.window = w;
          e.clickCount = 0;
          e.location = {-1, -1};
          e.modifiers = modifiersOf(l->state);
          push(std::move(e));
        }
        break;
      }
      case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(ev);
        // Exposes come in series, and count tells how many follow. As paint() redraws the whole
        // window, only the last one is acted upon.
        if (Window* w = windowFor(x->window); w && x->count == 0) paint(shown[w]);
        break;
      }
      case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (Window* w = windowFor(m->window)) {
          Shown& s = shown[w];
          // From here on the window may be drawn to and focused. A picture delivered before this
          // moment was only stored, so it is painted now.
          s.viewable = true;
          if (w->isKeyWindow()) xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, s.id, XCB_CURRENT_TIME);
          paint(s);
        }
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
        if (Window* w = windowFor(u->window)) shown[w].viewable = false;
        break;
      }
      case XCB_CONFIGURE_NOTIFY:
        configured(reinterpret_cast<xcb_configure_notify_event_t*>(ev));
        break;
      case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(ev);
        // WM_PROTOCOLS messages carry several protocols, so the first data word has to name the
        // delete request.
        if (m->type == wmProtocols && m->format == 32 && m->data.data32[0] == wmDelete)
          if (Window* w = windowFor(m->window)) {
            Event e;
            e.type = EventType::CloseBox;
            e.window = w;
            push(std::move(e));
          }
        break;
      }
      case XCB_SELECTION_REQUEST:
        selectionRequest(reinterpret_cast<xcb_selection_request_event_t*>(ev));
        break;
      case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<xcb_selection_clear_event_t*>(ev)->selection == clipboard) owned.reset();
        break;
      case XCB_PROPERTY_NOTIFY:
        if (auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev); p->window == screen->root && p->atom == workArea)
          workAreaChanged = true;
        break;
      case XCB_MAPPING_NOTIFY:
        loadKeymap();
        break;
      default:
        break;
    }
  }

  void drain() {
    NoSigPipe guard;
    // The connection is tested before each event because handling one may have found it broken.
    // The final flush sends the requests that the handlers queued.
    while (!lost()) {
      xcb_generic_event_t* ev = xcb_poll_for_event(c);
      if (!ev) break;
      handle(ev);
      std::free(ev);
    }
    if (!lost()) xcb_flush(c);
  }
};

// Connects and checks, step by step, for what the rest takes for granted, giving nullptr at the
// first thing missing. The Impl destructor then releases whatever was already set up. An empty
// display name leaves the choice to xcb, which reads DISPLAY.
std::unique_ptr<X11Backend> X11Backend::Open(std::string const& display) {
  NoSigPipe guard;
  auto impl = std::make_unique<Impl>();
  int screenNumber = 0;
  impl->c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (!impl->c || xcb_connection_has_error(impl->c)) return nullptr;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  // The display string may name a screen: ":0.1" sets screenNumber to 1, and one step is made
  // along the list. Running off its end means that screen does not exist.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  impl->screen = it.data;
  for (auto d = xcb_screen_allowed_depths_iterator(impl->screen); d.rem && !impl->visual; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == impl->screen->root_visual) {
        impl->visual = v.data;
        break;
      }
  // pixelOf() and putPixels() write colour channels straight into the pixel, so palette visuals
  // and depths below 24 are refused.
  if (!impl->visual || impl->visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || impl->screen->root_depth < 24)
    return nullptr;
  // Pictures go out as 32-bit pixels.
  bool pixels32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(impl->c)); f.rem; xcb_format_next(&f))
    if (f.data->depth == impl->screen->root_depth) pixels32 = f.data->bits_per_pixel == 32;
  if (!pixels32) return nullptr;
  // Has to succeed before any other xkbcommon-x11 call on this connection, including the device id
  // lookup and loadKeymap().
  if (!xkb_x11_setup_xkb_extension(impl->c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  impl->keyboard = xkb_x11_get_core_keyboard_device_id(impl->c);
  // A held key repeats as key-downs alone (for this connection only).
  xcb_xkb_per_client_flags(impl->c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                           XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
  impl->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (impl->keyboard < 0 || !impl->xkb || !impl->loadKeymap()) return nullptr;

  Impl& x = *impl;
  x.wmProtocols = x.atom("WM_PROTOCOLS");
  x.wmDelete = x.atom("WM_DELETE_WINDOW");
  x.netWmName = x.atom("_NET_WM_NAME");
  x.utf8 = x.atom("UTF8_STRING");
  x.clipboard = x.atom("CLIPBOARD");
  x.targets = x.atom("TARGETS");
  x.transfer = x.atom("VT_CLIPBOARD_TRANSFER");
  x.windowType = x.atom("_NET_WM_WINDOW_TYPE");
  x.typeDialog = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
  x.typeNormal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
  x.typePopup = x.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  x.workArea = x.atom("_NET_WORKAREA");
  x.motifHints = x.atom("_MOTIF_WM_HINTS");
  x.textAtom = x.atom("TEXT");
  if (xcb_connection_has_error(x.c)) return nullptr;

  // A tiny input-only window that is never mapped. It gives us an identity as clipboard owner and
  // a place where pasted data is delivered.
  x.helper = xcb_generate_id(x.c);
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, x.helper, x.screen->root, -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  // The desktop's work area, followed as it changes.
  const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_EVENT_MASK, &rootEvents);
  x.cursorFont = xcb_generate_id(x.c);
  xcb_open_font(x.c, x.cursorFont, 6, "cursor");
  xcb_flush(x.c);
  return std::unique_ptr<X11Backend>(new X11Backend(std::move(impl)));
}

X11Backend::X11Backend(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
X11Backend::~X11Backend() = default;

bool X11Backend::connected() const { return !_impl->lost(); }

std::uint32_t X11Backend::windowId(Window const& window) const {
  auto it = _impl->shown.find(&window);
  return it == _impl->shown.end() ? 0 : it->second.id;
}

// The reply to any request proves that the server has processed all those sent before it. The
// focus query is merely a cheap one, and its answer is thrown away.
void X11Backend::sync() {
  Impl& x = *_impl;
  if (x.lost()) return;
  NoSigPipe guard;
  std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
}

std::vector<Screen> X11Backend::screens() {
  Impl& x = *_impl;
  if (x.screens.empty() || x.workAreaChanged) x.screens = {x.readScreen()};
  return x.screens;
}

Screen X11Backend::Impl::readScreen() {
  Impl& x = *this;
  Screen s;
  s.frame = {0, 0, static_cast<double>(x.screen->width_in_pixels), x.screenHeight()};
  // The whole screen is the fallback when the desktop publishes no usable work area.
  s.visibleFrame = s.frame;
  s.backingScale = 1;
  s.displayId = 1;
  // Cleared before the property is read, not after, so that a change noticed later raises it
  // again.
  x.workAreaChanged = false;
  if (!x.lost()) {
    NoSigPipe guard;
    auto reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, x.screen->root, x.workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    // The first four 32-bit values, 16 bytes, are left, top, width and height. On a screen 1080
    // high, a work area with top 30 and height 1010 gets y = 1080 - 30 - 1010 = 40. A shorter
    // reply or one in another format is ignored.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
      auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
      // Top-down work area to the bottom-up frame.
      s.visibleFrame = {static_cast<double>(v[0]), x.screenHeight() - v[1] - v[3], static_cast<double>(v[2]),
                        static_cast<double>(v[3])};
    }
    std::free(reply);
  }
  return s;
}

// Blocks until there is an event. Queued ones go first, then the server's are drained, and only
// then does it sleep. nullopt is returned only when the connection is lost, so a caller's loop can
// end on it.
std::optional<Event> X11Backend::nextEvent() {
  Impl& x = *_impl;
  auto loop = runloop::RunLoop::current();
  for (;;) {
    if (!x.pending.empty()) {
      Event e = std::move(x.pending.front());
      x.pending.pop_front();
      return e;
    }
    x.drain();
    if (x.lost()) return std::nullopt;
    if (!x.pending.empty()) continue;
    // Sleep until the server speaks or the next timer is due; a timer due
    // now hands the loop an empty wait, so that it fires.
    auto wait = std::chrono::milliseconds(100);
    if (auto due = loop->next_fire()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - loop->now());
      // The cast cuts off fractions, so a timer due in 0.4 ms counts as due now. The caller gets a
      // Wait event and can run the loop at once.
      if (left.count() <= 0) {
        Event e;
        e.type = EventType::Wait;
        return e;
      }
      wait = std::min(wait, left);
    }
    // Sleeping on the socket works only because drain() has just emptied xcb's own queue and
    // flushed. An event already read into that queue would not make the descriptor readable.
    pollfd fd{xcb_get_file_descriptor(x.c), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(wait.count()));
  }
}

// Brings the X window in line with the toolkit's window and can be called as often as wanted, as
// most steps send only differences. Hiding merely unmaps; the X window is kept for the next
// showing and destroyed by windowGone().
void X11Backend::windowChanged(Window& w) {
  Impl& x = *_impl;
  if (x.lost()) return;
  NoSigPipe guard;
  auto found = x.shown.find(&w);
  if (!w.isVisible()) {
    if (found != x.shown.end() && found->second.mapped) {
      xcb_unmap_window(x.c, found->second.id);
      // Has to precede released(), which looks for another mapped pop-up to hand the grab to.
      found->second.mapped = false;
      x.released(found->second.id);
      x.focusKey();
      x.flush();
    }
    return;
  }
  Impl::Shown& s = x.create(w);
  // The test for `mapped` makes sure the name is written before each showing, even if it is empty
  // and so equals the initial one.
  if (s.title != w.title() || !s.mapped) {
    s.title = w.title();
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, s.id, x.netWmName, x.utf8, 8,
                        static_cast<std::uint32_t>(s.title.size()), s.title.data());
    xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, s.id, XCB_ATOM_WM_NAME, x.utf8, 8,
                        static_cast<std::uint32_t>(s.title.size()), s.title.data());
  }
  const Rect content = w.contentRect();
  x.applySizeHints(w, s, content);
  if (std::lround(content.x) != std::lround(s.content.x) || std::lround(content.y) != std::lround(s.content.y) ||
      std::lround(content.width) != std::lround(s.content.width) ||
      std::lround(content.height) != std::lround(s.content.height)) {
    // Negative positions keep their bit pattern in the cast, and the server reads them as signed
    // again.
    const std::uint32_t geometry[] = {static_cast<std::uint32_t>(std::lround(content.x)),
                                      static_cast<std::uint32_t>(x.xTop(content)),
                                      static_cast<std::uint32_t>(std::max(1.0, std::ceil(content.width))),
                                      static_cast<std::uint32_t>(std::max(1.0, std::ceil(content.height)))};
    xcb_configure_window(x.c, s.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    s.content = content;
  }
  // A sheet belongs above its parent; any other window shown during a modal session goes above the
  // modal window. A parent that has no X window is passed over.
  if (Window* parent = w.sheetParent() ? w.sheetParent() : Application::shared().modalWindow();
      parent && parent != &w) {
    auto p = x.shown.find(parent);
    if (p != x.shown.end())
      xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, s.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          &p->second.id);
  }
  if (!s.mapped) {
    xcb_map_window(x.c, s.id);
    s.mapped = true;
    if (Impl::isPopup(w)) {
      // Mapped at once (no window manager in between): viewable after a
      // round trip, and only then grabbable.
      std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
      x.grab(s.id);
    }
  }
  // Applies to windows already on screen. One mapped just above normally gets its focus when its
  // MapNotify arrives.
  if (w.isKeyWindow() && s.viewable) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.c, s.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_PARENT, s.id, XCB_CURRENT_TIME);
  }
  x.flush();
}

// The entries and queued events go first, even if the connection is lost, because they hold
// pointers to a window about to end. released() also looks through the Window pointers left in
// `shown`, so this one has to be out by then.
void X11Backend::windowGone(Window& w) {
  Impl& x = *_impl;
  auto found = x.shown.find(&w);
  if (found == x.shown.end()) return;
  const xcb_window_t id = found->second.id;
  x.byId.erase(id);
  x.shown.erase(found);
  x.pending.erase(std::remove_if(x.pending.begin(), x.pending.end(), [&](Event const& e) { return e.window == &w; }),
                  x.pending.end());
  if (x.lost()) return;
  NoSigPipe guard;
  xcb_destroy_window(x.c, id);
  x.released(id);
  x.focusKey();
  x.flush();
}

void X11Backend::windowDisplayed(Window& w, graphics::Surface& surface) {
  Impl& x = *_impl;
  if (x.lost()) return;
  // The toolkit may draw a window before it was ever reported as changed. It is then created here,
  // unless it is hidden, in which case the picture is dropped.
  if (x.shown.find(&w) == x.shown.end()) {
    if (!w.isVisible()) return;
    windowChanged(w);
    // windowChanged() may have found the connection broken and emptied the map. Going on would
    // make a new entry without an X window.
    if (x.lost()) return;
  }
  NoSigPipe guard;
  Impl::Shown& s = x.shown[&w];
  s.picture = surface.image();
  x.paint(s);
  x.flush();
}

void X11Backend::setCursor(Cursor const& cursor) {
  Impl& x = *_impl;
  if (x.lost()) return;
  NoSigPipe guard;
  // Stays 0 until a picture cursor has been made. So a server without a fitting format, an empty
  // picture and the ordinary kinds all end in the font cursor branch below.
  xcb_cursor_t id = 0;
  if (cursor.kind() == Cursor::Kind::Picture && cursor.picture()) {
    // An ARGB cursor through the render extension.
    auto formats = xcb_render_query_pict_formats_reply(x.c, xcb_render_query_pict_formats(x.c), nullptr);
    xcb_render_pictformat_t argb = 0;
    if (formats)
      for (auto f = xcb_render_query_pict_formats_formats_iterator(formats); f.rem; xcb_render_pictforminfo_next(&f))
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 && f.data->direct.alpha_mask == 0xff &&
            f.data->direct.alpha_shift == 24 && f.data->direct.red_shift == 16 && f.data->direct.blue_shift == 0) {
          argb = f.data->id;
          break;
        }
    std::free(formats);
    auto const& picture = *cursor.picture();
    const int w = picture.width(), h = picture.height();
    if (argb && w > 0 && h > 0) {
      const xcb_pixmap_t pixmap = xcb_generate_id(x.c);
      xcb_create_pixmap(x.c, 32, pixmap, x.screen->root, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
      cairo_surface_t* argbCopy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(argbCopy);
      // SOURCE replaces pixels together with their alpha instead of blending them over the target.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, picture.surface(), 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(argbCopy);
      x.putPixels(pixmap, 32, w, h, cairo_image_surface_get_data(argbCopy), cairo_image_surface_get_stride(argbCopy));
      cairo_surface_destroy(argbCopy);
      const xcb_render_picture_t pict = xcb_generate_id(x.c);
      xcb_render_create_picture(x.c, pict, pixmap, argb, 0, nullptr);
      // Windows may still show the old cursor. The server keeps it alive until they are given
      // another one, which happens at the end of this method.
      if (x.pictureCursor) xcb_free_cursor(x.c, x.pictureCursor);
      x.pictureCursor = xcb_generate_id(x.c);
      xcb_render_create_cursor(x.c, x.pictureCursor, pict, static_cast<std::uint16_t>(std::lround(cursor.hotSpot().x)),
                               static_cast<std::uint16_t>(std::lround(cursor.hotSpot().y)));
      xcb_render_free_picture(x.c, pict);
      xcb_free_pixmap(x.c, pixmap);
      id = x.pictureCursor;
    }
  }
  if (!id) {
    const std::uint16_t glyph = cursorGlyph(cursor.kind());
    auto& cached = x.fontCursors[glyph];
    if (!cached) {
      cached = xcb_generate_id(x.c);
      // Glyph and mask both come from the cursor font; black foreground, white background.
      xcb_create_glyph_cursor(x.c, cached, x.cursorFont, x.cursorFont, glyph, glyph + 1, 0, 0, 0, 0xffff, 0xffff,
                              0xffff);
    }
    id = cached;
  }
  // Remembered for windows created later; the loop covers those that exist now.
  x.cursor = id;
  for (auto& [w, s] : x.shown) xcb_change_window_attributes(x.c, s.id, XCB_CW_CURSOR, &id);
  x.flush();
}

namespace {
// Runs a desktop opener without waiting for it: a shell starts it in the
// background and ends at once.
void launchDetached(std::string const& argument) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The argument is passed as $1 and not pasted into the command text, so spaces and quotes in
    // it are not parsed by the shell. The "sh" before it fills $0.
    execl("/bin/sh", "sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh", argument.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if the shell could not be started. _exit leaves out the host's exit handlers,
    // which must not run in the forked copy.
    _exit(127);
  }
  // Collects the shell, which ends as soon as it has put the opener in the background, so no
  // zombie remains and the wait is short.
  if (pid > 0) waitpid(pid, nullptr, 0);
}
}  // namespace

void X11Backend::openURL(std::string const& url) { launchDetached(url); }

std::optional<std::filesystem::path> X11Backend::runPanel(PanelRequest const& panel) { return RunDrawnPanel(panel); }

int X11Backend::runAlert(AlertRequest const& alert) { return RunDrawnAlert(alert); }

MenuChoice X11Backend::popUpMenu(MenuRequest const& menu) { return RunDrawnMenu(menu); }

// A folder opens itself; a file opens the folder that holds it.
void X11Backend::revealInFileViewer(std::filesystem::path const& path) {
  // The error_code overload does not throw. A path that cannot be examined counts as a file, and
  // its parent folder is opened. A bare name has no parent and is passed on as it is.
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  launchDetached(folder || !path.has_parent_path() ? path.string() : path.parent_path().string());
}

std::optional<std::u16string> X11Backend::pasteboardText() {
  Impl& x = *_impl;
  if (x.lost()) return std::nullopt;
  NoSigPipe guard;
  // Our own text is returned directly if the server confirms that we still own the clipboard.
  // Otherwise another client has taken it, and the stored text is dropped.
  if (x.owned) {
    auto reply = xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.clipboard), nullptr);
    const bool ours = reply && reply->owner == x.helper;
    std::free(reply);
    if (ours) return FromUtf8(*x.owned);
    x.owned.reset();
  }
  // Removes what an earlier transfer may have left, so that old data is not read as the new
  // answer.
  xcb_delete_property(x.c, x.helper, x.transfer);
  xcb_convert_selection(x.c, x.helper, x.clipboard, x.utf8, x.transfer, XCB_CURRENT_TIME);
  xcb_flush(x.c);
  const auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
  // Waits for the answer while still serving other events, so input arriving meanwhile lands in
  // `pending` for nextEvent(). The deadline is fixed beforehand, so a stream of unrelated events
  // cannot extend the sleep.
  for (;;) {
    xcb_generic_event_t* ev = xcb_poll_for_event(x.c);
    if (!ev) {
      if (x.lost()) return std::nullopt;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{xcb_get_file_descriptor(x.c), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
      continue;
    }
    if ((ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
      auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
      const bool ours = n->requestor == x.helper && n->selection == x.clipboard;
      // Copied out because the event is freed before the property is used.
      const xcb_atom_t property = n->property;
      std::free(ev);
      if (!ours) continue;
      // The owner could not supply UTF-8, or there is no owner.
      if (property == XCB_NONE) return std::nullopt;
      // The delete flag clears the property once it has been read. The length is given in 4-byte
      // units.
      auto reply = xcb_get_property_reply(
          x.c, xcb_get_property(x.c, 1, x.helper, x.transfer, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr);
      std::optional<std::u16string> text;
      if (reply && reply->format == 8 && reply->type != XCB_NONE)
        text = FromUtf8(std::string(static_cast<char const*>(xcb_get_property_value(reply)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply))));
      std::free(reply);
      return text;
    }
    x.handle(ev);
    std::free(ev);
  }
}

bool X11Backend::setPasteboardText(std::u16string const& text) {
  Impl& x = *_impl;
  if (x.lost()) return false;
  NoSigPipe guard;
  xcb_set_selection_owner(x.c, x.helper, x.clipboard, XCB_CURRENT_TIME);
  // SetSelectionOwner has no reply, so ownership is confirmed with a question. The text is stored
  // only on success; from then on selectionRequest() hands it out.
  auto reply = xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.clipboard), nullptr);
  const bool ours = reply && reply->owner == x.helper;
  std::free(reply);
  if (ours) x.owned = ToUtf8(text);
  return ours;
}

// Asks the server for the keys held down right now, independent of the events still queued. The
// wanted code is compared with each held key, so it does not matter which of several keys with
// that code is pressed.
bool X11Backend::isKeyPressed(std::uint16_t code) {
  Impl& x = *_impl;
  if (x.lost() || !x.keymap) return false;
  NoSigPipe guard;
  auto reply = xcb_query_keymap_reply(x.c, xcb_query_keymap(x.c), nullptr);
  if (!reply) return false;
  bool down = false;
  // The reply has one bit for each keycode, and X keycodes start at 8. Keycode 38 is bit 6 of byte
  // 4.
  for (int k = 8; k < 256 && !down; ++k) {
    if (!(reply->keys[k / 8] & (1u << (k % 8)))) continue;
    xkb_keysym_t const* syms = nullptr;
    // Uses the first layout at level 0. A key missing from the table gives nullopt, which equals
    // no code.
    if (xkb_keymap_key_get_syms_by_level(x.keymap, static_cast<xkb_keycode_t>(k), 0, 0, &syms) > 0)
      down = VirtualKeyForKeysym(syms[0]) == code;
  }
  std::free(reply);
  return down;
}

}  // namespace vtplatform::appkit
