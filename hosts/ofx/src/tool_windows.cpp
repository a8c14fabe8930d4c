// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "ofxhost/tool_windows.h"

#include <cstdlib>
#include <variant>

#include "platform/panel_script.h"

namespace ofxhost {

// Hands panel-script and snapshot settings over through process environment variables; a script
// that fails to read leaves VT_PANEL_SCRIPT unchanged.
std::string UseUserScript(std::string const& path) {
  const auto read = vtplatform::appkit::script::Read(path);
  if (auto const* why = std::get_if<std::string>(&read)) return *why;
  ::setenv("VT_PANEL_SCRIPT", path.c_str(), 1);
  return {};
}

// Clears the old failure text too, so WindowsFailure cannot report it against the new folder.
void UseWindowsFolder(std::string const& folder) {
  ::setenv("VT_WINDOW_SNAPSHOTS", folder.c_str(), 1);
  ::unsetenv("VT_WINDOW_SNAPSHOTS_FAILED");
}

std::string WindowsFailure() {
  const char* failed = std::getenv("VT_WINDOW_SNAPSHOTS_FAILED");
  // getenv returns null when unset, and a std::string must not be built from null.
  return failed ? failed : "";
}

}  // namespace ofxhost
