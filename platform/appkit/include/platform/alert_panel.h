// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The window in which an alert request is drawn: the application's badge
// at the left, the message in bold with the informative text below it, and
// the buttons in a row at the bottom right, the first (the default) at the
// right end and highlighted. The window is centred on the main screen and
// not shown.

#include <memory>
#include <vector>

#include "platform/appkit.h"

namespace vtplatform::appkit {

class AlertPanel {
 public:
  explicit AlertPanel(AlertRequest request);
  AlertPanel(AlertPanel const&) = delete;
  AlertPanel& operator=(AlertPanel const&) = delete;

  Window& window() { return *_window; }
  AlertRequest const& request() const { return _request; }
  // Button i's frame in content coordinates.
  std::vector<Rect> const& buttonFrames() const { return _buttons; }

 private:
  void draw(graphics::Context& context) const;

  AlertRequest _request;
  std::unique_ptr<Window> _window;
  Rect _badge, _message, _informative;
  std::vector<Rect> _buttons;
};

}  // namespace vtplatform::appkit
