// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/keylayout.h"

#include "platform/appkit.h"

namespace vtplatform::appkit {

// An output belongs to one combination of pending dead-key state, key code and Shift; setting the
// same one again replaces it.
void KeyLayout::set(std::uint16_t code, bool shift, Output output, std::uint32_t state) {
  _keys[{state, code, shift}] = std::move(output);
}

bool KeyLayout::translate(std::uint16_t code, std::uint32_t modifiers, KeyAction action, std::uint32_t,
                          std::uint32_t& deadKeyState, std::u16string& out) const {
  out.clear();
  // A release produces no text but still counts as handled, and a pending dead key survives it.
  if (action == KeyAction::Up) return true;
  // Of the modifiers only Shift takes part in the lookup.
  auto it = _keys.find({deadKeyState, code, (modifiers & kShiftKey) != 0});
  if (it == _keys.end()) {
    // A key without an entry drops the pending dead key, so the next one starts from state 0.
    deadKeyState = 0;
    return false;
  }
  out = it->second.text;
  deadKeyState = it->second.nextState;
  return true;
}

KeyLayout KeyLayout::US() {
  KeyLayout k;
  // Indexed by the digit, not by position on the keyboard: 7 has key code 26.
  const std::uint16_t digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};  // 0 to 9
  const std::uint16_t keypad[10] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
  const char16_t shifted[10] = {u')', u'!', u'@', u'#', u'$', u'%', u'^', u'&', u'*', u'('};
  for (int d = 0; d < 10; ++d) {
    k.set(digits[d], false, {std::u16string(1, char16_t(u'0' + d))});
    k.set(digits[d], true, {std::u16string(1, shifted[d])});
    k.set(keypad[d], false, {std::u16string(1, char16_t(u'0' + d))});
    k.set(keypad[d], true, {std::u16string(1, char16_t(u'0' + d))});
  }
  k.set(27, false, {u"-"});
  k.set(27, true, {u"_"});
  k.set(24, false, {u"="});
  k.set(24, true, {u"+"});
  k.set(78, false, {u"-"});
  k.set(69, false, {u"+"});
  k.set(81, false, {u"="});
  k.set(65, false, {u"."});
  k.set(49, false, {u" "});
  k.set(49, true, {u" "});
  const char* letters = "asdfhgzxcv?bqweryt";  // key codes 0 to 17
  // The position in the string is the key code, so "b" is 11; the "?" only holds the place of code
  // 10.
  for (int code = 0; letters[code]; ++code)
    if (letters[code] != '?') {
      k.set(std::uint16_t(code), false, {std::u16string(1, char16_t(letters[code]))});
      // Lower-case ASCII letters lie 32 above their capitals: 97 for "a", 65 for "A".
      k.set(std::uint16_t(code), true, {std::u16string(1, char16_t(letters[code] - 32))});
    }
  return k;
}

namespace {
// Built on first use, so it is ready even for a caller that runs during static initialisation.
std::optional<KeyLayout>& current() {
  static std::optional<KeyLayout> layout = KeyLayout::US();
  return layout;
}
}  // namespace

// Refers to the shared layout itself, so a reference kept by a caller shows later changes,
// including to no layout.
std::optional<KeyLayout> const& CurrentKeyLayout() { return current(); }
void SetCurrentKeyLayout(std::optional<KeyLayout> layout) { current() = std::move(layout); }
std::uint32_t KeyboardType() { return 40; }

}  // namespace vtplatform::appkit
