// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/alert_panel.h"

#include <algorithm>

#include "drawn_button.h"
#include "platform/appkit_drawn.h"

namespace vtplatform::appkit {
namespace {

// Builds a modal alert window from a request and returns which button answered it. RunDrawnAlert
// creates an AlertPanel, whose constructor measures the texts, sizes the window around them and
// lays out the buttons; run() then hands the window to Application::runModal. Buttons and keys end
// that loop the same way, by stopModal with kAlertFirstButton plus the button's index in the
// request. The text frames measured at construction are reused by draw(), so measuring and drawing
// must keep using the same styles.
constexpr double kWidth = 420;
constexpr double kMargin = 20;
constexpr double kBadgeSize = 64;
constexpr double kTextLeft = 24 + kBadgeSize + 16;
constexpr double kTop = 16;
constexpr double kTextGap = 8;
constexpr double kButtonHeight = 28;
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

// Return (or Enter) and Escape.
class AlertKeys : public WindowDelegate {
 public:
  explicit AlertKeys(std::vector<std::string> const& titles) : _titles(titles) {}
  // Reached from Application::deliver only after no view in the first responder chain took the
  // key.
  bool windowKeyEvent(Window&, Event const& e) override {
    if (e.type != EventType::KeyDown) return false;
    if (e.keyCode == keys::kReturn || e.keyCode == 76) {
      Application::shared().stopModal(kAlertFirstButton);
      return true;
    }
    // Escape answers with the first button titled exactly "Cancel", or with a sole button whatever
    // its title. With {"Save", "Cancel"} it answers kAlertFirstButton + 1; with several buttons
    // and no such title it does nothing.
    if (e.keyCode == keys::kEscape)
      for (std::size_t i = 0; i < _titles.size(); ++i)
        if (_titles[i] == "Cancel" || _titles.size() == 1) {
          Application::shared().stopModal(kAlertFirstButton + static_cast<int>(i));
          return true;
        }
    return false;
  }

 private:
  // A reference, so the title list must outlive this object; run() passes the panel's own request.
  std::vector<std::string> const& _titles;
};

}  // namespace

AlertPanel::AlertPanel(AlertRequest request) : _request(std::move(request)) {
  graphics::UseFonts();
  // Guarantees a button, so that run() has a last answer to fall back on.
  if (_request.buttons.empty()) _request.buttons.push_back("OK");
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
  // The row clears the taller of text and badge. With a short message the badge ends at 16 + 64 =
  // 80, so the row starts at 100 and the content is 100 + 28 + 20 = 148 high.
  const double rowTop = std::max(y, _badge.bottom()) + kMargin;
  const double height = rowTop + kButtonHeight + kMargin;

  _window = std::make_unique<Window>(Rect{0, 0, kWidth, height}, kTitled);
  _window->setTitle("");
  _window->setLevel(kModalPanelLevel);
  _window->center();
  // Captures the raw panel pointer, so the panel must not move while its window can draw.
  _window->contentView()->setDrawHandler([this](graphics::Context& c, Rect) { draw(c); });

  // Right to left: the default button first.
  double right = kWidth - kMargin;
  for (std::size_t i = 0; i < _request.buttons.size(); ++i) {
    std::string const& title = _request.buttons[i];
    const int answer = kAlertFirstButton + static_cast<int>(i);
    const double w = drawn::Button::WidthFor(title);
    _frames.push_back({right - w, rowTop, w, kButtonHeight});
    right -= w + kButtonGap;
    // Held by pointer so that each button's view, which the window refers to by address, stays put
    // while the vector grows.
    _buttons.push_back(
        std::make_unique<drawn::Button>(title, i == 0, [answer] { Application::shared().stopModal(answer); }));
    _buttons.back()->view.setFrame(_frames.back());
    _window->contentView()->addSubview(&_buttons.back()->view);
  }
}

AlertPanel::~AlertPanel() = default;

int AlertPanel::run() {
  AlertKeys keys(_request.buttons);
  _window->setDelegate(&keys);
  const int result = Application::shared().runModal(*_window);
  _window->orderOut();
  // The delegate is a local of this call, while the window lives on in the panel.
  _window->setDelegate(nullptr);
  const int last = kAlertFirstButton + static_cast<int>(_request.buttons.size()) - 1;
  // A code that names no button, such as one from an aborted run, counts as the last button.
  return result >= kAlertFirstButton && result <= last ? result : last;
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
}

int RunDrawnAlert(AlertRequest const& request) {
  AlertPanel panel(request);
  return panel.run();
}

}  // namespace vtplatform::appkit
