// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#include "platform/processes.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace vtplatform::system {
namespace {

namespace fs = std::filesystem;

// Guards gProvider, which any thread may read or replace.
std::mutex gProviderMutex;
ProcessProvider gProvider;

// An unreadable file gives an empty string, the same as an empty file. For "comm" that makes
// ReadProcFolder skip the process.
std::string readSmallFile(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The whole text must be a positive number that fits: "12" passes, while "self", "12a" and "-3" do
// not.
bool parsePid(std::string const& text, int32_t& pid) {
  if (text.empty()) return false;
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return ec == std::errc() && end == text.data() + text.size() && pid > 0;
}

}  // namespace

std::string ProcessName(std::string_view comm, std::string_view cmdline) {
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.remove_suffix(1);
  if (comm.empty()) return {};
  std::string_view first = cmdline.substr(0, cmdline.find('\0'));
  if (auto slash = first.rfind('/'); slash != std::string_view::npos) first.remove_prefix(slash + 1);
  // The argument wins only if it is longer: "DaVinci Resolve" becomes "DaVinci Resolve Studio",
  // but "nginx" is kept against "ngin: master process".
  if (first.size() > comm.size() && first.starts_with(comm)) return std::string(first);
  return std::string(comm);
}

std::vector<Process> ReadProcFolder(fs::path const& proc) {
  std::vector<Process> out;
  try {
    std::error_code ec;
    // The error_code forms make a missing or failing folder end the loop without throwing.
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
      int32_t pid = 0;
      if (!parsePid(it->path().filename().string(), pid)) continue;
      std::string name = ProcessName(readSmallFile(it->path() / "comm"), readSmallFile(it->path() / "cmdline"));
      if (name.empty()) continue;
      out.push_back({pid, std::move(name)});
    }
  } catch (...) {
    // What was read so far stands.
  }
  return out;
}

std::vector<Process> RunningProcesses() {
  ProcessProvider provider;
  {
    // The provider is copied under the lock and called after its release, so a slow provider, or
    // one that calls SetProcessProvider, does not block on this mutex.
    std::lock_guard lock(gProviderMutex);
    provider = gProvider;
  }
  try {
    return provider ? provider() : ReadProcFolder();
  } catch (...) {
    return {};
  }
}

void SetProcessProvider(ProcessProvider provider) {
  std::lock_guard lock(gProviderMutex);
  gProvider = std::move(provider);
}

}  // namespace vtplatform::system
