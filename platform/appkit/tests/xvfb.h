// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// A test's own X server (Xvfb on a display number it picks itself, ended
// with the object) and a connection of the test's own to it, through which
// the test moves the pointer, presses buttons and keys (the XTEST
// extension) and reads windows back as the server sees them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

struct xcb_connection_t;

namespace vtplatform::appkit {
class X11Backend;
}

namespace vttest {

class Xvfb {
 public:
  Xvfb(int width = 1280, int height = 800);
  ~Xvfb();
  Xvfb(Xvfb const&) = delete;
  Xvfb& operator=(Xvfb const&) = delete;

  // ":N"; empty when the server did not start.
  std::string const& display() const { return _display; }
  int width() const { return _width; }
  int height() const { return _height; }
  // Ends the server now (as a display that goes away).
  void kill();

 private:
  pid_t _pid = -1;
  std::string _display;
  int _width, _height;
};

struct WindowState {
  bool exists = false, viewable = false;
  int x = 0, y = 0, width = 0, height = 0;  // root coordinates, top-down
  std::string title;                         // _NET_WM_NAME
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;  // 0: no hint
};

class XInput {
 public:
  explicit XInput(std::string const& display);
  ~XInput();
  XInput(XInput const&) = delete;
  XInput& operator=(XInput const&) = delete;

  bool ok() const;
  void move(int rootX, int rootY);
  void button(int number, bool down);
  // Moves there, then presses and releases the button.
  void click(int rootX, int rootY, int number = 1);
  // A key by the keysym its key types unshifted ('a', XK_Shift_L, ...).
  bool key(std::uint32_t keysym, bool down);
  // Waits until the server has handled everything sent.
  void sync();

  // Sets a 32-bit CARDINAL property of the root window.
  void setRootCardinals(char const* property, std::vector<std::uint32_t> const& values);

  WindowState window(std::uint32_t id);
  // Waits (up to two seconds) until the window is viewable.
  bool waitViewable(std::uint32_t id);
  // The window's pixels as the server holds them.
  std::shared_ptr<vtplatform::graphics::Image> capture(std::uint32_t id);

 private:
  xcb_connection_t* _c = nullptr;
  std::uint32_t _root = 0;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> _keys;  // keysym, keycode
};

// Makes a backend on `display` the shared application's; null when the
// display cannot be opened.
vtplatform::appkit::X11Backend* UseX11Backend(std::string const& display);

// A user's actions paced by what the program shows: each step waits until
// its condition holds (checked every 10 ms on the run loop, so from inside
// modal runs), then acts. Past `limit` the steps left are dropped and
// `giveUp` runs, which should end the run under way.
class Steps {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  Steps(std::vector<Step> steps, std::function<void()> giveUp,
        std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~Steps();
  Steps(Steps const&) = delete;
  Steps& operator=(Steps const&) = delete;
  // Every step acted.
  bool done() const { return _next == _steps.size() && !_gaveUp; }

 private:
  void tick();
  std::vector<Step> _steps;
  std::function<void()> _giveUp;
  std::chrono::steady_clock::time_point _deadline;
  std::size_t _next = 0;
  bool _gaveUp = false;
  std::uint64_t _timer = 0;
};

}  // namespace vttest
