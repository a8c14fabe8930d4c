// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The window in which an alert request is drawn, headless (for its
// snapshot) and on a display alike: the application's badge at the left,
// the message in bold with the informative text below it, and the buttons
// in a row at the bottom right, the first (the default) at the right end
// and highlighted; they are the content view's subviews in the request's
// order, and a request without buttons gets one "OK". The window is titled
// (with no title), centred on the main screen at the modal panel level and
// not shown until it runs.

#include <memory>
#include <vector>

#include "platform/appkit.h"

namespace vtplatform::appkit {

namespace drawn {
class Button;
}

class AlertPanel {
 public:
  explicit AlertPanel(AlertRequest request);
  ~AlertPanel();
  AlertPanel(AlertPanel const&) = delete;
  AlertPanel& operator=(AlertPanel const&) = delete;

  Window& window() { return *_window; }
  AlertRequest const& request() const { return _request; }
  // Button i's frame in content coordinates.
  std::vector<Rect> const& buttonFrames() const { return _frames; }

  // Shows the window modally on the current backend until a button is
  // pressed: by a click, Return for the first, Escape for the one titled
  // "Cancel" (the only one when there is one). Answers kAlertFirstButton +
  // its index; a run that ends otherwise (the display went away) answers
  // the last button.
  int run();

 private:
  void draw(graphics::Context& context) const;

  AlertRequest _request;
  std::unique_ptr<Window> _window;
  Rect _badge, _message, _informative;
  std::vector<Rect> _frames;
  std::vector<std::unique_ptr<drawn::Button>> _buttons;  // destroyed before the window
};

}  // namespace vtplatform::appkit
