// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The push button of the windows drawn by us (alerts and panels): a rounded
// face, the default one filled with the accent colour, darker while pressed;
// `press` runs when a click ends inside it.

#include <functional>
#include <string>

#include "platform/appkit.h"

namespace vtplatform::appkit::drawn {

graphics::TextStyle ButtonTextStyle();

class Button : public EventHandler {
 public:
  Button(std::string title, bool isDefault, std::function<void()> press);
  Button(Button const&) = delete;
  Button& operator=(Button const&) = delete;

  // The width that fits `title`.
  static double WidthFor(std::string const& title);
  bool handleEvent(View& v, Event const& e, Point local) override;

  View view;

 private:
  void setPressed(bool pressed);
  void draw(graphics::Context& c) const;

  std::string _title;
  bool _default;
  bool _pressed = false;
  std::function<void()> _press;
};

}  // namespace vtplatform::appkit::drawn
