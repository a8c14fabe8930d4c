// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The running processes of the machine, by id and name.
//
// A process's name is its executable's file name in full. Linux keeps only
// the first 15 bytes of it as the short name (comm), so the name is taken
// from the command line's first argument when that argument's file name
// begins with the short name; otherwise (kernel threads, processes that
// rewrote their command line, an unreadable command line) the short name is
// the name. A process that ended while it was read, or whose short name
// cannot be read, is left out.
//
// RunningProcesses asks the installed provider; by default that reads /proc.
// Tests install a fake list. Nothing here throws.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vtplatform::system {

struct Process {
  int32_t pid = 0;
  std::string name;
};

using ProcessProvider = std::function<std::vector<Process>()>;

// The processes of the installed provider; empty when the list cannot be read.
std::vector<Process> RunningProcesses();
// Installs `provider` process-wide; an empty function restores the /proc reader.
void SetProcessProvider(ProcessProvider provider);

// The processes of a proc tree (numeric folders holding "comm" and "cmdline").
std::vector<Process> ReadProcFolder(std::filesystem::path const& proc = "/proc");

// A process's name from its short name and its raw command line (arguments
// separated by NUL bytes), by the rule above; empty when `comm` is empty.
std::string ProcessName(std::string_view comm, std::string_view cmdline);

}  // namespace vtplatform::system
