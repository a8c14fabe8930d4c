// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once
// The command-line renderer: renders frames of a picture or numbered picture
// sequence through an OpenFX bundle. Returns the process exit status (0 done,
// 1 failed, 2 bad command line); messages go to `out` and `err`.

#include <ostream>
#include <string>
#include <vector>

namespace ofxhost {

int runRenderTool(std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}  // namespace ofxhost
