// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The X Window System backend: each shown Window is a top-level X window on
// a connection of the backend's own (never the host application's), painted
// from the window's backing store through Cairo. The modal loop's events
// come from that connection: mouse buttons, motion, the wheel (one line per
// wheel click), keys (translated to the virtual key codes and modifier flags
// of appkit.h through xkbcommon), the window manager's moves, resizes and
// close box. Text copied goes to, and pasted text comes from, the CLIPBOARD
// selection as UTF-8 (other programs' text up to 16 MiB; no incremental
// transfers).
//
// Keys: Control acts as the Command key, Alt as Option and the Super key as
// Control, so the usual Linux shortcuts (Ctrl+C) reach the code as the
// toolkit expects them.
//
// A display that goes away (the server ends, the connection breaks) leaves
// the backend disconnected: every later call does nothing, and nextEvent()
// answers none, so a modal run ends aborted. X errors are ignored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit.h"

namespace vtplatform::appkit {

class X11Backend final : public Backend {
 public:
  // Connects to `display` ($DISPLAY when empty); null when that fails or the
  // server lacks the keyboard extension.
  static std::unique_ptr<X11Backend> Open(std::string const& display = {});
  ~X11Backend() override;

  bool connected() const;
  // The X window that shows `window`; 0 while it has none.
  std::uint32_t windowId(Window const& window) const;
  // Returns once the server has handled everything sent so far.
  void sync();

  std::vector<Screen> screens() override;
  std::optional<Event> nextEvent() override;
  void windowChanged(Window& window) override;
  void windowGone(Window& window) override;
  void windowDisplayed(Window& window, graphics::Surface& surface) override;
  void setCursor(Cursor const& cursor) override;
  void openURL(std::string const& url) override;
  void revealInFileViewer(std::filesystem::path const& path) override;
  // Panels and alerts are windows drawn by us (appkit_drawn.h).
  std::optional<std::filesystem::path> runPanel(PanelRequest const& panel) override;
  int runAlert(AlertRequest const& alert) override;
  // A menu window drawn by us; while a pop-up window shows, it holds the
  // pointer and the keyboard (presses outside reach it).
  MenuChoice popUpMenu(MenuRequest const& menu) override;
  std::optional<std::u16string> pasteboardText() override;
  bool setPasteboardText(std::u16string const& text) override;
  bool isKeyPressed(std::uint16_t code) override;

  struct Impl;

 private:
  explicit X11Backend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

// The virtual key code of an X keysym (the key's unshifted symbol); none for
// keys without one.
std::optional<std::uint16_t> VirtualKeyForKeysym(std::uint32_t keysym);

}  // namespace vtplatform::appkit
