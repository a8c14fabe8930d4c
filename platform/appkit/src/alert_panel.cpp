// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/alert_panel.h"

#include <algorithm>

namespace vtplatform::appkit {
namespace {

constexpr double kWidth = 420;
constexpr double kMargin = 20;
constexpr double kBadgeSize = 64;
constexpr double kTextLeft = 24 + kBadgeSize + 16;
constexpr double kTop = 16;
constexpr double kTextGap = 8;
constexpr double kButtonHeight = 28;
constexpr double kButtonMinWidth = 82;
constexpr double kButtonPadding = 16;
constexpr double kButtonGap = 12;

graphics::TextStyle messageStyle() {
  graphics::TextStyle s;
  s.points = 13;
  s.bold = true;
  s.wrap = true;
  return s;
}

graphics::TextStyle informativeStyle() {
  graphics::TextStyle s;
  s.points = 11;
  s.wrap = true;
  return s;
}

graphics::TextStyle buttonStyle() {
  graphics::TextStyle s;
  s.points = 13;
  s.align = graphics::TextAlign::Center;
  return s;
}

}  // namespace

AlertPanel::AlertPanel(AlertRequest request) : _request(std::move(request)) {
  graphics::UseFonts();
  const double textWidth = kWidth - kTextLeft - kMargin;
  double y = kTop;
  const Size message = graphics::MeasureText(_request.message, messageStyle(), textWidth);
  _message = {kTextLeft, y, textWidth, message.height};
  y += message.height;
  if (!_request.informativeText.empty()) {
    y += kTextGap;
    const Size info = graphics::MeasureText(_request.informativeText, informativeStyle(), textWidth);
    _informative = {kTextLeft, y, textWidth, info.height};
    y += info.height;
  }
  _badge = {24, kTop, kBadgeSize, kBadgeSize};
  const double rowTop = std::max(y, _badge.bottom()) + kMargin;
  const double height = rowTop + kButtonHeight + kMargin;

  // Right to left: the default button first.
  double right = kWidth - kMargin;
  for (std::string const& title : _request.buttons) {
    const double w = std::max(kButtonMinWidth, graphics::MeasureText(title, buttonStyle()).width + 2 * kButtonPadding);
    _buttons.push_back({right - w, rowTop, w, kButtonHeight});
    right -= w + kButtonGap;
  }

  _window = std::make_unique<Window>(Rect{0, 0, kWidth, height}, kBorderless);
  _window->setLevel(kModalPanelLevel);
  _window->center();
  _window->contentView()->setDrawHandler([this](graphics::Context& c, Rect) { draw(c); });
}

void AlertPanel::draw(graphics::Context& c) const {
  // A generic application badge: a rounded tile with a window on it.
  c.beginPath();
  c.addRoundedRect(_badge, 14, 14);
  c.fillGradient({{0, {0.62, 0.68, 0.76, 1}}, {1, {0.42, 0.48, 0.58, 1}}}, {_badge.x, _badge.y},
                 {_badge.x, _badge.bottom()});
  const Rect pane{_badge.x + 12, _badge.y + 16, _badge.width - 24, _badge.height - 30};
  c.beginPath();
  c.addRoundedRect(pane, 3, 3);
  c.fill({0.97, 0.97, 0.98, 1});
  c.beginPath();
  c.addRect({pane.x, pane.y, pane.width, 7});
  c.fill({0.80, 0.83, 0.88, 1});

  c.drawText(_request.message, messageStyle(), _message, {0.1, 0.1, 0.1, 1});
  if (!_request.informativeText.empty())
    c.drawText(_request.informativeText, informativeStyle(), _informative, {0.25, 0.25, 0.25, 1});

  for (std::size_t i = 0; i < _buttons.size(); ++i) {
    const Rect& r = _buttons[i];
    const bool isDefault = i == 0;
    c.beginPath();
    c.addRoundedRect(r, 6, 6);
    c.fill(isDefault ? Color{0.20, 0.48, 0.95, 1} : Color{1, 1, 1, 1});
    if (!isDefault) {
      c.setLineWidth(1);
      c.beginPath();
      c.addRoundedRect({r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1}, 6, 6);
      c.stroke({0.72, 0.72, 0.72, 1});
    }
    const double textHeight = graphics::MeasureText(_request.buttons[i], buttonStyle()).height;
    c.drawText(_request.buttons[i], buttonStyle(), {r.x, r.y + (r.height - textHeight) / 2, r.width, textHeight},
               isDefault ? Color{1, 1, 1, 1} : Color{0.1, 0.1, 0.1, 1});
  }
}

}  // namespace vtplatform::appkit
