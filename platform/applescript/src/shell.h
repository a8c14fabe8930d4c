// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/applescript.h"

namespace vtplatform::applescript::detail {

struct ShellResult {
  int status = 0;
  std::string out;
  std::string err;
  std::vector<Launch> launches;  // privileged flag left false
  std::string spawnError;        // set when the shell could not be started
};

// Runs `body` with /bin/sh -c after the BSD-spelling functions, in `cwd`;
// `log`, when 0 or more, becomes the shell's descriptor kLogDescriptor.
ShellResult RunShell(std::string const& body, std::filesystem::path const& cwd, int log);

}  // namespace vtplatform::applescript::detail
