// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The command-line renderer: loads an Adobe bundle, acts as the chosen host,
// sets parameter values as a user does, renders one picture in the chosen
// pixel format and writes it. Returns the process exit code.

#include <ostream>
#include <string>
#include <vector>

namespace aehost {

int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace aehost
