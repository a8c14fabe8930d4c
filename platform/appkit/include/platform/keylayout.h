// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Keyboard layouts: what each virtual key types, with dead keys. The
// current keyboard input source either offers a layout's Unicode data or
// none (then no key translates). The process starts with the U.S. layout;
// a backend that knows the user's layout sets it. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace vtplatform::appkit {

enum class KeyAction { Down, Up, AutoKey, Display };

class KeyLayout {
 public:
  // What a key types in a dead-key state (0: none). A dead key types
  // nothing and moves to `nextState`.
  struct Output {
    std::u16string text;
    std::uint32_t nextState = 0;
  };
  // `shift`: the entry for the key with Shift held.
  void set(std::uint16_t code, bool shift, Output output, std::uint32_t state = 0);
  // Translates a key in `deadKeyState`, which it updates. False when the
  // layout has no entry for the key in that state (the state is cleared).
  bool translate(std::uint16_t code, std::uint32_t modifiers, KeyAction action, std::uint32_t keyboardType,
                 std::uint32_t& deadKeyState, std::u16string& out) const;

  // Digits, keypad, "-", "=" / "+" and the letters of the U.S. layout.
  static KeyLayout US();

 private:
  std::map<std::tuple<std::uint32_t, std::uint16_t, bool>, Output> _keys;
};

// The current input source's layout data; none when it offers none.
std::optional<KeyLayout> const& CurrentKeyLayout();
void SetCurrentKeyLayout(std::optional<KeyLayout> layout);
// The keyboard type of the current keyboard (ANSI: 40).
std::uint32_t KeyboardType();

}  // namespace vtplatform::appkit
