// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <iostream>

#include "ofxhost/render_tool.h"

// Drops the program name and returns the render tool's result as exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return ofxhost::runRenderTool(args, std::cout, std::cerr);
}
