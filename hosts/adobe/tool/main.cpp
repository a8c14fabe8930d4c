// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include <csignal>
#include <iostream>

#include "aehost/render_tool.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails with EFBIG and says so, instead of
  // the signal ending the program with its temporaries left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return aehost::runRenderTool(args, std::cout, std::cerr);
}
