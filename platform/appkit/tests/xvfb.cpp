// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "xvfb.h"

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/appkit_x11.h"
#include "platform/runloop.h"
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vttest {

// Starts a private X server for tests, drives it with synthetic input, and reads back what windows
// look like. The server reports its display number through a pipe, and that becomes the string an
// XInput or UseX11Backend connects with. XInput sends each request over its own connection and
// waits for a round trip, so later queries see the effect. Steps runs a scripted sequence from the
// run loop's timer, under one overall deadline.
Xvfb::Xvfb(int width, int height) : _width(width), _height(height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  _pid = fork();
  // The pipe is close-on-exec, so descriptor 3 must be made inheritable. dup2 does that for a new
  // number but does nothing when both numbers are already 3, hence the separate flag clearing.
  if (_pid == 0) {
    // -displayfd: the server writes its display number here.
    if (fds[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(fds[1], 3);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops its write end so that read returns 0 if the child exits without reporting a
  // number, instead of waiting out the deadline.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (_pid > 0 && std::chrono::steady_clock::now() < deadline) {
    // Waiting in 100 ms slices lets the loop recheck the ten second deadline. A failed fork leaves
    // _pid at -1 and skips the loop.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
    // The number may arrive in pieces, so only the newline marks it complete: "99\n" ends up as
    // ":99".
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (!number.empty()) _display = ":" + number;
}

Xvfb::~Xvfb() { kill(); }

// Can be called repeatedly, since _pid becomes -1 after the first time and the destructor's call
// then returns at once. waitpid reaps the child so no zombie remains.
void Xvfb::kill() {
  if (_pid <= 0) return;
  ::kill(_pid, SIGKILL);
  waitpid(_pid, nullptr, 0);
  _pid = -1;
}

XInput::XInput(std::string const& display) {
  _c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(_c)) return;
  _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
  // The XKB extension has to be set up on this connection before the keymap can be read from the
  // server. On failure _keys stays empty, which ok() reports as false.
  if (!xkb_x11_setup_xkb_extension(_c, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                   nullptr))
    return;
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* map =
      xkb_x11_keymap_new_from_device(ctx, _c, xkb_x11_get_core_keyboard_device_id(_c), XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (map) {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(map); k <= xkb_keymap_max_keycode(map); ++k) {
      xkb_keysym_t const* syms = nullptr;
      // Only the first layout's unshifted level is recorded, so key() finds the keysym for "a" but
      // not for "A" on a usual layout.
      if (xkb_keymap_key_get_syms_by_level(map, k, 0, 0, &syms) > 0)
        _keys.emplace_back(syms[0], static_cast<std::uint8_t>(k));
    }
    xkb_keymap_unref(map);
  }
  xkb_context_unref(ctx);
}

XInput::~XInput() {
  if (_c) xcb_disconnect(_c);
}

bool XInput::ok() const { return _c && !xcb_connection_has_error(_c) && !_keys.empty(); }

void XInput::move(int x, int y) {
  xcb_test_fake_input(_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, _root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  sync();
}

void XInput::button(int number, bool down) {
  xcb_test_fake_input(_c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(number),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

void XInput::click(int rootX, int rootY, int number) {
  move(rootX, rootY);
  button(number, true);
  button(number, false);
}

// Returns false without sending anything if no key yields the keysym. When several keycodes share
// it, the lowest one is used.
bool XInput::key(std::uint32_t keysym, bool down) {
  for (auto [sym, code] : _keys)
    if (sym == keysym) {
      xcb_test_fake_input(_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      sync();
      return true;
    }
  return false;
}

// The server handles a connection's requests in order, so waiting for this reply flushes the queue
// and proves everything sent earlier has been processed. The reply's content is irrelevant.
void XInput::sync() { std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr)); }

namespace {
xcb_atom_t atom(xcb_connection_t* c, char const* name) {
  auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                 nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}
}  // namespace

void XInput::setRootCardinals(char const* property, std::vector<std::uint32_t> const& values) {
  xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _root, atom(_c, property), XCB_ATOM_CARDINAL, 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
  sync();
}

// Each query is a separate round trip, and the window may vanish between them. A missing window
// returns the default state, and a later failed query just leaves its fields at their defaults.
WindowState XInput::window(std::uint32_t id) {
  WindowState s;
  auto attrs = xcb_get_window_attributes_reply(_c, xcb_get_window_attributes(_c, id), nullptr);
  if (!attrs) return s;
  s.exists = true;
  s.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(attrs);
  if (auto g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, id), nullptr)) {
    s.width = g->width;
    s.height = g->height;
    std::free(g);
  }
  // Translating the window's own origin gives root coordinates even when a window manager has
  // reparented it, whereas geometry is relative to the parent.
  if (auto t = xcb_translate_coordinates_reply(_c, xcb_translate_coordinates(_c, id, _root, 0, 0), nullptr)) {
    s.x = t->dst_x;
    s.y = t->dst_y;
    std::free(t);
  }
  // The length is counted in 32-bit units, so at most 4096 bytes of the title are read.
  if (auto p = xcb_get_property_reply(
          _c, xcb_get_property(_c, 0, id, atom(_c, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr)) {
    s.title.assign(static_cast<char const*>(xcb_get_property_value(p)),
                   static_cast<std::size_t>(xcb_get_property_value_length(p)));
    std::free(p);
  }
  if (auto p = xcb_get_property_reply(
          _c, xcb_get_property(_c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr)) {
    if (xcb_get_property_value_length(p) >= 18 * 4) {
      auto* h = static_cast<std::uint32_t*>(xcb_get_property_value(p));
      // The first word holds flags telling which fields are meaningful: 16 guards the minimum size
      // and 32 the maximum, so a value of 48 fills both.
      if (h[0] & 16) s.minWidth = static_cast<int>(h[5]), s.minHeight = static_cast<int>(h[6]);
      if (h[0] & 32) s.maxWidth = static_cast<int>(h[7]), s.maxHeight = static_cast<int>(h[8]);
    }
    std::free(p);
  }
  return s;
}

bool XInput::waitViewable(std::uint32_t id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (window(id).viewable) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The window should be viewable first, as with waitViewable(), because the server refuses to read
// the image of an unmapped window. Returns null if either request fails.
std::shared_ptr<vtplatform::graphics::Image> XInput::capture(std::uint32_t id) {
  auto g = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, id), nullptr);
  if (!g) return nullptr;
  const int w = g->width, h = g->height;
  std::free(g);
  auto img = xcb_get_image_reply(
      _c, xcb_get_image(_c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, static_cast<std::uint16_t>(w),
                        static_cast<std::uint16_t>(h), ~0u),
      nullptr);
  if (!img) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto* dst = cairo_image_surface_get_data(s);
  const auto* src = xcb_get_image_data(img);
  const int srcStride = xcb_get_image_data_length(img) / std::max(1, h);
  // Rows are copied one at a time because the server's row length and cairo's stride may differ.
  // Each pixel takes four bytes.
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * stride, src + y * srcStride, static_cast<std::size_t>(w) * 4);
  cairo_surface_mark_dirty(s);
  std::free(img);
  return std::make_shared<vtplatform::graphics::Image>(s);
}

// The limit covers the whole sequence and starts at construction. The timer holds a raw pointer to
// this object, so it must stay at the same address until the destructor removes the timer.
Steps::Steps(std::vector<Step> steps, std::function<void()> giveUp, std::chrono::milliseconds limit)
    : _steps(std::move(steps)), _giveUp(std::move(giveUp)), _deadline(std::chrono::steady_clock::now() + limit) {
  namespace rl = vtplatform::runloop;
  _timer = rl::RunLoop::current()->add_timer(std::chrono::milliseconds(10), std::chrono::milliseconds(10),
                                             [](rl::TimerId, void* me) { static_cast<Steps*>(me)->tick(); }, this);
}

Steps::~Steps() { vtplatform::runloop::remove_timer(_timer); }

// Runs at most one step per tick, leaving the run loop free to handle events between steps. Once
// the list is finished the deadline is no longer checked.
void Steps::tick() {
  if (_next >= _steps.size()) return;
  if (std::chrono::steady_clock::now() > _deadline) {
    _gaveUp = true;
    // Moving past the end before the callback makes every later tick return early, so giving up
    // happens only once.
    _next = _steps.size();
    if (_giveUp) _giveUp();
    return;
  }
  Step& step = _steps[_next];
  if (step.ready && !step.ready()) return;
  // Advancing before the action keeps a nested run loop inside it from starting the same step
  // again.
  ++_next;
  if (step.act) step.act();
}

vtplatform::appkit::X11Backend* UseX11Backend(std::string const& display) {
  auto opened = vtplatform::appkit::X11Backend::Open(display);
  if (!opened) return nullptr;
  // The raw pointer is taken before the move, as opened no longer holds the backend afterwards.
  // The caller gets a borrowed pointer and must not delete it.
  auto* x11 = opened.get();
  vtplatform::appkit::Application::shared().setBackend(std::move(opened));
  return x11;
}

}  // namespace vttest
