// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// Dialogs painted into a window of their own, and the window's picture
// compared with its golden (VT_UPDATE_GOLDEN=1 writes the golden instead).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "golden_picture.h"
#include "platform/appkit.h"
#include "platform/graphics.h"
#include "toolkit/dialog.h"
#include "toolkit/mac_dc.h"

namespace tktest {

#if !defined(VT_INSTALLER_BUILD)
using namespace VT_NS;
#endif

// The dialog in `window`, whose background is the theme's dialog colour.
inline void attachWithThemeBackground(CGenericDialog& dialog, vtplatform::appkit::Window& window) {
  dialog.SetWindowHandle(&window);
  MacControlDC dc(&dialog);
  const CDColor c = dc.GetThemeColor(0);
  window.setBackgroundColor({c.Red() * 256 / 65535.0, c.Green() * 256 / 65535.0, c.Blue() * 256 / 65535.0, 1});
}

// The dialog declared and created in `window`, which comes to the front.
inline void showInWindow(CGenericDialog& dialog, vtplatform::appkit::Window& window) {
  attachWithThemeBackground(dialog, window);
  dialog.DeclareDialog();
  dialog.CreateControl(true);
  window.orderFront();
}

// Keeps this run's picture in the output folder and compares it with the
// golden `name`.
inline void compareWithGolden(vtplatform::graphics::Image const& image, std::string const& name) {
  namespace fs = std::filesystem;
  fs::create_directories(VT_TOOLKIT_OUTPUT_DIR);
  ASSERT_TRUE(image.writePng(fs::path(VT_TOOLKIT_OUTPUT_DIR) / name));
  const fs::path golden = fs::path(VT_TOOLKIT_GOLDEN_DIR) / name;
  EXPECT_TRUE(gfxtest::looksLike(image, golden)) << name;
}

}  // namespace tktest
