// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "drawn_button.h"

#include <algorithm>

namespace vtplatform::appkit::drawn {

namespace {
constexpr double kMinWidth = 82, kPadding = 16, kRadius = 6;
constexpr Color kAccent{0.20, 0.48, 0.95, 1};
constexpr Color kFace{1, 1, 1, 1};
constexpr Color kEdge{0.72, 0.72, 0.72, 1};
constexpr Color kText{0.1, 0.1, 0.1, 1};
}  // namespace

graphics::TextStyle ButtonTextStyle() {
  graphics::TextStyle s;
  s.points = 13;
  s.align = graphics::TextAlign::Center;
  return s;
}

Button::Button(std::string title, bool isDefault, std::function<void()> press)
    : _title(std::move(title)), _default(isDefault), _press(std::move(press)) {
  // The view is handed `this` and a lambda that captures it, so the button must stay at one
  // address while its view is in use.
  view.setEventHandler(this);
  view.setDrawHandler([this](graphics::Context& c, Rect) { draw(c); });
}

double Button::WidthFor(std::string const& title) {
  // A title 40 wide needs 72 and gets the minimum of 82; one 60 wide gets 92.
  return std::max(kMinWidth, graphics::MeasureText(title, ButtonTextStyle()).width + 2 * kPadding);
}

bool Button::handleEvent(View& v, Event const& e, Point local) {
  const bool inside = local.x >= 0 && local.y >= 0 && local.x < v.frame().width && local.y < v.frame().height;
  switch (e.type) {
    case EventType::MouseDown:
    case EventType::MouseDragged:
      // Dragging out of the button lightens it again and dragging back darkens it, so the face
      // shows whether a release would count.
      setPressed(inside);
      return true;
    case EventType::MouseUp:
      // Cleared before `_press` runs, so the callback finds the button already released.
      setPressed(false);
      if (inside && _press) _press();
      return true;
    default:
      return false;
  }
}

void Button::setPressed(bool pressed) {
  // Drags repeat the same state many times; only a change asks for a redraw.
  if (pressed == _pressed) return;
  _pressed = pressed;
  view.setNeedsDisplay();
}

void Button::draw(graphics::Context& c) const {
  const Rect r = view.bounds();
  Color face = _default ? kAccent : kFace;
  if (_pressed) face = {face.r * 0.8, face.g * 0.8, face.b * 0.8, 1};
  c.beginPath();
  c.addRoundedRect(r, kRadius, kRadius);
  c.fill(face);
  if (!_default) {
    c.setLineWidth(1);
    c.beginPath();
    // Half a unit in, so the one-unit line lies wholly inside the bounds.
    c.addRoundedRect({r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1}, kRadius, kRadius);
    c.stroke(kEdge);
  }
  const double textHeight = graphics::MeasureText(_title, ButtonTextStyle()).height;
  // Centred by hand vertically: text 16 high in a button of 24 starts 4 down.
  c.drawText(_title, ButtonTextStyle(), {r.x, r.y + (r.height - textHeight) / 2, r.width, textHeight},
             _default ? Color{1, 1, 1, 1} : kText);
}

}  // namespace vtplatform::appkit::drawn
