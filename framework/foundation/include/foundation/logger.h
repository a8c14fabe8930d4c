// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
#pragma once

// The diagnostic log: one small YAML file per effect lifetime in the user's
// Caches folder, <Caches>/Vantrel/<name>/log_<yymmddHHMMSS>.yaml, holding
// "---", an environment line, time marks and statistics lines, one block
// sequence item per line, appended through the descriptor the log was
// created with (never by its name, so no link put there later is followed).
//
// All members are static; one mutex serialises every public operation, so
// lines of one process never interleave. Nothing here raises: a line that
// cannot be written is lost and nothing else.
//
// A process holds an exclusive lock (flock) on its current log from the
// moment the file appears until it starts its next log or ends. Logs that
// another process holds are never listed, collected or deleted here, and the
// uploader skips them too, so no log is taken while it is still written.
//
// Texts are UTF-8. A text is written bare unless YAML needs it quoted (a
// blank, a control character, a quote or backslash, a flow indicator, a
// leading indicator character, a trailing colon); quoted texts are escaped,
// so no text can start a line of its own.
//
// The installer build (VT_INSTALLER_BUILD) writes no environment line and
// its debug sink writes mark lines while _debugMode is set; the plug-in
// builds drop debug text.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/namespace.h"
#include "foundation/platform.h"

VT_NAMESPACE_BEGIN
namespace helper {

class Logger {
 public:
  // Text, integer, real or list; the kind is the alternative's index.
  struct Value : std::variant<std::string, int32_t, float, std::vector<Value>> {
    using variant::variant;
  };
  using KeyValue = std::pair<std::string, Value>;

  // How mark and debug write their text: with the current UTC time as the
  // value, or alone.
  enum Marktime : int { NoTime = 0, WithTime = 1 };

  // Text builders for the file format.
  struct Formatter {
    static std::string yamlBegin();
    static std::string sep();
    static std::string quote(std::string const& text);
    static std::string toYaml(std::string const& text);
    static std::string toYaml(Value const& value);
    static std::string toYaml(std::vector<Value> const& list);
    static std::string toYaml(KeyValue const& pair);
    static std::string toYaml(std::vector<KeyValue> const& pairs);
  };

  static void init(std::string const& name, std::vector<std::string> const& strings);
  static void mark(std::string const& text, Marktime time);
  static void collect(KeyValue const& pair);
  static void collect(std::vector<KeyValue> const& pairs);
  static void dump();
  // Up to three older logs of the current folder, oldest first.
  static std::vector<std::filesystem::path> collect_files();
  // Deletes older logs of the current folder, keeping the newest 50, or none
  // when `all` is set. The current log is never touched.
  static void clean_log_folder(bool all);
  static std::string filename();
  static std::filesystem::path location();
  // A new descriptor of the current log, appending, close-on-exec, for
  // writers outside this process's lines (a script's shell steps); the
  // caller closes it. -1 when no log is open.
  static int descriptor();

  static void debug(std::string const& text, Marktime time);
  template <typename... Args>
  static void debug(fmt::format_string<Args...> format, Args&&... args) {
    std::string text;
    try {
      text = fmt::format(format, std::forward<Args>(args)...);
    } catch (...) {
      return;
    }
    debug(text, WithTime);
  }

  // The environment list: the caller's strings, "mac", the CPU brand, the
  // logical CPU count, the memory text and each GPU name.
  static std::vector<Value> environment(std::vector<std::string> const& strings,
                                        util::platform::SystemInfo const& info);

  // Test seams. An empty function restores the default: the system clock,
  // and util::platform::GetSystemInfo.
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using SystemSource = std::function<util::platform::SystemInfo()>;
  static void SetClock(Clock clock);
  static void SetSystemSource(SystemSource source);

  static std::atomic<bool> _debugMode;

 private:
  static void _initFilename();
  static void _initLocation(std::string const& name);
  static void _claimFilename();
  static std::string _filestamp();
  static std::string _timestamp();
  static bool _write(std::string const& text);
  static bool _writeln(std::string const& text);
  static std::function<bool(std::filesystem::path const&)> _logFilter();
  static std::vector<std::filesystem::path> _olderLogs();
  static std::chrono::system_clock::time_point _now();
  static util::platform::SystemInfo _systemInfo();

  static std::mutex _logmutex;
  static std::filesystem::path _location;
  static std::string _filename;
  static std::vector<KeyValue> _keyvalues;
  static const std::string _folder;
  static Clock _clock;
  static SystemSource _systemSource;
};

}  // namespace helper
VT_NAMESPACE_END
