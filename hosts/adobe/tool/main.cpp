// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <iostream>

#include "aehost/render_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return aehost::runRenderTool(args, std::cout, std::cerr);
}
