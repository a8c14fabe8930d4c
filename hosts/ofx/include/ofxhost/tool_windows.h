// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The host tools' --user and --windows: the windows a loaded plug-in shows
// are answered from a script and written to a folder through the variables
// its window layer reads (VT_PANEL_SCRIPT, VT_WINDOW_SNAPSHOTS), and a
// picture or text it could not write is noted in
// VT_WINDOW_SNAPSHOTS_FAILED ("could not write '<file>': <reason>").

#include <string>

namespace ofxhost {

// Checks the script whole before anything loads and names it for the
// plug-in; the reason it is refused, empty when it is taken.
std::string UseUserScript(std::string const& path);

// Names the folder for the plug-in and clears any earlier failure.
void UseWindowsFolder(std::string const& folder);

// The first window picture or text that could not be written; empty when
// every one was.
std::string WindowsFailure();

}  // namespace ofxhost
